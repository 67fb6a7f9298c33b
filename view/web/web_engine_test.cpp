// The world web view in WebKitGTK, under a virtual display: real pages served by Python's
// http.server on 127.0.0.1, one browser engine for the whole binary.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/value.h>
#include <json/writer.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/shims/dispatch/dispatch.h"
#include "platform/shims/webview/gtk_web_view.h"
#include "scene/testing/scene_fakes.h"
#include "view/web/test_world.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using norvaso::dispatch::MainQueue;

bool runUntil(const std::function<bool()>& done, std::chrono::seconds limit = 30s) {
    return MainQueue::runUntil(done, limit);
}

// Python's http.server on 127.0.0.1 serving one folder while the object lives; "/redirect?to=URL"
// answers a redirect to the (percent-coded) URL.
constexpr const char* kServerScript = R"PY(
import functools, http.server, sys, urllib.parse
class Handler(http.server.SimpleHTTPRequestHandler):
    def do_GET(self):
        if self.path.startswith("/redirect?to="):
            self.send_response(302)
            self.send_header("Location", urllib.parse.unquote(self.path[len("/redirect?to="):]))
            self.end_headers()
            return
        super().do_GET()
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Handler, directory=sys.argv[1]))
print("Serving HTTP on 127.0.0.1 port %d" % server.server_address[1], flush=True)
server.serve_forever()
)PY";

class LocalServer {
  public:
    explicit LocalServer(const fs::path& root) {
        int out[2];
        if (::pipe(out) != 0) {
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 2);
            ::close(out[0]);
            ::execlp("python3", "python3", "-u", "-c", kServerScript, root.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(out[1]);
        fd_ = out[0];
        std::string line;
        char c = 0;
        while (::read(fd_, &c, 1) == 1 && c != '\n') {
            line += c;
        }
        // "Serving HTTP on 127.0.0.1 port 40123"
        const auto at = line.find(" port ");
        if (at != std::string::npos) {
            port = std::atoi(line.c_str() + at + 6);
        }
    }
    ~LocalServer() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    std::string origin() const { return "http://127.0.0.1:" + std::to_string(port); }
    int port = 0;

  private:
    pid_t pid_ = -1;
    int fd_ = -1;
};

// A port of 127.0.0.1 that nothing listens on (just released by the system).
int closedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

Json::Value parse(const std::string& text) {
    Json::Value value;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::istringstream in(text);
    Json::parseFromStream(builder, in, &value, &errors);
    return value;
}

// The request keys of recorded texts (batches flattened).
std::vector<std::string> keysOf(const std::vector<std::string>& texts) {
    std::vector<std::string> keys;
    for (const auto& text : texts) {
        const Json::Value value = parse(text);
        if (value.isArray()) {
            for (const auto& element : value) {
                keys.push_back(element["is"].asString());
            }
        } else {
            keys.push_back(value["is"].asString());
        }
    }
    return keys;
}

class WorldWebEngineTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        MainQueue::becomeMainThread();
        const fs::path base = fs::temp_directory_path() / ("view_web_engine_" + std::to_string(::getpid()));
        worldRoot_ = new fs::path(base / "world");
        otherRoot_ = new fs::path(base / "other");
        fs::create_directories(*worldRoot_);
        fs::create_directories(*otherRoot_);
        fs::create_directory_symlink("/usr/share/doc/python3/html", *otherRoot_ / "doc");
        fs::copy_file("/usr/share/javascript/jquery/jquery.js", *worldRoot_ / "jquery.js");
        fs::copy_file("/usr/share/javascript/three/build/three.js", *worldRoot_ / "three.js");
        fs::copy_file(fs::path(NORVASO_SOURCE_ROOT) / "view/js/test/tour.html", *worldRoot_ / "tour.html");
        world_ = new LocalServer(*worldRoot_);
        other_ = new LocalServer(*otherRoot_);
        writePages();
        engine_ = new std::shared_ptr<norvaso::webview::GtkWebView>(norvaso::webview::GtkWebView::create(128, 96));
    }
    static void TearDownTestSuite() {
        delete engine_;
        delete world_;
        delete other_;
        fs::remove_all(worldRoot_->parent_path());
        delete worldRoot_;
        delete otherRoot_;
    }

    static void writePages();

    void SetUp() override {
        ASSERT_TRUE(*engine_) << "no display: the web tests run under xvfb-run";
        ASSERT_GT(world_->port, 0);
        ASSERT_GT(other_->port, 0);
        world = std::make_unique<TestWorld>(*engine_);
        world->manager.receiver = &receiver;
        receiver.answer = [](const std::string&) { return std::string("true"); };
    }
    void TearDown() override { world.reset(); }

    // Loads a page of the world server as the manager does and waits for its end.
    bool load(const std::string& path) {
        const std::string url = world_->origin() + "/" + path;
        const auto finished = world->events.finished.size();
        const auto failed = world->events.failed.size();
        world->webView.loadEmptyPage();
        world->webView.prepareForNavigationWithURL(url);
        world->webView.loadRequest(NVURLRequestWithURLAugmentedRealityExperienceRequestType(
            url, std::string(NVAugmentedRealityRequestTypeExternal), "9.1.0"));
        world->bridge.open();
        return runUntil([&] {
                   return world->events.finished.size() > finished || world->events.failed.size() > failed;
               }) &&
               world->events.finished.size() > finished;
    }
    std::optional<std::string> evaluate(const std::string& script) {
        bool done = false;
        std::optional<std::string> out;
        world->webView.view().evaluate(script, [&](std::optional<std::string> value) {
            out = std::move(value);
            done = true;
        });
        EXPECT_TRUE(runUntil([&] { return done; })) << script;
        return out;
    }
    bool waitForPage(const std::string& condition) {
        return runUntil([&] { return evaluate("String(!!(" + condition + "))") == std::optional<std::string>("true"); });
    }
    // Every request the page sent so far has run on the bridge queue.
    void drainBridge() { world->bridge.lane().forwardInterfaceRequest("drain", 1); }
    std::vector<std::string> received() {
        auto texts = receiver.texts();
        texts.erase(std::remove(texts.begin(), texts.end(), "drain"), texts.end());
        return texts;
    }

    static std::shared_ptr<norvaso::webview::GtkWebView>* engine_;
    static LocalServer* world_;
    static LocalServer* other_;
    static fs::path* worldRoot_;
    static fs::path* otherRoot_;
    RecordingReceiver receiver;
    std::unique_ptr<TestWorld> world;
};

