#pragma once

#include <json/value.h>

#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "scene/core/platform_callbacks.h"

namespace norvaso::app {

// The platform callbacks of an AR view with every call written to a log: the slot's name, its
// arguments and, for calls that answer, the answer. So a run shows what a world asked of each
// platform service (labels, sounds, pages, videos, the camera) and each script it got back.
//
// An HTML page's transformation comes every frame: it is written when the page is placed for the
// first time or again after it was hidden, with its matrix (storage order), distance and opacity.
//
// Threads: the engine calls from any thread, several at once; the sink is called on the
// calling thread, after the wrapped call returned (one line per call, none while one runs).
class NVPlatformCallLog : public sdk_core::IPlatformCallbacks {
  public:
    // `call` holds "slot" and the call's fields.
    using Sink = std::function<void(Json::Value call)>;

    NVPlatformCallLog(std::unique_ptr<sdk_core::IPlatformCallbacks> callbacks, Sink sink);
    // The callbacks every call goes to.
    sdk_core::IPlatformCallbacks& wrapped() const { return *callbacks_; }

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
    void write(const char* slot, Json::Value fields = Json::Value(Json::objectValue)) const;

    const std::unique_ptr<sdk_core::IPlatformCallbacks> callbacks_;
    const Sink sink_;
    mutable std::mutex mutex_;
    // Pages placed since they were made or last hidden.
    mutable std::set<long> placedPages_;
};

}  // namespace norvaso::app
