#include "sdk/foundation/resource_manager_impl.h"

#include <algorithm>
#include <exception>

#include "sdk/foundation/file_manager.h"
#include "sdk/foundation/private_temporary_directory.h"
#include "sdk/foundation/local_file_access.h"
#include "sdk/foundation/logger.h"
#include "sdk/foundation/resource_loader.h"

namespace norvaso::universal_sdk {
namespace {

constexpr const char* kDomain = "com.norvaso.resource_manager";
constexpr const char* kUnderlyingDomain = "com.norvaso.network_implementation";

enum ResourceManagerErrorCode : int {
    LoadFailed = 3002,
    MissingProtocol = 3003,
    UnsupportedProtocol = 3004,
    Blocked = 3005,
    CachingFailed = 3006,
};

bool supportedScheme(const std::string& scheme) {
    return scheme == "file" || scheme == "http" || scheme == "www" || scheme == "https";
}

RequestFlags without(RequestFlags flags, unsigned long value) {
    return RequestFlags(flags.to_ulong() & ~value);
}

}  // namespace

// One callback to make. Errors are made (and so logged) only when delivered.
struct ResourceManagerImpl::Answer {
    enum class Kind : unsigned char { Data, File, Error };

    Kind kind = Kind::Data;
    const void* requestor = nullptr;
    ResourceManagerCallbackInterface* callback = nullptr;
    std::shared_ptr<std::vector<unsigned char>> data;
    std::string text;  // the path, or the error's message
    long timestamp = 0;
    int errorCode = 0;
    bool hasUnderlyingError = false;
    int underlyingCode = 0;
    std::string underlyingText;
    bool withdrawn = false;
};

// The answers one thread makes after releasing the mutex, all about one URL.
struct ResourceManagerImpl::Delivery {
    explicit Delivery(const std::string& forUrl) : url(forUrl) {}
    const std::string& url;
    std::vector<Answer> answers;
    std::size_t next = 0;
    // The answer being made outside the mutex, and the thread making it.
    const Answer* current = nullptr;
    std::thread::id thread;

    Answer& add(Answer::Kind kind, const void* requestor, ResourceManagerCallbackInterface* callback) {
        Answer& added = answers.emplace_back();
        added.kind = kind;
        added.requestor = requestor;
        added.callback = callback;
        return added;
    }
    void data(const Request::Requestor& to, std::shared_ptr<std::vector<unsigned char>> bytes, long time) {
        Answer& added = add(Answer::Kind::Data, to.id, to.callback);
        added.data = std::move(bytes);
        added.timestamp = time;
    }
    void file(const Request::Requestor& to, const std::string& path, long time) {
        Answer& added = add(Answer::Kind::File, to.id, to.callback);
        added.text = path;
        added.timestamp = time;
    }
    Answer& error(const void* requestor, ResourceManagerCallbackInterface* callback, int code,
                  std::string message) {
        Answer& added = add(Answer::Kind::Error, requestor, callback);
        added.text = std::move(message);
        added.errorCode = code;
        return added;
    }
};

ResourceManagerImpl::ResourceManagerImpl(ResourceManagerWorker& worker, SecondsClock clock)
    : worker_(worker), clock_(clock ? std::move(clock) : SecondsClock(systemSeconds)) {
    cacheDirectory_ = worker_.getCacheDirectoryURL();
    // Private to the user: the files in it have predictable names. A folder others can write
    // into is not used (the cache then keeps nothing on disk) and is no local-file root.
    const bool privateCache = common_code::ensurePrivateDirectory(cacheDirectory_);
    if (!privateCache) {
        common_code::Logger::log(common_code::LoggerLevelWarning, common_code::category::Resource,
                                 "Resource cache folder %s is not private; nothing is cached "
                                 "to files",
                                 cacheDirectory_.c_str());
    }
    cache_ = std::make_unique<ResourceCache>(cacheDirectory_, clock_);
    localFileRoots_ = {applicationContentDirectory()};
    if (privateCache) localFileRoots_.push_back(cacheDirectory_);
    // Last: the loader's thread starts at once and calls back into this object.
    loaders_.push_back(std::make_unique<ResourceLoader>(this, cacheDirectory_));
}

ResourceManagerImpl::~ResourceManagerImpl() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
        for (auto& [url, request] : activeRequests_) request->cancelled = true;
    }
    wakeLoader_.notify_all();
    worker_.resourceManagerShutsDown();
    for (auto& loader : loaders_) {
        loader->stop();
        wakeLoader_.notify_all();
        loader->waitForInternalThreadToExit();
        loader.reset();
    }
    activeRequests_.clear();
    queue_.clear();
    cache_.reset();
}

