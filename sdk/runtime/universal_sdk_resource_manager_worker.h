#pragma once

#include <string>

#include "sdk/foundation/resource_manager_worker.h"

namespace norvaso::sdk {

class PlatformMetadataModule;
class PlatformResourceModule;

// The SDK object's resource-manager worker: the disk cache lives in the platform's temporary
// folder.
class UniversalSDKResourceManagerWorker : public universal_sdk::ResourceManagerWorker {
public:
    // The resource module may be null; it is kept for the platform contract.
    UniversalSDKResourceManagerWorker(PlatformMetadataModule& metadataModule,
                                      PlatformResourceModule* resourceModule)
        : metadataModule_(metadataModule), resourceModule_(resourceModule) {}

    std::string getCacheDirectoryURL() override;
    void resourceManagerShutsDown() override {}

private:
    PlatformMetadataModule& metadataModule_;
    [[maybe_unused]] PlatformResourceModule* resourceModule_;
};

}  // namespace norvaso::sdk
