#include "sdk/plugins/computer_vision_service_types.h"

namespace norvaso::universal_sdk {

// Instantiated here once rather than in every file that names the service.
template class BasicComputerVisionService<ProductTrackingTypes>;

UniversalSDKServiceManagerWorker::ComputerVisionServiceMaker computerVisionServiceMaker() {
    return [](ServiceManager& manager, SDKInterface& sdk) -> std::unique_ptr<Service> {
        return std::make_unique<ComputerVisionService>(manager, sdk);
    };
}

}  // namespace norvaso::universal_sdk
