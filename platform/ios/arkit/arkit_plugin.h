#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/ios/arkit/arkit_tracker.h"
#include "platform/ios/arkit/dynamic_pool.h"
#include "sdk/runtime/camera_frame_input_plugin_module.h"
#include "sdk/runtime/plugin.h"

namespace norvaso::sdk {
class RuntimeParameters;
}

namespace norvaso::ios {

class ARKitInstantTrackingPluginModule;

// What the camera-frame input module tells its plug-in about the runtime's camera.
class ARKitCameraFrameInputPluginModuleLifecycleObserver {
  public:
    virtual ~ARKitCameraFrameInputPluginModuleLifecycleObserver() = default;
    virtual void platformCameraResourceAvailable() = 0;
    virtual void pauseCameraFrameUpdates() = 0;
    virtual void resumeCameraFrameUpdates() = 0;
};

// Turns every world-tracking frame into a camera frame of the SDK: the two planes packed into
// a recycled buffer (luma rows, then interleaved chroma rows, without row padding), the
// platform's intrinsics and the camera pose in the SDK's convention.
//
// Threads: updateFrameData on the runtime's update thread; the lifecycle calls from the
// runtime's threads.
class ARKitCameraFrameInputPluginModule : public sdk::CameraFrameInputPluginModule {
  public:
    static constexpr std::size_t kPoolChunks = 5;

    explicit ARKitCameraFrameInputPluginModule(ARKitCameraFrameInputPluginModuleLifecycleObserver& observer);

    void onCameraReleased() override { observer_.platformCameraResourceAvailable(); }
    void onCameraReleaseFailed(const sdk::Error&) override {}
    void pauseCameraFrameUpdates() override;
    void resumeCameraFrameUpdates() override;

    // Does nothing without a two-plane captured image. A frame whose planes do not fit the
    // buffer size fixed by the first frame, or that finds every buffer in use, is dropped.
    void updateFrameData(std::uint64_t frameId, const std::shared_ptr<worldtracking::ARFrame>& frame);
    void releaseCamera() { notifyPluginCameraReleased(); }
    void cameraError(const sdk::Error& error) { onPluginCameraError(error); }

    // Rz(90) Rx(90) C Rx(180): the platform's camera transform C in the SDK's convention.
    static sdk::Matrix4 poseFromCameraTransform(const worldtracking::Matrix4f& transform);
    // For tests: the pool (null before the first frame).
    const common_code::DynamicPoolContainer<std::uint8_t>* pool() const { return pool_.get(); }

  private:
    ARKitCameraFrameInputPluginModuleLifecycleObserver& observer_;
    std::unique_ptr<common_code::DynamicPoolContainer<std::uint8_t>> pool_;
    bool haveIntrinsics_ = false;
    std::array<float, 9> intrinsics_{};
};

// The platform's world tracking as an SDK plug-in ("com.norvaso.arkit"): its session replaces
// the device camera as the source of camera frames, and, when asked to, it serves instant
// trackers through its instant-tracking module.
//
// Threads: prepareUpdate on the runtime's update thread; the counter is atomic; the rest from
// the runtime's threads.
class ARKitPlugin : public sdk::Plugin, public ARKitCameraFrameInputPluginModuleLifecycleObserver {
  public:
    static constexpr const char* kIdentifier = "com.norvaso.arkit";

    explicit ARKitPlugin(bool instantTrackingEnabled);
    ~ARKitPlugin() override;

    void initialize(const std::string& temporaryDirectory, sdk::PluginParameterCollection& parameters) override;
    void destroy() override;
    void deviceRotationEventAvailable(const sdk::DeviceRotationEvent& event) override;
    void prepareUpdate() override;

    void platformCameraResourceAvailable() override { tracker_->start(); }
    void pauseCameraFrameUpdates() override { tracker_->stop(); }
    void resumeCameraFrameUpdates() override { tracker_->start(); }
    void onCameraError(const sdk::Error& error);

    const std::shared_ptr<NVARKitTracker>& getTracker() const { return tracker_; }
    std::uint64_t frameCounter() const { return frameCounter_.load(); }

  private:
    ARKitCameraFrameInputPluginModule* inputModule() const;
    ARKitInstantTrackingPluginModule* instantModule() const;

    std::shared_ptr<NVARKitTracker> tracker_;
    std::atomic<std::uint64_t> frameCounter_{0};
    std::atomic<sdk::RuntimeParameters*> runtimeParameters_{nullptr};
    const bool instantTrackingEnabled_;
};

}  // namespace norvaso::ios
