#pragma once

#include <memory>

#include "sdk/runtime/service_manager_worker.h"

namespace norvaso::sdk_core {

class CallbackInterface;
class PlatformLocationInterface;

// Tells the scene engine's own service manager which services to make: the location service
// over the platform's location interface and the HTML render service over the engine's
// callback interface, each once its kind of service exists in the engine.
class QuorvelServiceManagerWorker : public universal_sdk::ServiceManagerWorker {
public:
    explicit QuorvelServiceManagerWorker(std::shared_ptr<PlatformLocationInterface> location)
        : location_(std::move(location)) {}

    // The engine sets it while it is built, before any service is asked for; the AR view sets
    // it once more afterwards.
    void setCallbackInterface(const CallbackInterface* callbacks) { callbacks_ = callbacks; }
    const CallbackInterface* getCallbackInterface() const { return callbacks_; }
    const std::shared_ptr<PlatformLocationInterface>& getLocationInterface() const {
        return location_;
    }

    // The location service, the HTML render service (once the callback interface is set), and
    // null for any other identifier: the service manager then has no such service.
    std::unique_ptr<universal_sdk::Service> instantiateService(
        const universal_sdk::ServiceIdentifier& identifier,
        universal_sdk::ServiceManager& manager) const override;

private:
    std::shared_ptr<PlatformLocationInterface> location_;
    const CallbackInterface* callbacks_ = nullptr;
};

}  // namespace norvaso::sdk_core
