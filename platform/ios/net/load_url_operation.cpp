#include "platform/ios/net/load_url_operation.h"

#include <thread>

#include "platform/ios/net/http_get.h"
#include "platform/ios/net/url_cache.h"

namespace norvaso::ios {

NVLoadUrlOperation::NVLoadUrlOperation(std::string url, NVSelector selector,
                                       NVUrlContextPtr context, std::weak_ptr<NVUrlCache> cache)
    : url_(std::move(url)),
      selector_(std::move(selector)),
      context_(std::move(context)),
      cache_(std::move(cache)) {}

std::shared_ptr<NVLoadUrlOperation> NVLoadUrlOperation::create(std::string url, NVSelector selector,
                                                               NVUrlContextPtr context,
                                                               std::weak_ptr<NVUrlCache> cache) {
    return std::shared_ptr<NVLoadUrlOperation>(new NVLoadUrlOperation(
        std::move(url), std::move(selector), std::move(context), std::move(cache)));
}

void NVLoadUrlOperation::main() {
    std::thread([self = shared_from_this()] { self->performOperation(); }).detach();
}

void NVLoadUrlOperation::performOperation() {
    HttpGetResult result = httpGet(url_);
    if (result.transferred && handleStatus(result.statusCode)) return;
    if (cancelled_) return;
    if (!context_) return;
    context_->set(kNVUrlcacheStatusCode, result.statusCode);
    // Only a 2xx body is the content; any other answer reaches the selector without data.
    if (result.transferred && isSuccessStatus(result.statusCode) && !result.body.empty()) {
        NVData data = std::make_shared<const std::vector<std::uint8_t>>(std::move(result.body));
        std::atomic_store(&data_, data);
        context_->set(kNVUrlcacheData, data);
    }
    if (auto cache = cache_.lock()) {
        cache->dataDidFinishLoadingWithContext(context_);
    } else if (selector_) {
        selector_(context_);
    }
}

NVErrorHandledURLOperation::NVErrorHandledURLOperation(std::string url, NVSelector selector,
                                                       std::function<void()> errorSelector,
                                                       NVUrlContextPtr context,
                                                       std::weak_ptr<NVUrlCache> cache)
    : NVLoadUrlOperation(std::move(url), std::move(selector), std::move(context), std::move(cache)),
      errorSelector_(std::move(errorSelector)) {}

std::shared_ptr<NVErrorHandledURLOperation> NVErrorHandledURLOperation::create(
    std::string url, NVSelector selector, std::function<void()> errorSelector,
    NVUrlContextPtr context, std::weak_ptr<NVUrlCache> cache) {
    return std::shared_ptr<NVErrorHandledURLOperation>(new NVErrorHandledURLOperation(
        std::move(url), std::move(selector), std::move(errorSelector), std::move(context),
        std::move(cache)));
}

bool NVErrorHandledURLOperation::handleStatus(std::int64_t status) {
    if (status != 404 || !errorSelector_) return false;
    errorSelector_();
    return true;
}

}  // namespace norvaso::ios
