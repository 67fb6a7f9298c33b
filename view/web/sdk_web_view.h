#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "view/web/navigation.h"
#include "view/web/protocols.h"

// The statement that switches the injected library to the web view's transports.
inline constexpr const char* NVSDKWebViewUseWebKitStatement = "NativeARBridge.useWebKit=true;";

// Owns the engine's web view: injects the scene library, loads requests, decides navigations,
// reports the end of loads, evaluates scripts and answers the page's panels.
//
// Trust: the library and the load's token go only to documents of trusted origins (the world's
// own and NVWebContentSettings::allowedOrigins), in the top frame or in frames. Every bridge text
// must start with the token (takeBridgeToken). The top frame may not leave those origins: a
// navigation of the page that would show another origin's document there is refused when its
// answer comes. An invoked URL counts only from the top frame while it shows a trusted document;
// frames' are dropped.
//
// A world from a file is served from its own folder through the bundle scheme (and nothing
// outside that folder), so it can read its own files and no others; the resources it names go to
// the engine as file URLs inside that folder.
//
// Threads: the main thread.
class NVSDKWebView : public NVSDKWebViewProtocol {
  public:
    NVSDKWebView(std::shared_ptr<norvaso::webview::WebViewBackend> backend,
                 NVSDKWebViewNavigationController* navigationController, NVQuorvelWebViewManager* manager,
                 NVWebContentSettings content = {});
    ~NVSDKWebView() override;
    NVSDKWebView(const NVSDKWebView&) = delete;
    NVSDKWebView& operator=(const NVSDKWebView&) = delete;

    bool scalesPageToFit() const override { return false; }
    void setScalesPageToFit(bool /*scales*/) override {}
    void loadRequest(const NVURLRequest& request) override;
    std::optional<NVURLRequest> request() const override { return currentRequest_; }
    // Always "": the page's value never comes back.
    std::string evaluateJavaScriptFromString(const std::optional<std::string>& script) override;
    NVSDKWebViewDelegate* delegate() const override { return delegate_; }
    void setDelegate(NVSDKWebViewDelegate* delegate) override { delegate_ = delegate; }
    norvaso::webview::WebViewBackend& webView() override { return *backend_; }
    std::shared_ptr<norvaso::webview::WebViewBackend> webViewHandle() const { return backend_; }
    norvaso::webview::WebViewBackend& userContentController() { return *backend_; }

    // A bridge call: a JSON object whose "is" is a text beginning "AR.i", or a non-empty array
    // whose first element is one.
    static bool promptDataIsQuorvelJSRelated(const std::string& text);
    // The text without the current load's token, or none when it does not start with it.
    std::optional<std::string> takeBridgeToken(const std::string& text) const;
    const std::string& bridgeToken() const { return token_; }
    // The folder the current world is served from through the bundle scheme; empty when the
    // world is not a file.
    const std::string& contentRoot() const { return contentRoot_; }

    // The panel presenter: the AR view delegate's controller, else the one shown on top.
    std::shared_ptr<norvaso::uikit::UIViewController> viewControllerForAlertControllerPresentation() const;

    std::function<std::string(const std::string&)> promptHandler;
    const std::optional<std::uint64_t>& loadRequestNavigation() const { return loadRequestNavigation_; }

    // The engine's entries (public for the backend's callbacks and tests).
    norvaso::webview::PolicyDecision decidePolicyForNavigationAction(const norvaso::webview::NavigationAction& action);
    norvaso::webview::PolicyDecision decidePolicyForNavigationResponse(const norvaso::webview::NavigationResponse& response);
    void didFinishNavigation(std::uint64_t loadId);
    void didFailNavigation(const norvaso::webview::LoadFailure& failure);
    void runDialog(const norvaso::webview::ScriptDialog& dialog, norvaso::webview::DialogCompletion completion);

    const NVWebContentSettings& contentSettings() const { return content_; }
    // The origins trusted for the current load, as "scheme://host[:port]".
    const std::vector<std::string>& trustedOrigins() const { return trustedOrigins_; }

  private:
    // The trusted origins of a load of `url` (besides the application's own) and the scripts
    // that carry the library and the token to their documents; a new token unless `keepToken`.
    void prepareLoad(const std::string& url, bool keepToken = false);
    bool isInvokedURL(const std::string& url) const;
    bool isTrustedOrigin(const std::string& url) const;
    void failAtOnce(const std::string& url, const norvaso::foundation::PlatformError& error);
    void showPanel(const norvaso::webview::ScriptDialog& dialog, norvaso::webview::DialogCompletion completion);

    std::shared_ptr<norvaso::webview::WebViewBackend> backend_;
    NVSDKWebViewDelegate* delegate_ = nullptr;
    NVSDKWebViewNavigationController* navigatioController_;
    NVQuorvelWebViewManager* quorvelManager_;
    NVWebContentSettings content_;
    std::optional<std::uint64_t> loadRequestNavigation_;
    std::optional<NVURLRequest> currentRequest_;
    std::string token_;
    std::vector<std::string> trustedOrigins_;
    // The file world's folder and the bundle-scheme URL of its files ("quorvelbundle://bundle/").
    std::string contentRoot_;
    // A load the application started has not been answered yet: its answer may come from another
    // origin (a redirect), which the application chose by loading it.
    bool ownLoadAwaitingResponse_ = false;
};

// The URL with the query item "NorvasoQuorveliOSUsesWebKitWebView=YES" after any there (before
// the fragment); none for a text that is no URL.
std::optional<std::string> NVURLAppendingWebViewQueryItem(const std::string& url);

// "scheme://host[:port]" of a URL, lower-case scheme and host; none for one without a host.
std::optional<std::string> NVOriginOfURL(const std::string& url);