std::shared_ptr<norvaso::webview::GtkWebView>* WorldWebEngineTest::engine_ = nullptr;
LocalServer* WorldWebEngineTest::world_ = nullptr;
LocalServer* WorldWebEngineTest::other_ = nullptr;
fs::path* WorldWebEngineTest::worldRoot_ = nullptr;
fs::path* WorldWebEngineTest::otherRoot_ = nullptr;

void WorldWebEngineTest::writePages() {
    // Another host: the engine's injection patterns tell hosts apart, not ports (same-host
    // documents of other ports may get the library, never the token).
    const std::string other = "http://localhost:" + std::to_string(other_->port);
    write(*worldRoot_ / "frames.html", R"(<!DOCTYPE html><html><head><script src="jquery.js"></script></head><body>
<script>window.reports = []; window.addEventListener("message", function (e) { window.reports.push(String(e.data)); });</script>
<iframe id="same" src="frame.html"></iframe>
<iframe id="doc" src=")" + other + R"(/doc/library/json.html"></iframe>
<iframe id="cross" src=")" + other + R"(/attacker.html"></iframe>
</body></html>)");
    write(*worldRoot_ / "frame.html", "<!DOCTYPE html><html><body>same origin</body></html>");
    // An advert that tries every way into the bridge, and last invokes a URL of its own.
    write(*otherRoot_ / "attacker.html", R"(<!DOCTYPE html><html><body><script>
var report = [typeof NativeARBridge, typeof AR];
var request = JSON.stringify({is: "AR.i.contextInterface.setGlobalSceneScale", scale: 5, callType: "async"});
try { window.webkit.messageHandlers.asynchronousNorvasoScriptMessageHandler.postMessage(request); report.push("posted"); }
catch (e) { report.push("post-refused"); }
report.push("prompt=" + prompt(JSON.stringify({is: "AR.i.hardwareInterface.isFlashlightAvailable", callType: "sync"})));
var frame = document.createElement("iframe"); frame.src = "js-frame:1" + encodeURIComponent(request); document.body.appendChild(frame);
var script = document.createElement("script"); script.src = "quorvel://quorvel.js";
script.onload = function () {
  report.push("served=" + typeof NativeARBridge);
  NativeARBridge.useWebKit = true;
  NativeARBridge.asyncPlatformBridgeOpened();
  NativeARBridge.callAsync(request);
  try { NativeARBridge.callSync(JSON.stringify({is: "AR.i.hardwareInterface.isFlashlightAvailable"})); } catch (e) {}
  setTimeout(function () {
    parent.postMessage("advert:" + report.join(","), "*");
    location.href = "quorvelsdk://from-advert";
  }, 300);
};
script.onerror = function () { report.push("served=error"); parent.postMessage("advert:" + report.join(","), "*"); };
document.body.appendChild(script);
</script></body></html>)");
    write(*worldRoot_ / "calls.html", R"(<!DOCTYPE html><html><head><script src="jquery.js"></script><script src="three.js"></script>
</head><body><script>
window.runCalls = function () {
  NativeARBridge.callAsync(JSON.stringify({is: "AR.i.probeInterface.create", objectId: 1, value: 0, callType: "async"}));
  var wrong = 0;
  for (var i = 1; i <= 1000; i++) {
    NativeARBridge.callAsync(JSON.stringify({is: "AR.i.probeInterface.setValue", objectId: 1, value: i, callType: "async"}));
    if (NativeARBridge.callSync(JSON.stringify({is: "AR.i.probeInterface.getValue", objectId: 1, callType: "sync"})) !== i) wrong++;
  }
  return wrong;
};
</script></body></html>)");
    write(*worldRoot_ / "panels.html", R"(<!DOCTYPE html><html><body style="margin:0;background:transparent">
<div style="width:64px;height:96px;background:#ff0000"></div><script>
window.answers = [];
window.ask = function () {
  alert("hello");
  window.answers.push("after-alert");
  window.answers.push("confirm=" + confirm("sure?"));
  window.answers.push("prompt=" + prompt("name?", "preset"));
  return window.answers.join(",");
};
</script></body></html>)");
    write(*worldRoot_ / "helpers.js", "window.helpersLoaded = true;");
    write(*worldRoot_ / "stay.html", "<!DOCTYPE html><html><body><script>window.marker = 'world';</script></body></html>");
    write(*worldRoot_ / "served.html", R"(<!DOCTYPE html><html><body><script>
window.servedState = "pending";
var h = document.createElement("script"); h.src = "quorvel://helpers.js";
h.onload = function () { window.helperState = "loaded:" + window.helpersLoaded; };
h.onerror = function () { window.helperState = "error"; };
document.body.appendChild(h);
var s = document.createElement("script"); s.src = "quorvel://quorvel.js";
s.onload = function () { window.servedState = "loaded:" + NativeARBridge.useWebKit + ":" + (NativeARBridge.bridgeToken.length); };
s.onerror = function () { window.servedState = "error"; };
document.body.appendChild(s);
</script></body></html>)");
}