void ResourceManagerImpl::newRequest(const std::string& url, const void* requestor,
                                     ResourceManagerCallbackInterface& callback, RequestFlags flags) {
    Delivery delivery(url);
    {
        std::lock_guard lock(mutex_);
        refuseOrRoute(url, requestor, callback, flags, delivery);
        beginDelivery(delivery);
    }
    deliver(delivery);
}

void ResourceManagerImpl::refuseOrRoute(const std::string& url, const void* requestor,
                                        ResourceManagerCallbackInterface& callback, RequestFlags flags,
                                        Delivery& delivery) {
    if (!blockedUrls_.empty()) {
        if (const auto blocked = blockedUrls_.find(url); blocked != blockedUrls_.end()) {
            // A clock that went back does not make the block longer.
            const long elapsed = std::max(0L, clock_() - blocked->second);
            if (elapsed < kBlockSeconds) {
                delivery.error(requestor, &callback, Blocked,
                               "Requested URL (" + url + ") is blocked for another " +
                                   std::to_string(kBlockSeconds - elapsed) +
                                   " seconds because it was previously unreachable. Please check "
                                   "previous errors for more information.");
                return;
            }
        }
    }
    const std::size_t colon = url.find(':');
    if (colon == std::string::npos) {
        delivery.error(requestor, &callback, MissingProtocol,
                       "The given URL ('" + url +
                           "') is missing a protocol definition. The Norvaso SDK only supports URLs "
                           "that have one of the following protocols: 'file', 'http', 'https', 'www'.");
        blockedUrls_[url] = clock_();
        return;
    }
    const std::string scheme = url.substr(0, colon);
    if (!supportedScheme(scheme)) {
        delivery.error(requestor, &callback, UnsupportedProtocol, "Protocol '" + scheme + "' is not supported.");
        blockedUrls_[url] = clock_();
        return;
    }
    route(url, requestor, callback, flags, delivery);
    if (!blockedUrls_.empty()) blockedUrls_.erase(url);
}

void ResourceManagerImpl::route(const std::string& url, const void* requestor,
                                ResourceManagerCallbackInterface& callback, RequestFlags flags,
                                Delivery& delivery) {
    const bool memory = hasFlag(flags, request_flag::kMemory);
    const bool file = hasFlag(flags, request_flag::kFile);
    if (memory && file) {
        memoryRequest(url, requestor, callback, without(flags, request_flag::kFile), delivery);
        fileRequest(url, requestor, callback, without(flags, request_flag::kMemory), delivery);
    } else if (memory) {
        memoryRequest(url, requestor, callback, flags, delivery);
    } else if (file) {
        fileRequest(url, requestor, callback, flags, delivery);
    } else if (flags.none()) {
        if (auto hit = cache_->getMemoryCachedItem(url))
            delivery.data({requestor, &callback, flags}, std::move(hit->data), hit->timestamp);
        else
            queue(url, requestor, callback, flags);
    }
    // Only bits 1 or 8: nothing is asked for, nothing is answered.
}

void ResourceManagerImpl::memoryRequest(const std::string& url, const void* requestor,
                                        ResourceManagerCallbackInterface& callback, RequestFlags flags,
                                        Delivery& delivery) {
    if (!hasFlag(flags, request_flag::kReload)) {
        if (auto hit = cache_->getMemoryCachedItem(url)) {
            delivery.data({requestor, &callback, flags}, std::move(hit->data), hit->timestamp);
            return;
        }
    }
    queue(url, requestor, callback, flags);
}

void ResourceManagerImpl::fileRequest(const std::string& url, const void* requestor,
                                      ResourceManagerCallbackInterface& callback, RequestFlags flags,
                                      Delivery& delivery) {
    if (!hasFlag(flags, request_flag::kReload)) {
        if (auto hit = cache_->getPathToFileCachedItem(url)) {
            delivery.file({requestor, &callback, flags}, hit->path, hit->timestamp);
            return;
        }
    }
    queue(url, requestor, callback, flags);
}

