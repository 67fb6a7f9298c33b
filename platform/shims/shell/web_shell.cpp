#include "platform/shims/shell/web_shell.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "platform/shims/dispatch/dispatch.h"
#include "platform/shims/webview/page_token.h"

namespace norvaso::shell {
namespace {

std::string mimeTypeOf(const std::string& path) {
    static const std::pair<const char*, const char*> types[] = {
        {".html", "text/html"}, {".htm", "text/html"},  {".js", "text/javascript"}, {".css", "text/css"},
        {".json", "application/json"}, {".png", "image/png"}, {".jpg", "image/jpeg"}, {".jpeg", "image/jpeg"},
        {".svg", "image/svg+xml"}, {".wav", "audio/wav"}, {".oga", "audio/ogg"}, {".ogg", "audio/ogg"},
        {".mp4", "video/mp4"}, {".txt", "text/plain"}};
    for (const auto& [suffix, type] : types) {
        const std::string s(suffix);
        if (path.size() > s.size() && path.compare(path.size() - s.size(), s.size(), s) == 0) {
            return type;
        }
    }
    return "application/octet-stream";
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

WebShell::WebShell(std::shared_ptr<webview::WebViewBackend> webView, std::string wwwFolder,
                   ShellConfiguration configuration)
    : webView_(std::move(webView)),
      wwwFolder_(std::move(wwwFolder)),
      token_(norvaso::webview::newPageToken()) {
    setConfiguration(std::move(configuration));
    webview::WebViewSettings settings;
    settings.allowFileAccessFromFileUrls = false;
    settings.allowUniversalAccessFromFileUrls = false;
    webView_->setSettings(settings);
    const std::string folder = wwwFolder_;
    webView_->registerUriScheme(kScheme, [folder](const webview::SchemeRequest& request,
                                                  std::shared_ptr<webview::SchemeResponder> responder) {
        auto file = serve(folder, request.url);
        if (!file) {
            responder->fail(404, "com.norvaso.shell", "not found: " + request.url);
            return;
        }
        responder->finish(std::move(file->body), file->mimeType, "UTF-8");
    });
    // Top frame of the application's origin only; frames get no script at all.
    webView_->setUserScripts({webview::UserScript{pageScript(), false, {std::string(kOrigin) + "/*"}, {}}});
    webView_->addScriptMessageHandler(kMessageHandler);
    webView_->setScriptMessageReceiver([this](const webview::ScriptMessage& message) { receive(message); });
    webView_->setLoadFinishedHandler([this](std::uint64_t id, const std::string&) {
        if (id == startLoad_) {
            startPageLoaded_ = true;
        }
    });
    webView_->setLoadFailedHandler([this](const webview::LoadFailure& failure) {
        if (failure.loadId == startLoad_) {
            startPageFailed_ = true;
            log("Shell: the start page failed to load: " + failure.message);
        }
    });
}

WebShell::~WebShell() {
    webView_->setScriptMessageReceiver(nullptr);
    webView_->removeScriptMessageHandler(kMessageHandler);
    webView_->setLoadFinishedHandler(nullptr);
    webView_->setLoadFailedHandler(nullptr);
}

std::string WebShell::pageScript() const {
    return R"JS((function () {
  if (window !== window.top || location.protocol !== ")JS" + std::string(kScheme) + R"JS(:" || location.host !== "app") { return; }
  var handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.)JS" +
           std::string(kMessageHandler) + R"JS(;
  if (!handler) { return; }
  // Taken now, before any script of the page runs: a page that later replaces the handler's
  // postMessage (on it or on its prototype) or JSON.stringify must not be handed the token.
  var post = handler.postMessage.bind(handler);
  var stringify = JSON.stringify;
  var token = ")JS" + token_ + R"JS(";
  var callbacks = {};
  var next = 1;
  var shell = {
    exec: function (service, action, args, onSuccess, onError) {
      var callbackId = String(service) + next++;
      callbacks[callbackId] = { success: onSuccess, error: onError };
      post(token + stringify({ callbackId: callbackId, service: String(service),
                               action: String(action), args: args || [] }));
    },
    __result: function (result) {
      var entry = callbacks[result.callbackId];
      if (!entry) { return; }
      if (!result.keepCallback) { delete callbacks[result.callbackId]; }
      if (result.status === 1) {
        if (typeof entry.success === "function") { entry.success(result.message); }
      } else if (result.status !== 0) {
        if (typeof entry.error === "function") { entry.error(result.message); }
      }
    }
  };
  Object.freeze(shell);
  Object.defineProperty(window, "CellomarShell", { value: shell, writable: false, configurable: false });
})();)JS";
}

