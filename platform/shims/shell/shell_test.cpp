#include "platform/shims/shell/shell.h"

#include <gtest/gtest.h>
#include <json/reader.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/shims/dispatch/dispatch.h"

#include "platform/shims/shell/web_shell.h"
#include "platform/shims/webview/fake_web_view.h"

namespace norvaso::shell {
namespace {

class EchoPlugin : public Plugin {
  public:
    EchoPlugin() {
        registerAction("echo", [this](const Command& command) {
            commandDelegate()->sendPluginResult(
                PluginResult::withText(PluginResult::kOK, command.arguments[0].asString()), command.callbackId);
        });
        registerAction("count", [this](const Command& command) {
            commandDelegate()->sendPluginResult(
                PluginResult::withInt(PluginResult::kOK, static_cast<int>(command.count())).kept(), command.callbackId);
        });
    }
};

// The JSON value the result script hands the page.
Json::Value argumentOf(const std::string& script) {
    const std::string head = std::string(Shell::kResultFunction) + "(";
    EXPECT_EQ(script.compare(0, head.size(), head), 0);
    EXPECT_EQ(script.substr(script.size() - 2), ");");
    const std::string json = script.substr(head.size(), script.size() - head.size() - 2);
    Json::Value value;
    std::string problems;
    std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
    EXPECT_TRUE(reader->parse(json.data(), json.data() + json.size(), &value, &problems)) << json;
    return value;
}

TEST(Shell, DispatchesByServiceAndActionAndAnswersSevenForUnknownOnes) {
    FakeShell shell;
    shell.registerPlugin("Echo", std::make_shared<EchoPlugin>());
    shell.exec("c1", "Echo", "count", Json::Value(Json::arrayValue));
    shell.exec("c2", "Echo", "nothing", Json::Value(Json::arrayValue));
    shell.exec("c3", "Missing", "echo", Json::Value(Json::arrayValue));
    ASSERT_EQ(shell.sent().size(), 3u);
    EXPECT_EQ(shell.sent()[0].result->status, PluginResult::kOK);
    EXPECT_EQ(shell.sent()[0].result->message.asInt(), 0);
    EXPECT_TRUE(shell.sent()[0].result->keepCallback);
    EXPECT_EQ(shell.sent()[1].result->status, PluginResult::kInvalidAction);
    EXPECT_EQ(shell.sent()[2].result->status, PluginResult::kInvalidAction);
    const Json::Value first = argumentOf(shell.scripts()[0]);
    EXPECT_EQ(first["callbackId"].asString(), "c1");
    EXPECT_EQ(first["status"].asInt(), 1);
    EXPECT_TRUE(first["keepCallback"].asBool());
}

TEST(Shell, ExecMessagesThatAreNotTheShapeAreDroppedOrAnsweredSeven) {
    FakeShell shell;
    shell.registerPlugin("Echo", std::make_shared<EchoPlugin>());
    // Nested past the reader's limit: dropped, not thrown out of the page's message.
    const std::string deep = std::string(100, '[') + std::string(100, ']');
    const std::string deepArgs = R"({"callbackId":"a","service":"Echo","action":"count","args":)" + deep + "}";
    for (const std::string& bad : {std::string(), std::string("[]"), std::string("{"), std::string(R"({"service":"Echo","action":"count"})"),
                                   std::string(R"({"callbackId":1,"service":"Echo","action":"count"})"),
                                   std::string(R"({"callbackId":"a","service":"Echo","action":"count"} trailing)"), deep, deepArgs}) {
        EXPECT_FALSE(shell.handleExecMessage(bad)) << bad;
    }
    EXPECT_TRUE(shell.sent().empty());
    EXPECT_TRUE(shell.handleExecMessage(R"({"callbackId":"a","service":"Echo","action":"count","args":"x"})"));
    EXPECT_TRUE(shell.handleExecMessage(R"({"callbackId":"b","service":"Echo","action":"count","args":[1,2]})"));
    ASSERT_EQ(shell.sent().size(), 2u);
    EXPECT_EQ(shell.sent()[0].result->status, PluginResult::kInvalidAction);
    EXPECT_EQ(shell.sent()[1].result->message.asInt(), 2);
}

TEST(Shell, TextsReachThePageOnlyAsJsonNeverAsScript) {
    FakeShell shell;
    shell.registerPlugin("Echo", std::make_shared<EchoPlugin>());
    const std::string hostile = "'\"); alert(1);//\xE2\x80\xA8</script><script>alert(2)</script>\xE2\x80\xA9";
    Json::Value args(Json::arrayValue);
    args.append(hostile);
    shell.exec("c1", "Echo", "echo", args);
    ASSERT_EQ(shell.scripts().size(), 1u);
    const std::string& script = shell.scripts()[0];
    // Pure ASCII: no line separator of any script grammar, no markup that ends a script element.
    for (unsigned char c : script) {
        EXPECT_LT(c, 0x80);
    }
    EXPECT_EQ(script.find("</"), std::string::npos);
    EXPECT_EQ(script.find('\n'), std::string::npos);
    EXPECT_EQ(argumentOf(script)["message"].asString(), hostile);
}

TEST(ShellConfiguration, ReadsStartPageAndPluginsAndNamesWhatIsWrong) {
    auto good = ShellConfiguration::fromText(R"({"startPage":"start.html","plugins":{"NorvasoPlugin":"NVNorvasoPlugin"}})");
    ASSERT_TRUE(good);
    EXPECT_EQ(good->startPage, "start.html");
    EXPECT_EQ(good->plugins.at("NorvasoPlugin"), "NVNorvasoPlugin");
    const std::string deep = R"({"plugins":)" + std::string(100, '[') + std::string(100, ']') + "}";
    for (const std::string& bad : {std::string("[]"), std::string(R"({"startPage":"../x.html"})"),
                                   std::string(R"({"startPage":"/etc/passwd"})"), std::string(R"({"plugins":["a"]})"),
                                   std::string(R"({"plugins":{"a":1}})"), deep}) {
        EXPECT_FALSE(ShellConfiguration::fromText(bad)) << bad;
    }
    EXPECT_FALSE(ShellConfiguration::fromFile("/nonexistent/shell.json"));
}

TEST(ViewController, DismissTellsTheControllerWhileStillAttachedThenRunsTheCompletion) {
    struct Probe : ViewController {
        void viewDidLoad() override { events.push_back("load"); }
        void viewWillAppear(bool) override { events.push_back(presentingViewController() ? "appear" : "appear-alone"); }
        void viewDidDisappear(bool) override {
            events.push_back(presentingViewController() ? "disappear-attached" : "disappear");
        }
        std::vector<std::string> events;
    };
    auto root = std::make_shared<WebViewController>();
    auto probe = std::make_shared<Probe>();
    EXPECT_TRUE(root->presentViewController(probe, true, nullptr));
    EXPECT_FALSE(root->presentViewController(probe, true, nullptr));
    bool completed = false;
    root->dismissViewControllerAnimated(true, [&] { completed = true; });
    EXPECT_TRUE(completed);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_EQ(probe->presentingViewController(), nullptr);
    EXPECT_EQ(probe->events, (std::vector<std::string>{"load", "appear", "disappear-attached"}));
}

class WebShellTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dispatch::MainQueue::becomeMainThread();
        root = std::filesystem::temp_directory_path() / ("shell_test_" + std::to_string(::getpid()));
        std::filesystem::create_directories(root / "www" / "sub");
        std::ofstream(root / "www" / "index.html") << "<html>start</html>";
        std::ofstream(root / "www" / "sub" / "a.js") << "var a;";
        std::ofstream(root / "secret.txt") << "secret";
        std::filesystem::create_symlink(root / "secret.txt", root / "www" / "link.txt");
        std::filesystem::create_directories(root / "www" / "folder.html");
        page = std::make_shared<webview::FakeWebView>();
        ShellConfiguration configuration;
        shell = std::make_unique<WebShell>(page, (root / "www").string(), configuration);
        shell->setLog([](const std::string&) {});
        shell->registerPlugin("Echo", std::make_shared<EchoPlugin>());
    }
    void TearDown() override { std::filesystem::remove_all(root); }

