#include "view/web/sdk_web_view.h"

#include <json/reader.h>
#include <json/value.h>

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>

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
    backend_->setResponsePolicy([this](const norvaso::webview::NavigationResponse& response) {
        return decidePolicyForNavigationResponse(response);
    });
    backend_->setLoadFinishedHandler([this](std::uint64_t id, const std::string&) { didFinishNavigation(id); });
    backend_->setLoadFailedHandler([this](const norvaso::webview::LoadFailure& failure) { didFailNavigation(failure); });
    backend_->setDialogHandler([this](const norvaso::webview::ScriptDialog& dialog, DialogCompletion completion) {
        runDialog(dialog, std::move(completion));
    });
    prepareLoad(std::string());
}

NVSDKWebView::~NVSDKWebView() {
    backend_->setNavigationPolicy(nullptr);
    backend_->setResponsePolicy(nullptr);
    backend_->setLoadFinishedHandler(nullptr);
    backend_->setLoadFailedHandler(nullptr);
    backend_->setDialogHandler(nullptr);
}

void NVSDKWebView::prepareLoad(const std::string& url, bool keepToken) {
    if (!keepToken || token_.empty()) {
        token_ = norvaso::webview::newPageToken();
        trustedOrigins_.clear();
    }
    auto trust = [this](const std::optional<std::string>& origin) {
        if (origin && std::find(trustedOrigins_.begin(), trustedOrigins_.end(), *origin) == trustedOrigins_.end()) {
            trustedOrigins_.push_back(*origin);
        }
    };
    trust(NVOriginOfURL(url));
    for (const auto& origin : content_.allowedOrigins) {
        trust(NVOriginOfURL(origin + "/"));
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
    std::vector<norvaso::webview::UserScript> scripts;
    if (!patterns.empty()) {
        // A file world's resources go to the engine as files of its folder, not as the scheme's
        // URLs the page sees.
        std::string contentBase;
        if (!contentRoot_.empty()) {
            if (const auto folder = norvaso::foundation::Url::fileURLWithPath(contentRoot_)) {
                std::string fileBase = folder->absoluteString();
                if (fileBase.empty() || fileBase.back() != '/') {
                    fileBase += '/';
                }
                // Percent-coded: nothing in it can end the script's string.
                const bool plain = std::all_of(fileBase.begin(), fileBase.end(), [](unsigned char c) {
                    return std::isalnum(c) != 0 || std::strchr("-._~%/:", c) != nullptr;
                });
                if (plain) {
                    contentBase = "NativeARBridge.contentBase=[\"" + std::string(NVBundleURLProtocol::kScheme) +
                                  "://" + NVBundleURLProtocol::kHost + "/\",\"" + fileBase + "\"];";
                }
            }
        }
        const std::string transport = "if (typeof NativeARBridge !== \"undefined\" && [" + originList +
                                      "].indexOf(window.location.origin) >= 0) {" + NVSDKWebViewUseWebKitStatement +
                                      "NativeARBridge.bridgeToken=\"" + token_ + "\";" + contentBase + "}";
        // Only documents of the trusted origins, in the top frame or in frames.
        scripts.push_back({std::string(norvaso::view::quorvelJavaScript()), true, patterns, {}});
        scripts.push_back({transport, true, patterns, {}});
    }
    backend_->setUserScripts(std::move(scripts));
}

bool NVSDKWebView::isTrustedOrigin(const std::string& url) const {
    const auto origin = NVOriginOfURL(url);
    return origin && std::find(trustedOrigins_.begin(), trustedOrigins_.end(), *origin) != trustedOrigins_.end();
}

bool NVSDKWebView::isInvokedURL(const std::string& url) const {
    if (navigatioController_ == nullptr) {
        return false;
    }
    for (const auto& scheme : navigatioController_->detectableCustomURLSchemes) {
        if (url.compare(0, scheme.size(), scheme) == 0) {
            return true;
        }
    }
    return false;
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
    contentRoot_.clear();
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
        // Served from the file's own folder: the page reads that folder's files and nothing
        // else, where a file page would run scripts from anywhere on the disk.
        std::error_code error;
        const std::filesystem::path file = std::filesystem::canonical(path, error);
        const auto inBundle = error ? std::nullopt
                                    : NVBundleURLProtocol::urlForFile(file.parent_path().string(), file.string());
        if (!inBundle) {
            loadRequestNavigation_.reset();
            failAtOnce(loaded.url, makeError("NSCocoaErrorDomain", 260, "cannot read the file " + path));
            currentRequest_ = loaded;
            return;
        }
        contentRoot_ = file.parent_path().string();
        const auto question = loaded.url.find('?');
        target = *inBundle + loaded.url.substr(question);
    }
    prepareLoad(target);
    ownLoadAwaitingResponse_ = true;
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

PolicyDecision NVSDKWebView::decidePolicyForNavigationAction(const norvaso::webview::NavigationAction& action) {
    if (!wellFormedURL(action.url)) {
        return PolicyDecision::Cancel;
    }
    if (navigatioController_ == nullptr) {
        return PolicyDecision::Allow;
    }
    // The engine says which frame navigates only with the answer: an invoked URL is judged there
    // (the bundle of the scheme answers it with nothing) and never shown.
    if (isInvokedURL(action.url)) {
        return PolicyDecision::Allow;
    }
    return navigatioController_->evaluateLoadRequest(action.url) ? PolicyDecision::Cancel : PolicyDecision::Allow;
}

PolicyDecision NVSDKWebView::decidePolicyForNavigationResponse(const norvaso::webview::NavigationResponse& response) {
    if (isInvokedURL(response.url)) {
        // Only the world's own top document speaks for the world: not a frame (an advert, a
        // sandboxed or data frame) and not a page of another origin.
        if (response.mainFrame && isTrustedOrigin(backend_->currentUrl())) {
            navigatioController_->evaluateLoadRequest(response.url);
        }
        return PolicyDecision::Cancel;
    }
    if (!response.mainFrame) {
        return PolicyDecision::Allow;  // frames of other origins get neither library nor token
    }
    if (ownLoadAwaitingResponse_) {
        ownLoadAwaitingResponse_ = false;
        // The application's load, maybe redirected: where it ended is what the application loaded.
        if (!isTrustedOrigin(response.url) && NVOriginOfURL(response.url)) {
            prepareLoad(response.url, true);
        }
        return PolicyDecision::Allow;
    }
    // The page sends the top frame elsewhere (a link, a script, a redirect): the world stays, the
    // other origin's page never gets the world's place, its bridge or its token.
    return isTrustedOrigin(response.url) ? PolicyDecision::Allow : PolicyDecision::Cancel;
}

void NVSDKWebView::didFinishNavigation(std::uint64_t loadId) {
    if (!loadRequestNavigation_ || *loadRequestNavigation_ != loadId) {
        return;
    }
    ownLoadAwaitingResponse_ = false;
    if (delegate_ == nullptr) {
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
