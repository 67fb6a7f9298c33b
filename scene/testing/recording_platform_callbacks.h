#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "scene/core/platform_callbacks.h"

namespace norvaso::sdk_core {
class QuorvelEngine;
}

namespace norvaso::sdk_core::testing {

class CallLog;

// One call the engine made of the platform.
struct PlatformCall {
    std::string slot;                    // "platform_log"
    std::vector<std::string> arguments;  // texts as string literals, numbers as written
    // How often the calling thread held the engine lock inside the call.
    int lockDepth = 0;

    // "platform_log(2, \"hello\")"
    std::string text() const;
};

// A platform that records every call with its arguments and the engine lock depth the calling
// thread has inside it, answers with the scripted results, and runs the hook inside each call
// (after recording it), where a test makes re-entrant requests, throws, or deletes objects.
class RecordingPlatformCallbacks : public IPlatformCallbacks {
public:
    // What the operations with a result answer.
    struct Results {
        float sceneScale = 1.0f;
        std::string platformName = "recording";
        std::string deviceIdentifier = "recording-device";
        bool flashlightAvailable = false;
        sdk::CameraPosition cameraPosition = sdk::CameraPosition::Back;
        std::vector<sdk::CameraPosition> cameraPositions = {sdk::CameraPosition::Back};
        sdk::CameraFocusMode focusMode = sdk::CameraFocusMode::Continuous;
        std::vector<sdk::CameraFocusMode> focusModes = {sdk::CameraFocusMode::Continuous};
        bool manualFocusAvailable = false;
        float manualFocusDistance = 0.0f;
        float zoomLevel = 1.0f;
        float maxZoomLevel = 1.0f;
        int labelHeight = 0;
        int labelWidth = 0;
        int soundHandle = 0;
        long usedMainMemory = -1;
        std::string deviceName = "recording-device";
        std::string cacheDirectory = "/tmp";
    };

    RecordingPlatformCallbacks() = default;

    // The engine whose lock depth the calls record; none: 0 is recorded.
    void setEngine(const QuorvelEngine* engine) { engine_ = engine; }
    // Where each call is also logged, as "script <text>" or "platform <call text>".
    void setLog(CallLog* log) { log_ = log; }

    std::vector<PlatformCall> calls() const;
    // The texts handed to platform_callJavaScript, in order.
    std::vector<std::string> scripts() const;
    // The text() of every other call, in order.
    std::vector<std::string> platformCalls() const;
    void clear();

    Results results;
    std::function<void(const PlatformCall&)> hook;
    // Draws the label text when set (the Pango painter); else the buffer is left alone and
    // the reported size is the scripted one.
    std::function<void(const std::string&, const StyleOptionsFont&, void*, int&, int&)>
        labelPainter;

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
    void label_drawText(const std::string& text, const StyleOptionsFont& style, void* buffer,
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
    void htmlRenderer_CreateWithUri(long id, const std::string& uri, unsigned width,
                                    unsigned height,
                                    const std::string& backgroundColor) const override;
    void htmlRenderer_CreateWithHtml(long id, const std::string& html, unsigned width,
                                     unsigned height,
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
    void record(const char* slot, std::vector<std::string> arguments) const;

    const QuorvelEngine* engine_ = nullptr;
    CallLog* log_ = nullptr;
    mutable std::mutex mutex_;
    mutable std::vector<PlatformCall> calls_;
};

}  // namespace norvaso::sdk_core::testing
