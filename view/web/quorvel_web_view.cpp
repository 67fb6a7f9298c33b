#include "view/web/quorvel_web_view.h"

#include <strings.h>

#include <algorithm>

#include "platform/shims/foundation/url.h"
#include "view/web/bridge.h"
#include "view/web/url_protocol.h"

namespace {

// Collects a URL protocol's answer and hands it to the engine's scheme request.
class SchemeClient : public NVURLProtocolClient {
  public:
    explicit SchemeClient(std::shared_ptr<norvaso::webview::SchemeResponder> responder)
        : responder_(std::move(responder)) {}
    void didReceiveResponse(const NVURLResponse& response) override { response_ = response; }
    void didLoadData(std::string data) override {
        if (body_.empty()) {
            body_ = std::move(data);
        } else {
            body_ += data;
        }
    }
    void didFinishLoading() override {
        responder_->finish(std::move(body_), response_.mimeType, response_.textEncodingName);
    }
    void didFailWithError(const norvaso::foundation::PlatformError& error) override {
        responder_->fail(static_cast<int>(error.code()), error.domain(), error.localizedDescription());
    }

  private:
    std::shared_ptr<norvaso::webview::SchemeResponder> responder_;
    NVURLResponse response_;
    std::string body_;
};

std::string requester(const norvaso::webview::SchemeRequest& request) {
    std::string referrer;
    for (const auto& header : request.headers) {
        if (strcasecmp(header.name.c_str(), "Origin") == 0 && header.value != "null") {
            return header.value + "/";
        }
        if (strcasecmp(header.name.c_str(), "Referer") == 0) {
            referrer = header.value;
        }
    }
    return referrer;
}

}  // namespace

NVQuorvelWebView::NVQuorvelWebView(int width, int height, NVQuorvelWebViewManager* manager,
                                   std::shared_ptr<norvaso::webview::WebViewBackend> backend,
                                   NVWebContentSettings content)
    : quorvelManager_(manager) {
    webViewNavigationController_ = std::make_unique<NVSDKWebViewNavigationController>(
        std::vector<std::string>{"quorvelsdk://"}, std::vector<std::string>{"js-frame"});
    webViewNavigationController_->delegate = this;
    backend->setFrame(width, height);
    webViewController_ = std::make_unique<NVSDKWebView>(std::move(backend), webViewNavigationController_.get(),
                                                        manager, std::move(content));
    javaScriptManager_ = std::make_unique<NVJavaScriptManager>(webViewController_.get());
    performInit();
}

NVQuorvelWebView::~NVQuorvelWebView() {
    *alive_ = false;
    webViewController_->setDelegate(nullptr);
    webViewNavigationController_->delegate = nullptr;
}

void NVQuorvelWebView::performInit() {
    webViewController_->setDelegate(this);
    webViewController_->setScalesPageToFit(true);
    hasFinishedLoadingQuorvelWorld_ = false;
    registerSchemes();
}

void NVQuorvelWebView::registerSchemes() {
    // The library's scheme and the bundle scheme are answered by this view's engine; the fixed
    // HTTPS URL of the library is never shown to the application by this engine, and the library
    // is injected into every world anyway, so a page that names that URL loses nothing.
    std::weak_ptr<bool> alive = alive_;
    NVSDKWebView* controller = webViewController_.get();
    webViewController_->webView().registerUriScheme(
        NVURLProtocol::kScheme,
        [alive, controller](const norvaso::webview::SchemeRequest& request,
                            std::shared_ptr<norvaso::webview::SchemeResponder> responder) {
            SchemeClient client(responder);
            const auto shared = alive.lock();
            if (!shared || !*shared) {
                client.didFailWithError(norvaso::foundation::PlatformError(NVURLProtocolErrorDomain, 410));
                return;
            }
            NVURLRequest given{request.url, request.headers};
            NVURLProtocolSettings settings;
            settings.resourceRoots = controller->contentSettings().resourceRoots;
            const auto origin = NVOriginOfURL(requester(request));
            const auto& trusted = controller->trustedOrigins();
            // Another origin's page gets the library only, never the application's resources; a
            // request that does not say where it comes from (this engine sends neither an Origin
            // nor a Referer to a custom scheme) is treated as another origin's.
            settings.bundleResourcesAllowed =
                origin && std::find(trusted.begin(), trusted.end(), *origin) != trusted.end();
            NVURLProtocol protocol(NVURLProtocol::canonicalRequestForRequest(given), client, settings);
            protocol.startLoading();
        });
    // The current file world's folder, and nothing once another world is loaded.
    webViewController_->webView().registerUriScheme(
        NVBundleURLProtocol::kScheme,
        [alive, controller](const norvaso::webview::SchemeRequest& request,
                            std::shared_ptr<norvaso::webview::SchemeResponder> responder) {
            SchemeClient client(responder);
            const auto shared = alive.lock();
            if (!shared || !*shared || controller->contentRoot().empty()) {
                client.didFailWithError(norvaso::foundation::PlatformError(NVURLProtocolErrorDomain, 404));
                return;
            }
            NVBundleURLProtocol protocol(NVURLRequest{request.url, request.headers}, client, controller->contentRoot());
            protocol.startLoading();
        });
    // An invoked URL is answered with nothing: the answer tells the top frame's navigation from a
    // frame's, and then the navigation is refused (NVSDKWebView).
    for (const auto& prefix : webViewNavigationController_->detectableCustomURLSchemes) {
        const auto end = prefix.find(':');
        if (end == std::string::npos || end == 0) {
            continue;
        }
        webViewController_->webView().registerUriScheme(
            prefix.substr(0, end), [](const norvaso::webview::SchemeRequest&,
                                      std::shared_ptr<norvaso::webview::SchemeResponder> responder) {
                responder->finish(std::string(), "text/plain", std::string());
            });
    }
}