TEST_F(WorldWebEngineTest, TheLibraryReachesTheWorldAndItsOwnFramesWhileAnAdvertFrameReachesNothing) {
    ASSERT_TRUE(load("frames.html"));
    EXPECT_EQ(evaluate("typeof AR + ',' + NativeARBridge.useWebKit + ',' + typeof jQuery"),
              std::optional<std::string>("object,true,function"));
    EXPECT_EQ(evaluate("var w = document.getElementById('same').contentWindow;"
                       "String(w.NativeARBridge.useWebKit && w.NativeARBridge.bridgeToken === NativeARBridge.bridgeToken)"),
              std::optional<std::string>("true"));
    ASSERT_TRUE(waitForPage("window.reports.length > 0"));
    // The advert had neither the library nor the token; the served copy gave it the library only.
    const auto report = evaluate("window.reports.join('|')");
    ASSERT_TRUE(report);
    EXPECT_EQ(report->rfind("advert:undefined,undefined,", 0), 0u) << *report;
    EXPECT_NE(report->find("prompt=null"), std::string::npos) << *report;
    EXPECT_NE(report->find("served=object"), std::string::npos) << *report;
    drainBridge();
    EXPECT_EQ(received(), std::vector<std::string>{});
    EXPECT_EQ(world->events.invoked, std::vector<std::string>{});
    // The world itself gets through every way.
    EXPECT_EQ(evaluate("String(NativeARBridge.callSync('{\"is\":\"AR.i.hardwareInterface.isFlashlightAvailable\"}'))"),
              std::optional<std::string>("true"));
    evaluate("NativeARBridge.callAsync('{\"is\":\"AR.i.contextInterface.setGlobalSceneScale\",\"scale\":2}'); 1");
    evaluate("window.location.href = 'quorvelsdk://from-world?x=1'; 1");
    ASSERT_TRUE(runUntil([&] { return !world->events.invoked.empty(); }, 10s));
    EXPECT_EQ(world->events.invoked, std::vector<std::string>{"quorvelsdk://from-world?x=1"});
    drainBridge();
    EXPECT_EQ(keysOf(received()), (std::vector<std::string>{"AR.i.hardwareInterface.isFlashlightAvailable",
                                                            "AR.i.contextInterface.setGlobalSceneScale"}));
}

