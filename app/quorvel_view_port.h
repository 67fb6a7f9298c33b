#pragma once

#include <json/value.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/shims/foundation/platform_error.h"
#include "platform/shims/quartzcore/geometry.h"
#include "view/config/quorvel_configuration.h"
#include "view/web/navigation.h"

// Screenshot keys of the framework's screenshot reports.
inline constexpr const char* kNVScreenshotBundleDirectoryKey = "kNVScreenshotBundleDirectoryKey";
inline constexpr const char* kNVScreenshotSaveModeKey = "kNVScreenshotSaveModeKey";
inline constexpr const char* kNVScreenshotCaptureModeKey = "kNVScreenshotCaptureModeKey";
inline constexpr const char* kNVScreenshotSaveErrorKey = "kNVScreenshotSaveErrorKey";

// What an AR view reports to its controller: the view's delegate and debug delegate operations
// the application implements.
class NVQuorvelViewEvents {
  public:
    using PlatformError = norvaso::foundation::PlatformError;
    virtual ~NVQuorvelViewEvents() = default;
    virtual void didFinishLoadQuorvelWorldNavigation(const std::shared_ptr<NVNavigation>& navigation) = 0;
    virtual void didFailToLoadQuorvelWorldNavigation(const std::shared_ptr<NVNavigation>& navigation,
                                                     const PlatformError& error) = 0;
    virtual void invokedURL(const std::string& url) = 0;
    virtual void receivedJSONObject(const Json::Value& object) = 0;
    virtual void didCaptureScreenWithContext(const Json::Value& context) = 0;
    virtual void didFailCaptureScreenWithError(const PlatformError& error) = 0;
    virtual void needsDeviceSensorCalibration() = 0;
    virtual void finishedDeviceSensorsCalibration() = 0;
    virtual void didEncounterInternalWarning(const PlatformError& warning) = 0;
    virtual void didEncounterInternalError(const PlatformError& error) = 0;
};

// The AR view as the application drives it. The program's views are the framework's
// `NVQuorvelView` (quorvel_view_adapter.h); tests use a recording one.
//
// Threads: the main thread.
class NVQuorvelViewPort {
  public:
    using PlatformError = norvaso::foundation::PlatformError;
    using ConfigurationHandler = std::function<void(NVQuorvelStartupConfiguration&)>;
    using Completion = std::function<void(bool success, const std::optional<PlatformError>& error)>;

    virtual ~NVQuorvelViewPort() = default;
    // The handler sees every start request; a running view starts nothing and does not complete.
    virtual void start(const ConfigurationHandler& configurationHandler, Completion completion) = 0;
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;
    virtual void setRequiredFeatures(std::uint64_t features) = 0;
    virtual std::uint64_t requiredFeatures() const = 0;
    virtual std::shared_ptr<NVNavigation> loadQuorvelWorldFromURL(const std::optional<std::string>& url) = 0;
    virtual void callJavaScript(const std::string& script) = 0;
    virtual void setUseInjectedLocation(bool use) = 0;
    virtual void injectLocation(double latitude, double longitude, double altitude, double accuracy) = 0;
    // Capture mode 0 or 1, save mode 1 (photo library), 2 (file below the documents folder) or 3,
    // save options bit 0: report success, bit 1: never overwrite.
    virtual void captureScreen(long captureMode, long saveMode, unsigned long saveOptions,
                               const Json::Value& context) = 0;
    virtual void setShouldRotate(bool rotate, long orientation) = 0;
    // Where the view's reports go (held weakly).
    virtual void setEvents(std::weak_ptr<NVQuorvelViewEvents> events) = 0;
};

// The framework's class operations and the view factory the application uses; tests replace
// them.
struct NVQuorvelFramework {
    std::function<std::shared_ptr<NVQuorvelViewPort>(norvaso::quartzcore::CGRect frame)> makeView;
    std::function<bool(std::uint64_t features, std::optional<norvaso::foundation::PlatformError>* error)>
        isDeviceSupportedForRequiredFeatures;
    std::function<std::string()> sdkVersion;
    std::function<std::string()> buildInformationJSON;
    // Opens the application's page of the system settings.
    std::function<void()> openApplicationSettings;

    static NVQuorvelFramework& shared();
};

// The error of a report as JSON ({domain, code, NSLocalizedDescription}) and back.
Json::Value NVErrorToJSON(const norvaso::foundation::PlatformError& error);
norvaso::foundation::PlatformError NVErrorFromJSON(const Json::Value& value);
