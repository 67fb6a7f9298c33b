#include "platform/shims/webview/gtk_web_view.h"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <cstring>

namespace norvaso::webview {

namespace {

constexpr const char* kOwnerKey = "norvaso-web-view";

bool gtkReady() {
    static const bool ready = gtk_init_check(nullptr, nullptr);
    return ready;
}

WebKitUserScript* makeScript(const UserScript& script) {
    std::vector<const gchar*> allow;
    for (const auto& pattern : script.allowList) {
        allow.push_back(pattern.c_str());
    }
    allow.push_back(nullptr);
    std::vector<const gchar*> block;
    for (const auto& pattern : script.blockList) {
        block.push_back(pattern.c_str());
    }
    block.push_back(nullptr);
    return webkit_user_script_new(
        script.source.c_str(),
        script.allFrames ? WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES : WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
        script.allowList.empty() ? nullptr : allow.data(),
        script.blockList.empty() ? nullptr : block.data());
}

// Answers one scheme request of the engine; the first of finish or fail counts.
class GtkSchemeResponder : public SchemeResponder {
  public:
    explicit GtkSchemeResponder(WebKitURISchemeRequest* request)
        : request_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))) {}
    ~GtkSchemeResponder() override {
        if (!done_) {
            fail(404, "norvaso.webview", "the scheme request was not answered");
        }
        g_object_unref(request_);
    }
    void finish(std::string body, const std::string& mimeType,
                const std::string& textEncoding) override {
        if (done_) {
            return;
        }
        done_ = true;
        const gsize length = body.size();
        GBytes* bytes = g_bytes_new(body.data(), length);
        GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
        WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(length));
        std::string contentType = mimeType;
        if (!textEncoding.empty()) {
            contentType += "; charset=" + textEncoding;
        }
        webkit_uri_scheme_response_set_content_type(response, contentType.c_str());
        webkit_uri_scheme_response_set_status(response, 200, nullptr);
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        soup_message_headers_append(headers, "Cache-Control", "no-store");
        soup_message_headers_set_content_type(headers, contentType.c_str(), nullptr);
        soup_message_headers_set_content_length(headers, static_cast<goffset>(length));
        webkit_uri_scheme_response_set_http_headers(response, headers);
        webkit_uri_scheme_request_finish_with_response(request_, response);
        g_object_unref(response);
        g_object_unref(stream);
        g_bytes_unref(bytes);
    }
    void fail(int code, const std::string& domain, const std::string& message) override {
        if (done_) {
            return;
        }
        done_ = true;
        GError* error = g_error_new_literal(g_quark_from_string(domain.c_str()), code, message.c_str());
        webkit_uri_scheme_request_finish_error(request_, error);
        g_error_free(error);
    }

  private:
    WebKitURISchemeRequest* request_;
    bool done_ = false;
};

std::vector<HttpHeader> headerList(SoupMessageHeaders* headers) {
    std::vector<HttpHeader> out;
    if (headers == nullptr) {
        return out;
    }
    SoupMessageHeadersIter iter;
    soup_message_headers_iter_init(&iter, headers);
    const char* name = nullptr;
    const char* value = nullptr;
    while (soup_message_headers_iter_next(&iter, &name, &value)) {
        out.push_back(HttpHeader{name, value});
    }
    return out;
}

std::string headerValue(SoupMessageHeaders* headers, const char* name) {
    if (headers == nullptr) {
        return std::string();
    }
    const char* value = soup_message_headers_get_one(headers, name);
    return value != nullptr ? std::string(value) : std::string();
}

}  // namespace

struct GtkWebView::Callbacks {
    static GtkWebView* owner(WebKitWebView* view) {
        return static_cast<GtkWebView*>(g_object_get_data(G_OBJECT(view), kOwnerKey));
    }

