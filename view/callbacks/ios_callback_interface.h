#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ios/camera/ios_camera.h"
#include "platform/shims/dispatch/dispatch.h"
#include "scene/core/platform_callbacks.h"
#include "view/callbacks/platform_callback_host.h"

namespace norvaso::ios_sdk {

// The scene engine's calls into the platform: each forwards to a service of the AR view manager
// and decides on which thread it runs:
// - inline: on the calling thread, before returning;
// - main, asynchronous: at once on the main thread, else queued on the main queue;
// - queued hop (scripts and HTML transformations): at once on the main thread, else through a
//   serial operation queue whose operation hands the work to the main queue. One operation at a
//   time keeps each thread's order: a world sees its events in the order the engine sent them.
//
// Values that would hand the engine or a camera a non-finite number are refused with a log
// line (a click before the view has a size; a zoom, lens position or point that is not finite).
//
// Threads: any, several at once; the object has no mutable state but its queue.
class iOSCallbackInterface : public sdk_core::IPlatformCallbacks {
  public:
    static constexpr const char* kPlatformName = "iOS";
    static constexpr const char* kOperationQueueName = "com.norvaso.sdk.platform_callbacks";

    explicit iOSCallbackInterface(std::shared_ptr<NVPlatformCallbackHost> host);
    // Operations not started are dropped; a script waiting for the main thread is let go.
    ~iOSCallbackInterface() override;
    iOSCallbackInterface(const iOSCallbackInterface&) = delete;
    iOSCallbackInterface& operator=(const iOSCallbackInterface&) = delete;

    // "setTimeout(function(){<script>},0)".
    static std::string wrapScript(const std::string& script);
    // Focus modes between the engine and the camera controls.
    static ios::FocusMode convertFocusMode(sdk::CameraFocusMode mode);
    static sdk::CameraFocusMode convertFocusMode(ios::FocusMode mode);

    // Waits until the operation queue is empty (tests and tear-down of the main loop).
    void waitUntilQueuedOperationsFinished() const;
    // Calls on their way to the main thread (queued, or waiting there for it): a host that
    // steps frames runs its main loop until none is left.
    std::size_t queuedOperationCount() const { return operationQueue_.operationCount(); }

    void platform_log(int logLevel, const std::string& message) const override;
    void platform_callJavaScript(std::string script) const override;
    void platform_injectJavaScriptAPI(const std::string& api) const override;
    void platform_onClick(float x, float y) const override;
    float platform_getGlobalSceneScalingFactor() const override;
    std::string platform_getPlatformName() const override;
    std::string platform_getDeviceIdentifier() const override;
    void platform_setFlashlightEnabled(bool enabled) const override;
    bool platform_isFlashlightAvailable() const override;
    void platform_SetCameraPosition(sdk::CameraPosition position) const override;
    sdk::CameraPosition platform_GetCameraPosition() const override;
    std::vector<sdk::CameraPosition> platform_GetAvailableCameraPositions() const override;
    void platform_SetCameraFocusMode(sdk::CameraFocusMode mode) const override;
    sdk::CameraFocusMode platform_GetCameraFocusMode() const override;
    std::vector<sdk::CameraFocusMode> platform_GetAvailableCameraFocusModes() const override;
    bool platform_isCameraManualFocusAvailable() const override;
    void platform_SetCameraManualFocusDistance(float distance) const override;
    float platform_GetCameraManualFocusDistance() const override;
    void platform_SetFocusPointOfInterest(sdk::Point<int> point) const override;
    void platform_SetExposurePointOfInterest(sdk::Point<int> point) const override;
    void platform_SetCameraZoomLevel(float level) const override;
    float platform_GetCameraZoomLevel() const override;
    float platform_GetCameraMaxZoomLevel() const override;
    void platform_pauseRendering() const override;
    void platform_resumeRendering() const override;
    void platform_forwardJSONObject(const std::string& json) const override;
    void label_drawText(const std::string& text, const sdk_core::StyleOptionsFont& style, void* buffer,
                        int& height, int& width) const override;
    void context_StartVideoPlayer(const std::string& uri) const override;
    void context_OpenInBrowser(const std::string& url, bool forceNativeBrowser) const override;
    int audio_Play(const std::string& uri) const override;
    int audio_PlayLoop(const std::string& uri, int times) const override;
    int audio_InstantPlay(const std::string& uri) const override;
    int audio_InstantPlayLoop(const std::string& uri, int times) const override;
    long benchmark_UsedMainMemory() const override;
    void audio_LoadUrl(const std::string& uri) const override;
    void audio_Stop(int sound) const override;
    void audio_Pause(int sound) const override;
    void audio_Resume(int sound) const override;
    void audio_Destroy(const std::string& uri) const override;
    void htmlRenderer_CreateWithUri(long id, const std::string& uri, unsigned width, unsigned height,
                                    const std::string& backgroundColor) const override;
    void htmlRenderer_CreateWithHtml(long id, const std::string& html, unsigned width, unsigned height,
                                     const std::string& backgroundColor) const override;
    void htmlRenderer_SetViewportSize(long id, unsigned width, unsigned height) const override;
    void htmlRenderer_UpdateTransformation(long id, const PVRTMat4& matrix, float distance,
                                           float opacity) const override;
    void htmlRenderer_SetHidden(long id) const override;
    void htmlRenderer_Destroy(long id) const override;
    void htmlRenderer_EvaluateJs(long id, const std::string& script) const override;
    void htmlRenderer_SetBackground(long id, const std::string& color) const override;
    std::string getDeviceName() const override;
    std::string getPathToCacheDirectory() const override;
    void videoDrawable_createVideoTexture(long id, const std::string& uri) const override;
    void videoDrawable_play(long id, int times) const override;
    void videoDrawable_pause(long id) const override;
    void videoDrawable_resume(long id) const override;
    void videoDrawable_stop(long id) const override;
    void videoDrawable_destroy(long id) const override;

  private:
    // Shared with the queued operations and the blocks they hand to the main queue, so that
    // neither outlives what it touches.
    struct HopState {
        std::mutex mutex;
        std::condition_variable changed;
        bool closing = false;
    };

    // Runs `work` on the main thread: inline there; else through the operation queue, which
    // waits (when `wait`) until the main thread ran it or the object is going.
    void queuedHop(std::function<void(NVPlatformCallbackHost&)> work, bool wait) const;
    void withCameraControls(const std::function<void(ios::iOSCameraControls&)>& work) const;

    const std::shared_ptr<NVPlatformCallbackHost> host_;
    const std::shared_ptr<HopState> hopState_ = std::make_shared<HopState>();
    mutable dispatch::OperationQueue operationQueue_{kOperationQueueName, 1};
};

}  // namespace norvaso::ios_sdk
