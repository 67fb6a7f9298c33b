#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/ios/camera/startup_configuration.h"
#include "platform/shims/quartzcore/geometry.h"

// Location accuracy and filters in the platform's units (metres, degrees).
inline constexpr double kCLLocationAccuracyNearestTenMeters = 10.0;
inline constexpr double kCLDistanceFilterNone = -1.0;
inline constexpr double kCLHeadingFilterNone = -1.0;

// The public start-up configuration: the capture settings of its base plus the location,
// heading, sound and web-view settings.
//
// Threads: a plain value object.
class NVQuorvelStartupConfiguration : public NVStartupConfiguration {
  public:
    NVQuorvelStartupConfiguration() = default;
    std::shared_ptr<NVStartupConfiguration> copy() const override;
    // Capture settings through the base's transfer, then the five settings of this class. A
    // missing source leaves the five as they are.
    static void transferQuorvelStartupConfiguration(const NVQuorvelStartupConfiguration* source,
                                                    NVQuorvelStartupConfiguration& target);

    double desiredLocationAccuracy = kCLLocationAccuracyNearestTenMeters;
    double desiredLocationDistanceFilter = kCLDistanceFilterNone;
    double desiredHeadingFilter = kCLHeadingFilterNone;
    bool overrideHardwareMuteSwitch = true;
    bool disableWebViewScrollAndZoom = false;
};

// The two location-update values the location interface asks for.
class NVLocationConfiguration {
  public:
    virtual ~NVLocationConfiguration() = default;
    virtual double locationAccuracy() const = 0;
    virtual double locationDistanceFilter() const = 0;
};

class NVQuorvelLocationConfiguration : public NVLocationConfiguration {
  public:
    explicit NVQuorvelLocationConfiguration(const NVQuorvelStartupConfiguration& configuration)
        : accuracy_(configuration.desiredLocationAccuracy),
          distanceFilter_(configuration.desiredLocationDistanceFilter) {}
    double locationAccuracy() const override { return accuracy_; }
    double locationDistanceFilter() const override { return distanceFilter_; }
    void setLocationAccuracy(double value) { accuracy_ = value; }
    void setLocationDistanceFilter(double value) { distanceFilter_ = value; }

  private:
    double accuracy_;
    double distanceFilter_;
};

// The operating system's version as major, minor and patch numbers.
struct NVOperatingSystemVersion {
    long majorVersion = 0;
    long minorVersion = 0;
    long patchVersion = 0;
};

// The device-motion values the motion manager asks for.
class NVQuorvelDeviceMotionConfiguration {
  public:
    // Attitude reference frames of the motion manager.
    static constexpr unsigned long kXArbitraryZVertical = 1;
    static constexpr unsigned long kXMagneticNorthZVertical = 4;

    // `osVersion`: the process's operating system version; none counts as any other than 10.0.
    NVQuorvelDeviceMotionConfiguration(const NVQuorvelStartupConfiguration& configuration,
                                       std::optional<NVOperatingSystemVersion> osVersion);
    unsigned long referenceFrame() const { return referenceFrame_; }
    double headingFilter() const { return headingFilter_; }
    bool shouldUseSystemCalibrationScreens() const { return usingSystemCalibrationScreens_; }
    bool isUsingSystemCalibrationScreens() const { return usingSystemCalibrationScreens_; }
    void setReferenceFrame(unsigned long value) { referenceFrame_ = value; }
    void setHeadingFilter(double value) { headingFilter_ = value; }
    void setUsingSystemCalibrationScreens(bool value) { usingSystemCalibrationScreens_ = value; }

  private:
    unsigned long referenceFrame_;
    double headingFilter_;
    bool usingSystemCalibrationScreens_;
};

// View-wide state the manager and its services share.
//
// Threads: the main thread, except currentSDKViewSize, which the render thread reads.
class NVSDKConfiguration {
  public:
    static constexpr const char* kLocationUpdatesAuthorizedKey =
        "kNVSDKConfiguration_LocationUpdatesAuthorized";

    explicit NVSDKConfiguration(norvaso::quartzcore::CGSize size) : currentSDKViewSize_(size) {}
    norvaso::quartzcore::CGSize currentSDKViewSize() const;
    void setCurrentSDKViewSize(norvaso::quartzcore::CGSize size);

    std::optional<std::string> quorvelWorldURL;
    bool hasToInjectDelayedLocationUpdates = false;
    bool isPresentingInternalViewController = false;
    // The video that stands in for the camera where there is none (the bundle's launch settings).
    std::optional<std::string> simulatorVideoInputPluginAssetURL;

    // Kept in the standard user defaults, so it outlives the view and the process.
    int locationAuthorizationStatus() const;
    void setLocationAuthorizationStatus(int status);

  private:
    mutable std::mutex sizeMutex_;
    norvaso::quartzcore::CGSize currentSDKViewSize_;
};
