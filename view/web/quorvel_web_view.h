#pragma once

#include <memory>
#include <optional>
#include <string>

#include "view/web/navigation.h"
#include "view/web/sdk_web_view.h"

// The AR view manager's world web view: builds the web view, its navigation controller and the
// JavaScript manager, keeps the current navigation, passes load results and invoked URLs to the
// manager, and is the one entry for the scripts the native side runs in the world.
//
// Threads: the main thread.
class NVQuorvelWebView : public NVSDKWebViewDelegate,
                         public NVSDKWebViewNavigationControllerDelegate,
                         public NVJavaScriptExecutionProtocol {
  public:
    NVQuorvelWebView(int width, int height, NVQuorvelWebViewManager* manager,
                     std::shared_ptr<norvaso::webview::WebViewBackend> backend, NVWebContentSettings content = {});
    ~NVQuorvelWebView() override;
    NVQuorvelWebView(const NVQuorvelWebView&) = delete;
    NVQuorvelWebView& operator=(const NVQuorvelWebView&) = delete;

    bool hasFinishedLoadingQuorvelWorld() const { return hasFinishedLoadingQuorvelWorld_; }
    NVQuorvelWebViewDelegatePrivate* privateDelegate = nullptr;
    const std::shared_ptr<NVNavigation>& navigation() const { return navigation_; }
    NVSDKWebView& webViewController() { return *webViewController_; }
    NVJavaScriptManager& javaScriptManager() { return *javaScriptManager_; }
    NVSDKWebViewNavigationController& webViewNavigationController() { return *webViewNavigationController_; }
    bool scalesPageToFit() const { return webViewController_->scalesPageToFit(); }
    void setScalesPageToFit(bool scales) { webViewController_->setScalesPageToFit(scales); }

    norvaso::webview::WebViewBackend& view() { return webViewController_->webView(); }
    void setFrame(int width, int height) { view().setFrame(width, height); }

    std::shared_ptr<NVNavigation> prepareForNavigationWithURL(const std::optional<std::string>& url);
    void loadRequest(const NVURLRequest& request);
    std::optional<NVURLRequest> request() const { return webViewController_->request(); }
    void cancelLoadRequest();
    void reloadCurrentNavigationURL();
    void loadEmptyPage();

    std::optional<std::string> callJavaScriptCode(const std::string& script) override;
    void returnSynchronRequestResult(const std::string& result) override;

    void sdkWebViewDidFinishLoadURL(NVSDKWebView& webView, const std::string& url) override;
    void sdkWebViewDidFailLoadURL(NVSDKWebView& webView, const std::string& url,
                                  const norvaso::foundation::PlatformError& error) override;
    void didDetectCustomSDKURLSchemeInvocation(const std::string& url) override;
    // The frame transport: "js-frame:" + token + call number + the percent-coded request.
    void didDetectSynchronRequestInvocation(const std::string& absoluteString) override;

  private:
    void performInit();
    void registerSchemes();

    NVQuorvelWebViewManager* quorvelManager_;
    bool hasFinishedLoadingQuorvelWorld_ = false;
    std::shared_ptr<NVNavigation> navigation_;
    std::unique_ptr<NVSDKWebViewNavigationController> webViewNavigationController_;
    std::unique_ptr<NVSDKWebView> webViewController_;
    std::unique_ptr<NVJavaScriptManager> javaScriptManager_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
