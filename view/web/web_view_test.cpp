#include "view/web/quorvel_web_view.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/shims/foundation/url.h"
#include "platform/shims/webview/fake_web_view.h"
#include "view/js/quorvel_js.h"
#include "view/web/test_world.h"

namespace {

using norvaso::webview::DialogAnswer;
using norvaso::webview::DialogType;
using norvaso::webview::FakeWebView;
using norvaso::webview::LoadFailure;
using norvaso::webview::PolicyDecision;
using norvaso::webview::ScriptDialog;

struct FakeWorld {
    std::shared_ptr<FakeWebView> page = std::make_shared<FakeWebView>();
    TestWorld world{page};
};

TEST(WorldWebViewTest, InvokedUrlsCountFromTheTrustedTopFrameOnlyAndMalformedNavigationsAreCancelled) {
    FakeWorld w;
    w.world.webView.loadRequest({"https://worlds.example.org/a/index.html", {}});
    // The navigation itself: invoked URLs go on to their answer, where the frame is known.
    struct Navigation {
        const char* url;
        PolicyDecision decision;
    };
    const Navigation navigations[] = {
        {"quorvelsdk://open?x=1", PolicyDecision::Allow},
        {"https://worlds.example.org/a/next.html", PolicyDecision::Allow},
        {"about:blank", PolicyDecision::Allow},
        {"", PolicyDecision::Cancel},
        {"no scheme at all", PolicyDecision::Cancel},
        {"https://a.example.org/x y", PolicyDecision::Cancel},
        {"1http://a/", PolicyDecision::Cancel},
    };
    for (const auto& n : navigations) {
        EXPECT_EQ(w.page->navigate(n.url, "https://worlds.example.org/a/index.html"), n.decision) << n.url;
    }
    EXPECT_TRUE(w.world.events.invoked.empty());
    // The answers: every invoked URL is refused; only the top frame's reaches the delegate, and a
    // frame's never does, whatever its origin or referrer.
    struct Answer {
        const char* url;
        bool mainFrame;
        bool invoked;
    };
    const Answer answers[] = {
        {"quorvelsdk://open?x=1", true, true},
        {"quorvelsdk://from-a-frame", false, false},
    };
    for (const auto& a : answers) {
        const auto before = w.world.events.invoked.size();
        EXPECT_EQ(w.page->respond(a.url, a.mainFrame), PolicyDecision::Cancel) << a.url;
        EXPECT_EQ(w.world.events.invoked.size(), before + (a.invoked ? 1 : 0)) << a.url;
    }
    EXPECT_EQ(w.world.events.invoked, std::vector<std::string>{"quorvelsdk://open?x=1"});
    // js-frame texts carry the token instead.
    EXPECT_EQ(w.page->navigate("js-frame:1%7B%7D", "https://adverts.example.com/"), PolicyDecision::Cancel);
}

TEST(WorldWebViewTest, TheTopFrameStaysWithTheOriginsTheApplicationLoaded) {
    FakeWorld w;
    w.world.webView.loadRequest({"http://worlds.example.org/a/index.html", {}});
    // The application's own load, redirected to https: where it ended is trusted as well.
    EXPECT_EQ(w.page->respond("https://worlds.example.org/a/index.html", true), PolicyDecision::Allow);
    EXPECT_EQ(w.world.webView.webViewController().trustedOrigins(),
              (std::vector<std::string>{"http://worlds.example.org", "https://worlds.example.org"}));
    const std::string token = w.world.webView.webViewController().bridgeToken();
    EXPECT_NE(w.page->userScripts().back().source.find(token), std::string::npos);
    w.page->finishLoad(w.page->lastLoadId(), "https://worlds.example.org/a/index.html");
    // The page's own navigations: the top frame stays on those origins; frames go anywhere
    // (they get neither library nor token).
    struct Answer {
        const char* url;
        bool mainFrame;
        PolicyDecision decision;
    };
    const Answer answers[] = {
        {"https://worlds.example.org/a/next.html", true, PolicyDecision::Allow},
        {"http://worlds.example.org/b.html", true, PolicyDecision::Allow},
        {"https://elsewhere.example.com/page.html", true, PolicyDecision::Cancel},
        {"https://worlds.example.org:8443/a.html", true, PolicyDecision::Cancel},
        {"file:///etc/passwd", true, PolicyDecision::Cancel},
        {"data:text/html,hello", true, PolicyDecision::Cancel},
        {"https://elsewhere.example.com/advert.html", false, PolicyDecision::Allow},
    };
    for (const auto& a : answers) {
        EXPECT_EQ(w.page->respond(a.url, a.mainFrame), a.decision) << a.url;
    }
    EXPECT_EQ(w.world.webView.webViewController().bridgeToken(), token);
}

TEST(WorldWebViewTest, ScriptsSentDuringALoadRunAfterItsFinishInOrderAfterTheTwoLines) {
    FakeWorld w;
    w.world.webView.loadEmptyPage();
    for (const char* script : {"one();", "two();", "three();"}) {
        EXPECT_EQ(w.world.webView.callJavaScriptCode(script), std::nullopt);
    }
    auto navigation = w.world.webView.prepareForNavigationWithURL("https://worlds.example.org/w.html?a=1");
    w.world.webView.loadRequest({"https://worlds.example.org/w.html?a=1", {}});
    EXPECT_TRUE(navigation->isLoading());
    w.page->clearEvaluatedScripts();
    w.page->finishLoad(w.page->lastLoadId() - 1, "about:blank");  // the replaced empty page
    EXPECT_TRUE(w.page->evaluatedScripts().empty());
    w.page->finishLoad(w.page->lastLoadId(), "https://worlds.example.org/w.html");
    const std::vector<std::string> expected = {
        "NativeARBridge.asyncPlatformBridgeOpened()",
        "document.documentElement.style.webkitTouchCallout='none';",
        "document.documentElement.style.webkitUserSelect='none';",
        "one();", "two();", "three();"};
    EXPECT_EQ(w.page->evaluatedScripts(), expected);
    EXPECT_TRUE(w.world.webView.hasFinishedLoadingQuorvelWorld());
    ASSERT_EQ(w.world.events.finished.size(), 1u);
    EXPECT_FALSE(navigation->isLoading());
    const auto finalUrl = norvaso::foundation::Url::fromString(*navigation->finalURL());
    ASSERT_TRUE(finalUrl);
    const auto items = finalUrl->queryItems();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].name, "a");
    EXPECT_EQ(items.back().name, "NorvasoQuorveliOSUsesWebKitWebView");
    EXPECT_EQ(items.back().value, std::optional<std::string>("YES"));
    EXPECT_EQ(w.world.webView.callJavaScriptCode("4;"), std::optional<std::string>(""));
    EXPECT_EQ(w.world.webView.webViewController().evaluateJavaScriptFromString(std::string("1 + 1")), "");
    // The world's request kept its header fields; the empty page's were the framework's own.
    const auto loads = w.page->loadedRequests();
    ASSERT_EQ(loads.size(), 2u);
    ASSERT_EQ(loads[0].headers.size(), 2u);
    EXPECT_EQ(loads[0].headers[0].name, "quorvel-version");
    EXPECT_EQ(loads[0].headers[1].value, "nvrt-INTERNAL");
}

