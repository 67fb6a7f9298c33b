#pragma once

#include <string>

#include "sdk/foundation/resource_manager_worker.h"

namespace norvaso::sdk_core {

// The scene engine's resource worker: its manager caches in the folder given here.
class QuorvelResourceManagerWorker : public universal_sdk::ResourceManagerWorker {
public:
    explicit QuorvelResourceManagerWorker(const std::string& cacheDirectory)
        : cacheDirectory_(cacheDirectory) {}

    std::string getCacheDirectoryURL() override { return cacheDirectory_; }
    void resourceManagerShutsDown() override {}

private:
    std::string cacheDirectory_;
};

}  // namespace norvaso::sdk_core
