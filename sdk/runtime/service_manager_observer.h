#pragma once

#include "sdk/runtime/service_identifier.h"

namespace norvaso::universal_sdk {

class Service;

// Hears when a service of a service manager has finished initialising, may keep a service from
// being unregistered, and hears when one goes.
class ServiceManagerObserver {
public:
    virtual ~ServiceManagerObserver() = default;

    virtual void serviceIsInitialized(const ServiceIdentifier& /*identifier*/,
                                      Service& /*service*/) {}
    // Answering false keeps the service registered.
    virtual bool proceedServiceTermination(const ServiceIdentifier& /*identifier*/) { return true; }
    virtual void serviceIsUninitialized(const ServiceIdentifier& /*identifier*/,
                                        Service& /*service*/) {}

    bool operator==(const ServiceManagerObserver& other) const { return this == &other; }
};

}  // namespace norvaso::universal_sdk