TEST(WorldWebViewTest, NavigationRecordsCompareByOriginalThenFinalUrlAndCopiesAreIdle) {
    NVNavigation a(std::string("https://x/1")), b(std::string("https://x/1")), c(std::string("https://x/2"));
    a.setFinalURL(std::string("https://x/f1"));
    b.setFinalURL(std::string("https://x/f2"));
    EXPECT_TRUE(a.isEqual(b));
    EXPECT_FALSE(a.isEqual(c));
    c.setFinalURL(std::string("https://x/f1"));
    EXPECT_TRUE(a.isEqual(c));
    a.setIsLoading(true);
    a.setWasInterrupted(true);
    const auto copy = a.copy();
    EXPECT_EQ(copy->originalURL(), a.originalURL());
    EXPECT_EQ(copy->finalURL(), a.finalURL());
    EXPECT_FALSE(copy->isLoading());
    EXPECT_FALSE(copy->wasInterrupted());
    EXPECT_EQ(a.description(),
              "navigation: original URL: 'https://x/1' - final URL: 'https://x/f1' - isLoading: '1' - wasInterrupted: '1'");
}

TEST(WorldWebViewTest, LoadFailuresAreReportedAtOnceForFilesAndForTheCurrentLoadOnly) {
    FakeWorld w;
    auto navigation = w.world.webView.prepareForNavigationWithURL("file:///nonexistent/world.html");
    w.world.webView.loadRequest({"file:///nonexistent/world.html", {}});
    ASSERT_EQ(w.world.events.failed.size(), 1u);
    EXPECT_EQ(w.world.events.errors[0].code(), 260);
    EXPECT_FALSE(w.world.webView.webViewController().loadRequestNavigation().has_value());
    EXPECT_FALSE(navigation->isLoading());
    EXPECT_TRUE(w.page->loadedRequests().empty());

    w.world.webView.prepareForNavigationWithURL("http://127.0.0.1:1/");
    w.world.webView.loadRequest({"http://127.0.0.1:1/", {}});
    const auto id = w.page->lastLoadId();
    // A replaced load's provisional failure is not this load's; the current one's is reported.
    w.page->failLoad(LoadFailure{id - 1, "x", 302, "WebKitNetworkError", "cancelled", true});
    EXPECT_EQ(w.world.events.failed.size(), 1u);
    w.page->failLoad(LoadFailure{id, "http://127.0.0.1:1/", 2, "g-io-error", "refused", true});
    ASSERT_EQ(w.world.events.failed.size(), 2u);
    EXPECT_EQ(w.world.events.errors[1].localizedDescription(), "refused");
    EXPECT_FALSE(w.world.webView.navigation()->isLoading());
    w.world.webView.cancelLoadRequest();
    EXPECT_FALSE(w.world.webView.navigation()->wasInterrupted());
}

