#include "platform/ios/net/url_loader.h"

#include <thread>

#include "platform/ios/net/http_get.h"
#include "platform/ios/net/network_activity.h"

namespace norvaso::ios {

std::string NVUrlLoader::url() const {
    std::lock_guard lock(mutex_);
    return url_;
}

void NVUrlLoader::setUrl(std::string url) {
    std::lock_guard lock(mutex_);
    url_ = std::move(url);
}

NVUrlContextPtr NVUrlLoader::context() const {
    std::lock_guard lock(mutex_);
    return context_;
}

void NVUrlLoader::setContext(NVUrlContextPtr context) {
    std::lock_guard lock(mutex_);
    context_ = std::move(context);
}

void NVUrlLoader::setDelegate(std::weak_ptr<NVUrlLoaderDelegate> delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

std::string NVUrlLoader::error() const {
    std::lock_guard lock(mutex_);
    return error_;
}

bool NVUrlLoader::isLoading() const {
    std::lock_guard lock(mutex_);
    return loading_;
}

void NVUrlLoader::addListener(NVCallback listener, NVUrlContextPtr context) {
    if (!listener.selector || !context) return;
    std::lock_guard lock(mutex_);
    listeners_.push_back(std::move(listener));
    contexts_.push_back(std::move(context));
}

void NVUrlLoader::startLoading() {
    std::uint64_t generation;
    {
        std::lock_guard lock(mutex_);
        generation = ++generation_;
        cancelFlag_ = std::make_shared<std::atomic<bool>>(false);
        loading_ = true;
    }
    if (!priority_) {
        run(generation);
        return;
    }
    std::weak_ptr<NVUrlLoader> weak = weak_from_this();
    std::thread([weak, generation] {
        if (auto self = weak.lock()) self->run(generation);
    }).detach();
}

void NVUrlLoader::cancelLoading() {
    std::lock_guard lock(mutex_);
    ++generation_;
    if (cancelFlag_) cancelFlag_->store(true);
    loading_ = false;
}

void NVUrlLoader::run(std::uint64_t generation) {
    std::string url;
    std::shared_ptr<std::atomic<bool>> cancelled;
    NVUrlContextPtr context;
    {
        std::lock_guard lock(mutex_);
        if (generation != generation_) return;
        url = url_;
        cancelled = cancelFlag_;
        context = context_;
    }
    NVActivity::instance().startNetworkActivity();
    HttpGetResult result = httpGet(
        url,
        [&](std::int64_t status) {
            statusCode_ = status;
            if (context) context->set(kNVUrlcacheStatusCode, status);
        },
        cancelled.get());
    NVActivity::instance().stopNetworkActivity();

    std::shared_ptr<NVUrlLoaderDelegate> delegate;
    {
        std::lock_guard lock(mutex_);
        if (generation != generation_) return;  // cancelled: nobody is told
        loading_ = false;
        error_ = result.error;
        delegate = delegate_.lock();
    }
    statusCode_ = result.statusCode;
    // Only a 2xx body is the content; an error page must not be cached or played.
    if (context && result.transferred && isSuccessStatus(result.statusCode) &&
        !result.body.empty()) {
        context->set(
            kNVUrlcacheData,
            NVData(std::make_shared<const std::vector<std::uint8_t>>(std::move(result.body))));
    }
    if (delegate) delegate->urlLoaderDidFinishLoading(*this);
}

void NVUrlLoader::notifyListeners() {
    std::vector<NVCallback> listeners;
    std::vector<NVUrlContextPtr> contexts;
    NVUrlContextPtr own;
    {
        std::lock_guard lock(mutex_);
        listeners = listeners_;
        contexts = contexts_;
        own = context_;
    }
    NVData data = own ? own->data() : nullptr;
    for (std::size_t i = 0; i < listeners.size() && i < contexts.size(); ++i) {
        // Each listener gets its own context so that the keys it put there survive.
        const NVUrlContextPtr& context = contexts[i];
        if (data) context->set(kNVUrlcacheData, data);
        if (!context->has(kNVUrlcacheStatusCode)) context->set(kNVUrlcacheStatusCode, statusCode());
        listeners[i].selector(context);
    }
}

}  // namespace norvaso::ios
