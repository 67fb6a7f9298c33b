#include "scene/bridge/quorvel_service_manager_worker.h"

#include "scene/core/location_service.h"
#include "scene/media/html_render_service.h"
#include "sdk/runtime/service.h"
#include "sdk/runtime/service_identifier.h"

namespace norvaso::sdk_core {

std::unique_ptr<universal_sdk::Service> QuorvelServiceManagerWorker::instantiateService(
    const universal_sdk::ServiceIdentifier& identifier,
    universal_sdk::ServiceManager& manager) const {
    if (identifier == universal_sdk::ServiceIdentifier::Location) {
        return std::make_unique<LocationService>(manager, location_);
    }
    if (identifier == universal_sdk::ServiceIdentifier::HtmlRenderer && callbacks_ != nullptr) {
        return std::make_unique<HtmlRenderService>(manager, *callbacks_);
    }
    return nullptr;
}

}  // namespace norvaso::sdk_core
