#pragma once

#include <memory>

#include "sdk/runtime/sdk_interface.h"
#include "sdk/runtime/service_manager_worker.h"

namespace norvaso::universal_sdk {

// The SDK object's worker: makes the camera, device motion and scheduling services on the
// SDK's plug-in manager and bridge interfaces.
class UniversalSDKServiceManagerWorker : public ServiceManagerWorker {
public:
    explicit UniversalSDKServiceManagerWorker(SDKInterface& sdk) : sdk_(sdk) {}

    std::unique_ptr<Service> instantiateService(const ServiceIdentifier& identifier,
                                                ServiceManager& manager) const override;

private:
    SDKInterface& sdk_;
};

}  // namespace norvaso::universal_sdk