void ResourceManagerImpl::queue(const std::string& url, const void* requestor,
                                ResourceManagerCallbackInterface& callback, RequestFlags flags) {
    std::shared_ptr<Request>& active = activeRequests_[url];
    if (active && !active->cancelled) {
        active->requestors.push_back({requestor, &callback, flags});
        active->flags |= flags;
        return;
    }
    // A cancelled request the loader may still be fetching stays alive with the loader.
    active = std::make_shared<Request>(url, requestor, callback, flags);
    queue_.push_back(active);
    wakeLoader_.notify_one();
}

std::shared_ptr<Request> ResourceManagerImpl::nextRequest() {
    std::unique_lock lock(mutex_);
    wakeLoader_.wait(lock, [&] { return !queue_.empty() || stop_; });
    if (stop_) return nullptr;
    std::shared_ptr<Request> request = std::move(queue_.front());
    queue_.pop_front();
    return request;
}

void ResourceManagerImpl::cancelRequest(const std::string& url, const void* requestor) {
    std::unique_lock lock(mutex_);
    for (Delivery* delivery : deliveries_) {
        if (delivery->url != url) continue;
        for (std::size_t i = delivery->next; i < delivery->answers.size(); ++i)
            if (delivery->answers[i].requestor == requestor) delivery->answers[i].withdrawn = true;
    }
    if (const auto active = activeRequests_.find(url); active != activeRequests_.end()) {
        Request& request = *active->second;
        std::erase_if(request.requestors, [&](const Request::Requestor& entry) { return entry.id == requestor; });
        request.flags.reset();
        for (const Request::Requestor& entry : request.requestors) request.flags |= entry.flags;
        // A running download stops at its next progress report.
        if (request.requestors.empty()) request.cancelled = true;
    }
    // Last, once no new answer can name the requestor: one that another thread is making now
    // ends before this returns, so the receiver may go.
    const std::thread::id self = std::this_thread::get_id();
    answerMade_.wait(lock, [&] {
        return std::none_of(deliveries_.begin(), deliveries_.end(), [&](const Delivery* delivery) {
            return delivery->current != nullptr && delivery->current->requestor == requestor &&
                   delivery->url == url && delivery->thread != self;
        });
    });
}

bool ResourceManagerImpl::wantsBytes(const Request& request) {
    std::lock_guard lock(mutex_);
    if (request.cancelled) return false;
    return std::any_of(request.requestors.begin(), request.requestors.end(),
                       [](const Request::Requestor& entry) { return deliversBytes(entry.flags); });
}

void ResourceManagerImpl::eraseActive(const std::shared_ptr<Request>& request) {
    const auto active = activeRequests_.find(request->url);
    if (active != activeRequests_.end() && active->second == request) activeRequests_.erase(active);
}

bool ResourceManagerImpl::requestFinished(const std::shared_ptr<Request>& request) {
    Delivery delivery(request->url);
    {
        std::lock_guard lock(mutex_);
        if (!request->cancelled && !request->failed && request->local && !request->bytesLoaded &&
            std::any_of(request->requestors.begin(), request->requestors.end(),
                        [](const Request::Requestor& entry) { return deliversBytes(entry.flags); }))
            return false;
        eraseActive(request);
        if (request->cancelled) return true;
        if (request->failed) {
            requestFinishedWithError(*request, delivery);
        } else {
            bool cachingFailed = false;
            if (request->flags.any() && !request->local)
                cachingFailed = !cache_->cacheItem(*request) && hasFlag(request->flags, request_flag::kFile);
            const long time = static_cast<long>(request->completionTime);
            for (const Request::Requestor& entry : request->requestors) {
                if (deliversBytes(entry.flags)) delivery.data(entry, request->data, time);
                if (!deliversFile(entry.flags)) continue;
                if (cachingFailed)
                    delivery.error(entry.id, entry.callback, CachingFailed, cachingFailedText_);
                else
                    delivery.file(entry, request->filePath, time);
            }
        }
        beginDelivery(delivery);
    }
    deliver(delivery);
    return true;
}

