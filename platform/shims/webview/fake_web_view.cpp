#include "platform/shims/webview/fake_web_view.h"

#include <algorithm>

namespace norvaso::webview {

void FakeWebView::setUserScripts(std::vector<UserScript> scripts) {
    std::lock_guard<std::mutex> lock(mutex_);
    scripts_ = std::move(scripts);
}

bool FakeWebView::addScriptMessageHandler(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (std::find(handlers_.begin(), handlers_.end(), name) != handlers_.end()) {
        return false;
    }
    handlers_.push_back(name);
    return true;
}

void FakeWebView::removeScriptMessageHandler(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    handlers_.erase(std::remove(handlers_.begin(), handlers_.end(), name), handlers_.end());
}

bool FakeWebView::registerUriScheme(const std::string& scheme, SchemeHandler handler) {
    schemes_[scheme] = std::move(handler);
    return true;
}

void FakeWebView::evaluate(const std::string& script,
                           std::function<void(std::optional<std::string>)> done) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        evaluated_.push_back(script);
    }
    if (done) {
        done(std::nullopt);
    }
}

std::uint64_t FakeWebView::loadRequest(const LoadRequest& request) {
    std::lock_guard<std::mutex> lock(mutex_);
    loads_.push_back(request);
    currentUrl_ = request.url;
    return ++loadCounter_;
}

std::uint64_t FakeWebView::loadHtml(const std::string& /*html*/, const std::string& baseUrl) {
    std::lock_guard<std::mutex> lock(mutex_);
    loads_.push_back(LoadRequest{baseUrl, {}});
    currentUrl_ = baseUrl;
    return ++loadCounter_;
}

void FakeWebView::setFrame(int width, int height) {
    width_ = width;
    height_ = height;
}

void FakeWebView::snapshot(std::function<void(std::optional<RgbaSnapshot>)> done) {
    RgbaSnapshot picture;
    picture.width = width_;
    picture.height = height_;
    picture.pixels.assign(static_cast<std::size_t>(std::max(width_, 0)) *
                              static_cast<std::size_t>(std::max(height_, 0)) * 4,
                          0);
    done(std::move(picture));
}

bool FakeWebView::postMessage(const std::string& handlerName, const std::string& text) {
    if (!hasMessageHandler(handlerName)) {
        return false;
    }
    if (receiver_) {
        receiver_(ScriptMessage{handlerName, true, text});
    }
    return true;
}

bool FakeWebView::postNonTextMessage(const std::string& handlerName) {
    if (!hasMessageHandler(handlerName)) {
        return false;
    }
    if (receiver_) {
        receiver_(ScriptMessage{handlerName, false, std::string()});
    }
    return true;
}

std::optional<DialogAnswer> FakeWebView::runDialog(const ScriptDialog& dialog) {
    if (!dialogHandler_) {
        return DialogAnswer{};
    }
    auto answer = std::make_shared<std::optional<DialogAnswer>>();
    dialogHandler_(dialog, [answer](DialogAnswer given) {
        if (!answer->has_value()) {
            *answer = std::move(given);
        }
    });
    return *answer;
}

PolicyDecision FakeWebView::navigate(const std::string& url, const std::string& referrer) {
    if (!policy_) {
        return PolicyDecision::Allow;
    }
    return policy_(NavigationAction{url, referrer});
}

PolicyDecision FakeWebView::respond(const std::string& url, bool mainFrame, int statusCode) {
    if (!responsePolicy_) {
        return PolicyDecision::Allow;
    }
    return responsePolicy_(NavigationResponse{url, mainFrame, statusCode});
}

void FakeWebView::finishLoad(std::uint64_t loadId, const std::string& url) {
    if (finished_) {
        finished_(loadId, url);
    }
}

void FakeWebView::failLoad(const LoadFailure& failure) {
    if (failed_) {
        failed_(failure);
    }
}

namespace {
class RecordingResponder : public SchemeResponder {
  public:
    explicit RecordingResponder(std::shared_ptr<FakeWebView::SchemeReply> reply)
        : reply_(std::move(reply)) {}
    void finish(std::string body, const std::string& mimeType,
                const std::string& textEncoding) override {
        if (reply_->answered) {
            return;
        }
        reply_->answered = true;
        reply_->body = std::move(body);
        reply_->mimeType = mimeType;
        reply_->textEncoding = textEncoding;
    }
    void fail(int code, const std::string& /*domain*/, const std::string& /*message*/) override {
        if (reply_->answered) {
            return;
        }
        reply_->answered = true;
        reply_->failed = true;
        reply_->errorCode = code;
    }

  private:
    std::shared_ptr<FakeWebView::SchemeReply> reply_;
};
}  // namespace

std::optional<FakeWebView::SchemeReply> FakeWebView::requestScheme(const std::string& scheme,
                                                                   const SchemeRequest& request) {
    auto found = schemes_.find(scheme);
    if (found == schemes_.end()) {
        return std::nullopt;
    }
    auto reply = std::make_shared<SchemeReply>();
    found->second(request, std::make_shared<RecordingResponder>(reply));
    return *reply;
}

std::vector<std::string> FakeWebView::evaluatedScripts() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return evaluated_;
}

void FakeWebView::clearEvaluatedScripts() {
    std::lock_guard<std::mutex> lock(mutex_);
    evaluated_.clear();
}

std::vector<UserScript> FakeWebView::userScripts() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return scripts_;
}

std::vector<LoadRequest> FakeWebView::loadedRequests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return loads_;
}

bool FakeWebView::hasMessageHandler(const std::string& name) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::find(handlers_.begin(), handlers_.end(), name) != handlers_.end();
}

}  // namespace norvaso::webview