TEST_F(WorldWebEngineTest, TheTopFrameNeverShowsAnotherOriginsPageWhilePagesOfTheWorldsOwnGetTheBridge) {
    ASSERT_TRUE(load("stay.html"));
    const std::string away = "http://localhost:" + std::to_string(other_->port) + "/attacker.html";
    // Sent there directly, and through a redirect of the world's own server: the world stays.
    for (const std::string& target : {away, world_->origin() + "/redirect?to=" + away}) {
        evaluate("window.location.href = '" + target + "'; 1");
        MainQueue::runUntil([] { return false; }, 1500ms);
        EXPECT_EQ(evaluate("window.marker + ',' + location.pathname"), std::optional<std::string>("world,/stay.html"))
            << target;
    }
    // A page of the world's own origin is a world page: the library and the token.
    const std::string token = world->webView.webViewController().bridgeToken();
    evaluate("window.location.href = '" + world_->origin() + "/frame.html'; 1");
    ASSERT_TRUE(waitForPage("location.pathname === '/frame.html' && typeof NativeARBridge !== 'undefined'"));
    EXPECT_EQ(evaluate("NativeARBridge.bridgeToken"), std::optional<std::string>(token));
    drainBridge();
    EXPECT_EQ(received(), std::vector<std::string>{});
}

TEST_F(WorldWebEngineTest, ScriptsSentWhileAWorldLoadsRunAfterItInOrder) {
    const std::string url = world_->origin() + "/frame.html";
    world->webView.loadEmptyPage();
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(world->webView.callJavaScriptCode("window.order = (window.order || []).concat(" + std::to_string(i) + ");"),
                  std::nullopt);
    }
    world->webView.prepareForNavigationWithURL(url);
    world->webView.loadRequest(NVURLRequestWithURLAugmentedRealityExperienceRequestType(
        url, std::string(NVAugmentedRealityRequestTypeExternal), "9.1.0"));
    ASSERT_TRUE(runUntil([&] { return !world->events.finished.empty(); }));
    EXPECT_EQ(evaluate("window.order.join() + ',' + document.documentElement.style.webkitUserSelect"),
              std::optional<std::string>("1,2,3,none"));
    const auto& navigation = world->events.finished.back();
    ASSERT_TRUE(navigation && navigation->finalURL());
    EXPECT_EQ(*navigation->finalURL(), url + "?NorvasoQuorveliOSUsesWebKitWebView=YES");
    EXPECT_EQ(world->events.finished.size(), 1u);
}