    static void schemeRequest(WebKitURISchemeRequest* request, gpointer /*data*/) {
        auto responder = std::make_shared<GtkSchemeResponder>(request);
        WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
        GtkWebView* self = view != nullptr ? owner(view) : nullptr;
        const std::string scheme = webkit_uri_scheme_request_get_scheme(request);
        if (self == nullptr || self->schemes_.count(scheme) == 0) {
            responder->fail(404, "norvaso.webview", "no handler for this scheme in this view");
            return;
        }
        SchemeRequest given;
        given.url = webkit_uri_scheme_request_get_uri(request);
        const char* method = webkit_uri_scheme_request_get_http_method(request);
        given.method = method != nullptr ? method : "GET";
        given.headers = headerList(webkit_uri_scheme_request_get_http_headers(request));
        // A copy: the handler may replace the view's handlers while it runs.
        SchemeHandler handler = self->schemes_[scheme];
        handler(given, responder);
    }

    static void scriptMessage(WebKitUserContentManager* /*manager*/, WebKitJavascriptResult* result,
                              gpointer data) {
        // The signal's detail carries the handler name; the connection passes it as data.
        auto* name = static_cast<std::pair<GtkWebView*, std::string>*>(data);
        GtkWebView* self = name->first;
        if (!self->receiver_ || self->handlers_.count(name->second) == 0) {
            return;
        }
        ScriptMessage message;
        message.handlerName = name->second;
        JSCValue* value = webkit_javascript_result_get_js_value(result);
        if (value != nullptr && jsc_value_is_string(value)) {
            gchar* text = jsc_value_to_string(value);
            message.isText = true;
            message.text = text != nullptr ? text : "";
            g_free(text);
        }
        self->receiver_(message);
    }

    struct PendingDialog {
        WebKitScriptDialog* dialog = nullptr;
        bool done = false;
        bool async = false;
    };

    static void applyAnswer(WebKitScriptDialog* dialog, const DialogAnswer& answer) {
        switch (webkit_script_dialog_get_dialog_type(dialog)) {
            case WEBKIT_SCRIPT_DIALOG_CONFIRM:
            case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
                webkit_script_dialog_confirm_set_confirmed(dialog, answer.confirmed);
                break;
            case WEBKIT_SCRIPT_DIALOG_PROMPT:
                // A prompt left without text answers null in the page.
                if (answer.text.has_value()) {
                    webkit_script_dialog_prompt_set_text(dialog, answer.text->c_str());
                }
                break;
            default:
                break;
        }
    }

