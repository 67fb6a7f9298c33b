// The shell in the real web engine: a text that tries to leave its string reaches the page's
// callback unchanged, and a frame inside the start page can reach no plug-in.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/shims/dispatch/dispatch.h"
#include "platform/shims/shell/web_shell.h"
#include "platform/shims/webview/gtk_web_view.h"

namespace norvaso::shell {
namespace {

using namespace std::chrono_literals;

class Probe : public Plugin {
  public:
    Probe() {
        registerAction("echo", [this](const Command& command) {
            commandDelegate()->sendPluginResult(PluginResult::withText(PluginResult::kOK, command.arguments[0].asString()),
                                                command.callbackId);
        });
        registerAction("count", [this](const Command& command) {
            ++counted;
            commandDelegate()->sendPluginResult(PluginResult::make(PluginResult::kOK), command.callbackId);
        });
    }
    int counted = 0;
};

TEST(ShellWeb, HostileTextsArriveIntactAndFramesCannotExec) {
    const auto folder = std::filesystem::temp_directory_path() / ("shell_web_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "index.html") << R"HTML(<!DOCTYPE html><html><body><script>
window.got = [];
window.alerted = false;
window.alert = function () { window.alerted = true; };
window.hostile = "'\"); alert(1);//" + String.fromCharCode(0x2028) + "<\\/script>" + String.fromCharCode(0x2029);
CellomarShell.exec("Probe", "echo", [window.hostile], function (m) { window.got.push(m); },
                   function (e) { window.got.push("error " + e); });
</script>
<iframe srcdoc="<script>parent.frameSaw = typeof window.CellomarShell; try { window.webkit.messageHandlers.cellomarShellExec.postMessage(JSON.stringify({callbackId: 'f', service: 'Probe', action: 'count', args: []})); } catch (e) {}</script>"></iframe>
</body></html>)HTML";
    // The engine outlives the test: tearing it down at exit is not what this test is about.
    static auto* view = new std::shared_ptr<webview::GtkWebView>(webview::GtkWebView::createIsolated(128, 96));
    ASSERT_TRUE(*view) << "no display: run under xvfb-run";
    WebShell shell(*view, folder.string(), ShellConfiguration{});
    shell.setLog([](const std::string&) {});
    auto probe = std::make_shared<Probe>();
    shell.registerPlugin("Probe", probe);
    shell.loadStartPage();
    auto evaluate = [&](const std::string& script) {
        std::optional<std::string> value;
        bool done = false;
        (*view)->evaluate(script, [&](std::optional<std::string> v) {
            value = std::move(v);
            done = true;
        });
        dispatch::MainQueue::runUntil([&] { return done; }, 10s);
        return value;
    };
    ASSERT_TRUE(dispatch::MainQueue::runUntil(
        [&] { return evaluate("String(window.got && window.got.length === 1 && window.frameSaw !== undefined)") ==
                     std::optional<std::string>("true"); },
        30s));
    EXPECT_EQ(evaluate("String(window.got[0] === window.hostile)"), std::optional<std::string>("true"));
    EXPECT_EQ(evaluate("String(window.alerted)"), std::optional<std::string>("false"));
    EXPECT_EQ(evaluate("window.frameSaw"), std::optional<std::string>("undefined"));
    dispatch::MainQueue::runUntil([] { return false; }, 300ms);
    EXPECT_EQ(probe->counted, 0);
    // The page's own script still reaches the plug-in afterwards.
    evaluate("CellomarShell.exec('Probe', 'count', [], function () { window.countedOnce = true; });");
    EXPECT_TRUE(dispatch::MainQueue::runUntil([&] { return probe->counted == 1; }, 10s));
    std::filesystem::remove_all(folder);
}

// Each isolated web view has an engine context of its own: the app scheme must serve the start
// page of a second shell as well as the first (it was taken once per process, so the second
// shell's page failed with "The URL can't be shown").
// The start page's scripts may replace what the shell's script would call later (the handler's
// postMessage, on it and on its prototype, and JSON.stringify): the token must never pass them.
TEST(ShellWeb, TheStartPagesScriptsNeverSeeTheMessageToken) {
    const auto folder = std::filesystem::temp_directory_path() / ("shell_web_token_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "index.html") << R"HTML(<!DOCTYPE html><html><body><script>
window.seen = [];
var handler = window.webkit.messageHandlers.cellomarShellExec;
var prototype = Object.getPrototypeOf(handler);
var original = prototype.postMessage;
prototype.postMessage = function (m) { window.seen.push(String(m)); return original.call(this, m); };
handler.postMessage = function (m) { window.seen.push(String(m)); return original.call(handler, m); };
var stringify = JSON.stringify;
JSON.stringify = function (v) { var t = stringify(v); window.seen.push(t); return t; };
CellomarShell.exec("Probe", "echo", ["hi"], function (m) { window.got = m; });
</script></body></html>)HTML";
    static auto* view = new std::shared_ptr<webview::GtkWebView>(webview::GtkWebView::createIsolated(64, 48));
    ASSERT_TRUE(*view) << "no display: run under xvfb-run";
    WebShell shell(*view, folder.string(), ShellConfiguration{});
    shell.setLog([](const std::string&) {});
    shell.registerPlugin("Probe", std::make_shared<Probe>());
    shell.loadStartPage();
    auto evaluate = [&](const std::string& script) {
        std::optional<std::string> value;
        bool done = false;
        (*view)->evaluate(script, [&](std::optional<std::string> v) {
            value = std::move(v);
            done = true;
        });
        dispatch::MainQueue::runUntil([&] { return done; }, 10s);
        return value;
    };
    // The call still goes through.
    ASSERT_TRUE(dispatch::MainQueue::runUntil(
        [&] { return evaluate("String(window.got)") == std::optional<std::string>("hi"); }, 30s));
    const auto seen = evaluate("window.seen.join('|')");
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->find(shell.token()), std::string::npos) << *seen;
    std::filesystem::remove_all(folder);
}

TEST(ShellWeb, EveryIsolatedShellServesItsStartPage) {
    const auto folder = std::filesystem::temp_directory_path() / ("shell_web_two_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "index.html") << "<!DOCTYPE html><html><body>start</body></html>";
    // The engines outlive the test, as above.
    static auto* views = new std::vector<std::shared_ptr<webview::GtkWebView>>();
    for (int n = 0; n < 2; ++n) {
        views->push_back(webview::GtkWebView::createIsolated(64, 48));
        ASSERT_TRUE(views->back()) << "no display: run under xvfb-run";
        WebShell shell(views->back(), folder.string(), ShellConfiguration{});
        shell.setLog([](const std::string&) {});
        shell.loadStartPage();
        ASSERT_TRUE(dispatch::MainQueue::runUntil([&] { return shell.startPageLoaded() || shell.startPageFailed(); }, 30s));
        EXPECT_TRUE(shell.startPageLoaded()) << "shell " << n + 1;
    }
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace norvaso::shell