TEST_F(WorldWebEngineTest, AsyncCallsMadeWhileTheLaneIsClosedGoOutWhenItOpensAgain) {
    ASSERT_TRUE(load("frame.html"));
    world->bridge.close();
    EXPECT_EQ(evaluate("NativeARBridge.callAsync('{\"is\":\"AR.i.contextInterface.setGlobalSceneScale\",\"scale\":3}');"
                       "String(NativeARBridge.isPlatformBridgeOpen)"),
              std::optional<std::string>("false"));
    drainBridge();
    EXPECT_EQ(received(), std::vector<std::string>{});
    world->bridge.open();
    evaluate("1");
    drainBridge();
    EXPECT_EQ(keysOf(received()), std::vector<std::string>{"AR.i.contextInterface.setGlobalSceneScale"});
}

TEST_F(WorldWebEngineTest, AThousandInterleavedCallsReachTheDispatcherInPageOrder) {
    norvaso::sdk_core::testing::SceneHarness harness;
    NVSceneEngineRequestReceiver engine(harness.engine().getInterfaceReceptionist());
    world->manager.receiver = &engine;
    ASSERT_TRUE(load("calls.html"));
    EXPECT_EQ(evaluate("String(runCalls())"), std::optional<std::string>("0"));
    drainBridge();
    EXPECT_EQ(harness.request(R"({"is":"AR.i.probeInterface.getValue","objectId":1})").getText(), "1000");
}

TEST_F(WorldWebEngineTest, PanelsCompleteOnceThroughTheDelegateOrAtOnceWithoutAPresenter) {
    ASSERT_TRUE(load("panels.html"));
    std::vector<std::string> heard;
    NVQuorvelViewPanelDelegate delegate;
    delegate.didRequestAlertWithMessage = [&](const std::string& m) { heard.push_back(m); };
    delegate.didRequestConfirmPanelWithMessage = [&](const std::string&) { return true; };
    delegate.didRequestPrompt = [&](const std::string& m) { return std::optional<std::string>("typed:" + m); };
    world->manager.delegate = &delegate;
    EXPECT_EQ(evaluate("ask()"), std::optional<std::string>("after-alert,confirm=true,prompt=typed:name?"));
    EXPECT_EQ(heard, std::vector<std::string>{"hello"});
    // Nowhere to show them: each completes at once with its negative answer.
    NVQuorvelViewPanelDelegate none;
    world->manager.delegate = &none;
    evaluate("window.answers = []; 1");
    EXPECT_EQ(evaluate("ask()"), std::optional<std::string>("after-alert,confirm=false,prompt=null"));
    // Shown on a presenter: the page waits until the user answers, once.
    auto presenter = std::make_shared<norvaso::uikit::UIViewController>();
    none.presentingViewControllerForViewControllerPresentation = [&] { return presenter; };
    evaluate("window.answers = []; 1");
    bool done = false;
    std::optional<std::string> answers;
    world->webView.view().evaluate("ask()", [&](std::optional<std::string> v) { answers = v; done = true; });
    for (int panel = 0; panel < 3; ++panel) {
        ASSERT_TRUE(runUntil([&] { return presenter->presentedViewController() != nullptr; }));
        auto alert = std::dynamic_pointer_cast<NVAlertController>(presenter->presentedViewController());
        ASSERT_TRUE(alert);
        if (alert->hasTextField) {
            alert->textFieldText = "Ada";
        }
        EXPECT_TRUE(alert->takeAction(0));
        EXPECT_FALSE(alert->takeAction(0));
    }
    ASSERT_TRUE(runUntil([&] { return done; }));
    EXPECT_EQ(answers, std::optional<std::string>("after-alert,confirm=true,prompt=Ada"));
}

