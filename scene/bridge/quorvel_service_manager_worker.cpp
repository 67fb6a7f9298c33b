#include "scene/bridge/quorvel_service_manager_worker.h"

#include "sdk/runtime/service.h"

namespace norvaso::sdk_core {

std::unique_ptr<universal_sdk::Service> QuorvelServiceManagerWorker::instantiateService(
    const universal_sdk::ServiceIdentifier& /*identifier*/,
    universal_sdk::ServiceManager& /*manager*/) const {
    // The location and HTML render services join here as the engine gains them.
    return nullptr;
}

}  // namespace norvaso::sdk_core
