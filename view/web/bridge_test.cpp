#include "view/web/bridge.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/shims/foundation/url.h"
#include "platform/shims/webview/fake_web_view.h"
#include "scene/testing/scene_fakes.h"
#include "view/web/test_world.h"

namespace {

using norvaso::sdk_core::testing::SceneHarness;
using norvaso::webview::DialogType;
using norvaso::webview::FakeWebView;

// A world on the fake engine whose bridge feeds the real dispatcher of a scene engine.
struct EngineWorld {
    EngineWorld() {
        world.manager.receiver = &receiver;
        world.webView.loadRequest({"https://worlds.example.org/w.html", {}});
        token = world.webView.webViewController().bridgeToken();
        world.bridge.open();
    }
    // The page's synchronous call: what its prompt returns.
    std::optional<std::string> prompt(const std::string& text) {
        return page->runDialog({DialogType::Prompt, text, ""})->text;
    }

    SceneHarness harness;
    NVSceneEngineRequestReceiver receiver{harness.engine().getInterfaceReceptionist()};
    std::shared_ptr<FakeWebView> page = std::make_shared<FakeWebView>();
    TestWorld world{page};
    std::string token;
};

TEST(BridgeLaneTest, RecognisesBridgePromptsByTheirFirstRequest) {
    struct Case {
        const char* text;
        bool bridge;
    };
    const Case cases[] = {
        {R"({"is":"AR.i.contextInterface.destroyAll"})", true},
        {R"({"is":"AR.ix"})", true},
        {R"([{"is":"AR.i.a.b","callType":"async"},{"is":"AR.i.c.d","callType":"sync"}])", true},
        {R"([{"x":1},{"is":"AR.i.c.d"}])", false},
        {"[]", false},
        {R"({"is":7})", false},
        {R"({"is":"ar.i.x"})", false},
        {R"({"iz":"AR.i.x"})", false},
        {"What is your name?", false},
        {"", false},
        {R"("AR.i.x")", false},
        {"[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NVSDKWebView::promptDataIsQuorvelJSRelated(c.text), c.bridge) << c.text;
    }
    const std::string deep(100000, '[');
    EXPECT_FALSE(NVSDKWebView::promptDataIsQuorvelJSRelated(deep));
}

TEST(BridgeLaneTest, CallIdsReadTheNumberBeforeTheFirstBrace) {
    struct Case {
        const char* text;
        std::int64_t id;
        std::size_t index;
    };
    const Case cases[] = {
        {"12{\"is\":1}", 12, 2},
        {"7[{}]", 7, 1},
        {"3[{\"a\":{}}]", 3, 1},
        {"{}", 0, 0},
        {"abc{", 0, 3},
        {"-4{", -4, 2},
        {"99999999999999999999{", INT64_MAX, 20},
        {"no braces", -1, 1},
        {"", -1, 1},
    };
    for (const auto& c : cases) {
        std::size_t index = 1;
        EXPECT_EQ(NVBridgeLane::callIdFromRequestString(c.text, index), c.id) << c.text;
        EXPECT_EQ(index, c.index) << c.text;
    }
}

TEST(BridgeLaneTest, BatchPromptsGetTheSynchronousReplyAndAsyncCallsKeepPageOrder) {
    EngineWorld w;
    w.page->postMessage(NVWebKitLaneScriptMessageHandlerName,
                        w.token + R"({"is":"AR.i.probeInterface.create","objectId":1,"value":0.5,"callType":"async"})");
    EXPECT_EQ(w.prompt(w.token + R"([{"is":"AR.i.probeInterface.setValue","objectId":1,"value":2.5},)"
                                 R"({"is":"AR.i.probeInterface.getValue","objectId":1}])"),
              std::optional<std::string>("2.5"));
    EXPECT_EQ(w.prompt(w.token + R"({"is":"AR.ix","callType":"sync"})"), std::optional<std::string>(""));
    // A plain prompt is the page's own and goes to the view's delegate.
    std::vector<std::string> asked;
    NVQuorvelViewPanelDelegate delegate;
    delegate.didRequestPrompt = [&](const std::string& text) {
        asked.push_back(text);
        return std::optional<std::string>("Ada");
    };
    w.world.manager.delegate = &delegate;
    EXPECT_EQ(w.prompt("Your name?"), std::optional<std::string>("Ada"));
    EXPECT_EQ(asked, std::vector<std::string>{"Your name?"});
}

TEST(BridgeLaneTest, UntrustedNonTextAndForeignMessagesAreDroppedAndNothingArrivesAfterClose) {
    RecordingReceiver receiver;
    receiver.answer = [](const std::string&) { return std::string("true"); };
    auto page = std::make_shared<FakeWebView>();
    TestWorld world(page);
    world.manager.receiver = &receiver;
    std::vector<std::string> asked;
    NVQuorvelViewPanelDelegate delegate;
    delegate.didRequestPrompt = [&](const std::string& text) { asked.push_back(text); return std::optional<std::string>(); };
    world.manager.delegate = &delegate;
    world.webView.loadRequest({"https://worlds.example.org/w.html", {}});
    const std::string token = world.webView.webViewController().bridgeToken();
    const std::string request = R"({"is":"AR.i.contextInterface.setGlobalSceneScale","scale":2})";
    EXPECT_FALSE(page->postMessage(NVWebKitLaneScriptMessageHandlerName, token + request));  // not open yet
    world.bridge.open();
    EXPECT_TRUE(page->hasMessageHandler(NVWebKitLaneScriptMessageHandlerName));
    page->postMessage(NVWebKitLaneScriptMessageHandlerName, request);                      // no token
    page->postMessage(NVWebKitLaneScriptMessageHandlerName, "0123456789abcdef0123456789abcdef" + request);
    page->postNonTextMessage(NVWebKitLaneScriptMessageHandlerName);
    page->addScriptMessageHandler("another");
    page->postMessage("another", token + request);
    EXPECT_EQ(page->runDialog({DialogType::Prompt, request, ""})->text, std::nullopt);  // bridge text, no token
    EXPECT_EQ(page->runDialog({DialogType::Prompt, token + "plain words", ""})->text, std::nullopt);
    const std::string frameText = "js-frame:" + norvaso::foundation::Url::percentEncode("1" + request);
    EXPECT_EQ(page->navigate(frameText), norvaso::webview::PolicyDecision::Cancel);
    page->postMessage(NVWebKitLaneScriptMessageHandlerName, token + request);
    EXPECT_EQ(page->runDialog({DialogType::Prompt, token + request, ""})->text, std::optional<std::string>("true"));
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(receiver.texts(), (std::vector<std::string>{request, request}));

    // The frame transport: the reply comes back through the page's result entry.
    page->clearEvaluatedScripts();
    EXPECT_EQ(page->navigate("js-frame:" + token + "5" + norvaso::foundation::Url::percentEncode(request)),
              norvaso::webview::PolicyDecision::Cancel);
    EXPECT_EQ(receiver.texts().size(), 3u);
    EXPECT_EQ(page->evaluatedScripts(),
              std::vector<std::string>{"NativeARBridge.didReceivedResultForSynchronRequest(true);"});

    page->clearEvaluatedScripts();
    world.bridge.close();
    EXPECT_EQ(page->evaluatedScripts(), std::vector<std::string>{"NativeARBridge.asyncPlatformBridgeClosed()"});
    EXPECT_FALSE(page->postMessage(NVWebKitLaneScriptMessageHandlerName, token + request));
    EXPECT_EQ(receiver.texts().size(), 3u);
    // Opening again once the world has loaded lets the page's queued calls go out.
    page->finishLoad(page->lastLoadId(), "https://worlds.example.org/w.html");
    world.bridge.close();
    page->clearEvaluatedScripts();
    world.bridge.open();
    EXPECT_EQ(page->evaluatedScripts(), std::vector<std::string>{"NativeARBridge.asyncPlatformBridgeOpened()"});
}

TEST(BridgeLaneTest, TheRequestObserverHearsWhatGoesToTheEngineInPageOrderWithItsLane) {
    struct Observer : NVBridgeRequestObserver {
        void bridgeWillForwardRequest(const std::string& text, bool synchronous) override {
            heard.emplace_back(text, synchronous);
        }
        std::vector<std::pair<std::string, bool>> heard;
    };
    RecordingReceiver receiver;
    auto page = std::make_shared<FakeWebView>();
    TestWorld world(page);
    world.manager.receiver = &receiver;
    auto observer = std::make_shared<Observer>();
    world.bridge.lane().setRequestObserver(observer);
    world.webView.loadRequest({"https://worlds.example.org/w.html", {}});
    const std::string token = world.webView.webViewController().bridgeToken();
    world.bridge.open();
    const std::string a = R"({"is":"AR.i.a.b","objectId":1})";
    const std::string batch = R"([{"is":"AR.i.c.d"},{"is":"AR.i.e.f"}])";
    const std::string c = R"({"is":"AR.i.g.h","objectId":2})";
    page->postMessage(NVWebKitLaneScriptMessageHandlerName, a);  // no token: dropped, unheard
    page->postMessage(NVWebKitLaneScriptMessageHandlerName, token + a);
    page->runDialog({DialogType::Prompt, token + batch, ""});
    page->postMessage(NVWebKitLaneScriptMessageHandlerName, token + c);
    page->runDialog({DialogType::Prompt, token + a, ""});
    const std::vector<std::pair<std::string, bool>> expected{{a, false}, {batch, true}, {c, false}, {a, true}};
    EXPECT_EQ(observer->heard, expected);
    EXPECT_EQ(receiver.texts(), (std::vector<std::string>{a, batch, c, a}));
    // Taken away: the requests still go through, unheard.
    world.bridge.lane().setRequestObserver(nullptr);
    page->runDialog({DialogType::Prompt, token + c, ""});
    EXPECT_EQ(observer->heard.size(), 4u);
    EXPECT_EQ(receiver.texts().size(), 5u);
}

TEST(BridgeLaneTest, WithoutAnEngineSynchronousCallsAnswerEmptyAndTheQueueIsTheRegistrys) {
    auto page = std::make_shared<FakeWebView>();
    TestWorld world(page);
    ASSERT_NE(world.manager.queues.queueWithIdentifier("com.norvaso.sdk.bridge_queue"), nullptr);
    world.webView.loadRequest({"https://worlds.example.org/w.html", {}});
    world.bridge.open();
    const std::string token = world.webView.webViewController().bridgeToken();
    EXPECT_EQ(page->runDialog({DialogType::Prompt, token + R"({"is":"AR.i.x.y"})", ""})->text,
              std::optional<std::string>(""));
    EXPECT_EQ(world.bridge.lane().forwardInterfaceRequest(R"({"is":"AR.i.x.y"})", 0), std::nullopt);
    {
        NVBridgeLane lane(&world.bridge);
        EXPECT_EQ(world.manager.queues.numberOfQueues(), 1u);
    }
    EXPECT_EQ(world.manager.queues.queueWithIdentifier("com.norvaso.sdk.bridge_queue"), nullptr);
}

TEST(BridgeLaneTest, ScriptCoreLanePublishesItselfWhileOpen) {
    struct Context : NVJavaScriptContext {
        void setObject(const std::string& name, NVJavaScriptCoreLaneExport* object) override { published[name] = object; }
        void removeObject(const std::string& name) override { published.erase(name); }
        std::map<std::string, NVJavaScriptCoreLaneExport*> published;
    } context;
    RecordingReceiver receiver;
    receiver.answer = [](const std::string& text) { return "reply:" + text; };
    auto page = std::make_shared<FakeWebView>();
    TestWorld world(page);
    world.manager.receiver = &receiver;
    NVJavaScriptCoreLane lane(&world.bridge);
    lane.jsContext = &context;
    lane.open();
    EXPECT_TRUE(lane.isOpen());
    ASSERT_EQ(context.published.count("NVJavaScriptCoreLane"), 1u);
    EXPECT_EQ(context.published["NVJavaScriptCoreLane"]->processSyncCall("{}"), "reply:{}");
    context.published["NVJavaScriptCoreLane"]->processAsyncCall("[]");
    EXPECT_EQ(lane.processSyncCall("{}"), "reply:{}");
    lane.close();
    EXPECT_FALSE(lane.isOpen());
    EXPECT_TRUE(context.published.empty());
    page->clearEvaluatedScripts();
    lane.ensureThoroughfare();
    EXPECT_EQ(page->evaluatedScripts(), std::vector<std::string>{"NativeARBridge.asyncPlatformBridgeOpened()"});
    EXPECT_EQ(receiver.texts(), (std::vector<std::string>{"{}", "[]", "{}"}));
}

// The page's thread posts and prompts while the bridge queue runs the requests and another thread
// uses the engine's dispatcher directly: every reply matches the page's own last write.
TEST(BridgeLaneTest, InterleavedCallsReachTheDispatcherInPageOrderUnderLoad) {
    EngineWorld w;
    w.prompt(w.token + R"({"is":"AR.i.probeInterface.create","objectId":1,"value":0})");
    w.prompt(w.token + R"({"is":"AR.i.probeInterface.create","objectId":2,"value":0})");
    std::atomic<bool> stop{false};
    std::thread other([&] {
        int i = 0;
        while (!stop) {
            w.harness.engine().getInterfaceReceptionist().processInterfaceRequest(
                R"({"is":"AR.i.probeInterface.setValue","objectId":2,"value":)" + std::to_string(++i) + "}");
        }
    });
    for (int i = 1; i <= 1000; ++i) {
        w.page->postMessage(NVWebKitLaneScriptMessageHandlerName,
                            w.token + R"({"is":"AR.i.probeInterface.setValue","objectId":1,"value":)" + std::to_string(i) + "}");
        const auto reply = w.prompt(w.token + R"({"is":"AR.i.probeInterface.getValue","objectId":1})");
        ASSERT_TRUE(reply.has_value());
        ASSERT_EQ(std::stod(*reply), i);
    }
    stop = true;
    other.join();
}

}  // namespace
