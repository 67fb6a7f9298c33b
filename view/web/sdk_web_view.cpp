#include "view/web/sdk_web_view.h"

#include <json/reader.h>
#include <json/value.h>

#include <strings.h>

#include <algorithm>
#include <cctype>

#include "platform/ios/base/norvaso_sdk.h"
#include "platform/shims/foundation/url.h"
#include "platform/shims/webview/page_token.h"
#include "sdk/foundation/utf8_text.h"
#include "view/js/quorvel_js.h"
#include "view/web/url_protocol.h"

using norvaso::foundation::PlatformError;
using norvaso::webview::DialogAnswer;
using norvaso::webview::DialogCompletion;
using norvaso::webview::DialogType;
using norvaso::webview::PolicyDecision;

namespace {

constexpr std::size_t kWorldFileLimit = 64u << 20;


PlatformError makeError(const std::string& domain, long code, const std::string& description) {
    Json::Value info(Json::objectValue);
    info[PlatformError::kLocalizedDescriptionKey] = description;
    return PlatformError(domain, code, info);
}

// A URL text the engine may be asked about: a scheme, then no spaces or control bytes.
bool wellFormedURL(const std::string& text) {
    const auto colon = text.find(':');
    if (colon == std::string::npos || colon == 0 || std::isalpha(static_cast<unsigned char>(text[0])) == 0) {
        return false;
    }
    for (std::size_t i = 0; i < colon; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (std::isalnum(c) == 0 && c != '+' && c != '-' && c != '.') {
            return false;
        }
    }
    return std::none_of(text.begin(), text.end(), [](char ch) {
        const unsigned char c = static_cast<unsigned char>(ch);
        return c <= 0x20 || c == 0x7f;
    });
}

}  // namespace

std::optional<std::string> NVOriginOfURL(const std::string& text) {
    const auto url = norvaso::foundation::Url::fromString(text);
    if (!url || url->host().empty()) {
        return std::nullopt;
    }
    std::string scheme = url->scheme();
    std::string host = url->host();
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
    std::transform(host.begin(), host.end(), host.begin(), [](unsigned char c) { return std::tolower(c); });
    std::string origin = scheme + "://" + host;
    if (url->port().has_value()) {
        const int port = *url->port();
        const bool usual = (scheme == "http" && port == 80) || (scheme == "https" && port == 443);
        if (!usual) {
            origin += ':';
            origin += std::to_string(port);
        }
    }
    return origin;
}

NVSDKWebView::NVSDKWebView(std::shared_ptr<norvaso::webview::WebViewBackend> backend,
                           NVSDKWebViewNavigationController* navigationController, NVQuorvelWebViewManager* manager,
                           NVWebContentSettings content)
    : backend_(std::move(backend)),
      navigatioController_(navigationController),
      quorvelManager_(manager),
      content_(std::move(content)) {
    norvaso::webview::WebViewSettings settings;
    settings.allowsInlineMediaPlayback = true;
    settings.mediaPlaybackRequiresUserGesture = false;
    // File pages get no access to other files, nor to other origins: a world or a file page it
    // navigates to could otherwise read every file of the application and send it anywhere.
    // Bundled worlds are served through the bundle scheme instead.
    settings.allowFileAccessFromFileUrls = false;
    settings.allowUniversalAccessFromFileUrls = false;
    backend_->setSettings(settings);
    backend_->setNavigationPolicy(
        [this](const norvaso::webview::NavigationAction& action) { return decidePolicyForNavigationAction(action); });
    backend_->setLoadFinishedHandler([this](std::uint64_t id, const std::string&) { didFinishNavigation(id); });
    backend_->setLoadFailedHandler([this](const norvaso::webview::LoadFailure& failure) { didFailNavigation(failure); });
    backend_->setDialogHandler([this](const norvaso::webview::ScriptDialog& dialog, DialogCompletion completion) {
        runDialog(dialog, std::move(completion));
    });
    prepareLoad(std::string());
}

NVSDKWebView::~NVSDKWebView() {
    backend_->setNavigationPolicy(nullptr);
    backend_->setLoadFinishedHandler(nullptr);
    backend_->setLoadFailedHandler(nullptr);
    backend_->setDialogHandler(nullptr);
}

