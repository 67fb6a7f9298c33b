#pragma once

#include <map>
#include <memory>
#include <set>

#include "platform/shims/webview/web_view_backend.h"

typedef struct _WebKitWebView WebKitWebView;
typedef struct _GtkWidget GtkWidget;
typedef struct _GCancellable GCancellable;

namespace norvaso::webview {

// The world's web view over WebKitGTK, in an off-screen GTK window. It lives on the main thread
// (the thread that runs GLib's default main context, see platform/shims/dispatch/): create it,
// call it and destroy it there, and let that context run for anything to happen.
class GtkWebView : public WebViewBackend {
  public:
    // Null when GTK cannot open a display.
    static std::unique_ptr<GtkWebView> create(int width, int height);
    // A view in a web context of its own whose website data (cookies, storage, caches) lives in
    // memory only and ends with the view: its pages share no session with other views.
    static std::unique_ptr<GtkWebView> createIsolated(int width, int height);
    // Whether the view keeps its website data in memory only.
    bool isEphemeral() const;
    ~GtkWebView() override;
    GtkWebView(const GtkWebView&) = delete;
    GtkWebView& operator=(const GtkWebView&) = delete;

    void setSettings(const WebViewSettings& settings) override;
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
    std::string currentUrl() const override;
    void setFrame(int width, int height) override;
    void snapshot(std::function<void(std::optional<RgbaSnapshot>)> done) override;

    // Calls `done` once the top document has run the zero-delay timers it held when asked (the
    // native side's scripts run in such timers) and the messages its scripts posted meanwhile
    // have been delivered: a host that steps frames knows then that the page has answered what
    // it was sent. It runs in a script world of its own, whose globals the page's scripts neither
    // see nor replace. `done` gets false when the document could not be asked (none yet, or one
    // going away); it is not called once the view is gone.
    void awaitPageTimers(std::function<void(bool)> done);

    // The engine's callbacks (C entry points reach the object through these).
    struct Callbacks;

  private:
    GtkWebView(int width, int height, bool isolated);
    std::uint64_t beginOwnLoad(const std::string& url);

    WebViewSettings settings_;
    GtkWidget* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    GCancellable* cancellable_ = nullptr;
    std::set<std::string> handlers_;
    std::map<std::string, unsigned long> messageConnections_;
    std::map<std::string, SchemeHandler> schemes_;
    std::function<void(const ScriptMessage&)> receiver_;
    std::function<void(const ScriptDialog&, DialogCompletion)> dialogHandler_;
    std::function<PolicyDecision(const NavigationAction&)> policy_;
    std::function<PolicyDecision(const NavigationResponse&)> responsePolicy_;
    std::function<void(std::uint64_t, const std::string&)> finished_;
    std::function<void(const LoadFailure&)> failed_;
    // Loads are told apart by the URL the engine reports for them: the engine may drop a load
    // that a newer one replaced before it started, or finish it first.
    struct OwnLoad {
        std::uint64_t id;
        std::string url;
    };
    std::uint64_t resolveLoad(const std::string& url);
    std::uint64_t nextLoadId_ = 0;
    std::vector<OwnLoad> pendingLoads_;
    bool currentFailed_ = false;
    // A top-frame answer the response policy refused: the engine ends that navigation with a
    // failure and an end of load, which belong to no load and are not passed on.
    bool refusedTopResponse_ = false;
    bool swallowNextFinish_ = false;
};

}  // namespace norvaso::webview
