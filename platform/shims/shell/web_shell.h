#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/shims/shell/shell.h"
#include "platform/shims/webview/web_view_backend.h"

namespace norvaso::shell {

// The shell over a web view: the application's www/ folder is served through a confined scheme
// of its own, the start page gets the script that defines `window.CellomarShell`, and results
// are delivered by evaluating the result function in the page.
//
// Only the start page's own origin, in the top frame, can call plug-ins: the page script, given
// only to that frame, prefixes every message with a token that nothing else in the page can
// read, and a message is taken only while the top frame shows the application's origin.
//
// Threads: the main thread.
class WebShell : public Shell {
  public:
    static constexpr const char* kScheme = "cellomar-app";
    static constexpr const char* kOrigin = "cellomar-app://app";
    // Files above this size are not served.
    static constexpr std::size_t kFileLimit = 64u << 20;

    WebShell(std::shared_ptr<webview::WebViewBackend> webView, std::string wwwFolder,
             ShellConfiguration configuration);
    ~WebShell() override;
    WebShell(const WebShell&) = delete;
    WebShell& operator=(const WebShell&) = delete;

    std::string startPageURL() const;
    // Starts loading the start page; answers the load's number.
    void loadStartPage() override;
    std::uint64_t startPageLoadId() const { return startLoad_; }
    bool startPageLoaded() const { return startPageLoaded_; }
    bool startPageFailed() const { return startPageFailed_; }
    webview::WebViewBackend& webView() { return *webView_; }
    // The message token (tests play the page with it).
    const std::string& token() const { return token_; }

    // The body and type of a file below www/ for a URL of the scheme; none for anything outside
    // it, missing, not a regular file or too large.
    struct ServedFile {
        std::string body;
        std::string mimeType;
    };
    static std::optional<ServedFile> serve(const std::string& wwwFolder, const std::string& url);

  protected:
    void deliverScript(const std::string& script) override;

  private:
    void receive(const webview::ScriptMessage& message);
    std::string pageScript() const;

    std::shared_ptr<webview::WebViewBackend> webView_;
    std::string wwwFolder_;
    std::string token_;
    std::uint64_t startLoad_ = 0;
    bool startPageLoaded_ = false;
    bool startPageFailed_ = false;
};

}  // namespace norvaso::shell
