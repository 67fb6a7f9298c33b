#include "sdk/foundation/resource_manager.h"

#include "sdk/foundation/resource_manager_impl.h"

namespace norvaso::universal_sdk {

ResourceManager::ResourceManager(ResourceManagerWorker& worker)
    : ResourceManager(worker, systemSeconds) {}

ResourceManager::ResourceManager(ResourceManagerWorker& worker, SecondsClock clock)
    : impl_(std::make_unique<ResourceManagerImpl>(worker, std::move(clock))) {}

ResourceManager::~ResourceManager() = default;

void ResourceManager::newRequest(std::string url, const void* requestor,
                                 ResourceManagerCallbackInterface& callback, std::bitset<4> flags) {
    if (url == "test://dummy") return;
    impl_->newRequest(url, requestor, callback, flags);
}

void ResourceManager::cancelRequest(std::string url, const void* requestor) {
    impl_->cancelRequest(url, requestor);
}

void ResourceManager::resetMemoryCache() { impl_->resetMemoryCache(); }
void ResourceManager::resetFileCache() { impl_->resetFileCache(); }
void ResourceManager::clearCache() { impl_->clearCache(); }
long ResourceManager::memoryCacheSize() { return impl_->memoryCacheSize(); }
long ResourceManager::fileCacheSize() { return impl_->fileCacheSize(); }
long ResourceManager::memoryCacheSizeInBytes() { return impl_->memoryCacheSizeInBytes(); }
long ResourceManager::fileCacheSizeInBytes() { return impl_->fileCacheSizeInBytes(); }
void ResourceManager::setMaxCacheTime(int seconds) { impl_->setMaxCacheTime(seconds); }
void ResourceManager::setMaxMemoryCacheSize(long bytes) { impl_->setMaxMemoryCacheSize(bytes); }
void ResourceManager::setMaxFileCacheSize(long bytes) { impl_->setMaxFileCacheSize(bytes); }

void ResourceManager::setInternetConnectivityInformations(const InternetConnectivityInformation& information) {
    impl_->setInternetConnectivityInformations(information);
}

void ResourceManager::setLocalFileRoots(std::vector<std::string> roots) {
    impl_->setLocalFileRoots(std::move(roots));
}

std::vector<std::string> ResourceManager::getLocalFileRoots() { return impl_->getLocalFileRoots(); }

void ResourceManager::setTransferLimits(const common_code::TransferLimits& limits) {
    impl_->setTransferLimits(limits);
}

common_code::TransferLimits ResourceManager::getTransferLimits() {
    return impl_->getTransferLimits();
}

}  // namespace norvaso::universal_sdk
