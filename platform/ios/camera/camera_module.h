#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/ios/camera/ios_camera.h"
#include "platform/ios/camera/video_camera.h"
#include "sdk/foundation/camera_frame.h"
#include "sdk/foundation/error.h"
#include "sdk/runtime/platform/platform_camera_module.h"

namespace norvaso::render {
class AppleSystemResources;
}
namespace norvaso::universal_sdk {
class NVCameraFrame;
}

// The video camera's delegate: hands the prepared size and every frame to the camera module's
// two handlers, on the life-cycle queue.
class NVVideoCameraDelegateConnector : public NVVideoCameraDelegate {
  public:
    using ConfigurationHandler = std::function<void(norvaso::quartzcore::CGSize)>;
    using UpdateHandler =
        std::function<void(std::int64_t, norvaso::pixelbuffer::PixelBuffer&, std::int64_t)>;

    NVVideoCameraDelegateConnector(ConfigurationHandler configurationHandler,
                                   UpdateHandler updateHandler)
        : configurationHandler(std::move(configurationHandler)),
          updateHandler(std::move(updateHandler)) {}

    void videoCameraDidEncounterInternalRuntimeError(
        NVVideoCamera& camera, const norvaso::foundation::PlatformError& error) override;
    void videoCameraDidFinishPrepareCapturingToSize(NVVideoCamera& camera,
                                                    norvaso::quartzcore::CGSize size) override;
    void videoCameraDidOutputNextCameraImageBuffer(
        NVVideoCamera& camera, norvaso::pixelbuffer::PixelBuffer& buffer, std::int64_t frameId,
        norvaso::capture::CMTime presentationTimestamp) override;
    // Portrait, whatever the device does.
    long currentInterfaceOrientationForVideoCamera(NVVideoCamera&) override { return 1; }

    ConfigurationHandler configurationHandler;
    UpdateHandler updateHandler;
};

namespace norvaso::apple {

// Owns the video camera, turns each captured image into a CameraFrame over the locked buffer
// (no pixel is copied) and drives capture's life cycle.
//
// Threads: frames and the prepared size arrive on the video camera's life-cycle queue; the life
// cycle is driven from the runtime's thread. Completion flags are atomic.
class AppleCameraModuleInternal {
  public:
    using Completion = std::function<void(bool)>;
    using FrameNotifier = std::function<void(const sdk::CameraFrame&)>;

    AppleCameraModuleInternal(render::AppleSystemResources& resources,
                              std::shared_ptr<NVVideoCameraSystem> videoCameraSystem);
    virtual ~AppleCameraModuleInternal();
    AppleCameraModuleInternal(const AppleCameraModuleInternal&) = delete;
    AppleCameraModuleInternal& operator=(const AppleCameraModuleInternal&) = delete;

    void setup();
    void start(Completion completion);
    void stop(Completion completion);
    void teardown();
    // Empty arguments keep the handler in place.
    void setExternalLifecycleHandlers(std::function<void()> started, std::function<void()> stopped,
                                      std::function<void(const sdk::Error&)> error);
    // For good: start and stop completions no longer reach the runtime; the started and stopped
    // handlers still run.
    void forceAsyncCompletionHandlersCancellation() {
        asyncCompletionHandlersEnabled_.store(false);
    }
    bool asyncCompletionHandlersEnabled() const { return asyncCompletionHandlersEnabled_.load(); }
    void setCameraFrameNotifier(FrameNotifier notifier);
    void forwardExternalCameraFrame(const sdk::CameraFrame& frame);
    // The stored frame of that id, or what the storage answers for an id it does not hold.
    std::shared_ptr<universal_sdk::NVCameraFrame> getCameraFrameForId(std::int64_t frameId);
    const std::shared_ptr<NVVideoCamera>& getInternalVideoCamera() const { return videoCamera_; }
    std::function<void(const sdk::Error&)> getExternalErrorHandler() const;
    // A copy of the metadata that the next frame carries.
    sdk::ColorCameraFrameMetadata getFrameMetadata() const;

  protected:
    void reportError(const sdk::Error& error) const;

  private:
    void capturePrepared(quartzcore::CGSize size);
    void frameArrived(std::int64_t frameId, pixelbuffer::PixelBuffer& buffer,
                      std::int64_t timestamp);

    mutable std::mutex mutex_;  // metadata and handlers; never held while one is called
    sdk::ColorCameraFrameMetadata frameMetadata_;
    FrameNotifier frameNotifier_;
    std::function<void()> startedHandler_;
    std::function<void()> stoppedHandler_;
    std::function<void(const sdk::Error&)> errorHandler_;
    std::shared_ptr<NVVideoCameraDelegateConnector> delegateConnector_;
    std::shared_ptr<NVVideoCameraSystem> videoCameraSystem_;
    std::shared_ptr<NVVideoCamera> videoCamera_;
    std::atomic<bool> asyncCompletionHandlersEnabled_{true};
};

}  // namespace norvaso::apple