TEST(WorldWebViewTest, PanelsGoToTheDelegateOrAnAlertAndCompleteOnce) {
    FakeWorld w;
    std::vector<std::string> heard;
    NVQuorvelViewPanelDelegate delegate;
    delegate.didRequestAlertWithMessage = [&](const std::string& m) { heard.push_back("alert:" + m); };
    delegate.didRequestConfirmPanelWithMessage = [&](const std::string& m) { heard.push_back("confirm:" + m); return true; };
    delegate.didRequestPrompt = [&](const std::string& m) { heard.push_back("prompt:" + m); return std::optional<std::string>("typed"); };
    w.world.manager.delegate = &delegate;
    EXPECT_TRUE(w.page->runDialog({DialogType::Alert, "hello", ""}).has_value());
    EXPECT_TRUE(w.page->runDialog({DialogType::Confirm, "sure?", ""})->confirmed);
    EXPECT_EQ(w.page->runDialog({DialogType::Prompt, "name?", ""})->text, std::optional<std::string>("typed"));
    EXPECT_EQ(heard, (std::vector<std::string>{"alert:hello", "confirm:sure?", "prompt:name?"}));

    // No delegate operations and nowhere to present: the negative answer at once.
    NVQuorvelViewPanelDelegate presenterOnly;
    w.world.manager.delegate = &presenterOnly;
    const auto confirm = w.page->runDialog({DialogType::Confirm, "sure?", ""});
    ASSERT_TRUE(confirm.has_value());
    EXPECT_FALSE(confirm->confirmed);
    EXPECT_EQ(w.page->runDialog({DialogType::Prompt, "name?", "x"})->text, std::nullopt);

    // With a presenter: the alert waits for the user; its first action completes it, once.
    auto presenter = std::make_shared<norvaso::uikit::UIViewController>();
    presenterOnly.presentingViewControllerForViewControllerPresentation = [&] { return presenter; };
    int completions = 0;
    std::optional<DialogAnswer> answer;
    w.world.webView.webViewController().runDialog({DialogType::Prompt, "name?", "preset"}, [&](DialogAnswer a) {
        ++completions;
        answer = a;
    });
    auto alert = std::dynamic_pointer_cast<NVAlertController>(presenter->presentedViewController());
    ASSERT_TRUE(alert);
    EXPECT_EQ(completions, 0);
    EXPECT_EQ(alert->title, "name?");
    ASSERT_EQ(alert->actions.size(), 2u);
    EXPECT_EQ(alert->textFieldText, "preset");
    alert->textFieldText = "Ada";
    EXPECT_TRUE(alert->takeAction(0));
    EXPECT_FALSE(alert->takeAction(1));
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(answer->text, std::optional<std::string>("Ada"));
    EXPECT_EQ(presenter->presentedViewController(), nullptr);
}

