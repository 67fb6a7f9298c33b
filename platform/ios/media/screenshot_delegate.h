#pragma once

#include <memory>
#include <optional>

#include <json/value.h>

#include "platform/shims/foundation/platform_error.h"
#include "platform/shims/uikit/uikit.h"

namespace norvaso::ios {

// Keys of a screenshot's context dictionary (each text is its own name).
inline constexpr const char* kNVScreenshotBundleDirectoryKey = "kNVScreenshotBundleDirectoryKey";
inline constexpr const char* kNVScreenshotSaveModeKey = "kNVScreenshotSaveModeKey";
inline constexpr const char* kNVScreenshotCaptureModeKey = "kNVScreenshotCaptureModeKey";
inline constexpr const char* kNVScreenshotImageKey = "kNVScreenshotImageKey";

// The context dictionary given with a request and handed back in reports: its plain values by
// key, the picture (under kNVScreenshotImageKey, save mode 3) and the photo library's failure
// (under "kNVScreenshotSaveErrorKey", save mode 1).
struct NVScreenshotContext {
    Json::Value values{Json::objectValue};
    std::shared_ptr<uikit::UIImage> image;
    std::optional<foundation::PlatformError> saveError;
};

class NVScreenshotService;

// Hears how a screenshot request ended. A null context or error is one the service did not have.
class NVScreenshotManagerDelegate {
  public:
    virtual ~NVScreenshotManagerDelegate() = default;
    virtual void screenshotManagerDidFinishCreatingScreenshotWithContext(NVScreenshotService& manager,
                                                                         const NVScreenshotContext* context) = 0;
    virtual void screenshotManagerDidFailGeneratingScreenshotWithError(NVScreenshotService& manager,
                                                                       const foundation::PlatformError* error) = 0;
};

// What the AR view manager asks of its screenshot service: capture the view (capture, save mode
// and save options as the service defines them) and report to the delegate.
//
// Threads: the main thread.
class NVScreenshotService {
  public:
    virtual ~NVScreenshotService() = default;
    virtual void generateSDKScreenshotBasedOnSuperview(const std::shared_ptr<uikit::UIView>& superview,
                                                       unsigned captureMode, unsigned saveMode, unsigned saveOptions,
                                                       const NVScreenshotContext* context) = 0;
    std::weak_ptr<NVScreenshotManagerDelegate> delegate;
};

}  // namespace norvaso::ios
