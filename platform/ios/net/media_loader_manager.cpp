#include "platform/ios/net/media_loader_manager.h"

#include <algorithm>

namespace norvaso::ios {

NVMediaLoaderManager::NVMediaLoaderManager(LoaderFactory factory) : factory_(std::move(factory)) {}

void NVMediaLoaderManager::loadAudioResourceForURL(const std::string& url) {
    if (!factory_) return;
    auto loader = factory_(shared_from_this(), url);
    if (!loader) return;
    {
        // Listed first: a loader that ends at once removes itself again.
        std::lock_guard lock(mutex_);
        activeMediaLoader_.push_back(loader);
    }
    loader->startLoading();
}

void NVMediaLoaderManager::mediaLoaderDidFinish(const NVMediaLoader* loader) {
    std::lock_guard lock(mutex_);
    activeMediaLoader_.erase(
        std::remove_if(activeMediaLoader_.begin(), activeMediaLoader_.end(),
                       [&](const auto& active) { return active.get() == loader; }),
        activeMediaLoader_.end());
}

void NVMediaLoaderManager::cancelAllRequests(bool keep) {
    std::vector<std::shared_ptr<NVMediaLoader>> active;
    {
        std::lock_guard lock(mutex_);
        active.swap(activeMediaLoader_);
        if (keep)
            canceledMediaLoader_.insert(canceledMediaLoader_.end(), active.begin(), active.end());
    }
    for (const auto& loader : active) loader->cancelLoading();
}

void NVMediaLoaderManager::resumeCanceledRequests() {
    std::vector<std::shared_ptr<NVMediaLoader>> canceled;
    {
        std::lock_guard lock(mutex_);
        canceled.swap(canceledMediaLoader_);
        activeMediaLoader_.insert(activeMediaLoader_.end(), canceled.begin(), canceled.end());
    }
    for (const auto& loader : canceled) loader->startLoading();
}

std::size_t NVMediaLoaderManager::activeCount() const {
    std::lock_guard lock(mutex_);
    return activeMediaLoader_.size();
}

std::size_t NVMediaLoaderManager::canceledCount() const {
    std::lock_guard lock(mutex_);
    return canceledMediaLoader_.size();
}

}  // namespace norvaso::ios