void NVSDKWebView::prepareLoad(const std::string& url) {
    token_ = norvaso::webview::newPageToken();
    trustedOrigins_.clear();
    if (auto origin = NVOriginOfURL(url)) {
        trustedOrigins_.push_back(*origin);
    }
    for (const auto& origin : content_.allowedOrigins) {
        if (auto normalised = NVOriginOfURL(origin + "/")) {
            trustedOrigins_.push_back(*normalised);
        }
    }
    // The engine's patterns match a host whatever its port, so the transport script checks the
    // document's exact origin itself before it sets the token.
    std::vector<std::string> patterns;
    std::string originList;
    for (const auto& origin : trustedOrigins_) {
        const auto hostEnd = origin.find(':', origin.find("://") + 3);
        const std::string pattern = origin.substr(0, hostEnd) + "/*";
        if (std::find(patterns.begin(), patterns.end(), pattern) == patterns.end()) {
            patterns.push_back(pattern);
        }
        originList += (originList.empty() ? "\"" : ",\"") + origin + "\"";
    }
    const std::string library(norvaso::view::quorvelJavaScript());
    const std::string transport =
        "if (typeof NativeARBridge !== \"undefined\" && (window === window.top || [" + originList +
        "].indexOf(window.location.origin) >= 0)) {" + NVSDKWebViewUseWebKitStatement +
        "NativeARBridge.bridgeToken=\"" + token_ + "\";}";
    std::vector<norvaso::webview::UserScript> scripts;
    // The top frame always; other frames only when their document is of a trusted origin.
    scripts.push_back({library, false, {}, patterns});
    if (!patterns.empty()) {
        scripts.push_back({library, true, patterns, {}});
    }
    scripts.push_back({transport, true, {}, {}});
    backend_->setUserScripts(std::move(scripts));
}

void NVSDKWebView::failAtOnce(const std::string& url, const PlatformError& error) {
    if (delegate_ != nullptr) {
        delegate_->sdkWebViewDidFailLoadURL(*this, url, error);
    }
}

std::optional<std::string> NVURLAppendingWebViewQueryItem(const std::string& url) {
    if (!wellFormedURL(url)) {
        return std::nullopt;
    }
    const auto hash = url.find('#');
    const std::string head = url.substr(0, hash);
    const std::string fragment = hash == std::string::npos ? std::string() : url.substr(hash);
    const auto question = head.find('?');
    std::string out = head;
    if (question == std::string::npos) {
        out += "?";
    } else if (question + 1 < head.size() && head.back() != '&') {
        out += "&";
    }
    return out + "NorvasoQuorveliOSUsesWebKitWebView=YES" + fragment;
}

void NVSDKWebView::loadRequest(const NVURLRequest& request) {
    const auto extended = NVURLAppendingWebViewQueryItem(request.url);
    if (!extended) {
        loadRequestNavigation_.reset();
        failAtOnce(request.url, makeError("NSURLErrorDomain", -1000, "bad URL: " + request.url));
        currentRequest_ = request;
        return;
    }
    NVURLRequest loaded = request;
    loaded.url = *extended;
    std::string target = loaded.url;
    if (loaded.url.size() > 5 && strncasecmp(loaded.url.c_str(), "file:", 5) == 0) {
        const auto url = norvaso::foundation::Url::fromString(request.url);
        const std::string path = url ? url->path() : std::string();
        const auto text = path.empty() ? std::nullopt : NVReadRegularFile(path, kWorldFileLimit);
        if (!text || !norvaso::common_code::isWellFormedUtf8(*text)) {
            loadRequestNavigation_.reset();
            failAtOnce(loaded.url, text ? makeError("NSCocoaErrorDomain", 261, "not UTF-8 text: " + path)
                                        : makeError("NSCocoaErrorDomain", 260, "cannot read the file " + path));
            currentRequest_ = loaded;
            return;
        }
        if (!content_.bundleWebRoot.empty()) {
            if (auto inBundle = NVBundleURLProtocol::urlForFile(content_.bundleWebRoot, path)) {
                const auto question = loaded.url.find('?');
                target = *inBundle + loaded.url.substr(question);
            }
        }
    }
    prepareLoad(target);
    loadRequestNavigation_ = backend_->loadRequest({target, loaded.headers});
    currentRequest_ = loaded;
}