    static gboolean scriptDialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer /*data*/) {
        GtkWebView* self = owner(view);
        if (self == nullptr || !self->dialogHandler_) {
            return TRUE;  // no handler: the page's dialog answers its negative value
        }
        ScriptDialog given;
        switch (webkit_script_dialog_get_dialog_type(dialog)) {
            case WEBKIT_SCRIPT_DIALOG_ALERT: given.type = DialogType::Alert; break;
            case WEBKIT_SCRIPT_DIALOG_PROMPT: given.type = DialogType::Prompt; break;
            default: given.type = DialogType::Confirm; break;
        }
        const char* message = webkit_script_dialog_get_message(dialog);
        given.message = message != nullptr ? message : "";
        if (given.type == DialogType::Prompt) {
            const char* text = webkit_script_dialog_prompt_get_default_text(dialog);
            given.defaultText = text != nullptr ? text : "";
        }
        auto pending = std::make_shared<PendingDialog>();
        pending->dialog = dialog;
        self->dialogHandler_(given, [pending](DialogAnswer answer) {
            if (pending->done) {
                return;
            }
            pending->done = true;
            applyAnswer(pending->dialog, answer);
            if (pending->async) {
                webkit_script_dialog_close(pending->dialog);
                webkit_script_dialog_unref(pending->dialog);
            }
        });
        if (!pending->done) {
            // Answered later: the page waits until then.
            pending->async = true;
            webkit_script_dialog_ref(dialog);
        }
        return TRUE;
    }

    static gboolean decidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer /*data*/) {
        GtkWebView* self = owner(view);
        if (self == nullptr) {
            return FALSE;
        }
        if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
            return decideResponse(self, WEBKIT_RESPONSE_POLICY_DECISION(decision));
        }
        if (!self->policy_) {
            return FALSE;
        }
        if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
            type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
            return FALSE;
        }
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        WebKitURIRequest* request = webkit_navigation_action_get_request(action);
        NavigationAction given;
        const char* uri = webkit_uri_request_get_uri(request);
        given.url = uri != nullptr ? uri : "";
        given.referrer = headerValue(webkit_uri_request_get_http_headers(request), "Referer");
        if (self->policy_(given) == PolicyDecision::Cancel) {
            webkit_policy_decision_ignore(decision);
        } else {
            webkit_policy_decision_use(decision);
        }
        return TRUE;
    }

    static gboolean decideResponse(GtkWebView* self, WebKitResponsePolicyDecision* decision) {
        if (!self->responsePolicy_) {
            return FALSE;
        }
        WebKitURIResponse* response = webkit_response_policy_decision_get_response(decision);
        NavigationResponse given;
        const char* uri = response != nullptr ? webkit_uri_response_get_uri(response) : nullptr;
        given.url = uri != nullptr ? uri : "";
        given.mainFrame = webkit_response_policy_decision_is_main_frame_main_resource(decision) != FALSE;
        given.statusCode = response != nullptr ? static_cast<int>(webkit_uri_response_get_status_code(response)) : 0;
        // A copy: the policy may replace the view's policies while it runs.
        auto policy = self->responsePolicy_;
        if (policy(given) == PolicyDecision::Allow) {
            return FALSE;  // the engine's own choice (shown, or refused when it cannot show it)
        }
        if (given.mainFrame) {
            self->refusedTopResponse_ = true;
        }
        webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
        return TRUE;
    }

    static void loadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer /*data*/) {
        GtkWebView* self = owner(view);
        if (self == nullptr) {
            return;
        }
        if (event == WEBKIT_LOAD_STARTED) {
            self->currentFailed_ = false;
            // A refused navigation's end comes right after its failure, before any other start.
            self->swallowNextFinish_ = false;
        } else if (event == WEBKIT_LOAD_COMMITTED) {
            self->refusedTopResponse_ = false;
        } else if (event == WEBKIT_LOAD_FINISHED) {
            if (self->swallowNextFinish_) {
                self->swallowNextFinish_ = false;
                return;
            }
            if (self->currentFailed_) {
                return;
            }
            // The view's URI may already be that of a newer load the caller asked for; the main
            // resource is the document that finished.
            WebKitWebResource* resource = webkit_web_view_get_main_resource(view);
            const char* uri = resource != nullptr ? webkit_web_resource_get_uri(resource) : nullptr;
            if (uri == nullptr) {
                uri = webkit_web_view_get_uri(view);
            }
            const std::string url = uri != nullptr ? uri : "";
            const std::uint64_t id = self->resolveLoad(url);
            auto handler = self->finished_;
            if (handler) {
                handler(id, url);
            }
        }
    }

    static gboolean loadFailed(WebKitWebView* view, WebKitLoadEvent event, gchar* failingUri,
                               GError* error, gpointer /*data*/) {
        GtkWebView* self = owner(view);
        if (self == nullptr) {
            return TRUE;
        }
        if (self->refusedTopResponse_ && event == WEBKIT_LOAD_STARTED && error != nullptr &&
            g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE)) {
            // Refused by the response policy: the page stays as it was, nothing was loaded.
            self->refusedTopResponse_ = false;
            self->swallowNextFinish_ = true;
            return TRUE;
        }
        self->currentFailed_ = true;
        LoadFailure failure;
        failure.url = failingUri != nullptr ? failingUri : "";
        failure.loadId = self->resolveLoad(failure.url);
        if (error != nullptr) {
            failure.code = error->code;
            failure.domain = g_quark_to_string(error->domain);
            failure.message = error->message != nullptr ? error->message : "";
        }
        failure.provisional = event == WEBKIT_LOAD_STARTED;
        auto handler = self->failed_;
        if (handler) {
            handler(failure);
        }
        return TRUE;  // no error page of the engine's own
    }
};

