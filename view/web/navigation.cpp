#include "view/web/navigation.h"

#include <cstdio>

namespace {
std::string orNull(const std::optional<std::string>& text) {
    return text.has_value() ? *text : "(null)";
}
}  // namespace

std::string NVNavigation::description() const {
    return "navigation: original URL: '" + orNull(internalOriginalURL_) + "' - final URL: '" +
           orNull(internalFinalURL_) + "' - isLoading: '" + std::to_string(internalLoadingStatus_ ? 1 : 0) +
           "' - wasInterrupted: '" + std::to_string(internalInterruptionStatus_ ? 1 : 0) + "'";
}

bool NVNavigation::isEqual(const NVNavigation& other) const {
    if (internalOriginalURL_ == other.internalOriginalURL_) {
        return true;
    }
    return internalFinalURL_ == other.internalFinalURL_;
}

std::shared_ptr<NVNavigation> NVNavigation::copy() const {
    auto made = std::make_shared<NVNavigation>(internalOriginalURL_);
    made->internalFinalURL_ = internalFinalURL_;
    return made;
}

bool NVSDKWebViewNavigationController::wouldHandle(const std::string& absoluteString) const {
    if (delegate == nullptr) {
        return false;
    }
    for (const auto& lists : {&detectableCustomURLSchemes, &detectableSynchronRequestPrefixes}) {
        for (const auto& prefix : *lists) {
            if (absoluteString.compare(0, prefix.size(), prefix) == 0) {
                return true;
            }
        }
    }
    return false;
}

bool NVSDKWebViewNavigationController::evaluateLoadRequest(const std::string& absoluteString) {
    for (const auto& scheme : detectableCustomURLSchemes) {
        if (absoluteString.compare(0, scheme.size(), scheme) == 0 && delegate != nullptr) {
            delegate->didDetectCustomSDKURLSchemeInvocation(absoluteString);
            return true;
        }
    }
    for (const auto& prefix : detectableSynchronRequestPrefixes) {
        if (absoluteString.compare(0, prefix.size(), prefix) == 0 && delegate != nullptr) {
            delegate->didDetectSynchronRequestInvocation(absoluteString);
            return true;
        }
    }
    return false;
}

void NVJavaScriptManager::stopCachingJavaScriptCalls(bool keepCached) {
    isCachingActive_ = false;
    if (keepCached) {
        return;
    }
    javaScriptToCall_.insert(javaScriptToCall_.begin(), "document.documentElement.style.webkitUserSelect='none';");
    javaScriptToCall_.insert(javaScriptToCall_.begin(), "document.documentElement.style.webkitTouchCallout='none';");
    // A script run here may hold back or add scripts again; the length is read anew each step.
    for (std::size_t i = 0; i < javaScriptToCall_.size(); ++i) {
        const std::string script = javaScriptToCall_[i];
        callJavaScriptCode(script);
    }
    javaScriptToCall_.clear();
}

std::optional<std::string> NVJavaScriptManager::callJavaScriptCode(const std::string& script) {
    if (isCachingActive_) {
        javaScriptToCall_.push_back(script);
        return std::nullopt;
    }
    if (webViewController_ == nullptr) {
        return std::nullopt;
    }
    return webViewController_->evaluateJavaScriptFromString(script);
}

void NVJavaScriptManager::returnSynchronRequestResult(const std::string& result) {
    returnSynchronResult("NativeARBridge.didReceivedResultForSynchronRequest(" + result + ");");
}

void NVJavaScriptManager::returnSynchronResult(const std::optional<std::string>& script) {
    if (script.has_value() && webViewController_ != nullptr) {
        webViewController_->evaluateJavaScriptFromString(script);
    }
}