std::shared_ptr<NVNavigation> NVQuorvelWebView::prepareForNavigationWithURL(const std::optional<std::string>& url) {
    navigation_ = std::make_shared<NVNavigation>(url);
    return navigation_;
}

void NVQuorvelWebView::loadRequest(const NVURLRequest& request) {
    if (navigation_) {
        navigation_->setIsLoading(true);
        navigation_->setWasInterrupted(false);
    }
    webViewController_->loadRequest(request);
}

void NVQuorvelWebView::cancelLoadRequest() {
    if (navigation_ && navigation_->isLoading()) {
        navigation_->setWasInterrupted(true);
    }
}

void NVQuorvelWebView::reloadCurrentNavigationURL() {
    if (navigation_ && navigation_->originalURL()) {
        loadRequest(NVURLRequest{*navigation_->originalURL(), {}});
    }
}

void NVQuorvelWebView::loadEmptyPage() {
    const std::string version = quorvelManager_ != nullptr ? quorvelManager_->quorvelVersion() : std::string();
    webViewController_->loadRequest(NVURLRequestWithURLAugmentedRealityExperienceRequestType(
        "about:blank", std::string(NVAugmentedRealityRequestTypeInternal), version));
    hasFinishedLoadingQuorvelWorld_ = false;
    javaScriptManager_->startCachingJavaScriptCalls();
}

std::optional<std::string> NVQuorvelWebView::callJavaScriptCode(const std::string& script) {
    return javaScriptManager_->callJavaScriptCode(script);
}

void NVQuorvelWebView::returnSynchronRequestResult(const std::string& result) {
    javaScriptManager_->returnSynchronRequestResult(result);
}

void NVQuorvelWebView::sdkWebViewDidFinishLoadURL(NVSDKWebView& webView, const std::string& url) {
    hasFinishedLoadingQuorvelWorld_ = true;
    if (quorvelManager_ != nullptr && quorvelManager_->bridge() != nullptr) {
        quorvelManager_->bridge()->ensureThoroughfare();
    }
    javaScriptManager_->stopCachingJavaScriptCalls(false);
    if (navigation_) {
        navigation_->setFinalURL(url);
        navigation_->setIsLoading(false);
    }
    if (privateDelegate != nullptr) {
        privateDelegate->webViewDidFinishLoadNavigation(webView, navigation_);
    }
}

void NVQuorvelWebView::sdkWebViewDidFailLoadURL(NVSDKWebView& webView, const std::string& url,
                                                const norvaso::foundation::PlatformError& error) {
    if (navigation_) {
        navigation_->setFinalURL(url);
        navigation_->setIsLoading(false);
    }
    if (privateDelegate != nullptr) {
        privateDelegate->webViewDidFailLoadNavigation(webView, navigation_, error);
    }
}

void NVQuorvelWebView::didDetectCustomSDKURLSchemeInvocation(const std::string& url) {
    if (privateDelegate != nullptr) {
        privateDelegate->handleIncomingSDKProtocolCall(url);
    }
}

void NVQuorvelWebView::didDetectSynchronRequestInvocation(const std::string& absoluteString) {
    if (absoluteString.rfind("js-frame", 0) != 0 || quorvelManager_ == nullptr ||
        quorvelManager_->bridge() == nullptr) {
        return;
    }
    const auto colon = absoluteString.find(':');
    if (colon == std::string::npos) {
        return;
    }
    const auto end = absoluteString.find(':', colon + 1);
    const std::string piece =
        absoluteString.substr(colon + 1, end == std::string::npos ? std::string::npos : end - colon - 1);
    const auto text = webViewController_->takeBridgeToken(norvaso::foundation::Url::percentDecode(piece));
    if (!text) {
        return;  // not from a document the world trusts
    }
    std::size_t index = 1;
    if (text->find_first_of("{[") == std::string::npos) {
        return;  // no request after the call number
    }
    NVBridgeLane::callIdFromRequestString(*text, index);
    const auto reply = quorvelManager_->bridge()->lane().forwardInterfaceRequest(text->substr(index), 1);
    returnSynchronRequestResult(reply.value_or(std::string()));
}
