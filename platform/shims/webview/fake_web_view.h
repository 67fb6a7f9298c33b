#pragma once

#include <map>
#include <mutex>

#include "platform/shims/webview/web_view_backend.h"

namespace norvaso::webview {

// A web view without an engine, for tests: it records what it is asked to do, and the test plays
// the page (posts messages, opens dialogs, navigates, ends loads).
//
// Threads: like the real engine, the main thread only; the recording lists may be read from any
// thread.
class FakeWebView : public WebViewBackend {
  public:
    void setSettings(const WebViewSettings& settings) override { settings_ = settings; }
    WebViewSettings settings() const override { return settings_; }
    void setUserScripts(std::vector<UserScript> scripts) override;
    bool addScriptMessageHandler(const std::string& name) override;
    void removeScriptMessageHandler(const std::string& name) override;
    void setScriptMessageReceiver(std::function<void(const ScriptMessage&)> receiver) override {
        receiver_ = std::move(receiver);
    }
    void setDialogHandler(std::function<void(const ScriptDialog&, DialogCompletion)> handler) override {
        dialogHandler_ = std::move(handler);
    }
    void setNavigationPolicy(std::function<PolicyDecision(const NavigationAction&)> policy) override {
        policy_ = std::move(policy);
    }
    void setResponsePolicy(std::function<PolicyDecision(const NavigationResponse&)> policy) override {
        responsePolicy_ = std::move(policy);
    }
    void setLoadFinishedHandler(std::function<void(std::uint64_t, const std::string&)> handler) override {
        finished_ = std::move(handler);
    }
    void setLoadFailedHandler(std::function<void(const LoadFailure&)> handler) override {
        failed_ = std::move(handler);
    }
    bool registerUriScheme(const std::string& scheme, SchemeHandler handler) override;
    void evaluate(const std::string& script,
                  std::function<void(std::optional<std::string>)> done = {}) override;
    std::uint64_t loadRequest(const LoadRequest& request) override;
    std::uint64_t loadHtml(const std::string& html, const std::string& baseUrl) override;
    std::string currentUrl() const override { return currentUrl_; }
    void setFrame(int width, int height) override;
    void snapshot(std::function<void(std::optional<RgbaSnapshot>)> done) override;

    // The page's side. A message to a handler that is not registered is lost, as in the page.
    // Answers whether a handler took it.
    bool postMessage(const std::string& handlerName, const std::string& text);
    bool postNonTextMessage(const std::string& handlerName);
    // Answers what the page's dialog call returns once the handler completed it (none while it
    // has not).
    std::optional<DialogAnswer> runDialog(const ScriptDialog& dialog);
    PolicyDecision navigate(const std::string& url, const std::string& referrer = {});
    // The answer to a navigation of the top frame (`mainFrame`) or of a frame; Allow without a
    // response policy.
    PolicyDecision respond(const std::string& url, bool mainFrame, int statusCode = 200);
    void finishLoad(std::uint64_t loadId, const std::string& url);
    void failLoad(const LoadFailure& failure);
    // Answers a scheme request as the engine would pass it on; false when the scheme has no
    // handler. The responder records what it was told.
    struct SchemeReply {
        bool answered = false;
        bool failed = false;
        std::string body;
        std::string mimeType;
        std::string textEncoding;
        int errorCode = 0;
    };
    std::optional<SchemeReply> requestScheme(const std::string& scheme, const SchemeRequest& request);

    std::vector<std::string> evaluatedScripts() const;
    void clearEvaluatedScripts();
    std::vector<UserScript> userScripts() const;
    std::vector<LoadRequest> loadedRequests() const;
    bool hasMessageHandler(const std::string& name) const;
    std::uint64_t lastLoadId() const { return loadCounter_; }
    int width() const { return width_; }
    int height() const { return height_; }

  private:
    WebViewSettings settings_;
    mutable std::mutex mutex_;
    std::vector<std::string> evaluated_;
    std::vector<UserScript> scripts_;
    std::vector<LoadRequest> loads_;
    std::vector<std::string> handlers_;
    std::map<std::string, SchemeHandler> schemes_;
    std::function<void(const ScriptMessage&)> receiver_;
    std::function<void(const ScriptDialog&, DialogCompletion)> dialogHandler_;
    std::function<PolicyDecision(const NavigationAction&)> policy_;
    std::function<PolicyDecision(const NavigationResponse&)> responsePolicy_;
    std::function<void(std::uint64_t, const std::string&)> finished_;
    std::function<void(const LoadFailure&)> failed_;
    std::uint64_t loadCounter_ = 0;
    std::string currentUrl_;
    int width_ = 0;
    int height_ = 0;
};

}  // namespace norvaso::webview
