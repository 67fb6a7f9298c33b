#pragma once

// The instant tracker as the scene layer sees it, and the options a world gives one when it is
// created. The tracker reports to one InstantTrackerObserver (sdk/runtime/tracker_observers.h).
// Calls from the scene layer's thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sdk/foundation/error.h"
#include "sdk/foundation/value_types.h"
#include "sdk/plugins/image_tracker.h"
#include "sdk/plugins/plane_filter.h"
#include "sdk/plugins/target_collection_resource.h"
#include "sdk/runtime/tracking_types.h"

namespace norvaso::sdk {

// Whether the engine may extend a loaded instant target's map as it tracks.
enum class InstantTargetExpansionPolicy : std::int32_t {
    AllowExpansion = 0,
    DisallowExpansion = 1,
};

class InstantTargetRestorationConfiguration {
public:
    virtual ~InstantTargetRestorationConfiguration() = default;
    virtual void setInstantTargetExpansionPolicy(InstantTargetExpansionPolicy policy) = 0;
};

// Which planes are detected and whether each comes with its convex hull.
class PlaneDetectionConfiguration {
public:
    virtual ~PlaneDetectionConfiguration() = default;
    virtual void setPlaneFilter(PlaneFilter filter) = 0;
    // There is no way back: once asked for, hulls stay on.
    virtual void enableConvexHull() = 0;
};

class InstantTracker {
public:
    using SaveSuccess = std::function<void(const std::string& path)>;
    using LoadFailure = std::function<void(const Error& error)>;
    using RestorationConfigurator = std::function<void(InstantTargetRestorationConfiguration&)>;
    using ScreenConversionCompletion = std::function<void(bool hit, Point3D<float> point)>;
    using PointCloudCompletion = std::function<void(const std::vector<Point3D<float>>& points)>;

    virtual ~InstantTracker() = default;

    virtual void setEnabled(bool enabled) = 0;
    virtual void setDeviceHeightAboveGround(float metres) = 0;
    virtual void setTrackingPlaneOrientation(float degrees) = 0;
    virtual bool canStartTracking() const = 0;
    virtual void setActiveInstantTrackingState(InstantTrackingState state) = 0;
    virtual void saveCurrentInstantTarget(const std::string& path, SaveSuccess success,
                                          LoadFailure failure) = 0;
    virtual void loadExistingInstantTarget(std::shared_ptr<TargetCollectionResource> resource,
                                           RestorationConfigurator configure, SaveSuccess success,
                                           LoadFailure failure) = 0;
    virtual void convertScreenCoordinate(Point<float> point,
                                         ScreenConversionCompletion completion) = 0;
    virtual void requestCurrentPointCloud(PointCloudCompletion completion) = 0;
};

class InstantTrackerConfiguration {
public:
    virtual ~InstantTrackerConfiguration() = default;

    // Platform-assisted tracking, where the platform offers it.
    virtual void setVINTRAEnabled(bool enabled) = 0;
    virtual void setDeviceHeightAboveGround(float metres) = 0;
    virtual void setTrackingPlaneOrientation(float degrees) = 0;
    virtual void setTrackerEfficiencyMode(TrackerEfficiencyMode mode) = 0;
    // `configure`, when callable, is called at once with the plane detection options.
    virtual void enablePlaneDetection(std::function<void(PlaneDetectionConfiguration&)> configure) = 0;
    // The instant target the tracker loads as soon as a module takes it.
    virtual void preloadExistingInstantTarget(std::shared_ptr<TargetCollectionResource> resource,
                                              InstantTracker::RestorationConfigurator configure) = 0;
};

}  // namespace norvaso::sdk