std::uint64_t GtkWebView::resolveLoad(const std::string& url) {
    // The newest own load of this URL; it and every older one are over. A load of ours that
    // ends under another URL was redirected: the newest one. Without loads of ours pending, it
    // is a navigation of the page itself.
    for (auto it = pendingLoads_.rbegin(); it != pendingLoads_.rend(); ++it) {
        if (it->url == url) {
            const std::uint64_t id = it->id;
            pendingLoads_.erase(pendingLoads_.begin(), it.base());
            return id;
        }
    }
    if (!pendingLoads_.empty()) {
        const std::uint64_t id = pendingLoads_.back().id;
        pendingLoads_.clear();
        return id;
    }
    return ++nextLoadId_;
}

std::unique_ptr<GtkWebView> GtkWebView::create(int width, int height) {
    if (!gtkReady()) {
        return nullptr;
    }
    return std::unique_ptr<GtkWebView>(new GtkWebView(width, height, false));
}

std::unique_ptr<GtkWebView> GtkWebView::createIsolated(int width, int height) {
    if (!gtkReady()) {
        return nullptr;
    }
    return std::unique_ptr<GtkWebView>(new GtkWebView(width, height, true));
}

bool GtkWebView::isEphemeral() const { return webkit_web_view_is_ephemeral(view_); }

GtkWebView::GtkWebView(int width, int height, bool isolated) {
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    if (isolated) {
        WebKitWebContext* context = webkit_web_context_new_ephemeral();
        view_ = WEBKIT_WEB_VIEW(g_object_ref_sink(g_object_new(
            WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, "web-context", context, nullptr)));
        g_object_unref(context);
    } else {
        view_ = WEBKIT_WEB_VIEW(g_object_ref_sink(
            g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, nullptr)));
    }
    g_object_unref(content);
    g_object_set_data(G_OBJECT(view_), kOwnerKey, this);
    cancellable_ = g_cancellable_new();
    GdkRGBA clear = {0.0, 0.0, 0.0, 0.0};
    webkit_web_view_set_background_color(view_, &clear);
    g_signal_connect(view_, "script-dialog", G_CALLBACK(Callbacks::scriptDialog), this);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(Callbacks::decidePolicy), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(Callbacks::loadChanged), this);
    g_signal_connect(view_, "load-failed", G_CALLBACK(Callbacks::loadFailed), this);
    window_ = gtk_offscreen_window_new();
    gtk_window_set_default_size(GTK_WINDOW(window_), width, height);
    gtk_widget_set_size_request(GTK_WIDGET(view_), width, height);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    gtk_widget_show_all(window_);
    setSettings(settings_);
}

GtkWebView::~GtkWebView() {
    g_cancellable_cancel(cancellable_);
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view_);
    for (const auto& [name, connection] : messageConnections_) {
        g_signal_handler_disconnect(content, connection);
    }
    for (const auto& name : handlers_) {
        webkit_user_content_manager_unregister_script_message_handler(content, name.c_str());
    }
    g_signal_handlers_disconnect_matched(view_, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);
    g_object_set_data(G_OBJECT(view_), kOwnerKey, nullptr);
    webkit_web_view_stop_loading(view_);
    gtk_widget_destroy(window_);
    g_object_unref(view_);
    g_object_unref(cancellable_);
}

void GtkWebView::setSettings(const WebViewSettings& settings) {
    settings_ = settings;
    WebKitSettings* s = webkit_web_view_get_settings(view_);
    webkit_settings_set_allow_file_access_from_file_urls(s, settings.allowFileAccessFromFileUrls);
    webkit_settings_set_allow_universal_access_from_file_urls(s, settings.allowUniversalAccessFromFileUrls);
    webkit_settings_set_media_playback_requires_user_gesture(s, settings.mediaPlaybackRequiresUserGesture);
    webkit_settings_set_media_playback_allows_inline(s, settings.allowsInlineMediaPlayback);
    webkit_settings_set_javascript_can_open_windows_automatically(
        s, settings.javascriptCanOpenWindowsAutomatically);
    webkit_settings_set_enable_javascript(s, TRUE);
}

