#pragma once

#include <string>

#include "sdk/runtime/platform/platform_module.h"

namespace norvaso::sdk {

// Facts about the device and the host application: operating system, folders, device model.
// The runtime reads them; the platform supplies every one of them.
class PlatformMetadataModule : public PlatformModule {
public:
    virtual std::string getOSName() = 0;
    // The name the tracking reports use; the operating system's unless the platform says
    // otherwise.
    virtual std::string getTrackingOSName() { return getOSName(); }
    virtual std::string getOSVersion() = 0;
    virtual void setDevelopmentFrameworkName(const std::string& name) = 0;
    virtual std::string getDevelopmentFrameworkName() const = 0;
    virtual std::string getTemporaryDirectory() = 0;
    virtual std::string getDocumentDirectory() = 0;
    virtual std::string getDeviceManufacturer() = 0;
    virtual std::string getDeviceModel() = 0;
    virtual std::string getAppPublisherDeviceId() = 0;
    virtual bool isNonRecurringInstantiation() const = 0;
};

}  // namespace norvaso::sdk