TEST_F(WorldWebEngineTest, SnapshotsAreTransparentOutsideThePage) {
    ASSERT_TRUE(load("panels.html"));
    bool done = false;
    std::optional<norvaso::webview::RgbaSnapshot> picture;
    world->webView.view().snapshot([&](std::optional<norvaso::webview::RgbaSnapshot> p) {
        picture = std::move(p);
        done = true;
    });
    ASSERT_TRUE(runUntil([&] { return done; }));
    ASSERT_TRUE(picture);
    ASSERT_GE(picture->width, 100);
    ASSERT_GE(picture->height, 50);
    const auto at = [&](int x, int y) { return &picture->pixels[(static_cast<std::size_t>(y) * picture->width + x) * 4]; };
    EXPECT_EQ(at(10, 10)[0], 255);
    EXPECT_EQ(at(10, 10)[1], 0);
    EXPECT_EQ(at(10, 10)[3], 255);
    EXPECT_EQ(at(100, 50)[3], 0);
}

TEST_F(WorldWebEngineTest, TheServedLibraryKeepsTheInjectedTransportAndUnreachableHostsFail) {
    world.reset();
    world = std::make_unique<TestWorld>(*engine_, NVWebContentSettings{{worldRoot_->string()}, {}});
    world->manager.receiver = &receiver;
    ASSERT_TRUE(load("served.html"));
    ASSERT_TRUE(waitForPage("window.servedState !== 'pending' && window.helperState"));
    EXPECT_EQ(evaluate("window.servedState"), std::optional<std::string>("loaded:true:32"));
    // The engine does not say which page asks for a resource, so none gets the application's.
    EXPECT_EQ(evaluate("window.helperState"), std::optional<std::string>("error"));
    // An unreachable host fails before its page arrives; the manager hears of it.
    const auto failed = world->events.failed.size();
    const std::string unreachable = "http://127.0.0.1:" + std::to_string(closedPort()) + "/world.html";
    world->webView.prepareForNavigationWithURL(unreachable);
    world->webView.loadRequest({unreachable, {}});
    ASSERT_TRUE(runUntil([&] { return world->events.failed.size() > failed; }));
    EXPECT_FALSE(world->webView.navigation()->isLoading());
}

TEST_F(WorldWebEngineTest, TheTourWorldSendsExactlyTheLibrarysKeys) {
    // The answers the library's own tests give, from its harness.
    const std::string harness = std::string(NORVASO_SOURCE_ROOT) + "/view/js/test/harness.mjs";
    const std::string command = "node --input-type=module -e \"import {SYNC_ANSWERS} from '" + harness +
                                "'; process.stdout.write(JSON.stringify(SYNC_ANSWERS));\"";
    std::string answersText;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t got = 0;
        while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
            answersText.append(buffer, got);
        }
        ::pclose(pipe);
    }
    const Json::Value answers = parse(answersText);
    ASSERT_TRUE(answers.isObject()) << answersText;
    receiver.answer = [answers](const std::string& text) {
        Json::Value value = parse(text);
        const Json::Value last = value.isArray() ? value[value.size() - 1] : value;
        const std::string key = last["is"].asString();
        Json::StreamWriterBuilder writer;
        writer["indentation"] = "";
        return answers.isMember(key) ? Json::writeString(writer, answers[key]) : std::string("null");
    };
    ASSERT_TRUE(load("tour.html"));
    ASSERT_TRUE(waitForPage("window.TOUR && TOUR.done"));
    EXPECT_EQ(evaluate("JSON.stringify(Array.from(TOUR.failures))"), std::optional<std::string>("[]"));
    drainBridge();
    const auto keys = keysOf(received());
    const std::set<std::string> sent(keys.begin(), keys.end());
    const Json::Value expected = parse(readFile(fs::path(NORVASO_SOURCE_ROOT) / "view/js/keys.json"));
    std::set<std::string> listed;
    for (const auto& name : expected.getMemberNames()) {
        listed.insert(name);
    }
    EXPECT_EQ(sent, listed);
}

}  // namespace
