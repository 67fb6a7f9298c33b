#pragma once

#include <json/value.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/ios/base/device_info.h"
#include "platform/ios/base/queue_manager.h"
#include "platform/shims/foundation/platform_error.h"
#include "platform/shims/uikit/uikit.h"

// The platform's six-value 2D transform.
struct CGAffineTransform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
};

// The base of the AR view's manager: its queue registry, its device information, the current
// interface orientation (1 portrait, 2 upside down, 3 landscape right, 4 landscape left, 0 unset)
// and the SDK's folders.
//
// The folders are the user's own, also where the temporary folder is shared between users: each
// is made mode 0700, and a folder that is a link or that another user owns is never used (its
// fallback is answered instead).
//
// Threads: an instance from one thread at a time; the folder operations from any thread.
class NVNorvasoSDK {
  public:
    // "<private temporary folder>/com.norvaso.sdk"; the private temporary folder when that
    // cannot be had ("" when neither can).
    static std::string temporaryDirectoryPath();
    // "$XDG_DATA_HOME/cellomar/Documents"; its parent when it cannot be had.
    static std::string documentsDirectoryPath();
    // "$XDG_CACHE_HOME/cellomar/com.norvaso.sdk"; "$XDG_CACHE_HOME/cellomar" when it cannot be had.
    static std::string cacheDirectoryPath();
    // Removes the temporary folder; a failure is only logged.
    static void deleteRootCacheDirectory();

    NVNorvasoSDK();
    virtual ~NVNorvasoSDK() = default;

    const std::shared_ptr<NVACSGCDQueueManager>& gcdQueueManager() const { return gcdQueueManager_; }
    void setGcdQueueManager(std::shared_ptr<NVACSGCDQueueManager> manager) {
        gcdQueueManager_ = std::move(manager);
    }
    const std::shared_ptr<NVFiOSDeviceInfo>& deviceInfo() const { return deviceInfo_; }
    void setDeviceInfo(std::shared_ptr<NVFiOSDeviceInfo> info) { deviceInfo_ = std::move(info); }

    long interfaceOrientation() const { return interfaceOrientation_; }
    void setInterfaceOrientation(long orientation) { interfaceOrientation_ = orientation; }
    void __setInitialInterfaceOrientation(long orientation) { interfaceOrientation_ = orientation; }
    // Turns the stored orientation by the transform's rotation in quarter turns; stores and
    // answers the result.
    long orientationByTransforming(const CGAffineTransform& transform);

  private:
    long interfaceOrientation_ = 0;
    std::shared_ptr<NVACSGCDQueueManager> gcdQueueManager_;
    std::shared_ptr<NVFiOSDeviceInfo> deviceInfo_;
};

// Words platform errors for the user.
struct NVErrorManager {
    static std::string sdkErrorDescriptionForInternalError(
        const norvaso::foundation::PlatformError& error,
        const std::optional<std::string>& optionalDescriptionMessage);
};

// The public record of an internal warning.
struct NVWarning {
    std::string domain;
    long code = -1;
    Json::Value userInfo{Json::objectValue};
    std::optional<std::string> localizedDescription;

    NVWarning() = default;
    NVWarning(std::string domain_, long code_, Json::Value userInfo_)
        : domain(std::move(domain_)), code(code_), userInfo(std::move(userInfo_)) {}
};

// Finds the view controller shown on top.
struct TopViewController {
    static std::shared_ptr<norvaso::uikit::UIViewController> currentlyPresentedViewController();
    static std::shared_ptr<norvaso::uikit::UIViewController> topViewControllerWithRootViewController(
        std::shared_ptr<norvaso::uikit::UIViewController> root);
};

struct NVNorvasoLayoutManager {
    // Degrees: 180 for 2, -90 for 3, 90 for 4, otherwise 0.
    static long hardwareInterfaceOrientationForClientInterfaceOrientation(long orientation);
};

struct nvf_mapping_range {
    float minimum;
    float maximum;
};

nvf_mapping_range NVFMappingRangeMake(float minimum, float maximum);
// Linear, not clamped.
float mapValueFromRangeToRange(float value, nvf_mapping_range from, nvf_mapping_range to);
