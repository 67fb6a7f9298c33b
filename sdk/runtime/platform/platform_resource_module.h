#pragma once

#include <memory>

namespace norvaso::universal_sdk {

// The runtime's side of a platform resource module. It carries nothing yet.
class PlatformResourceModuleInternal {};

}  // namespace norvaso::universal_sdk

namespace norvaso::sdk {

// An optional module of the platform component, handed to the runtime's resource worker. It is
// not a PlatformModule: it has nothing to connect.
class PlatformResourceModule {
public:
    PlatformResourceModule()
        : internal_(std::make_unique<universal_sdk::PlatformResourceModuleInternal>()) {}
    virtual ~PlatformResourceModule() = default;
    PlatformResourceModule(const PlatformResourceModule&) = delete;
    PlatformResourceModule& operator=(const PlatformResourceModule&) = delete;

private:
    std::unique_ptr<universal_sdk::PlatformResourceModuleInternal> internal_;
};

}  // namespace norvaso::sdk
