#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "sdk/runtime/sdk_interface.h"
#include "sdk/runtime/service_manager_worker.h"

namespace norvaso::universal_sdk {

// The SDK object's worker: makes the camera, device motion and scheduling services on the
// SDK's plug-in manager and bridge interfaces, and the computer vision service through the
// maker that the tracking plug-ins install (their tracker types are theirs).
class UniversalSDKServiceManagerWorker : public ServiceManagerWorker {
public:
    using ComputerVisionServiceMaker =
        std::function<std::unique_ptr<Service>(ServiceManager&, SDKInterface&)>;

    explicit UniversalSDKServiceManagerWorker(SDKInterface& sdk) : sdk_(sdk) {}

    // For the computer vision service the platform's tracking parameters are first bound to the
    // SDK's; without a maker none is made.
    std::unique_ptr<Service> instantiateService(const ServiceIdentifier& identifier,
                                                ServiceManager& manager) const override;

    void setComputerVisionServiceMaker(ComputerVisionServiceMaker maker);

private:
    std::unique_ptr<Service> makeComputerVisionService(ServiceManager& manager) const;

    SDKInterface& sdk_;
    mutable std::mutex makerMutex_;
    ComputerVisionServiceMaker computerVisionServiceMaker_;
};

}  // namespace norvaso::universal_sdk