std::string NVSDKWebView::evaluateJavaScriptFromString(const std::optional<std::string>& script) {
    if (script.has_value()) {
        backend_->evaluate(*script);
    }
    return std::string();
}

bool NVSDKWebView::promptDataIsQuorvelJSRelated(const std::string& text) {
    // Made once per thread: building a reader cost more than reading a typical request.
    thread_local const std::unique_ptr<Json::CharReader> reader = [] {
        Json::CharReaderBuilder builder;
        builder["collectComments"] = false;
        builder["stackLimit"] = 200;
        return std::unique_ptr<Json::CharReader>(builder.newCharReader());
    }();
    Json::Value value;
    std::string errors;
    try {
        if (!reader->parse(text.data(), text.data() + text.size(), &value, &errors)) {
            return false;
        }
    } catch (const std::exception&) {
        return false;  // nested deeper than any request
    }
    const Json::Value* first = &value;
    if (value.isArray()) {
        if (value.empty()) {
            return false;
        }
        first = &value[0];
    }
    if (!first->isObject() || !first->isMember("is") || !(*first)["is"].isString()) {
        return false;
    }
    return (*first)["is"].asString().rfind("AR.i", 0) == 0;
}

std::optional<std::string> NVSDKWebView::takeBridgeToken(const std::string& text) const {
    if (token_.empty() || text.size() < token_.size() || text.compare(0, token_.size(), token_) != 0) {
        return std::nullopt;
    }
    return text.substr(token_.size());
}

bool NVSDKWebView::isTrustedReferrer(const std::string& referrer) const {
    // The engine names no frame for a navigation and sends no referrer to a custom scheme, so an
    // empty one cannot be told apart; a referrer of another origin is refused.
    if (referrer.empty()) {
        return true;
    }
    const auto origin = NVOriginOfURL(referrer);
    return origin && std::find(trustedOrigins_.begin(), trustedOrigins_.end(), *origin) != trustedOrigins_.end();
}

PolicyDecision NVSDKWebView::decidePolicyForNavigationAction(const norvaso::webview::NavigationAction& action) {
    if (!wellFormedURL(action.url)) {
        return PolicyDecision::Cancel;
    }
    if (navigatioController_ == nullptr) {
        return PolicyDecision::Allow;
    }
    for (const auto& scheme : navigatioController_->detectableCustomURLSchemes) {
        if (action.url.compare(0, scheme.size(), scheme) == 0 && !isTrustedReferrer(action.referrer)) {
            return PolicyDecision::Cancel;  // an invoked URL of a frame the world does not trust
        }
    }
    return navigatioController_->evaluateLoadRequest(action.url) ? PolicyDecision::Cancel : PolicyDecision::Allow;
}

void NVSDKWebView::didFinishNavigation(std::uint64_t loadId) {
    if (!loadRequestNavigation_ || *loadRequestNavigation_ != loadId || delegate_ == nullptr) {
        return;
    }
    delegate_->sdkWebViewDidFinishLoadURL(*this, currentRequest_ ? currentRequest_->url : std::string());
}

void NVSDKWebView::didFailNavigation(const norvaso::webview::LoadFailure& failure) {
    if (delegate_ == nullptr) {
        return;
    }
    // A load that failed before its page arrived (an unreachable host) is reported too, or the
    // application would wait for ever; only the current load's, as a replaced load fails as well.
    if (failure.provisional && (!loadRequestNavigation_ || *loadRequestNavigation_ != failure.loadId)) {
        return;
    }
    // A load that a newer one replaced fails as well (cancelled); that is not the newer load's
    // failure.
    if (loadRequestNavigation_ && failure.loadId < *loadRequestNavigation_) {
        return;
    }
    delegate_->sdkWebViewDidFailLoadURL(*this, currentRequest_ ? currentRequest_->url : failure.url,
                                        makeError(failure.domain.empty() ? "WebKitNetworkError" : failure.domain,
                                                  failure.code, failure.message));
}