void GtkWebView::setUserScripts(std::vector<UserScript> scripts) {
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view_);
    webkit_user_content_manager_remove_all_scripts(content);
    for (const auto& script : scripts) {
        WebKitUserScript* made = makeScript(script);
        webkit_user_content_manager_add_script(content, made);
        webkit_user_script_unref(made);
    }
}

bool GtkWebView::addScriptMessageHandler(const std::string& name) {
    if (handlers_.count(name) != 0) {
        return false;
    }
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view_);
    if (!webkit_user_content_manager_register_script_message_handler(content, name.c_str())) {
        return false;
    }
    handlers_.insert(name);
    const std::string signal = "script-message-received::" + name;
    auto* data = new std::pair<GtkWebView*, std::string>(this, name);
    messageConnections_[name] = g_signal_connect_data(
        content, signal.c_str(), G_CALLBACK(Callbacks::scriptMessage), data,
        [](gpointer d, GClosure*) { delete static_cast<std::pair<GtkWebView*, std::string>*>(d); }, GConnectFlags(0));
    return true;
}

void GtkWebView::removeScriptMessageHandler(const std::string& name) {
    if (handlers_.erase(name) == 0) {
        return;
    }
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view_);
    webkit_user_content_manager_unregister_script_message_handler(content, name.c_str());
    const auto connection = messageConnections_.find(name);
    if (connection != messageConnections_.end()) {
        g_signal_handler_disconnect(content, connection->second);
        messageConnections_.erase(connection);
    }
}

bool GtkWebView::registerUriScheme(const std::string& scheme, SchemeHandler handler) {
    schemes_[scheme] = std::move(handler);
    // The engine takes a scheme once per web context; every view's requests come to the one
    // entry, which hands them to the view that asked. Views made isolated have contexts of their
    // own, so the mark lives on the context (a freed context takes its mark with it).
    WebKitWebContext* context = webkit_web_view_get_context(view_);
    const std::string mark = "norvaso-uri-scheme:" + scheme;
    if (g_object_get_data(G_OBJECT(context), mark.c_str()) == nullptr) {
        g_object_set_data(G_OBJECT(context), mark.c_str(), GINT_TO_POINTER(1));
        webkit_web_context_register_uri_scheme(context, scheme.c_str(), Callbacks::schemeRequest,
                                               nullptr, nullptr);
        WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    }
    return true;
}

namespace {
struct EvaluateCall {
    std::function<void(std::optional<std::string>)> done;
};

void evaluated(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<EvaluateCall> call(static_cast<EvaluateCall*>(data));
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (error != nullptr) {
        const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
        g_error_free(error);
        if (!cancelled && call->done) {
            call->done(std::nullopt);
        }
        return;
    }
    std::optional<std::string> text;
    if (value != nullptr && !jsc_value_is_undefined(value)) {
        gchar* converted = jsc_value_to_string(value);
        if (converted != nullptr) {
            text = converted;
            g_free(converted);
        }
    }
    if (value != nullptr) {
        g_object_unref(value);
    }
    if (call->done) {
        call->done(std::move(text));
    }
}
}  // namespace

void GtkWebView::evaluate(const std::string& script, std::function<void(std::optional<std::string>)> done) {
    auto* call = new EvaluateCall{std::move(done)};
    webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, cancellable_, evaluated, call);
}

namespace {
struct TimersCall {
    std::function<void(bool)> done;
};

void timersAwaited(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<TimersCall> call(static_cast<TimersCall*>(data));
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (value != nullptr) g_object_unref(value);
    const bool cancelled = error != nullptr && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    const bool answered = error == nullptr;
    if (error != nullptr) g_error_free(error);
    if (!cancelled && call->done) call->done(answered);
}
}  // namespace

