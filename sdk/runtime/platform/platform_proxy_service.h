#pragma once

#include "sdk/runtime/service.h"

namespace norvaso::universal_sdk {

// A service whose work the platform does: it initialises at once, starts paused, and resuming
// and pausing always succeed. The runtime's manager never registers one.
class PlatformProxyService : public Service {
public:
    PlatformProxyService(const ServiceIdentifier& identifier, ServiceManager& manager)
        : Service(identifier, true, false, manager) {}

protected:
    void doInit() override { didInit(); }
    void doInitialized() override {}
    bool doResume() override { return true; }
    bool doPause() override { return true; }
    void doSuspend() override {}
};

}  // namespace norvaso::universal_sdk
