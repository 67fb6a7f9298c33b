#pragma once

// How an instant tracker asks the module that serves it (the vision engine's instant tracking
// module, or the platform's) for everything it cannot answer itself. The module installs one
// set per tracker (InstantTrackerInternal::setHandlers); until then the six are empty.

#include <functional>
#include <string>
#include <vector>

#include "sdk/foundation/error.h"
#include "sdk/foundation/value_types.h"
#include "sdk/runtime/tracking_types.h"

namespace norvaso::universal_sdk {

class InstantTrackerInternal;
class InstantTargetRestorationConfigurationInternal;

struct InstantTrackerInternalHandlers {
    using StateCompletion = std::function<void(sdk::CallStatus, sdk::InstantTrackingState)>;
    using PathCompletion = std::function<void(const std::string& path)>;
    using ConversionCompletion = std::function<void(bool hit, sdk::Point3D<float> point)>;
    using PointCloudCompletion = std::function<void(const std::vector<sdk::Point3D<float>>&)>;

    using CanStartTracking = std::function<sdk::CallStatus()>;
    // The completion runs when the module has carried the change out (or failed to).
    using ChangeInstantTrackingState = std::function<sdk::CallStatus(
        InstantTrackerInternal&, sdk::InstantTrackingState, StateCompletion)>;
    using SaveCurrentScene = std::function<void(InstantTrackerInternal&, const std::string& path,
                                                PathCompletion success,
                                                std::function<void(sdk::Error&)> failure)>;
    using LoadScene = std::function<void(InstantTrackerInternal&, const std::string& path,
                                         InstantTargetRestorationConfigurationInternal&,
                                         PathCompletion success,
                                         std::function<void(const sdk::Error&)> failure)>;
    using ConvertScreenCoordinate =
        std::function<void(sdk::Point<float>, ConversionCompletion completion)>;
    using RequestCurrentPointCloud = std::function<void(PointCloudCompletion completion)>;

    CanStartTracking canStartTracking;
    ChangeInstantTrackingState changeInstantTrackingState;
    SaveCurrentScene saveCurrentScene;
    LoadScene loadScene;
    ConvertScreenCoordinate convertScreenCoordinate;
    RequestCurrentPointCloud requestCurrentPointCloud;
};

}  // namespace norvaso::universal_sdk