void GtkWebView::awaitPageTimers(std::function<void(bool)> done) {
    // Timers of one document fire in the order of their due times, and a zero-delay timer set
    // now is due after every one set before it.
    static constexpr const char* kBody = "return new Promise(function (resolve) { setTimeout(resolve, 0); });";
    auto* call = new TimersCall{std::move(done)};
    webkit_web_view_call_async_javascript_function(view_, kBody, -1, nullptr, "norvaso-host", nullptr, cancellable_,
                                                   timersAwaited, call);
}

std::uint64_t GtkWebView::beginOwnLoad(const std::string& url) {
    const std::uint64_t id = ++nextLoadId_;
    pendingLoads_.push_back(OwnLoad{id, url});
    return id;
}

std::uint64_t GtkWebView::loadRequest(const LoadRequest& request) {
    const std::uint64_t id = beginOwnLoad(request.url);
    WebKitURIRequest* uriRequest = webkit_uri_request_new(request.url.c_str());
    SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(uriRequest);
    if (headers != nullptr) {
        for (const auto& header : request.headers) {
            soup_message_headers_append(headers, header.name.c_str(), header.value.c_str());
        }
    }
    webkit_web_view_load_request(view_, uriRequest);
    g_object_unref(uriRequest);
    return id;
}

std::uint64_t GtkWebView::loadHtml(const std::string& html, const std::string& baseUrl) {
    const std::uint64_t id = beginOwnLoad(baseUrl.empty() ? "about:blank" : baseUrl);
    webkit_web_view_load_html(view_, html.c_str(), baseUrl.empty() ? nullptr : baseUrl.c_str());
    return id;
}

std::string GtkWebView::currentUrl() const {
    const char* uri = webkit_web_view_get_uri(view_);
    return uri != nullptr ? std::string(uri) : std::string();
}

void GtkWebView::setFrame(int width, int height) {
    gtk_widget_set_size_request(GTK_WIDGET(view_), width, height);
    gtk_window_resize(GTK_WINDOW(window_), width, height);
}

namespace {
struct SnapshotCall {
    std::function<void(std::optional<RgbaSnapshot>)> done;
};

void snapshotTaken(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<SnapshotCall> call(static_cast<SnapshotCall*>(data));
    GError* error = nullptr;
    cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (error != nullptr) {
        const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
        g_error_free(error);
        if (!cancelled) {
            call->done(std::nullopt);
        }
        return;
    }
    cairo_surface_flush(surface);
    RgbaSnapshot picture;
    picture.width = cairo_image_surface_get_width(surface);
    picture.height = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data_ = cairo_image_surface_get_data(surface);
    picture.pixels.resize(static_cast<std::size_t>(picture.width) * picture.height * 4);
    for (int y = 0; y < picture.height && data_ != nullptr; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(data_ + static_cast<std::size_t>(y) * stride);
        for (int x = 0; x < picture.width; ++x) {
            // Cairo's ARGB32 is premultiplied, one native-endian word per pixel.
            const std::uint32_t p = row[x];
            const unsigned a = p >> 24;
            unsigned r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
            if (a != 0 && a != 255) {
                r = (r * 255 + a / 2) / a;
                g = (g * 255 + a / 2) / a;
                b = (b * 255 + a / 2) / a;
            }
            std::uint8_t* out = &picture.pixels[(static_cast<std::size_t>(y) * picture.width + x) * 4];
            out[0] = static_cast<std::uint8_t>(std::min(r, 255u));
            out[1] = static_cast<std::uint8_t>(std::min(g, 255u));
            out[2] = static_cast<std::uint8_t>(std::min(b, 255u));
            out[3] = static_cast<std::uint8_t>(a);
        }
    }
    cairo_surface_destroy(surface);
    call->done(std::move(picture));
}
}  // namespace

void GtkWebView::snapshot(std::function<void(std::optional<RgbaSnapshot>)> done) {
    auto* call = new SnapshotCall{std::move(done)};
    webkit_web_view_get_snapshot(view_, WEBKIT_SNAPSHOT_REGION_VISIBLE,
                                 WEBKIT_SNAPSHOT_OPTIONS_TRANSPARENT_BACKGROUND, cancellable_, snapshotTaken,
                                 call);
}

}  // namespace norvaso::webview
