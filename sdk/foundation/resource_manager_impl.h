#pragma once

#include <atomic>
#include <condition_variable>
#include <thread>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sdk/foundation/internet_connectivity_information.h"
#include "sdk/foundation/resource_cache.h"
#include "sdk/foundation/resource_manager_callback_interface.h"
#include "sdk/foundation/resource_manager_worker.h"
#include "sdk/foundation/resource_request.h"
#include "sdk/foundation/seconds_clock.h"
#include "sdk/foundation/transfer_limits.h"

namespace norvaso::universal_sdk {

class ResourceLoader;

// The working part of ResourceManager (see there for the contract): the active request of
// every URL being fetched, the queue its loader takes them from, the URLs refused for a while
// after a failure, and the caches.
//
// Answers are gathered under the mutex and made after it is released, in order, on the thread
// that made them: so a callback may call newRequest or cancelRequest again. Each answer is
// taken under the mutex just before it is made, so once cancelRequest(url, requestor) returns
// no further answer for that URL starts for that requestor.
class ResourceManagerImpl {
public:
    ResourceManagerImpl(ResourceManagerWorker& worker, SecondsClock clock);
    ~ResourceManagerImpl();
    ResourceManagerImpl(const ResourceManagerImpl&) = delete;
    ResourceManagerImpl& operator=(const ResourceManagerImpl&) = delete;

    void newRequest(const std::string& url, const void* requestor,
                    ResourceManagerCallbackInterface& callback, RequestFlags flags);
    void cancelRequest(const std::string& url, const void* requestor);

    void resetMemoryCache();
    void resetFileCache();
    void clearCache();
    long memoryCacheSize() { return cache_->getMemoryCacheSize(); }
    long fileCacheSize() { return cache_->getFileCacheSize(); }
    long memoryCacheSizeInBytes() { return cache_->getMemoryCacheSizeInBytes(); }
    long fileCacheSizeInBytes() { return cache_->getFileCacheSizeInBytes(); }
    void setMaxCacheTime(int seconds) { cache_->setMaxCacheTime(seconds); }
    void setMaxMemoryCacheSize(long bytes) { cache_->setMaxMemoryCacheSize(bytes); }
    void setMaxFileCacheSize(long bytes) { cache_->setMaxFileCacheSize(bytes); }
    void setInternetConnectivityInformations(const InternetConnectivityInformation& information);

    void setLocalFileRoots(std::vector<std::string> roots);
    std::vector<std::string> getLocalFileRoots();
    void setTransferLimits(const common_code::TransferLimits& limits);
    common_code::TransferLimits getTransferLimits();
    const std::string& getCacheDirectory() const { return cacheDirectory_; }

    // For the loader thread.
    // The request queued earliest; null once the manager stops.
    std::shared_ptr<Request> nextRequest();
    // Answers everybody waiting for a fetched (or failed) request and ends it. False, with
    // nothing done, when it is a local file whose bytes were not read but a requestor that
    // wants bytes has joined meanwhile: the loader reads them and calls again.
    bool requestFinished(const std::shared_ptr<Request>& request);
    // Ends a request that was stopped by cancellation; nobody is answered.
    void removeRequest(const std::shared_ptr<Request>& request);
    // Whether a requestor of the (uncancelled) request wants bytes.
    bool wantsBytes(const Request& request);
    long now() const { return clock_(); }
    void log(const std::string& /*text*/) {}

private:
    struct Answer;
    struct Delivery;

    static constexpr long kBlockSeconds = 5;

    // With the mutex held: a refusal, or the requestor routed to the caches and the queue.
    void refuseOrRoute(const std::string& url, const void* requestor,
                       ResourceManagerCallbackInterface& callback, RequestFlags flags, Delivery& delivery);
    void route(const std::string& url, const void* requestor, ResourceManagerCallbackInterface& callback,
               RequestFlags flags, Delivery& delivery);
    void memoryRequest(const std::string& url, const void* requestor,
                       ResourceManagerCallbackInterface& callback, RequestFlags flags, Delivery& delivery);
    void fileRequest(const std::string& url, const void* requestor,
                     ResourceManagerCallbackInterface& callback, RequestFlags flags, Delivery& delivery);
    void queue(const std::string& url, const void* requestor, ResourceManagerCallbackInterface& callback,
               RequestFlags flags);
    void requestFinishedWithError(Request& request, Delivery& delivery);
    void eraseActive(const std::shared_ptr<Request>& request);
    // With the mutex held: registers the delivery so cancelRequest can withdraw its answers.
    void beginDelivery(Delivery& delivery);
    // Without the mutex: makes the delivery's answers that are not withdrawn.
    void deliver(Delivery& delivery);
    static void answer(const Answer& answer);

    const std::string cachingFailedText_ = "Caching to file failed.";
    ResourceManagerWorker& worker_;
    SecondsClock clock_;
    std::string cacheDirectory_;
    InternetConnectivityInformation connectivity_{false, NotReachable};
    std::atomic<bool> stop_{false};
    std::map<std::string, std::shared_ptr<Request>> activeRequests_;
    std::deque<std::shared_ptr<Request>> queue_;
    std::mutex mutex_;
    std::condition_variable wakeLoader_;
    // Signalled whenever a delivery starts or ends an answer.
    std::condition_variable answerMade_;
    std::map<std::string, long> blockedUrls_;  // URL -> time of its last failure
    std::vector<std::string> localFileRoots_;
    common_code::TransferLimits transferLimits_;
    std::vector<Delivery*> deliveries_;  // being made on some thread
    std::unique_ptr<ResourceCache> cache_;
    std::vector<std::unique_ptr<ResourceLoader>> loaders_;
};

}  // namespace norvaso::universal_sdk
