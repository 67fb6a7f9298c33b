#include "sdk/runtime/service_manager.h"

#include "sdk/foundation/logger.h"

namespace norvaso::universal_sdk {

namespace {

constexpr const char* kServicesDomain = "com.norvaso.internal.services";

sdk::CallStatus failure(int code, const char* domain, const char* message) {
    return sdk::CallStatus(false, sdk::Error(code, domain, message, nullptr, false));
}

}  // namespace

ServiceManager::ServiceManager(const ServiceManagerWorker& worker) : worker_(worker) {
    services_.max_load_factor(1.0f);
}

ServiceManager::~ServiceManager() {
    unregisterAllServices();
}

bool ServiceManager::registerService(const ServiceIdentifier& identifier) {
    const std::string& key = identifier.toString();
    const std::thread::id self = std::this_thread::get_id();
    {
        std::unique_lock lock(tableMutex_);
        for (;;) {
            if (services_.count(key) != 0) return false;
            const auto making = instantiating_.find(key);
            if (making == instantiating_.end()) break;
            // Asked again from inside the worker while it makes this very service.
            if (making->second == self) return false;
            instantiated_.wait(lock);
        }
        instantiating_.emplace(key, self);
    }
    // Until the new service is stored (or given up), every other caller for the identifier
    // waits above.
    bool registered = false;
    try {
        std::unique_ptr<Service> made = worker_.instantiateService(identifier, *this);
        if (made) {
            registered = completeRegistration(std::shared_ptr<Service>(std::move(made)), true,
                                              &key);
        } else {
            instantiationEnded(key);
        }
    } catch (...) {
        instantiationEnded(key);
        throw;
    }
    return registered;
}

void ServiceManager::instantiationEnded(const std::string& key) {
    {
        std::lock_guard lock(tableMutex_);
        instantiating_.erase(key);
    }
    instantiated_.notify_all();
}

bool ServiceManager::registerService(std::unique_ptr<Service> service) {
    if (!service) return false;
    return completeRegistration(std::shared_ptr<Service>(std::move(service)), false, nullptr);
}

bool ServiceManager::completeRegistration(std::shared_ptr<Service> service,
                                          bool resumeWhenRunning,
                                          const std::string* instantiatedKey) {
    const std::string& key = service->getIdentifier().toString();
    bool stored = false;
    {
        std::lock_guard lock(tableMutex_);
        stored = services_.emplace(key, service).second;
        if (instantiatedKey != nullptr) instantiating_.erase(*instantiatedKey);
    }
    if (instantiatedKey != nullptr) instantiated_.notify_all();
    if (!stored) {
        // Handed in ready-made, or made under a name that is taken: the table keeps its
        // service. The one dropped here was never initialised, so it leaves what it shares
        // with the registered one alone.
        common_code::Logger::log(common_code::LoggerLevelWarning,
                                 common_code::category::Services,
                                 "Service '%s' is registered already; the new one is dropped",
                                 key.c_str());
        return false;
    }
    try {
        service->init();
    } catch (...) {
        // An entry left in the initialising state could never be unregistered.
        std::lock_guard lock(tableMutex_);
        if (holdsLocked(*service)) services_.erase(key);
        throw;
    }
    int width;
    int height;
    {
        std::lock_guard lock(tableMutex_);
        // Unregistered again, or replaced, while it initialised: it goes with this pointer.
        if (!holdsLocked(*service)) return false;
        width = surfaceWidth_;
        height = surfaceHeight_;
    }
    service->surfaceChanged(width, height);
    if (resumeWhenRunning && running_.load() && holds(*service)) service->resume();
    return true;
}

bool ServiceManager::registerPlatformProxyService(const ServiceIdentifier& /*identifier*/) {
    return false;
}

void ServiceManager::unregisterService(const ServiceIdentifier& identifier) {
    std::shared_ptr<Service> service = getServiceForName(identifier);
    if (!service || service->getState() == ServiceState::Initializing) return;

    const ServiceIdentifier& serviceIdentifier = service->getIdentifier();
    bool proceed = true;
    notifyObservers([&](ServiceManagerObserver& observer) {
        if (!observer.proceedServiceTermination(serviceIdentifier)) proceed = false;
    });
    if (!proceed) return;
    notifyObservers([&](ServiceManagerObserver& observer) {
        observer.serviceIsUninitialized(serviceIdentifier, *service);
    });
    {
        std::lock_guard lock(tableMutex_);
        if (holdsLocked(*service)) services_.erase(serviceIdentifier.toString());
    }
    // The service is destroyed here unless a walk still holds it.
}

void ServiceManager::unregisterAllServices() {
    Table services;
    {
        std::lock_guard lock(tableMutex_);
        services.swap(services_);
    }
    services.clear();
}

std::shared_ptr<Service> ServiceManager::getServiceForName(
    const ServiceIdentifier& identifier) const {
    std::lock_guard lock(tableMutex_);
    const auto it = services_.find(identifier.toString());
    return it == services_.end() ? nullptr : it->second;
}

bool ServiceManager::isServiceRegistered(const ServiceIdentifier& identifier) const {
    std::lock_guard lock(tableMutex_);
    return services_.count(identifier.toString()) != 0;
}

sdk::CallStatus ServiceManager::setServiceEnabled(const ServiceIdentifier& identifier,
                                                  bool enable) {
    const std::shared_ptr<Service> service = getServiceForName(identifier);
    if (enable) {
        if (!service) {
            return failure(1001, kServicesDomain,
                           "Unable to enable service. The service is not registered at the "
                           "moment.");
        }
        if (service->getState() != ServiceState::Paused) {
            return failure(1003, kServicesDomain, "The service is already enabled.");
        }
        service->resume();
    } else {
        if (!service) {
            return failure(1002, kServicesDomain,
                           "The service is not registered at the moment and therefore, can't be "
                           "disabled.");
        }
        if (service->getState() != ServiceState::Running) {
            return failure(1004, kServicesDomain, "The service is already disabled.");
        }
        service->pause();
    }
    return sdk::CallStatus::Success();
}

bool ServiceManager::isServiceEnabled(const ServiceIdentifier& identifier) const {
    const std::shared_ptr<Service> service = getServiceForName(identifier);
    return service && service->getState() == ServiceState::Running;
}

bool ServiceManager::setKeepServiceAlive(const ServiceIdentifier& identifier, bool keepAlive) {
    const std::shared_ptr<Service> service = getServiceForName(identifier);
    if (!service) return false;
    service->setKeepAlive(keepAlive);
    return true;
}

sdk::CallValue<bool> ServiceManager::getKeepServiceAlive(
    const ServiceIdentifier& identifier) const {
    const std::shared_ptr<Service> service = getServiceForName(identifier);
    if (!service) {
        return sdk::CallValue<bool>::Failure(sdk::Error(1001, "com.norvaso.service_manager",
                                                        "Could not find the requested Service.",
                                                        nullptr, false));
    }
    return sdk::CallValue<bool>::SuccessCallValue(service->getKeepAlive());
}

void ServiceManager::pause() {
    running_.store(false);
    forEachService([](Service& service) { service.pause(); });
}

void ServiceManager::resume() {
    running_.store(true);
    forEachService([](Service& service) {
        const int state = service.getState();
        if (state == ServiceState::Paused || state == 2) service.resume();
    });
}

void ServiceManager::surfaceChanged(int width, int height) {
    {
        std::lock_guard lock(tableMutex_);
        surfaceWidth_ = width;
        surfaceHeight_ = height;
    }
    forEachService([width, height](Service& service) { service.surfaceChanged(width, height); });
}

void ServiceManager::update() {
    forEachService([](Service& service) {
        if (service.getState() == ServiceState::Running) service.update();
    });
}

void ServiceManager::startRender() {
    forEachService([](Service& service) {
        if (service.getState() == ServiceState::Running) service.startRender();
    });
}

void ServiceManager::endRender() {
    forEachService([](Service& service) {
        if (service.getState() == ServiceState::Running) service.endRender();
    });
}

void ServiceManager::serviceIsInitialized(Service* service) {
    if (service == nullptr) return;
    if (!holds(*service)) {
        common_code::Logger::log(common_code::LoggerLevelWarning, common_code::category::Services,
                                 "Service '%s' initialised while not registered; not announced",
                                 service->getIdentifier().toString().c_str());
        return;
    }
    notifyObservers([service](ServiceManagerObserver& observer) {
        observer.serviceIsInitialized(service->getIdentifier(), *service);
    });
}

void ServiceManager::engineWillBeDestroyed() {
    std::unique_lock lock(engineMutex_);
    engineBeingDestroyed_ = true;
    platformStartsDone_.wait(lock, [this] { return platformStartsInFlight_ == 0; });
}

void ServiceManager::engineDestroyed() {
    std::lock_guard lock(engineMutex_);
    engineBeingDestroyed_ = false;
}

void ServiceManager::platformServiceStarted(const ServiceIdentifier& identifier) {
    {
        std::lock_guard lock(engineMutex_);
        if (engineBeingDestroyed_) return;
        ++platformStartsInFlight_;
    }
    struct Delivered {
        ServiceManager& manager;
        ~Delivered() {
            {
                std::lock_guard lock(manager.engineMutex_);
                --manager.platformStartsInFlight_;
            }
            manager.platformStartsDone_.notify_all();
        }
    } delivered{*this};
    if (const std::shared_ptr<Service> service = getServiceForName(identifier)) {
        service->platformServiceStarted();
    }
}

void ServiceManager::platformServiceFailed(const ServiceIdentifier& identifier,
                                           const std::string& /*message*/) {
    if (const std::shared_ptr<Service> service = getServiceForName(identifier)) {
        service->platformServiceFailed();
    }
}

void ServiceManager::doAddObserver(ServiceManagerObserver& observer) {
    for (const auto& [key, service] : snapshot()) {
        observer.serviceIsInitialized(ServiceIdentifier::fromString(key), *service);
    }
}

std::vector<std::pair<std::string, std::shared_ptr<Service>>> ServiceManager::snapshot() const {
    std::lock_guard lock(tableMutex_);
    return {services_.begin(), services_.end()};
}

bool ServiceManager::holdsLocked(const Service& service) const {
    const auto it = services_.find(service.getIdentifier().toString());
    return it != services_.end() && it->second.get() == &service;
}

bool ServiceManager::holds(const Service& service) const {
    std::lock_guard lock(tableMutex_);
    return holdsLocked(service);
}

template <typename Call>
void ServiceManager::forEachService(Call&& call) {
    for (const auto& entry : snapshot()) {
        if (holds(*entry.second)) call(*entry.second);
    }
}

}  // namespace norvaso::universal_sdk
