#pragma once

#include <json/value.h>

#include <cstdint>
#include <memory>
#include <string>

#include "sdk/foundation/error.h"

namespace norvaso::device {

// The device the process plays: what the kernel and the device object would tell on a phone.
// The default is a supported phone, so the support checks pass on a machine without camera or
// compass; a profile file describes any other device.
struct DeviceProfile {
    std::string machine = "iPhone10,3";  // hardware model identifier
    std::int64_t cputype = 0x0100000C;   // 64-bit ARM
    std::string osName = "iOS";
    std::string osVersion = "16.0";
    double screenWidth = 375;  // points
    double screenHeight = 812;
    double screenScale = 3;  // pixels per point
    bool camera = true;
    bool heading = true;
    bool worldTracking = false;
    std::uint64_t memory = 3ull << 30;  // bytes
    // The file that describes the device's cameras; empty: the default catalogue of the capture
    // stand-in (a back and a front camera).
    std::string cameraCatalogue;

    static DeviceProfile defaultProfile() { return DeviceProfile(); }
    // A JSON object; absent members keep their default. A member of the wrong type, a screen
    // size or scale not above zero, or text that is not a JSON object is an error.
    static sdk::CallValue<DeviceProfile> fromJson(const std::string& text);
    static sdk::CallValue<DeviceProfile> load(const std::string& path);
    Json::Value toJson() const;
    // Written whole or not at all (a temporary file renamed over the old one).
    sdk::CallStatus save(const std::string& path) const;

    bool operator==(const DeviceProfile& other) const;
};

// The device facts the platform classes ask, behind an interface tests replace with a spy.
class DeviceFacts {
  public:
    virtual ~DeviceFacts() = default;
    virtual std::string machineName() = 0;
    virtual std::int64_t cpuType() = 0;
    virtual std::string systemName() = 0;
    virtual std::string systemVersion() = 0;
    virtual bool isCameraAvailable() = 0;
    virtual bool isHeadingAvailable() = 0;
    virtual bool isWorldTrackingSupported() = 0;
    virtual std::uint64_t physicalMemory() = 0;
};

// Facts read from the current profile.
class ProfileDeviceFacts : public DeviceFacts {
  public:
    std::string machineName() override;
    std::int64_t cpuType() override;
    std::string systemName() override;
    std::string systemVersion() override;
    bool isCameraAvailable() override;
    bool isHeadingAvailable() override;
    bool isWorldTrackingSupported() override;
    std::uint64_t physicalMemory() override;
};

// The process's profile (the default until one is set); setting it also sets the main screen's
// bounds and scale.
//
// Threads: from any thread.
DeviceProfile currentProfile();
void setCurrentProfile(const DeviceProfile& profile);
// The facts the platform classes use: facts of the current profile unless replaced; null
// restores those.
std::shared_ptr<DeviceFacts> deviceFacts();
void setDeviceFacts(std::shared_ptr<DeviceFacts> facts);

}  // namespace norvaso::device