std::string WebShell::startPageURL() const { return std::string(kOrigin) + "/" + configuration().startPage; }

void WebShell::loadStartPage() {
    startPageLoaded_ = false;
    startPageFailed_ = false;
    startLoad_ = webView_->loadRequest({startPageURL(), {}});
}

void WebShell::receive(const webview::ScriptMessage& message) {
    if (message.handlerName != kMessageHandler || !message.isText ||
        message.text.compare(0, token_.size(), token_) != 0) {
        log("Shell: dropped a message that does not come from the start page");
        return;
    }
    const std::string url = webView_->currentUrl();
    const std::string origin = std::string(kOrigin) + "/";
    if (url.compare(0, origin.size(), origin) != 0) {
        log("Shell: dropped a message while the top frame shows another origin");
        return;
    }
    handleExecMessage(message.text.substr(token_.size()));
}

void WebShell::deliverScript(const std::string& script) {
    // Plug-ins may answer from the thread a report reached them on; the web view lives on the
    // main thread only.
    if (dispatch::MainQueue::isMainThread()) {
        webView_->evaluate(script);
        return;
    }
    std::weak_ptr<bool> alive = alive_;
    std::weak_ptr<webview::WebViewBackend> view = webView_;
    dispatch::Queue::main().async([alive, view, script] {
        auto live = alive.lock();
        auto target = view.lock();
        if (live && target) {
            target->evaluate(script);
        }
    });
}

std::optional<WebShell::ServedFile> WebShell::serve(const std::string& wwwFolder, const std::string& url) {
    const std::string prefix = std::string(kOrigin) + "/";
    if (url.compare(0, prefix.size(), prefix) != 0) {
        return std::nullopt;
    }
    std::string encoded = url.substr(prefix.size());
    encoded = encoded.substr(0, encoded.find_first_of("?#"));
    std::string path;
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        if (encoded[i] == '%') {
            const int high = i + 2 < encoded.size() ? hexValue(encoded[i + 1]) : -1;
            const int low = i + 2 < encoded.size() ? hexValue(encoded[i + 2]) : -1;
            if (high < 0 || low < 0) {
                return std::nullopt;
            }
            path += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            path += encoded[i];
        }
    }
    if (path.empty() || path.find('\0') != std::string::npos) {
        return std::nullopt;
    }
    char rootBuffer[PATH_MAX];
    char fileBuffer[PATH_MAX];
    if (realpath(wwwFolder.c_str(), rootBuffer) == nullptr ||
        realpath((wwwFolder + "/" + path).c_str(), fileBuffer) == nullptr) {
        return std::nullopt;
    }
    // The resolved file must lie below the folder: "..", links out of it and absolute names end here.
    const std::string root = std::string(rootBuffer) + "/";
    const std::string file(fileBuffer);
    if (file.compare(0, root.size(), root) != 0) {
        return std::nullopt;
    }
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || static_cast<std::size_t>(info.st_size) > kFileLimit) {
        ::close(fd);
        return std::nullopt;
    }
    ServedFile served;
    served.body.resize(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    while (done < served.body.size()) {
        const ssize_t got = ::read(fd, served.body.data() + done, served.body.size() - done);
        if (got <= 0) {
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    ::close(fd);
    served.body.resize(done);
    served.mimeType = mimeTypeOf(file);
    return served;
}

}  // namespace norvaso::shell
