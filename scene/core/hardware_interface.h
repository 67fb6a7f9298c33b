#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <json/value.h>

#include "scene/core/base_quorvel_interface.h"
#include "sdk/foundation/camera_frame.h"
#include "sdk/runtime/camera_focus_mode.h"
#include "sdk/runtime/vintra_availability.h"

namespace norvaso::sdk_core {

// What the device's camera offers, as the page's feature query sees it. The two sequences
// belong to the caller, which keeps them alive while the record exists.
class PlatformCameraConfiguration {
public:
    PlatformCameraConfiguration(const std::vector<sdk::CameraPosition>& positions,
                                const std::vector<sdk::CameraFocusMode>& focusModes,
                                float minimumZoom, float maximumZoom)
        : positions_(positions),
          focusModes_(focusModes),
          minimumZoom_(minimumZoom),
          maximumZoom_(maximumZoom) {}
    virtual ~PlatformCameraConfiguration() = default;

    // {"positions": [...], "focusModes": [...], "zoomRange": {"min": number, "max": text}}.
    Json::Value asJSONObject() const;

private:
    const std::vector<sdk::CameraPosition>& positions_;
    const std::vector<sdk::CameraFocusMode>& focusModes_;
    float minimumZoom_;
    float maximumZoom_;
};

// The texts of camera positions and focus modes, both ways; exact, case-sensitive matches,
// anything else falls back to back and once.
class PlatformCameraConfigurationInterface {
public:
    virtual ~PlatformCameraConfigurationInterface() = default;
    static std::string getStringFromCameraPosition(sdk::CameraPosition position);
    static std::string getStringFromCameraFocusMode(sdk::CameraFocusMode mode);
    static sdk::CameraPosition getCameraPositionFromString(const std::string& text);
    static sdk::CameraFocusMode getCameraFocusModeFromString(const std::string& text);
};

// The world script's hardware objects: camera, flashlight, compass correction, platform-assisted
// tracking availability, and switching the camera and the sensors.
//
// Threads: handlers run on the bridge thread. The availability answer may come later on any
// thread; it reaches this interface through a link that the destructor cuts, so an answer
// after the interface has gone is dropped.
class HardwareInterface : public BaseQuorvelInterface {
public:
    explicit HardwareInterface(QuorvelEngine& engine);
    ~HardwareInterface() override;

    void registerInterfaceMethods(MethodTable& table) override;
    std::string getSnapshot() override { return std::string(); }
    void deleteObject(QuorvelObject* /*object*/) override {}

    void setFlashlightEnabled(const Json::Value& request);
    bool isFlashlightAvailable(const Json::Value& request);
    void setCameraPosition(const Json::Value& request);
    std::string getCameraPosition(const Json::Value& request);
    void setCameraZoomLevel(const Json::Value& request);
    void setCameraFocusMode(const Json::Value& request);
    bool isCameraManualFocusAvailable(const Json::Value& request);
    void setCameraManualFocusDistance(const Json::Value& request);
    float getCameraManualFocusDistance(const Json::Value& request);
    void setFocusPointOfInterest(const Json::Value& request);
    void setExposurePointOfInterest(const Json::Value& request);
    void setOnErrorTriggerActive(const Json::Value& request);
    Json::Value getCameraFeatures(const Json::Value& request);
    void setCompassCorrectionAngle(const Json::Value& request);
    float getCompassCorrectionAngle(const Json::Value& request);
    void isDeviceSupported(const Json::Value& request);
    void setOnPlatformAssistedTrackingAvailabilityChangedTriggerActive(const Json::Value& request);
    void setServiceEnabled(const Json::Value& request);

    // The platform's answer to the availability question.
    void availabilityAnswered(sdk::VintraAvailability availability);

    std::atomic<bool> onErrorTriggerActive{false};
    std::atomic<bool> onPlatformAssistedTrackingAvailabilityChangedTriggerActive{false};

private:
    struct Link {
        std::mutex mutex;
        HardwareInterface* target = nullptr;
    };
    std::shared_ptr<Link> link_;
};

}  // namespace norvaso::sdk_core
