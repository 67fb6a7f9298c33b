#pragma once

#include <memory>
#include <mutex>

#include "sdk/foundation/error.h"
#include "sdk/foundation/managed_camera_frame.h"
#include "sdk/runtime/camera_parameters.h"
#include "sdk/runtime/camera_pose_view_matrix.h"
#include "sdk/runtime/camera_service_observer.h"
#include "sdk/runtime/plugin_manager_observer.h"
#include "sdk/runtime/runtime_parameters.h"
#include "sdk/runtime/service.h"
#include "sdk/runtime/service_manager_observer.h"
#include "sdk/runtime/tracker_passes.h"

namespace norvaso::universal_sdk {

class PlatformTrackingInterface;
class PluginManagerInternal;
class RecognizedTargetsBucketInternal;
class SDKInterface;

// The part of the computer vision service that does not depend on the tracker kinds: its life
// cycle, the camera service it observes for the camera pose, the device motion service that
// instant tracking needs, and the frame's inputs and processed frame id.
//
// Registered start-paused; resumed with the runtime.
class ComputerVisionServiceCore : public Service,
                                  public ServiceManagerObserver,
                                  public sdk::PluginManagerObserver,
                                  public CameraServiceObserver {
public:
    // The error of a failed binding, one per tracker kind.
    enum class TrackerKind { Image, Object, Instant };
    static sdk::CallStatus bindingFailure(TrackerKind kind);

    // Observes the camera service while it lives.
    void serviceIsInitialized(const ServiceIdentifier& identifier, Service& service) override;
    void serviceIsUninitialized(const ServiceIdentifier& identifier, Service& service) override;
    // Keeps the camera service while a tracker is bound and the device motion service while an
    // instant tracker is bound; a service marked keep-alive is never let go.
    bool proceedServiceTermination(const ServiceIdentifier& identifier) override;

    // The pose of every camera frame becomes the view used by trackers that see no target.
    void newCameraFrameAvailable(sdk::ManagedCameraFrame& frame) override;
    sdk::Matrix4 getCameraPoseViewMatrix() const { return cameraPoseViewMatrix_.get(); }

protected:
    ComputerVisionServiceCore(ServiceManager& manager, SDKInterface& sdk);

    // Observes the service manager (and so the camera service) and the plug-in manager,
    // registers the camera service when it is missing, and has initialised.
    void doInit() override;
    void doInitialized() override {}
    bool doResume() override { return true; }
    bool doPause() override { return true; }
    void doSuspend() override {}

    // Run first by the derived service's destructor, while its trackers and tables still
    // exist: asks to unregister the camera service, stops observing the plug-in and service
    // managers, and leaves the camera service it still observes.
    void detach();

    virtual bool hasTrackers() const = 0;
    virtual bool hasInstantTrackers() const = 0;

    // The frame's rendering parameters and camera pose view.
    TrackerFramePass beginFramePass() const;
    // Hands the frame's processed frame id to the tracking parameters.
    void endFramePass(const TrackerFramePass& pass);
    RecognizedTargetsBucketInternal& getRecognizedTargetsBucket();

    // Instant tracking needs the device's rotation: the device motion service is registered
    // when missing and its rotation stream set up and started.
    void startRotationUpdates();
    // The last instant tracker went: the rotation stream is torn down and the device motion
    // service asked to go (its observers decide).
    void stopRotationUpdates();

    PluginManagerInternal& getPluginManager() { return pluginManager_; }

private:
    PluginManagerInternal& pluginManager_;
    const std::shared_ptr<PlatformTrackingInterface> trackingInterface_;
    sdk::CameraParameters& cameraParameters_;
    sdk::RuntimeParameters& runtimeParameters_;
    CameraPoseViewMatrix cameraPoseViewMatrix_;
    // The camera service this service observes, kept without owning it: whichever of the two
    // goes first, the other is never reached afterwards.
    std::mutex cameraMutex_;
    std::weak_ptr<Service> observedCamera_;
};

}  // namespace norvaso::universal_sdk
