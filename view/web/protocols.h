#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/shims/foundation/platform_error.h"
#include "platform/shims/uikit/uikit.h"
#include "platform/shims/webview/web_view_backend.h"
#include "view/web/url_request.h"

class NVSDKWebView;
class NVNavigation;
class NVQuorvelBridge;
class NVACSGCDQueueManager;

// The web view controller as the world web view uses it.
class NVSDKWebViewProtocol {
  public:
    virtual ~NVSDKWebViewProtocol() = default;
    virtual bool scalesPageToFit() const = 0;
    virtual void setScalesPageToFit(bool scales) = 0;
    virtual void loadRequest(const NVURLRequest& request) = 0;
    virtual std::optional<NVURLRequest> request() const = 0;
    virtual std::string evaluateJavaScriptFromString(const std::optional<std::string>& script) = 0;
    virtual class NVSDKWebViewDelegate* delegate() const = 0;
    virtual void setDelegate(class NVSDKWebViewDelegate* delegate) = 0;
    virtual norvaso::webview::WebViewBackend& webView() = 0;
};

class NVSDKWebViewDelegate {
  public:
    virtual ~NVSDKWebViewDelegate() = default;
    virtual void sdkWebViewDidFinishLoadURL(NVSDKWebView& webView, const std::string& url) = 0;
    virtual void sdkWebViewDidFailLoadURL(NVSDKWebView& webView, const std::string& url,
                                          const norvaso::foundation::PlatformError& error) = 0;
};

class NVSDKWebViewNavigationControllerDelegate {
  public:
    virtual ~NVSDKWebViewNavigationControllerDelegate() = default;
    virtual void didDetectCustomSDKURLSchemeInvocation(const std::string& url) = 0;
    virtual void didDetectSynchronRequestInvocation(const std::string& absoluteString) = 0;
};

class NVJavaScriptExecutionProtocol {
  public:
    virtual ~NVJavaScriptExecutionProtocol() = default;
    virtual void returnSynchronRequestResult(const std::string& result) = 0;
    virtual std::optional<std::string> callJavaScriptCode(const std::string& script) = 0;
};

// What the AR view manager hears from its world web view. Every operation is optional: the
// defaults do nothing.
class NVQuorvelWebViewDelegatePrivate {
  public:
    virtual ~NVQuorvelWebViewDelegatePrivate() = default;
    virtual void webViewDidFinishLoadNavigation(NVSDKWebView& /*webView*/,
                                                const std::shared_ptr<NVNavigation>& /*navigation*/) {}
    virtual void webViewDidFailLoadNavigation(NVSDKWebView& /*webView*/,
                                              const std::shared_ptr<NVNavigation>& /*navigation*/,
                                              const norvaso::foundation::PlatformError& /*error*/) {}
    virtual void handleIncomingSDKProtocolCall(const std::string& /*url*/) {}
};

// The AR view's delegate, as far as the page's panels go. An empty function is an operation the
// delegate does not implement.
struct NVQuorvelViewPanelDelegate {
    std::function<void(const std::string& message)> didRequestAlertWithMessage;
    std::function<bool(const std::string& message)> didRequestConfirmPanelWithMessage;
    std::function<std::optional<std::string>(const std::string& prompt)> didRequestPrompt;
    std::function<std::shared_ptr<norvaso::uikit::UIViewController>()> presentingViewControllerForViewControllerPresentation;
};

// The scene engine's request receptionist, as the bridge feeds it.
class NVInterfaceRequestReceiver {
  public:
    virtual ~NVInterfaceRequestReceiver() = default;
    // The reply text ("" when there is none).
    virtual std::string processInterfaceRequest(const std::string& text) = 0;
};

// The AR view manager as the world web view and the bridge see it.
class NVQuorvelWebViewManager {
  public:
    virtual ~NVQuorvelWebViewManager() = default;
    virtual NVACSGCDQueueManager& gcdQueueManager() = 0;
    // Null while the manager has no scene engine. Called on the bridge queue.
    virtual NVInterfaceRequestReceiver* interfaceRequestReceiver() = 0;
    virtual NVQuorvelBridge* bridge() = 0;
    // The AR view's delegate; null when it has none.
    virtual NVQuorvelViewPanelDelegate* viewDelegate() = 0;
    virtual std::string quorvelVersion() = 0;
};

// Where the library's scheme finds the application's scripts and which other origins the bridge
// trusts. (A world from a file is served from its own folder, whichever it is.)
struct NVWebContentSettings {
    // The application's resource folders for the library's scheme.
    std::vector<std::string> resourceRoots;
    // Origins ("https://example.org", "http://127.0.0.1:8000") trusted besides the world's own.
    std::vector<std::string> allowedOrigins;
};

// An alert of the page shown in place of the delegate: a title, actions and an optional text
// field. Presenting it makes it the presenter's presented controller; an action runs its handler
// and dismisses it; the first action taken is the only one that counts.
class NVAlertController : public norvaso::uikit::UIViewController {
  public:
    struct Action {
        std::string title;
        std::function<void(NVAlertController&)> handler;
    };
    std::string title;
    std::vector<Action> actions;
    bool hasTextField = false;
    std::string textFieldText;
    std::string textFieldPlaceholder;
    std::weak_ptr<norvaso::uikit::UIViewController> presenter;

    // False when an action was taken already or the index is out of range.
    bool takeAction(std::size_t index);

  private:
    bool taken_ = false;
};
