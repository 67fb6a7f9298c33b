#include "scene/bridge/quorvel_service_manager_worker.h"

#include "scene/core/location_service.h"
#include "sdk/runtime/service.h"
#include "sdk/runtime/service_identifier.h"

namespace norvaso::sdk_core {

std::unique_ptr<universal_sdk::Service> QuorvelServiceManagerWorker::instantiateService(
    const universal_sdk::ServiceIdentifier& identifier,
    universal_sdk::ServiceManager& manager) const {
    // The HTML render service joins here once the engine has it.
    if (identifier == universal_sdk::ServiceIdentifier::Location) {
        return std::make_unique<LocationService>(manager, location_);
    }
    return nullptr;
}

}  // namespace norvaso::sdk_core