std::shared_ptr<norvaso::uikit::UIViewController> NVSDKWebView::viewControllerForAlertControllerPresentation() const {
    NVQuorvelViewPanelDelegate* viewDelegate = quorvelManager_ != nullptr ? quorvelManager_->viewDelegate() : nullptr;
    if (viewDelegate != nullptr && viewDelegate->presentingViewControllerForViewControllerPresentation) {
        if (auto controller = viewDelegate->presentingViewControllerForViewControllerPresentation()) {
            return controller;
        }
    }
    return TopViewController::currentlyPresentedViewController();
}

void NVSDKWebView::runDialog(const norvaso::webview::ScriptDialog& dialog, DialogCompletion completion) {
    NVQuorvelViewPanelDelegate* viewDelegate = quorvelManager_ != nullptr ? quorvelManager_->viewDelegate() : nullptr;
    switch (dialog.type) {
        case DialogType::Alert:
            if (viewDelegate != nullptr && viewDelegate->didRequestAlertWithMessage) {
                viewDelegate->didRequestAlertWithMessage(dialog.message);
                completion(DialogAnswer{});
                return;
            }
            break;
        case DialogType::Confirm:
            if (viewDelegate != nullptr && viewDelegate->didRequestConfirmPanelWithMessage) {
                completion(DialogAnswer{viewDelegate->didRequestConfirmPanelWithMessage(dialog.message), std::nullopt});
                return;
            }
            break;
        case DialogType::Prompt: {
            if (auto stripped = takeBridgeToken(dialog.message)) {
                DialogAnswer answer;
                if (promptHandler && promptDataIsQuorvelJSRelated(*stripped)) {
                    answer.text = promptHandler(*stripped);
                }
                completion(answer);
                return;
            }
            if (promptDataIsQuorvelJSRelated(dialog.message)) {
                // A bridge call from a document that has no token: not the world's.
                completion(DialogAnswer{});
                return;
            }
            if (viewDelegate != nullptr && viewDelegate->didRequestPrompt) {
                completion(DialogAnswer{false, viewDelegate->didRequestPrompt(dialog.message)});
                return;
            }
            break;
        }
    }
    showPanel(dialog, std::move(completion));
}

void NVSDKWebView::showPanel(const norvaso::webview::ScriptDialog& dialog, DialogCompletion completion) {
    auto presenter = viewControllerForAlertControllerPresentation();
    if (!presenter) {
        // Nowhere to show it: the page gets the panel's negative answer at once instead of
        // waiting for ever.
        completion(DialogAnswer{});
        return;
    }
    auto alert = std::make_shared<NVAlertController>();
    alert->title = dialog.message;
    alert->presenter = presenter;
    switch (dialog.type) {
        case DialogType::Alert:
            alert->actions.push_back({"OK", [completion](NVAlertController&) { completion(DialogAnswer{}); }});
            break;
        case DialogType::Confirm:
            alert->actions.push_back({"OK", [completion](NVAlertController&) { completion(DialogAnswer{true, {}}); }});
            alert->actions.push_back({"Cancel", [completion](NVAlertController&) { completion(DialogAnswer{}); }});
            break;
        case DialogType::Prompt:
            alert->hasTextField = true;
            alert->textFieldText = dialog.defaultText;
            alert->actions.push_back({"OK", [completion](NVAlertController& shown) {
                                          completion(DialogAnswer{false, shown.textFieldText});
                                      }});
            alert->actions.push_back({"Cancel", [completion](NVAlertController&) { completion(DialogAnswer{}); }});
            break;
    }
    presenter->setPresentedViewController(alert);
}

bool NVAlertController::takeAction(std::size_t index) {
    if (taken_ || index >= actions.size()) {
        return false;
    }
    taken_ = true;
    auto handler = actions[index].handler;
    if (handler) {
        handler(*this);
    }
    // Last: the presenter may hold the only reference to this alert.
    if (auto shownOn = presenter.lock()) {
        if (shownOn->presentedViewController().get() == this) {
            shownOn->setPresentedViewController(nullptr);
        }
    }
    return true;
}
