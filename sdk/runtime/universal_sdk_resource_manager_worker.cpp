#include "sdk/runtime/universal_sdk_resource_manager_worker.h"

#include "sdk/runtime/platform/platform_metadata_module.h"

namespace norvaso::sdk {

std::string UniversalSDKResourceManagerWorker::getCacheDirectoryURL() {
    return metadataModule_.getTemporaryDirectory();
}

}  // namespace norvaso::sdk
