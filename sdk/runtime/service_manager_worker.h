#pragma once

#include <memory>

#include "sdk/runtime/service_identifier.h"

namespace norvaso::universal_sdk {

class Service;
class ServiceManager;

// Makes the services a service manager registers by identifier.
class ServiceManagerWorker {
public:
    virtual ~ServiceManagerWorker() = default;

    // A new service for `identifier` on `manager`, or null for an identifier this worker does
    // not make.
    virtual std::unique_ptr<Service> instantiateService(const ServiceIdentifier& identifier,
                                                        ServiceManager& manager) const = 0;
};

}  // namespace norvaso::universal_sdk
