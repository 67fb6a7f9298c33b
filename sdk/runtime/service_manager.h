#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "sdk/foundation/error.h"
#include "sdk/foundation/observer_manager.h"
#include "sdk/runtime/service.h"
#include "sdk/runtime/service_identifier.h"
#include "sdk/runtime/service_manager_observer.h"
#include "sdk/runtime/service_manager_worker.h"

namespace norvaso::universal_sdk {

// The registry of a runtime's services, keyed by identifier. It creates services on demand
// through its worker, owns them, drives them with the runtime's life cycle and render loop, and
// tells its observers when a service has initialised and when one goes (they may veto that).
//
// Registration, unregistration and the walks may come from any thread, also from inside a
// service's or an observer's own call. The table is guarded by a mutex that is held only while
// the table itself is read or changed; a walk takes a snapshot of the registered services
// (sharing their ownership) and calls each one outside the lock, skipping a service that was
// unregistered meanwhile. A service unregistered during a walk is therefore destroyed when the
// walk lets go of it, on the walk's thread.
class ServiceManager : public common_code::ObserverManager<ServiceManagerObserver> {
public:
    explicit ServiceManager(const ServiceManagerWorker& worker);
    // Destroys the services still registered, asking and telling no observer.
    ~ServiceManager() override;
    ServiceManager(const ServiceManager&) = delete;
    ServiceManager& operator=(const ServiceManager&) = delete;

    // Creates the service through the worker, stores it, initialises it, gives it the last
    // surface size and resumes it when the manager runs. False when the identifier is
    // registered already or the worker does not make it. "Register unless present" is one step:
    // of callers racing for the same identifier, exactly one has the worker make the service
    // (the others wait until it is stored, then get false), so no second instance is ever made
    // to be thrown away. A call for an identifier whose service this thread is making at the
    // moment (from inside the worker) gets false.
    bool registerService(const ServiceIdentifier& identifier);
    // Takes over `service` and stores, initialises and sizes it, but never resumes it. False for
    // null and when a service is registered under its identifier already (the given one is
    // then destroyed).
    bool registerService(std::unique_ptr<Service> service);
    // The runtime holds no platform proxy services: registers nothing, returns false.
    bool registerPlatformProxyService(const ServiceIdentifier& identifier);
    // Unless the service is initialising: asks every observer whether it may go (all are asked),
    // and when none objects, tells them it goes and destroys it.
    void unregisterService(const ServiceIdentifier& identifier);
    // Destroys every service without asking or telling an observer. The table is emptied before
    // the first service is destroyed, so a service that unregisters another from its destructor
    // finds nothing.
    void unregisterAllServices();

    // The registered service, or null. The pointer keeps the service alive while it is held.
    std::shared_ptr<Service> getServiceForName(const ServiceIdentifier& identifier) const;
    bool isServiceRegistered(const ServiceIdentifier& identifier) const;
    // Resumes a paused service or pauses a running one; errors 1001 to 1004 otherwise.
    sdk::CallStatus setServiceEnabled(const ServiceIdentifier& identifier, bool enable);
    // True only for a registered, running service.
    bool isServiceEnabled(const ServiceIdentifier& identifier) const;
    // False when the service is not registered.
    bool setKeepServiceAlive(const ServiceIdentifier& identifier, bool keepAlive);
    // Error 1001 in "com.norvaso.service_manager" for an unregistered identifier.
    sdk::CallValue<bool> getKeepServiceAlive(const ServiceIdentifier& identifier) const;

    // Pauses every service whatever its state.
    void pause();
    // Resumes every paused service.
    void resume();
    bool isRunning() const { return running_.load(); }
    // Stored for services registered later, then given to every service.
    void surfaceChanged(int width, int height);
    // Each reaches the running services only.
    void update();
    void startRender();
    void endRender();

    // Called by a service when its initialisation has completed. A service that is not the one
    // registered under its identifier is not announced.
    void serviceIsInitialized(Service* service);

    // Bracket a teardown of the engine that platform notifications must not run into.
    void engineWillBeDestroyed();
    void engineDestroyed();
    // Dropped while the engine is being destroyed; engineWillBeDestroyed() waits for one that
    // is being delivered. Defined on any thread, also on the one inside the bracket.
    void platformServiceStarted(const ServiceIdentifier& identifier);
    void platformServiceFailed(const ServiceIdentifier& identifier, const std::string& message);

protected:
    // A new observer hears serviceIsInitialized for every registered service, whatever its
    // state, also when it is listed already.
    void doAddObserver(ServiceManagerObserver& observer) override;

private:
    using Table = std::unordered_map<std::string, std::shared_ptr<Service>>;

    std::vector<std::pair<std::string, std::shared_ptr<Service>>> snapshot() const;
    // Whether `service` is the one registered under its identifier; the caller holds the lock.
    bool holdsLocked(const Service& service) const;
    bool holds(const Service& service) const;
    // Calls `call(Service&)` for each service of a snapshot that is still registered when its
    // turn comes.
    template <typename Call>
    void forEachService(Call&& call);
    // Stores, initialises, sizes and (when asked and running) resumes the service. With
    // `instantiatedKey` the service was made for that identifier, whose waiting callers are
    // released once the table has been changed.
    bool completeRegistration(std::shared_ptr<Service> service, bool resumeWhenRunning,
                              const std::string* instantiatedKey);
    void instantiationEnded(const std::string& key);

    std::atomic<bool> running_{false};
    const ServiceManagerWorker& worker_;
    mutable std::mutex tableMutex_;
    Table services_;
    // Identifiers whose service the worker is making, with the thread making it; guarded by
    // tableMutex_. `instantiated_` is signalled when one is stored or given up.
    std::unordered_map<std::string, std::thread::id> instantiating_;
    std::condition_variable instantiated_;
    int surfaceWidth_ = 0;
    int surfaceHeight_ = 0;
    // The engine teardown bracket: while `engineBeingDestroyed_` is set, platform start
    // notifications are dropped; `platformStartsInFlight_` counts those being delivered.
    std::mutex engineMutex_;
    std::condition_variable platformStartsDone_;
    bool engineBeingDestroyed_ = false;
    int platformStartsInFlight_ = 0;
};

}  // namespace norvaso::universal_sdk
