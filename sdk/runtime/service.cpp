#include "sdk/runtime/service.h"

#include "sdk/runtime/service_manager.h"

namespace norvaso::universal_sdk {

Service::Service(const ServiceIdentifier& identifier, bool startPaused, bool keepAlive,
                 ServiceManager& manager)
    : identifier_(identifier),
      startPaused_(startPaused),
      keepAlive_(keepAlive),
      manager_(manager) {}

Service::~Service() {
    state_.store(ServiceState::Destroyed);
}

void Service::init() {
    state_.store(ServiceState::Initializing);
    doInit();
}

void Service::didInit() {
    state_.store(startPaused_ ? ServiceState::Paused : ServiceState::Running);
    doInitialized();
    manager_.serviceIsInitialized(this);
}

bool Service::resume() {
    const bool resumed = doResume();
    if (resumed) state_.store(ServiceState::Running);
    return resumed;
}

bool Service::pause() {
    const bool paused = doPause();
    if (paused) state_.store(ServiceState::Paused);
    return paused;
}

void Service::suspend() {
    doSuspend();
    state_.store(ServiceState::Suspended);
}

}  // namespace norvaso::universal_sdk
