#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/ios/arkit/arkit_tracker.h"
#include "sdk/foundation/matrix4.h"
#include "sdk/plugins/instant_tracker_internal_handlers.h"
#include "sdk/plugins/tracking_states.h"
#include "sdk/runtime/sensor_events.h"
#include "sdk/runtime/tracking_plugin_module.h"

namespace norvaso::ios {

// Serves instant trackers with the platform's world tracking ("com.norvaso.vintra"): a plane at
// the image centre lets tracking start, the switch to tracking places an anchor on it, each
// frame's record holds the anchor's pose and the camera's view, and before that the record
// shows the plane the motion sensors give. Screen points meet planes or feature points by hit
// tests; the point cloud is the frame's feature points in anchor coordinates. Saving and
// loading scenes is not supported.
//
// The state lives in a part shared with the handlers installed on trackers, so a tracker that
// outlives the module finds the part still there (its questions fail as before the first frame
// once the module is gone).
//
// Threads: updateFrameData and getTrackingState on the runtime's update thread; rotation events
// from the motion path; handler calls from the tracker's callers. Three locks: the sensor lock
// (rotation), the height lock (height) and the frame lock (frame, anchor, correction, held for
// every hit test); only getInitializationState holds two (sensor, then height).
class ARKitInstantTrackingPluginModule : public sdk::InstantTrackingPluginModule {
  public:
    static constexpr const char* kIdentifier = "com.norvaso.vintra";
    static constexpr const char* kARKitDomain = "com.norvaso.arkit";
    static constexpr const char* kInstantDomain = "com.norvaso.instant_tracking.ios";

    ARKitInstantTrackingPluginModule(std::shared_ptr<NVARKitTracker> tracker, float cameraToSurfaceAngle);
    ~ARKitInstantTrackingPluginModule() override;

    void cameraFrameAvailable(sdk::ManagedCameraFrame&) override {}
    std::string getIdentifier() const override { return kIdentifier; }
    bool canAddActiveTracker() const override;
    void setActiveTracker(universal_sdk::BaseTracker& tracker) override;
    void resetActiveTracker(universal_sdk::BaseTracker& tracker) override;
    void addTracker(universal_sdk::BaseTracker& tracker) override;
    void removeTracker(universal_sdk::BaseTracker&) override {}
    universal_sdk::InstantState getInitializationState() const override;
    universal_sdk::InstantState getTrackingState() const override;

    void setCameraToSurfaceAngle(float degrees);
    void deviceRotationEventAvailable(const sdk::DeviceRotationEvent& event);
    void updateFrameData(std::uint64_t frameId, const std::shared_ptr<worldtracking::ARFrame>& frame);
    sdk::CallStatus addTrackingAnchor();

    // The handler operations.
    sdk::CallStatus canStartTracking();
    sdk::CallStatus canStartTrackingInternal();
    sdk::CallStatus changeInstantTrackingState(universal_sdk::InstantTrackerInternal& tracker,
                                               sdk::InstantTrackingState state,
                                               universal_sdk::InstantTrackerInternalHandlers::StateCompletion completion);
    void saveCurrentScene(universal_sdk::InstantTrackerInternal& tracker, const std::string& path,
                          universal_sdk::InstantTrackerInternalHandlers::PathCompletion success,
                          std::function<void(sdk::Error&)> failure);
    void loadScene(universal_sdk::InstantTrackerInternal& tracker, const std::string& path,
                   universal_sdk::InstantTargetRestorationConfigurationInternal& configuration,
                   universal_sdk::InstantTrackerInternalHandlers::PathCompletion success,
                   std::function<void(const sdk::Error&)> failure);
    void convertScreenCoordinate(sdk::Point<float> point,
                                 universal_sdk::InstantTrackerInternalHandlers::ConversionCompletion completion);
    void requestCurrentPointCloud(universal_sdk::InstantTrackerInternalHandlers::PointCloudCompletion completion);

    // The screen point (pixels) on a plane or feature point, in anchor coordinates.
    bool convertScreenCoordinateToPointCloudCoordinate(sdk::Point<float> point, float angle,
                                                       sdk::Point3D<float>& result);
    std::vector<sdk::Point3D<float>> getPointCloud();
    sdk::InstantTrackingState getCurrentState() const;
    float getDeviceHeightAboveGround() const;

    struct Core;

  private:
    std::shared_ptr<Core> core_;
};

}  // namespace norvaso::ios
