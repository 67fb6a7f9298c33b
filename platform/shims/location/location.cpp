#include "platform/shims/location/location.h"

#include <algorithm>

#include "platform/shims/authorization/permission_store.h"
#include "platform/shims/dispatch/dispatch.h"

namespace norvaso::location {
namespace {

std::mutex registryMutex;
std::vector<std::weak_ptr<CLLocationManager>>& updatingManagers() {
    static std::vector<std::weak_ptr<CLLocationManager>> managers;
    return managers;
}
// The newest fix delivered, under registryMutex; written on the main thread as it is handed out.
std::shared_ptr<const CLLocation>& lastKnownFix() {
    static std::shared_ptr<const CLLocation> fix;
    return fix;
}

}  // namespace

std::shared_ptr<CLLocationManager> CLLocationManager::create() {
    return std::shared_ptr<CLLocationManager>(new CLLocationManager());
}

CLLocationManager::~CLLocationManager() = default;

int CLLocationManager::authorizationStatus() {
    return authorization::PermissionStore::shared()->status(authorization::Permission::Location);
}

void CLLocationManager::requestWhenInUseAuthorization() {
    std::weak_ptr<CLLocationManager> weak = weak_from_this();
    authorization::PermissionStore::shared()->request(authorization::Permission::Location, [weak](int status) {
        dispatch::Queue::main().async([weak, status] {
            auto manager = weak.lock();
            if (!manager) return;
            if (auto delegate = manager->delegate()) delegate->didChangeAuthorizationStatus(*manager, status);
        });
    });
}

void CLLocationManager::setDelegate(std::weak_ptr<CLLocationManagerDelegate> delegate) {
    std::lock_guard<std::mutex> lock(mutex_);
    delegate_ = std::move(delegate);
}

std::shared_ptr<CLLocationManagerDelegate> CLLocationManager::delegate() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return delegate_.lock();
}

void CLLocationManager::startUpdatingLocation() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (updating_) return;
        updating_ = true;
        awaitingFirstFix_ = true;
    }
    {
        std::lock_guard<std::mutex> lock(registryMutex);
        updatingManagers().push_back(weak_from_this());
    }
    // The remembered fix is read when the call-out runs, not now: a delivery queued before it
    // has been handed out by then, and the manager then holds the newer fix already.
    std::weak_ptr<CLLocationManager> weak = weak_from_this();
    dispatch::Queue::main().async([weak] {
        auto manager = weak.lock();
        if (!manager) return;
        std::shared_ptr<const CLLocation> known;
        {
            std::lock_guard<std::mutex> lock(registryMutex);
            known = lastKnownFix();
        }
        if (known) manager->receive({*known}, true);
    });
}

void CLLocationManager::stopUpdatingLocation() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        updating_ = false;
    }
    std::lock_guard<std::mutex> lock(registryMutex);
    auto& managers = updatingManagers();
    managers.erase(std::remove_if(managers.begin(), managers.end(),
                                  [this](const std::weak_ptr<CLLocationManager>& m) {
                                      auto held = m.lock();
                                      return !held || held.get() == this;
                                  }),
                   managers.end());
}

bool CLLocationManager::isUpdating() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return updating_;
}

std::shared_ptr<const CLLocation> CLLocationManager::location() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return location_;
}

void CLLocationManager::deliver(std::vector<CLLocation> fixes) {
    if (fixes.empty()) return;
    dispatch::Queue::main().async([fixes = std::move(fixes)] {
        std::vector<std::shared_ptr<CLLocationManager>> targets;
        {
            std::lock_guard<std::mutex> lock(registryMutex);
            lastKnownFix() = std::make_shared<const CLLocation>(fixes.back());
            for (const auto& weak : updatingManagers()) {
                if (auto manager = weak.lock()) targets.push_back(manager);
            }
        }
        for (const auto& manager : targets) manager->receive(fixes);
    });
}

std::size_t CLLocationManager::updatingManagerCount() {
    std::lock_guard<std::mutex> lock(registryMutex);
    std::size_t count = 0;
    for (const auto& weak : updatingManagers()) count += weak.expired() ? 0 : 1;
    return count;
}

void CLLocationManager::forgetLastKnownLocation() {
    std::lock_guard<std::mutex> lock(registryMutex);
    lastKnownFix().reset();
}

void CLLocationManager::receive(const std::vector<CLLocation>& fixes, bool firstOnly) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!updating_ || (firstOnly && !awaitingFirstFix_)) return;
        awaitingFirstFix_ = false;
        location_ = std::make_shared<const CLLocation>(fixes.back());
    }
    if (auto delegate = this->delegate()) delegate->didUpdateLocations(*this, fixes);
}

}  // namespace norvaso::location
