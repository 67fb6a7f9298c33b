#pragma once

#include <atomic>

#include "sdk/foundation/observer_manager.h"
#include "sdk/runtime/service_identifier.h"

namespace norvaso::universal_sdk {

class ServiceManager;

// The life-cycle states of a service. Value 2 is never entered; a manager resumes a service in
// it like a paused one.
struct ServiceState {
    enum Value : int {
        Created = 0,
        Initializing = 1,
        Running = 3,
        Paused = 4,
        Suspended = 5,
        Destroyed = 6,
    };
};

// Hears of one service's own life. Both operations do nothing unless overridden.
class ServiceObserver {
public:
    virtual ~ServiceObserver() = default;
    virtual void serviceInitialized() {}
    virtual void serviceUninitialized() {}
};

// A long-lived runtime component with a managed life cycle. Its manager creates it, initialises
// it, resumes and pauses it with the runtime and, while it runs, drives it from the render loop
// (update, startRender, endRender). A derived service does its own work in the do-operations;
// the non-virtual operations keep the state.
//
// The state is read and written on several threads (render loop, main thread, platform
// threads), so it is atomic.
class Service : public common_code::ObserverManager<ServiceObserver> {
public:
    Service(const ServiceIdentifier& identifier, bool startPaused, bool keepAlive,
            ServiceManager& manager);
    ~Service() override;

    // State Initializing, then doInit(). A service whose initialisation completes at once calls
    // didInit() from doInit().
    void init();
    // State Paused when start-paused, else Running; then doInitialized(); then the manager hears
    // that the service is initialised.
    void didInit();
    // doResume(); state Running when it returned true. Returns its result.
    bool resume();
    // doPause(); state Paused when it returned true. Returns its result.
    bool pause();
    // doSuspend(); state Suspended whatever happened.
    void suspend();

    virtual void surfaceChanged(int /*width*/, int /*height*/) {}
    virtual void update() {}
    virtual void startRender() {}
    virtual void endRender() {}
    virtual bool isPlatformServiceInitialized() { return false; }
    virtual void platformServiceStarted() {}
    virtual void platformServiceFailed() {}

    int getState() const { return state_.load(); }
    const ServiceIdentifier& getIdentifier() const { return identifier_; }
    bool isStartPaused() const { return startPaused_; }
    // Changed only through the manager's setKeepServiceAlive.
    bool getKeepAlive() const { return keepAlive_.load(); }
    void setKeepAlive(bool keepAlive) { keepAlive_.store(keepAlive); }

protected:
    virtual void doInit() = 0;
    virtual void doInitialized() = 0;
    // False when the service could not resume (or pause); its state then stays as it was.
    virtual bool doResume() = 0;
    virtual bool doPause() = 0;
    virtual void doSuspend() = 0;

    ServiceManager& getManager() const { return manager_; }

private:
    std::atomic<int> state_{ServiceState::Created};
    const ServiceIdentifier identifier_;
    const bool startPaused_;
    std::atomic<bool> keepAlive_;
    ServiceManager& manager_;
};

}  // namespace norvaso::universal_sdk
