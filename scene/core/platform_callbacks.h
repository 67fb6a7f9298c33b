#pragma once

#include <string>
#include <vector>

#include "platform/shims/pvrt/pvrt_math.h"
#include "scene/core/style_options_font.h"
#include "sdk/foundation/camera_frame.h"
#include "sdk/foundation/value_types.h"
#include "sdk/runtime/camera_focus_mode.h"

namespace norvaso::sdk_core {

// Everything the scene engine needs of the platform it runs on: the world's script, the
// camera, the host application's hooks, sounds, label text, HTML and video drawables, device
// facts and the log. The platform layer implements it and must outlive the engine.
//
// The engine never calls it directly: every call goes through CallbackInterface, which gives up
// one level of the engine lock around it. An implementation must accept calls from any thread
// and from several threads at once; operations with a result return it before they return.
// The order of the operations is fixed: the platform layer is built against it.
class IPlatformCallbacks {
public:
    virtual ~IPlatformCallbacks() = default;

    virtual void platform_log(int logLevel, const std::string& message) const = 0;
    // Runs the text as a statement in the world's script context, possibly after returning.
    virtual void platform_callJavaScript(std::string script) const = 0;
    virtual void platform_injectJavaScriptAPI(const std::string& api) const = 0;
    // A touch at (x, y) screen points that landed on the page background.
    virtual void platform_onClick(float x, float y) const = 0;
    virtual float platform_getGlobalSceneScalingFactor() const = 0;
    virtual std::string platform_getPlatformName() const = 0;
    virtual std::string platform_getDeviceIdentifier() const = 0;
    virtual void platform_setFlashlightEnabled(bool enabled) const = 0;
    virtual bool platform_isFlashlightAvailable() const = 0;
    virtual void platform_SetCameraPosition(sdk::CameraPosition position) const = 0;
    virtual sdk::CameraPosition platform_GetCameraPosition() const = 0;
    virtual std::vector<sdk::CameraPosition> platform_GetAvailableCameraPositions() const = 0;
    virtual void platform_SetCameraFocusMode(sdk::CameraFocusMode mode) const = 0;
    virtual sdk::CameraFocusMode platform_GetCameraFocusMode() const = 0;
    virtual std::vector<sdk::CameraFocusMode> platform_GetAvailableCameraFocusModes() const = 0;
    virtual bool platform_isCameraManualFocusAvailable() const = 0;
    virtual void platform_SetCameraManualFocusDistance(float distance) const = 0;
    virtual float platform_GetCameraManualFocusDistance() const = 0;
    virtual void platform_SetFocusPointOfInterest(sdk::Point<int> point) const = 0;
    virtual void platform_SetExposurePointOfInterest(sdk::Point<int> point) const = 0;
    virtual void platform_SetCameraZoomLevel(float level) const = 0;
    virtual float platform_GetCameraZoomLevel() const = 0;
    virtual float platform_GetCameraMaxZoomLevel() const = 0;
    virtual void platform_pauseRendering() const = 0;
    virtual void platform_resumeRendering() const = 0;
    // The world's JSON object, already text, for the host application.
    virtual void platform_forwardJSONObject(const std::string& json) const = 0;
    // Draws the text into the caller's RGBA buffer and reports the drawn height and width.
    virtual void label_drawText(const std::string& text, const StyleOptionsFont& style,
                                void* buffer, int& height, int& width) const = 0;
    virtual void context_StartVideoPlayer(const std::string& uri) const = 0;
    virtual void context_OpenInBrowser(const std::string& url, bool forceNativeBrowser) const = 0;
    // The sound starts answer the playing sound's handle; negative when nothing plays.
    virtual int audio_Play(const std::string& uri) const = 0;
    virtual int audio_PlayLoop(const std::string& uri, int times) const = 0;
    virtual int audio_InstantPlay(const std::string& uri) const = 0;
    virtual int audio_InstantPlayLoop(const std::string& uri, int times) const = 0;
    // Main memory in use, or -1 when the platform has no figure.
    virtual long benchmark_UsedMainMemory() const = 0;
    virtual void audio_LoadUrl(const std::string& uri) const = 0;
    virtual void audio_Stop(int sound) const = 0;
    virtual void audio_Pause(int sound) const = 0;
    virtual void audio_Resume(int sound) const = 0;
    virtual void audio_Destroy(const std::string& uri) const = 0;
    virtual void htmlRenderer_CreateWithUri(long id, const std::string& uri, unsigned width,
                                            unsigned height,
                                            const std::string& backgroundColor) const = 0;
    virtual void htmlRenderer_CreateWithHtml(long id, const std::string& html, unsigned width,
                                             unsigned height,
                                             const std::string& backgroundColor) const = 0;
    virtual void htmlRenderer_SetViewportSize(long id, unsigned width, unsigned height) const = 0;
    virtual void htmlRenderer_UpdateTransformation(long id, const PVRTMat4& matrix, float distance,
                                                   float opacity) const = 0;
    virtual void htmlRenderer_SetHidden(long id) const = 0;
    virtual void htmlRenderer_Destroy(long id) const = 0;
    virtual void htmlRenderer_EvaluateJs(long id, const std::string& script) const = 0;
    virtual void htmlRenderer_SetBackground(long id, const std::string& color) const = 0;
    virtual std::string getDeviceName() const = 0;
    virtual std::string getPathToCacheDirectory() const = 0;
    virtual void videoDrawable_createVideoTexture(long id, const std::string& uri) const = 0;
    virtual void videoDrawable_play(long id, int times) const = 0;
    virtual void videoDrawable_pause(long id) const = 0;
    virtual void videoDrawable_resume(long id) const = 0;
    virtual void videoDrawable_stop(long id) const = 0;
    virtual void videoDrawable_destroy(long id) const = 0;
};

}  // namespace norvaso::sdk_core