    std::filesystem::path root;
    std::shared_ptr<webview::FakeWebView> page;
    std::unique_ptr<WebShell> shell;
};

TEST_F(WebShellTest, ServesOnlyRegularFilesBelowWww) {
    const std::string www = (root / "www").string();
    auto index = WebShell::serve(www, "cellomar-app://app/index.html?x=1#y");
    ASSERT_TRUE(index);
    EXPECT_EQ(index->body, "<html>start</html>");
    EXPECT_EQ(index->mimeType, "text/html");
    EXPECT_EQ(WebShell::serve(www, "cellomar-app://app/sub/a.js")->mimeType, "text/javascript");
    for (const char* refused : {"cellomar-app://app/../secret.txt", "cellomar-app://app/%2e%2e/secret.txt",
                                "cellomar-app://app/link.txt", "cellomar-app://app/folder.html",
                                "cellomar-app://app/missing.html", "cellomar-app://other/index.html",
                                "cellomar-app://app/%zz", "cellomar-app://app/index.html%00.png",
                                "file:///etc/passwd"}) {
        EXPECT_FALSE(WebShell::serve(www, refused)) << refused;
    }
}

TEST_F(WebShellTest, OnlyTheStartPagesTopFrameWithTheTokenReachesPlugins) {
    const auto scripts = page->userScripts();
    ASSERT_EQ(scripts.size(), 1u);
    EXPECT_FALSE(scripts[0].allFrames);
    EXPECT_EQ(scripts[0].allowList, std::vector<std::string>{"cellomar-app://app/*"});
    EXPECT_NE(scripts[0].source.find(shell->token()), std::string::npos);

    shell->loadStartPage();
    const std::string message = R"({"callbackId":"c","service":"Echo","action":"count","args":[]})";
    page->postMessage(Shell::kMessageHandler, message);                          // no token
    page->postMessage(Shell::kMessageHandler, "0000" + message);                 // a wrong one
    EXPECT_TRUE(page->evaluatedScripts().empty());
    page->postMessage(Shell::kMessageHandler, shell->token() + message);
    EXPECT_EQ(page->evaluatedScripts().size(), 1u);

    // The top frame went elsewhere: even the token is no longer enough.
    page->navigate("https://elsewhere.example/");
    page->loadRequest({"https://elsewhere.example/", {}});
    page->postMessage(Shell::kMessageHandler, shell->token() + message);
    EXPECT_EQ(page->evaluatedScripts().size(), 1u);
}

TEST_F(WebShellTest, ResultsFromOtherThreadsAreEvaluatedOnTheMainThread) {
    std::thread([&] { shell->sendPluginResult(PluginResult::make(PluginResult::kOK), "c"); }).join();
    EXPECT_TRUE(page->evaluatedScripts().empty());
    dispatch::drainMainQueue();
    EXPECT_EQ(page->evaluatedScripts().size(), 1u);
}

}  // namespace
}  // namespace norvaso::shell