void ResourceManagerImpl::requestFinishedWithError(Request& request, Delivery& delivery) {
    blockedUrls_[request.url] = clock_();
    std::string message = "Failed to load requested resource";
    if (request.url.compare(0, 5, "file:") != 0 && connectivity_.getNetworkStatus() == NotReachable)
        message += " - Your Internet connection appears to be offline.";
    for (const Request::Requestor& entry : request.requestors) {
        Answer& added = delivery.error(entry.id, entry.callback, LoadFailed, message);
        added.hasUnderlyingError = true;
        added.underlyingCode = request.errorCode;
        added.underlyingText = request.errorText;
    }
}

void ResourceManagerImpl::removeRequest(const std::shared_ptr<Request>& request) {
    std::lock_guard lock(mutex_);
    eraseActive(request);
}

void ResourceManagerImpl::resetMemoryCache() {
    std::lock_guard lock(mutex_);
    cache_->resetMemoryCache();
}

void ResourceManagerImpl::resetFileCache() {
    std::lock_guard lock(mutex_);
    cache_->resetFileCache();
}

void ResourceManagerImpl::clearCache() {
    std::lock_guard lock(mutex_);
    cache_->clearCache();
}

void ResourceManagerImpl::setInternetConnectivityInformations(const InternetConnectivityInformation& information) {
    std::lock_guard lock(mutex_);
    connectivity_ = information;
}

void ResourceManagerImpl::setLocalFileRoots(std::vector<std::string> roots) {
    std::lock_guard lock(mutex_);
    localFileRoots_ = std::move(roots);
}

std::vector<std::string> ResourceManagerImpl::getLocalFileRoots() {
    std::lock_guard lock(mutex_);
    return localFileRoots_;
}

void ResourceManagerImpl::setTransferLimits(const common_code::TransferLimits& limits) {
    std::lock_guard lock(mutex_);
    transferLimits_ = limits;
}

common_code::TransferLimits ResourceManagerImpl::getTransferLimits() {
    std::lock_guard lock(mutex_);
    return transferLimits_;
}

void ResourceManagerImpl::beginDelivery(Delivery& delivery) {
    if (!delivery.answers.empty()) deliveries_.push_back(&delivery);
}

void ResourceManagerImpl::deliver(Delivery& delivery) {
    if (delivery.answers.empty()) return;
    while (true) {
        const Answer* next = nullptr;
        {
            std::lock_guard lock(mutex_);
            while (delivery.next < delivery.answers.size() && delivery.answers[delivery.next].withdrawn)
                ++delivery.next;
            delivery.current = nullptr;
            if (delivery.next == delivery.answers.size()) {
                std::erase(deliveries_, &delivery);
                answerMade_.notify_all();
                return;
            }
            next = &delivery.answers[delivery.next++];
            delivery.current = next;
            delivery.thread = std::this_thread::get_id();
        }
        answerMade_.notify_all();
        answer(*next);
    }
}

void ResourceManagerImpl::answer(const Answer& answer) {
    // A receiver's exception must not end the loader, nor reach a caller of newRequest.
    try {
        switch (answer.kind) {
            case Answer::Kind::Data:
                answer.callback->responseData(answer.requestor, answer.data, answer.timestamp);
                break;
            case Answer::Kind::File:
                answer.callback->responseFile(answer.requestor, answer.text, answer.timestamp);
                break;
            case Answer::Kind::Error: {
                std::unique_ptr<sdk::Error> underlying;
                if (answer.hasUnderlyingError)
                    underlying = std::make_unique<sdk::Error>(answer.underlyingCode, kUnderlyingDomain,
                                                              answer.underlyingText, nullptr, false);
                const sdk::Error error(answer.errorCode, kDomain, answer.text,
                                       underlying ? std::make_unique<sdk::Error>(*underlying) : nullptr,
                                       false);
                answer.callback->responseError(answer.requestor, error);
                break;
            }
        }
    } catch (const std::exception& exception) {
        common_code::Logger::log(common_code::LoggerLevelError, common_code::category::Resource,
                                 "A resource receiver threw: %s", exception.what());
    } catch (...) {
        common_code::Logger::log(common_code::LoggerLevelError, common_code::category::Resource,
                                 "A resource receiver threw an unknown exception");
    }
}

}  // namespace norvaso::universal_sdk
