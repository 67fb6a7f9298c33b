#include "sdk/plugins/target_collection_resource_internal.h"

#include <bitset>
#include <utility>

#include "sdk/foundation/resource_manager.h"
#include "sdk/runtime/contained_call.h"

namespace norvaso::universal_sdk {

namespace {

// Deliver as a file through the resource manager's file cache.
constexpr std::bitset<4> kFileDelivery{4};

}  // namespace

void ResourceManagerFetcher::newRequest(const std::string& url, const void* requestor,
                                        ResourceManagerCallbackInterface& callback) {
    if (ResourceManager* manager = link_->manager.load()) manager->newRequest(url, requestor, callback, kFileDelivery);
}

void ResourceManagerFetcher::cancelRequest(const std::string& url, const void* requestor) {
    if (ResourceManager* manager = link_->manager.load()) manager->cancelRequest(url, requestor);
}

TargetCollectionResourceInternal::TargetCollectionResourceInternal(
    ResourceManager& resourceManager, std::string url, OnProgressTriggerState onProgress,
    OnLoadedTriggerState onLoaded, OnErrorTriggerState onError)
    : TargetCollectionResourceInternal(std::make_shared<const ResourceManagerLink>(&resourceManager),
                                       std::move(url), onProgress, onLoaded, onError) {}

TargetCollectionResourceInternal::TargetCollectionResourceInternal(
    std::shared_ptr<const ResourceManagerLink> link, std::string url, OnProgressTriggerState onProgress,
    OnLoadedTriggerState onLoaded, OnErrorTriggerState onError)
    : TargetCollectionResourceInternal(std::make_shared<ResourceManagerFetcher>(std::move(link)),
                                       std::move(url), onProgress, onLoaded, onError) {}

TargetCollectionResourceInternal::TargetCollectionResourceInternal(
    std::shared_ptr<CollectionFileFetcher> fetcher, std::string url, OnProgressTriggerState onProgress,
    OnLoadedTriggerState onLoaded, OnErrorTriggerState onError)
    : fetcher_(std::move(fetcher)),
      url_(std::move(url)),
      onProgress_(onProgress.isOn()),
      onLoaded_(onLoaded.isOn()),
      onError_(onError.isOn()) {}

TargetCollectionResourceInternal::~TargetCollectionResourceInternal() {
    stopLoading();
    // Whatever the state: an answer that began as the last reference went (it could not keep
    // the resource alive) may have ended the loading meanwhile and still be telling its
    // completions. Withdrawing waits for an answer another thread is making.
    if (getLoadingState() != LoadingState::Idle) fetcher_->cancelRequest(url_, this);
    notifyObservers([](TargetCollectionResourceInternalObservable& observer) {
        runContained("Target collection resource observer",
                     [&] { observer.targetCollectionResourceDestroyed(); });
    });
}

void TargetCollectionResourceInternal::load(LoadCompletion completion) {
    std::unique_lock lock(mutex_);
    switch (state_.load()) {
        case LoadingState::Idle:
        case LoadingState::Cancelled:
            completions_.clear();
            completions_.push_back(std::move(completion));
            outcome_ = Outcome::None;
            // Before the request: its answer may come from within newRequest.
            state_ = LoadingState::Loading;
            lock.unlock();
            fetcher_->newRequest(url_, this, *this);
            return;
        case LoadingState::Loading:
            completions_.push_back(std::move(completion));
            return;
        case LoadingState::Loaded:
            lock.unlock();
            if (completion) runContained("Target collection load completion", [&] { completion(true, nullptr); });
            return;
        case LoadingState::Failed: {
            std::unique_ptr<sdk::Error> error =
                notAccessibleError(loadError_ ? std::make_unique<sdk::Error>(*loadError_) : nullptr);
            lock.unlock();
            if (completion)
                runContained("Target collection load completion",
                             [&] { completion(false, std::move(error)); });
            return;
        }
    }
}

void TargetCollectionResourceInternal::cancelLoading() {
    if (stopLoading()) fetcher_->cancelRequest(url_, this);
}

bool TargetCollectionResourceInternal::stopLoading() {
    std::lock_guard lock(mutex_);
    if (state_.load() != LoadingState::Loading) return false;
    state_ = LoadingState::Cancelled;
    completions_.clear();
    return true;
}

std::string TargetCollectionResourceInternal::getLocalFilePath() const {
    std::lock_guard lock(mutex_);
    return localFilePath_;
}

void TargetCollectionResourceInternal::responseData(const void*, std::shared_ptr<std::vector<unsigned char>>,
                                                    long) {}

void TargetCollectionResourceInternal::responseFile(const void*, const std::string& path, long) {
    // An observer or a completion may let go of the last reference: the resource then goes
    // when this answer is done with it.
    const std::shared_ptr<TargetCollectionResourceInternal> keepAlive = weak_from_this().lock();
    std::vector<LoadCompletion> completions;
    {
        // Held from before the notification to the change of state, and the outcome for new
        // observers is set before the walk: an observer added meanwhile, also from inside the
        // walk, hears the outcome once.
        std::lock_guard observers(getObserverMutex());
        {
            std::lock_guard lock(mutex_);
            localFilePath_ = path;
            if (state_.load() == LoadingState::Loading) outcome_ = Outcome::Initialized;
        }
        notifyObservers([this](TargetCollectionResourceInternalObservable& observer) {
            runContained("Target collection resource observer",
                         [&] { observer.targetCollectionResourceInitialized(*this); });
        });
        std::lock_guard lock(mutex_);
        if (state_.load() != LoadingState::Loading) return;  // cancelled
        state_ = LoadingState::Loaded;
        completions = takeCompletionsLocked();
    }
    for (LoadCompletion& completion : completions)
        runContained("Target collection load completion", [&] { completion(true, nullptr); });
}

void TargetCollectionResourceInternal::responseError(const void*, const sdk::Error& error) {
    const std::shared_ptr<TargetCollectionResourceInternal> keepAlive = weak_from_this().lock();
    std::vector<LoadCompletion> completions;
    {
        std::lock_guard observers(getObserverMutex());
        {
            std::lock_guard lock(mutex_);
            if (state_.load() == LoadingState::Loading) {
                outcome_ = Outcome::Failed;
                loadErrorMessage_ = error.getMessage();
                loadError_ = std::make_unique<sdk::Error>(error);
            }
        }
        notifyObservers([&](TargetCollectionResourceInternalObservable& observer) {
            runContained("Target collection resource observer",
                         [&] { observer.targetCollectionResourceFailed(*this, error); });
        });
        std::lock_guard lock(mutex_);
        if (state_.load() != LoadingState::Loading) return;  // cancelled
        state_ = LoadingState::Failed;
        completions = takeCompletionsLocked();
    }
    for (LoadCompletion& completion : completions)
        runContained("Target collection load completion", [&] {
            completion(false, notAccessibleError(std::make_unique<sdk::Error>(error)));
        });
}

void TargetCollectionResourceInternal::didAddObserver(TargetCollectionResourceInternalObservable& observer) {
    Outcome outcome;
    std::string message;
    {
        std::lock_guard lock(mutex_);
        outcome = outcome_;
        message = loadErrorMessage_;
    }
    if (outcome == Outcome::Initialized) {
        runContained("Target collection resource observer",
                     [&] { observer.targetCollectionResourceInitialized(*this); });
    } else if (outcome == Outcome::Failed) {
        const sdk::Error error(kTargetCollectionResourceErrorCode, kTargetCollectionResourceDomain, message,
                               nullptr, false);
        runContained("Target collection resource observer",
                     [&] { observer.targetCollectionResourceFailed(*this, error); });
    }
}

std::unique_ptr<sdk::Error> TargetCollectionResourceInternal::notAccessibleError(
    std::unique_ptr<sdk::Error> underlying) const {
    return std::make_unique<sdk::Error>(
        kTargetCollectionResourceErrorCode, kTargetCollectionResourceDomain,
        "The target collection resouce is not accessible from the given URL '" + url_ + "'",
        std::move(underlying), false);
}

std::vector<sdk::TargetCollectionResource::LoadCompletion> TargetCollectionResourceInternal::takeCompletionsLocked() {
    std::vector<LoadCompletion> taken;
    for (LoadCompletion& completion : completions_)
        if (completion) taken.push_back(std::move(completion));
    completions_.clear();
    return taken;
}

}  // namespace norvaso::universal_sdk