namespace norvaso::ios {

using CameraList = std::vector<iOSCamera*>;
using CameraMatch = std::pair<iOSCamera*, sdk::CallStatus>;

// Adds camera access, discovery, format matching and switching.
//
// The cameras of every listing stay alive as long as the module, so a pointer handed out never
// dangles. Threads: the caller's; a listing and a switch do not run at the same time as each
// other (a mutex).
class iOSCameraModuleInternal : public apple::AppleCameraModuleInternal {
  public:
    iOSCameraModuleInternal(render::AppleSystemResources& resources,
                            sdk::RuntimeParameters& runtimeParameters,
                            std::shared_ptr<NVVideoCameraSystem> videoCameraSystem);

    iOSCameraParametersInternal& getInternaliOSCameraParameters() {
        return cameraParametersInternal_;
    }
    // 0 not determined, 1 restricted, 2 denied, 3 authorised.
    int getAuthorizationStatus() const;
    // A prompt is answered on the permission store's thread, and so are the functions then.
    void requestAccess(std::function<void()> granted, std::function<void()> denied);
    void setCameraParameters(sdk::CameraParameters& parameters) { cameraParameters_ = &parameters; }
    iOSCamera* getActiveCamera() const;

    void getAvailableCameras(const std::function<int(const CameraList&)>& success,
                             const std::function<void(const sdk::Error&)>& error);
    void findCameraMatchingCharacteristics(int position, int resolution, int frameRate,
                                           int matchMode,
                                           const std::function<void(iOSCamera*)>& success,
                                           const std::function<void(const sdk::Error&)>& error);
    CameraMatch matchCameraCharacteristics(iOSCamera* camera, int resolution, int frameRate,
                                           int matchMode);
    sdk::CallStatus setActiveCamera(iOSCamera* camera);

  private:
    iOSCameraParametersInternal cameraParametersInternal_;
    sdk::RuntimeParameters& runtimeParameters_;
    sdk::CameraParameters* cameraParameters_ = nullptr;
    mutable std::recursive_mutex camerasMutex_;
    std::vector<std::unique_ptr<iOSCameraInternal>> listedCameras_;
    iOSCameraInternal* activeCamera_ = nullptr;
};

// The platform camera module the runtime drives: frames go to the runtime's camera interface,
// and a start asks for access and picks a camera when none is active.
class iOSCameraModule : public sdk::PlatformCameraModule {
  public:
    iOSCameraModule(sdk::NorvasoPlatformComponent& component,
                    iOSCameraModuleInternal& internalModule);
    ~iOSCameraModule() override;

    void connect() override;
    void disconnect() override;
    void setCameraInterface(universal_sdk::UniversalCameraInterface* cameraInterface) override;
    sdk::CameraParameters& getCameraParameters() override { return iosCameraParameters_; }
    void doSetup() override;
    void doStart(std::function<void(bool)> completion) override;
    void doStop(std::function<void(bool)> completion) override;
    void doTeardown() override;
    void doForceAsyncHandlersCancellation() override;

    iOSCameraParameters& getiOSCameraParameters() { return iosCameraParameters_; }
    int getAuthorizationStatus() const { return internalModule_.getAuthorizationStatus(); }
    void requestAccess(std::function<void()> granted, std::function<void()> denied) {
        internalModule_.requestAccess(std::move(granted), std::move(denied));
    }
    void findCameraMatchingCharacteristics(int position, int resolution, int frameRate,
                                           int matchMode,
                                           const std::function<void(iOSCamera*)>& success,
                                           const std::function<void(const sdk::Error&)>& error) {
        internalModule_.findCameraMatchingCharacteristics(position, resolution, frameRate,
                                                          matchMode, success, error);
    }
    void getAvailableCameras(const std::function<int(const CameraList&)>& success,
                             const std::function<void(const sdk::Error&)>& error) {
        internalModule_.getAvailableCameras(success, error);
    }
    sdk::CallStatus setActiveCamera(iOSCamera* camera) {
        return internalModule_.setActiveCamera(camera);
    }
    iOSCamera* getActiveCamera() const { return internalModule_.getActiveCamera(); }
    void setLifecycleHandlers(std::function<void()> started, std::function<void()> stopped,
                              std::function<void(const sdk::Error&)> error) {
        internalModule_.setExternalLifecycleHandlers(std::move(started), std::move(stopped),
                                                     std::move(error));
    }

  private:
    iOSCameraModuleInternal& internalModule_;
    iOSCameraParameters iosCameraParameters_;
};

// Makes the OpenGL ES and Metal rendering systems build their video camera systems over this
// layer's connectors. Call before a rendering system is made.
void installPlatformVideoCameraFactories();

}  // namespace norvaso::ios