TEST(WorldWebViewTest, TheLibraryAndTokenGoToDocumentsOfTrustedOriginsOnlyWithFileAccessOff) {
    FakeWorld w;
    EXPECT_FALSE(w.page->settings().allowFileAccessFromFileUrls);
    EXPECT_FALSE(w.page->settings().allowUniversalAccessFromFileUrls);
    w.world.webView.loadRequest({"http://127.0.0.1:8123/world/index.html", {}});
    const auto scripts = w.page->userScripts();
    ASSERT_EQ(scripts.size(), 2u);
    const std::string library(norvaso::view::quorvelJavaScript());
    const std::vector<std::string> patterns = {"http://127.0.0.1/*"};
    EXPECT_EQ(scripts[0].source, library);
    EXPECT_TRUE(scripts[0].allFrames);
    EXPECT_EQ(scripts[0].allowList, patterns);
    const std::string token = w.world.webView.webViewController().bridgeToken();
    EXPECT_EQ(token.size(), 32u);
    // The top frame too: no document of another origin gets the token, wherever it is.
    EXPECT_EQ(scripts[1].source,
              "if (typeof NativeARBridge !== \"undefined\" && [\"http://127.0.0.1:8123\"]"
              ".indexOf(window.location.origin) >= 0) {NativeARBridge.useWebKit=true;NativeARBridge.bridgeToken=\"" +
                  token + "\";}");
    EXPECT_TRUE(scripts[1].allFrames);
    EXPECT_EQ(scripts[1].allowList, patterns);
    w.world.webView.loadRequest({"http://127.0.0.1:8123/world/index.html", {}});
    EXPECT_NE(w.world.webView.webViewController().bridgeToken(), token);
    // The empty page between worlds is of no origin: it gets nothing.
    w.world.webView.loadEmptyPage();
    EXPECT_TRUE(w.page->userScripts().empty());
}

TEST(WorldWebViewTest, FileWorldsLoadThroughTheBundleSchemeConfinedToTheirFolder) {
    namespace fs = std::filesystem;
    const fs::path root = fs::temp_directory_path() / ("view_web_bundle_" + std::to_string(::getpid()));
    fs::create_directories(root / "www" / "sub");
    std::ofstream(root / "www" / "index.html") << "<html>world</html>";
    std::ofstream(root / "www" / "sub" / "a.js") << "var a = 1;";
    std::ofstream(root / "secret.txt") << "secret";
    fs::create_symlink(root / "secret.txt", root / "www" / "link.txt");
    auto page = std::make_shared<FakeWebView>();
    {
        TestWorld world(page);
        world.webView.loadRequest({"file://" + (root / "www" / "index.html").string(), {}});
        ASSERT_EQ(page->loadedRequests().size(), 1u);
        EXPECT_EQ(page->loadedRequests()[0].url, "quorvelbundle://bundle/index.html?NorvasoQuorveliOSUsesWebKitWebView=YES");
        const auto served = page->requestScheme("quorvelbundle", {"quorvelbundle://bundle/sub/./a.js", "GET", {}});
        ASSERT_TRUE(served);
        EXPECT_EQ(served->body, "var a = 1;");
        EXPECT_EQ(served->mimeType, "text/javascript");
        for (const char* outside : {"quorvelbundle://bundle/../secret.txt", "quorvelbundle://bundle/sub/%2e%2e/../secret.txt",
                                    "quorvelbundle://bundle/link.txt", "quorvelbundle://bundle/sub", "quorvelbundle://other/index.html"}) {
            const auto refused = page->requestScheme("quorvelbundle", {outside, "GET", {}});
            ASSERT_TRUE(refused);
            EXPECT_TRUE(refused->failed) << outside;
            EXPECT_EQ(refused->body, "") << outside;
        }
        // The page names its resources as the folder's files, for the engine.
        const auto transport = page->userScripts().back().source;
        EXPECT_NE(transport.find("NativeARBridge.contentBase=[\"quorvelbundle://bundle/\",\"file://" +
                                 fs::canonical(root / "www").string() + "/\"]"),
                  std::string::npos)
            << transport;
        // Another world (not a file): the folder is served no more.
        world.webView.loadRequest({"https://worlds.example.org/index.html", {}});
        EXPECT_TRUE(page->requestScheme("quorvelbundle", {"quorvelbundle://bundle/sub/a.js", "GET", {}})->failed);
        EXPECT_EQ(page->userScripts().back().source.find("contentBase"), std::string::npos);
    }
    fs::remove_all(root);
}

}  // namespace
