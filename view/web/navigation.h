#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "view/web/protocols.h"

// The public record of one world load.
class NVNavigation {
  public:
    NVNavigation() = default;
    // Inside the framework: a navigation for the URL asked for, not loading, not interrupted.
    explicit NVNavigation(std::optional<std::string> originalURL) : internalOriginalURL_(std::move(originalURL)) {}

    const std::optional<std::string>& originalURL() const { return internalOriginalURL_; }
    const std::optional<std::string>& finalURL() const { return internalFinalURL_; }
    bool isLoading() const { return internalLoadingStatus_; }
    bool wasInterrupted() const { return internalInterruptionStatus_; }

    void setFinalURL(std::optional<std::string> url) { internalFinalURL_ = std::move(url); }
    void setIsLoading(bool loading) { internalLoadingStatus_ = loading; }
    void setWasInterrupted(bool interrupted) { internalInterruptionStatus_ = interrupted; }

    std::string description() const;
    // Equal when the original URLs are equal or, failing that, the final URLs are.
    bool isEqual(const NVNavigation& other) const;
    // Both URLs; a copy is neither loading nor interrupted.
    std::shared_ptr<NVNavigation> copy() const;

  private:
    std::optional<std::string> internalOriginalURL_;
    std::optional<std::string> internalFinalURL_;
    bool internalLoadingStatus_ = false;
    bool internalInterruptionStatus_ = false;
};

// Tells its delegate of navigations that start with one of its prefixes.
class NVSDKWebViewNavigationController {
  public:
    NVSDKWebViewNavigationController(std::vector<std::string> customURLSchemes,
                                     std::vector<std::string> synchronRequestPrefixes)
        : detectableCustomURLSchemes(std::move(customURLSchemes)),
          detectableSynchronRequestPrefixes(std::move(synchronRequestPrefixes)) {}

    // True when the navigation was handed to the delegate (and so is not to be loaded). A plain,
    // case-sensitive prefix test on the whole URL text.
    bool evaluateLoadRequest(const std::string& absoluteString);
    // Whether evaluateLoadRequest would hand this URL to a delegate.
    bool wouldHandle(const std::string& absoluteString) const;

    NVSDKWebViewNavigationControllerDelegate* delegate = nullptr;
    std::vector<std::string> detectableCustomURLSchemes;
    std::vector<std::string> detectableSynchronRequestPrefixes;
};

// Holds back the native side's scripts while a page loads and runs them, in order, once it has.
class NVJavaScriptManager : public NVJavaScriptExecutionProtocol {
  public:
    explicit NVJavaScriptManager(NVSDKWebViewProtocol* webViewController) : webViewController_(webViewController) {}

    void startCachingJavaScriptCalls() { isCachingActive_ = true; }
    // NO runs the held scripts after the touch-callout and user-select lines; YES keeps them.
    void stopCachingJavaScriptCalls(bool keepCached);
    bool isCachingJavaScriptCallsActive() const { return isCachingActive_; }
    // None while caching (the script is held), else what the web view answers.
    std::optional<std::string> callJavaScriptCode(const std::string& script) override;
    void returnSynchronRequestResult(const std::string& result) override;
    void returnSynchronResult(const std::optional<std::string>& script);
    const std::vector<std::string>& javaScriptToCall() const { return javaScriptToCall_; }

  private:
    bool isCachingActive_ = false;
    std::vector<std::string> javaScriptToCall_;
    NVSDKWebViewProtocol* webViewController_;
};
