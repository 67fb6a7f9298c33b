#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace norvaso::webview {

// A script run before anything else of a document.
struct UserScript {
    std::string source;
    // False: the top frame only.
    bool allFrames = false;
    // URL patterns ("scheme://host/*"); when not empty, only documents that match get the script.
    std::vector<std::string> allowList;
    // Documents that match one of these never get it.
    std::vector<std::string> blockList;
};

struct HttpHeader {
    std::string name;
    std::string value;
};

struct LoadRequest {
    std::string url;
    std::vector<HttpHeader> headers;
};

// A message the page posted to a named handler. Bodies that are not texts arrive with
// `isText` false and an empty `text`.
struct ScriptMessage {
    std::string handlerName;
    bool isText = false;
    std::string text;
};

enum class DialogType { Alert, Confirm, Prompt };

struct ScriptDialog {
    DialogType type = DialogType::Alert;
    std::string message;
    std::string defaultText;
};

// The page's answer: `confirmed` for a confirm, `text` for a prompt (none: the prompt answers
// null).
struct DialogAnswer {
    bool confirmed = false;
    std::optional<std::string> text;
};

// Completes a dialog; the page waits until it is called. Calls after the first do nothing.
using DialogCompletion = std::function<void(DialogAnswer)>;

enum class PolicyDecision { Allow, Cancel };

// A navigation the engine asks about. It does not say which frame navigates: the answer does
// (NavigationResponse).
struct NavigationAction {
    std::string url;
    // The "Referer" the request carries, empty when none (frames with no referrer policy,
    // non-web documents).
    std::string referrer;
};

// The answer to a navigation of the top frame or of a frame in it, before its document replaces
// the frame's (after any redirects: `url` is where the document comes from).
struct NavigationResponse {
    std::string url;
    // The top frame's navigation, not a frame's inside the page.
    bool mainFrame = false;
    int statusCode = 0;
};

struct LoadFailure {
    std::uint64_t loadId = 0;
    std::string url;
    int code = 0;
    std::string domain;
    std::string message;
    // The load failed before the page began to arrive (an unreachable host, a refused scheme).
    bool provisional = false;
};

// A request of a registered URI scheme.
struct SchemeRequest {
    std::string url;
    std::string method;
    std::vector<HttpHeader> headers;
};

// How a scheme request is answered; exactly one of `finish` or `fail` must be called once.
class SchemeResponder {
  public:
    virtual ~SchemeResponder() = default;
    virtual void finish(std::string body, const std::string& mimeType,
                        const std::string& textEncoding) = 0;
    virtual void fail(int code, const std::string& domain, const std::string& message) = 0;
};
using SchemeHandler = std::function<void(const SchemeRequest&, std::shared_ptr<SchemeResponder>)>;

// A premultiplied-free RGBA picture, rows top to bottom.
struct RgbaSnapshot {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
};

struct WebViewSettings {
    bool allowFileAccessFromFileUrls = false;
    bool allowUniversalAccessFromFileUrls = false;
    bool mediaPlaybackRequiresUserGesture = false;
    bool allowsInlineMediaPlayback = true;
    bool javascriptCanOpenWindowsAutomatically = false;
};

// The web engine a world page runs in. Every operation, and every handler it calls, runs on the
// main thread. Loads are numbered from 1: a load the caller starts and a navigation the page
// starts in its top frame each get the next number.
class WebViewBackend {
  public:
    virtual ~WebViewBackend() = default;

    virtual void setSettings(const WebViewSettings& settings) = 0;
    virtual WebViewSettings settings() const = 0;

    // Replaces every user script; they apply from the next document on.
    virtual void setUserScripts(std::vector<UserScript> scripts) = 0;
    // False when a handler of that name is registered already.
    virtual bool addScriptMessageHandler(const std::string& name) = 0;
    virtual void removeScriptMessageHandler(const std::string& name) = 0;
    virtual void setScriptMessageReceiver(std::function<void(const ScriptMessage&)> receiver) = 0;
    virtual void setDialogHandler(std::function<void(const ScriptDialog&, DialogCompletion)> handler) = 0;
    virtual void setNavigationPolicy(std::function<PolicyDecision(const NavigationAction&)> policy) = 0;
    // Asked for every navigation's answer. Cancel keeps the frame's document as it is; a top
    // frame's navigation so cancelled reports neither a failure nor an end of load. Null: every
    // answer is shown as the engine would.
    virtual void setResponsePolicy(std::function<PolicyDecision(const NavigationResponse&)> policy) = 0;
    virtual void setLoadFinishedHandler(std::function<void(std::uint64_t loadId, const std::string& url)> handler) = 0;
    virtual void setLoadFailedHandler(std::function<void(const LoadFailure&)> handler) = 0;
    // This view's requests of `scheme` go to `handler` (a later call replaces it). The engine
    // takes a scheme once per process; false when it refused it.
    virtual bool registerUriScheme(const std::string& scheme, SchemeHandler handler) = 0;

    // Runs `script` in the top frame. `done`, when given, receives the value as text (none when
    // the script threw or gave no value that converts).
    virtual void evaluate(const std::string& script,
                          std::function<void(std::optional<std::string>)> done = {}) = 0;
    virtual std::uint64_t loadRequest(const LoadRequest& request) = 0;
    virtual std::uint64_t loadHtml(const std::string& html, const std::string& baseUrl) = 0;
    // The top frame's current URL.
    virtual std::string currentUrl() const = 0;
    virtual void setFrame(int width, int height) = 0;
    // The visible area with a transparent background; none when the engine could not draw.
    virtual void snapshot(std::function<void(std::optional<RgbaSnapshot>)> done) = 0;
};

}  // namespace norvaso::webview
