#include "scene/core/context_interface.h"

#include <gtest/gtest.h>
#include <json/writer.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "scene/core/platform_address.h"
#include "scene/core/script_text.h"
#include "scene/testing/scene_fakes.h"
#include "testsupport/capture.h"
#include "sdk/foundation/network_url_storage.h"
#include "sdk/foundation/resource_manager.h"

namespace norvaso::sdk_core {
namespace {

using testing::SceneHarness;

struct ContextFixture {
    ContextFixture() { harness.engine().resume(); }
    ContextInterface& context() {
        return *dynamic_cast<ContextInterface*>(
            harness.engine().getInterfaceReceptionist().getRuntimeInterface("Context"));
    }
    std::string request(const std::string& key, const std::string& arguments = "") {
        harness.platform.clear();
        harness.log.clear();
        return harness
            .request(R"({"is":")" + key + "\"" + (arguments.empty() ? "" : "," + arguments) +
                     R"(,"callType":"sync"})")
            .getText();
    }
    std::vector<std::string> core() { return harness.log.withPrefix("core.set"); }

    SceneHarness harness;
};

std::string americas() {
    return common_code::NetworkURLStorage::cloudRecognitionServerRegionURL(
        common_code::NetworkURLStorage::CloudRecognitionRegion::Americas);
}
std::string europe() {
    return common_code::NetworkURLStorage::cloudRecognitionServerRegionURL(
        common_code::NetworkURLStorage::CloudRecognitionRegion::Europe);
}

TEST(ContextInterfaceTest, CloudRecognitionRegionsAndCustomServers) {
    ContextFixture f;
    const std::string kAmericas = americas();
    const std::string kEurope = europe();
    struct Case {
        std::string arguments;
        std::string baseUrl;
        std::vector<std::string> scripts;
    };
    const std::string both = R"("onSuccessTriggerActive":true,"onErrorTriggerActive":true)";
    const Case cases[] = {
        {R"("region":1,)" + both, kAmericas, {}},
        {R"("region":3,)" + both, kEurope, {}},
        {R"("region":0)", kEurope, {}},
        {R"("region":1,"url":"https://cr.example.org:8443/v1",)" + both,
         "https://cr.example.org:8443/v1",
         {"AR.context.cloudRecognitionServerRegionOnSuccess()"}},
        // Pictures and the client token would travel in plain text: refused like a bad url.
        {R"("url":"http://cr.example.org",)" + both, "https://cr.example.org:8443/v1",
         {"AR.context.cloudRecognitionServerRegionOnError(\"http://cr.example.org\")"}},
        {R"("url":"ftp://cr.example.org","onErrorTriggerActive":false)",
         "https://cr.example.org:8443/v1", {}},
        {R"("url":"https://10.0.0.1/x",)" + both, "https://cr.example.org:8443/v1",
         {"AR.context.cloudRecognitionServerRegionOnError(\"https://10.0.0.1/x\")"}},
        {R"("region":"x","url":7)", "https://cr.example.org:8443/v1", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(f.request("AR.i.setCloudRecognitionServerRegion", c.arguments), "");
        EXPECT_EQ(f.context().getCloudRecognitionBaseURL(), c.baseUrl) << c.arguments;
        EXPECT_EQ(f.harness.platform.scripts(), c.scripts) << c.arguments;
    }
}

TEST(ContextInterfaceTest, SuccessIsSentBeforeTheUrlTakesEffect) {
    ContextFixture f;
    f.request("AR.i.setCloudRecognitionServerRegion", R"("region":1)");
    std::vector<std::string> seen;
    f.harness.platform.hook = [&](const testing::PlatformCall&) {
        seen.push_back(f.context().getCloudRecognitionBaseURL());
    };
    f.request("AR.i.setCloudRecognitionServerRegion",
              R"("url":"https://a.example.com","onSuccessTriggerActive":true)");
    f.harness.platform.hook = nullptr;
    EXPECT_EQ(seen, std::vector<std::string>{americas()});
    EXPECT_EQ(f.context().getCloudRecognitionBaseURL(), "https://a.example.com");
}

TEST(ContextInterfaceTest, RendererSettings) {
    ContextFixture f;
    f.harness.platform.results.sceneScale = 2.5f;
    struct Case {
        std::string key;
        std::string arguments;
        std::vector<std::string> core;
    };
    const Case cases[] = {
        {"setCullingDistance", R"("cullingDistance":100)", {"core.setCullingDistance 100"}},
        {"setCullingDistance", R"("cullingDistance":"NaN")", {"core.setCullingDistance 0"}},
        {"setCullingDistance", R"("cullingDistance":1e300)", {}},
        {"setDistanceBasedScalingParameters", R"("dbs":0.1,"dCutOffMin":10,"dCutOffMax":20000)",
         {"core.setDistanceBasedScalingParameters 0.1 10 20000"}},
        {"setGlobalSceneScale", R"("globalSceneScale":-1)", {"core.setGlobalSceneScale 2.5 following"}},
        {"setGlobalSceneScale", R"("globalSceneScale":0)", {"core.setGlobalSceneScale 0"}},
        {"setGlobalSceneScale", R"("globalSceneScale":3)", {"core.setGlobalSceneScale 3"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(f.request("AR.i.contextInterface." + c.key, c.arguments), "");
        EXPECT_EQ(f.core(), c.core) << c.key << " " << c.arguments;
    }
}

TEST(ContextInterfaceTest, VersionDestroyAndInfo) {
    ContextFixture f;
    EXPECT_EQ(f.request("AR.i.contextInterface.getVersionNumber"), "\"9.10.0\"");
    EXPECT_EQ(f.request("AR.i.contextInterface.info"), "");
    testing::CallLog objects;
    f.harness.engine().registerObject(7, new testing::ProbeObject(QuorvelObject::Model, objects));
    f.harness.engine().registerObject(8, new testing::ProbeObject(QuorvelObject::Model, objects));
    for (const char* id : {"99", "-1", "1e300", "\"7\"", "null"}) {
        f.request("AR.i.contextInterface.destroy", std::string(R"("objectId":)") + id);
        EXPECT_EQ(f.harness.engine().objectCount(), 2u) << id;
    }
    f.request("AR.i.contextInterface.destroy", R"("objectId":7.9)");
    EXPECT_EQ(f.harness.engine().getObject(7), nullptr);
    EXPECT_EQ(f.harness.engine().objectCount(), 1u);
    f.request("AR.i.contextInterface.destroyAll");
    EXPECT_EQ(f.harness.engine().objectCount(), 0u);
}

TEST(ContextInterfaceTest, TriggerFlagsAreSetWithoutTheEngineLock) {
    ContextFixture f;
    const char* names[] = {"ScreenClick", "DragBegan", "DragChanged", "DragEnded", "PanBegan",
                           "PanChanged", "PanEnded", "RotationBegan", "RotationChanged",
                           "RotationEnded", "ScaleBegan", "ScaleChanged", "ScaleEnded",
                           "2FingerGestureStarted", "2FingerGestureEnded"};
    std::atomic<bool>* flags[] = {
        &f.context().onScreenClickTriggerActive, &f.context().onDragBeganTriggerActive,
        &f.context().onDragChangedTriggerActive, &f.context().onDragEndedTriggerActive,
        &f.context().onPanBeganTriggerActive, &f.context().onPanChangedTriggerActive,
        &f.context().onPanEndedTriggerActive, &f.context().onRotationBeganTriggerActive,
        &f.context().onRotationChangedTriggerActive, &f.context().onRotationEndedTriggerActive,
        &f.context().onScaleBeganTriggerActive, &f.context().onScaleChangedTriggerActive,
        &f.context().onScaleEndedTriggerActive, &f.context().on2FingerGestureStartedTriggerActive,
        &f.context().on2FingerGestureEndedTriggerActive};
    // The render thread holds the engine lock for a whole frame; the setters must not wait.
    std::promise<void> locked;
    std::promise<void> release;
    std::thread holder([&] {
        EngineLockGuard guard(f.harness.engine());
        locked.set_value();
        release.get_future().wait();
    });
    locked.get_future().wait();
    auto done = std::async(std::launch::async, [&] {
        for (int i = 0; i < 15; ++i) {
            const std::string name = std::string("on") + names[i] + "TriggerActive";
            f.harness.engine().getInterfaceReceptionist().processInterfaceRequest(
                R"({"is":"AR.i.contextInterface.set)" + std::string("On") + names[i] +
                R"(TriggerActive",")" + name + R"(":true})");
        }
    });
    const bool finished = done.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    release.set_value();
    holder.join();
    ASSERT_TRUE(finished) << "a flag setter waited for the engine lock";
    for (int i = 0; i < 15; ++i) {
        EXPECT_TRUE(flags[i]->load()) << names[i];
    }
}

TEST(ContextInterfaceTest, BrowserAndVideoPlayerTakeWebAndLocalContentOnly) {
    ContextFixture f;
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("ctx-root-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root);
    std::ofstream(root / "clip.mp4") << "x";
    f.harness.engine().getResourceManager().setLocalFileRoots({root.string()});
    const std::string inside = "file://" + (root / "clip.mp4").string();
    struct Case {
        std::string url;
        bool passed;
    };
    const Case cases[] = {
        {"https://example.com/a", true}, {"HTTP://example.com", true}, {inside, true},
        {"file:///etc/passwd", false}, {"javascript:alert(1)", false}, {"tel:123", false},
        {"intent://x#Intent;end", false}, {"", false}, {"file://" + root.string() + "/../x", false},
    };
    for (const Case& c : cases) {
        f.request("AR.i.contextInterface.openInBrowser",
                  R"("url":")" + c.url + R"(","forceNativeBrowser":true)");
        EXPECT_EQ(f.harness.platform.platformCalls().size(), c.passed ? 1u : 0u) << c.url;
        f.request("AR.i.contextInterface.startVideoPlayer", R"("uri":")" + c.url + "\"");
        EXPECT_EQ(f.harness.platform.platformCalls().size(), c.passed ? 1u : 0u) << c.url;
    }
    std::filesystem::remove_all(root);
}

// A web address is parsed, not only its scheme read: a line break would forge a header line
// of the request the platform sends, credentials would have it log in somewhere (or hide the
// host behind a name that looks like another), and parsers disagree on spaces and backslashes.
// The refusal's log line shows the address on one line and without its credentials.
TEST(ContextInterfaceTest, HostileWebAddressesNeverReachThePlatformAndLogOnOneLine) {
    ContextFixture f;
    struct Case {
        std::string url;
        const char* refusal;  // null: it reaches the platform
    };
    const char* control = "holds a control character, a space or a backslash";
    const char* credentials = "holds a user name or password";
    const char* malformed = "is no valid web address";
    const Case cases[] = {
        {"http://127.0.0.1:9/\r\nInjected: 1", control},
        {"https://example.com/\nx", control},
        {"https://exa\tmple.com/", control},
        {std::string("https://example.com/\0x", 22), control},
        {"https://example.com/\x1b[31m", control},
        {"https://example.com/\x7f", control},
        {"https://example.com/a b", control},
        {"https://example.com\\@evil.example/", control},
        {"https://user:secret@example.com/", credentials},
        {"HTTPS://user@example.com/", credentials},
        {"https://@example.com/", credentials},
        {"https://example.com@evil.example/a?b", credentials},
        {"https://", malformed},
        {"http://:80/x", malformed},
        {"https://example.com:99999999/", malformed},
        {"https://example.com/search?q=a@b#c@d", nullptr},
        {"https://example.com/%0d%0aInjected:%201", nullptr},
        {"http://127.0.0.1:8080/video.mp4", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.url));
        for (const char* key : {"openInBrowser", "startVideoPlayer"}) {
            Json::Value request;
            request["is"] = std::string("AR.i.contextInterface.") + key;
            request[key == std::string("openInBrowser") ? "url" : "uri"] = c.url;
            f.harness.platform.clear();
            std::string err;
            {
                norvaso::testing::CapturedOutput captured;
                f.harness.request(Json::FastWriter().write(request));
                err = captured.err();
            }
            EXPECT_EQ(f.harness.platform.platformCalls().size(), c.refusal ? 0u : 1u) << key;
            if (c.refusal == nullptr) continue;
            EXPECT_NE(err.find(std::string(key) + " refused: "), std::string::npos) << err;
            EXPECT_NE(err.find(c.refusal), std::string::npos) << err;
            // One line, no control character, no secret.
            EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
            EXPECT_EQ(err.find('\r'), std::string::npos) << err;
            EXPECT_EQ(err.find('\x1b'), std::string::npos) << err;
            EXPECT_EQ(err.find("secret"), std::string::npos) << err;
        }
    }
}

// Texts of a page reach log lines escaped: line breaks, terminal controls and invalid UTF-8
// neither start a line of their own nor reach a terminal as they are.
TEST(ContextInterfaceTest, LogTextsOfPagesAreRepairedAndEscaped) {
    struct Case {
        std::string text;
        std::string logged;
    };
    const Case cases[] = {
        {"plain text, ütf-8 €", "plain text, ütf-8 €"},
        {"one\nforged ERROR line\r\n", "one\\nforged ERROR line\\r\\n"},
        {"tab\there", "tab\\there"},
        {"\x1b[2J\x07" "bell", "\\x1b[2J\\x07bell"},
        {std::string("nul\0x", 5), "nul\\x00x"},
        {"del\x7f", "del\\x7f"},
        {"c1 \xc2\x9b" "31m", "c1 \\u009b31m"},
        {"sep\xe2\x80\xa8par\xe2\x80\xa9", "sep\\u2028par\\u2029"},
        {"bad \xff\xfe end \xe2\x82", "bad \xef\xbf\xbd\xef\xbf\xbd end \xef\xbf\xbd"},
        {"back\\slash", "back\\slash"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.text));
        EXPECT_EQ(script_text::logText(c.text), c.logged);
    }
    EXPECT_EQ(script_text::logText("abcdef", 4), "abcd...");
    EXPECT_EQ(script_text::logText("\xe2\x82\xac\xe2\x82\xac", 4), "\xe2\x82\xac...");
    EXPECT_EQ(loggableAddress("https://user:pa@ss@host.example/p@th"),
              "https://***@host.example/p@th");
    // The page's own log messages reach the platform so.
    ContextFixture f;
    Json::Value request;
    request["is"] = "AR.i.platformInterface.log";
    request["logLevel"] = 8;
    request["message"] = "a\nERROR \x1b[31mforged \xff";
    f.harness.platform.clear();
    f.harness.request(Json::FastWriter().write(request));
    const auto calls = f.harness.platform.calls();
    ASSERT_EQ(calls.size(), 1u);
    ASSERT_EQ(calls[0].arguments.size(), 2u);
    EXPECT_EQ(calls[0].arguments[1], R"("a\\nERROR \\x1b[31mforged )" "\xef\xbf\xbd\"");
}

}  // namespace
}  // namespace norvaso::sdk_core
