#include "scene/testing/recording_platform_callbacks.h"

#include "scene/core/quorvel_engine.h"
#include "scene/core/script_text.h"
#include "scene/testing/scene_fakes.h"

namespace norvaso::sdk_core::testing {
namespace {

std::string str(const std::string& text) {
    std::string out;
    script_text::appendStringLiteral(out, text);
    return out;
}

// Floats with every digit they need to come back unchanged.
std::string num(double value) {
    std::string out;
    script_text::appendGeneral(out, value, 9);
    return out;
}

std::string num(long value) { return std::to_string(value); }
std::string num(int value) { return std::to_string(value); }
std::string num(unsigned value) { return std::to_string(value); }
std::string flag(bool value) { return value ? "true" : "false"; }

}  // namespace

std::string PlatformCall::text() const {
    std::string out = slot + "(";
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (i != 0) out += ", ";
        out += arguments[i];
    }
    return out + ")";
}

std::vector<PlatformCall> RecordingPlatformCallbacks::calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
}

std::vector<std::string> RecordingPlatformCallbacks::scripts() const {
    std::vector<std::string> texts;
    std::lock_guard<std::mutex> lock(mutex_);
    for (const PlatformCall& call : calls_) {
        if (call.slot == "platform_callJavaScript") {
            texts.push_back(call.arguments[0]);
        }
    }
    return texts;
}

std::vector<std::string> RecordingPlatformCallbacks::platformCalls() const {
    std::vector<std::string> texts;
    std::lock_guard<std::mutex> lock(mutex_);
    for (const PlatformCall& call : calls_) {
        if (call.slot != "platform_callJavaScript") {
            texts.push_back(call.text());
        }
    }
    return texts;
}

void RecordingPlatformCallbacks::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.clear();
}

void RecordingPlatformCallbacks::record(const char* slot, std::vector<std::string> arguments) const {
    PlatformCall call;
    call.slot = slot;
    call.arguments = std::move(arguments);
    call.lockDepth = engine_ != nullptr ? engine_->lockDepthOfCurrentThread() : 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(call);
    }
    if (log_ != nullptr) {
        log_->add(call.slot == "platform_callJavaScript" ? "script " + call.arguments[0]
                                                         : "platform " + call.text());
    }
    if (hook) {
        hook(call);
    }
}

void RecordingPlatformCallbacks::platform_log(int logLevel, const std::string& message) const {
    record("platform_log", {num(logLevel), str(message)});
}
// The script text is kept as it is: tests compare it byte for byte.
void RecordingPlatformCallbacks::platform_callJavaScript(std::string script) const {
    record("platform_callJavaScript", {std::move(script)});
}
void RecordingPlatformCallbacks::platform_injectJavaScriptAPI(const std::string& api) const {
    record("platform_injectJavaScriptAPI", {str(api)});
}
void RecordingPlatformCallbacks::platform_onClick(float x, float y) const {
    record("platform_onClick", {num(x), num(y)});
}
float RecordingPlatformCallbacks::platform_getGlobalSceneScalingFactor() const {
    record("platform_getGlobalSceneScalingFactor", {});
    return results.sceneScale;
}
std::string RecordingPlatformCallbacks::platform_getPlatformName() const {
    record("platform_getPlatformName", {});
    return results.platformName;
}
std::string RecordingPlatformCallbacks::platform_getDeviceIdentifier() const {
    record("platform_getDeviceIdentifier", {});
    return results.deviceIdentifier;
}
void RecordingPlatformCallbacks::platform_setFlashlightEnabled(bool enabled) const {
    record("platform_setFlashlightEnabled", {flag(enabled)});
}
bool RecordingPlatformCallbacks::platform_isFlashlightAvailable() const {
    record("platform_isFlashlightAvailable", {});
    return results.flashlightAvailable;
}
void RecordingPlatformCallbacks::platform_SetCameraPosition(sdk::CameraPosition position) const {
    record("platform_SetCameraPosition", {num(static_cast<int>(position))});
}
sdk::CameraPosition RecordingPlatformCallbacks::platform_GetCameraPosition() const {
    record("platform_GetCameraPosition", {});
    return results.cameraPosition;
}
std::vector<sdk::CameraPosition> RecordingPlatformCallbacks::platform_GetAvailableCameraPositions()
    const {
    record("platform_GetAvailableCameraPositions", {});
    return results.cameraPositions;
}
void RecordingPlatformCallbacks::platform_SetCameraFocusMode(sdk::CameraFocusMode mode) const {
    record("platform_SetCameraFocusMode", {num(static_cast<int>(mode))});
}
sdk::CameraFocusMode RecordingPlatformCallbacks::platform_GetCameraFocusMode() const {
    record("platform_GetCameraFocusMode", {});
    return results.focusMode;
}
std::vector<sdk::CameraFocusMode> RecordingPlatformCallbacks::platform_GetAvailableCameraFocusModes()
    const {
    record("platform_GetAvailableCameraFocusModes", {});
    return results.focusModes;
}
bool RecordingPlatformCallbacks::platform_isCameraManualFocusAvailable() const {
    record("platform_isCameraManualFocusAvailable", {});
    return results.manualFocusAvailable;
}
void RecordingPlatformCallbacks::platform_SetCameraManualFocusDistance(float distance) const {
    record("platform_SetCameraManualFocusDistance", {num(distance)});
}
float RecordingPlatformCallbacks::platform_GetCameraManualFocusDistance() const {
    record("platform_GetCameraManualFocusDistance", {});
    return results.manualFocusDistance;
}
void RecordingPlatformCallbacks::platform_SetFocusPointOfInterest(sdk::Point<int> point) const {
    record("platform_SetFocusPointOfInterest", {num(point.x), num(point.y)});
}
void RecordingPlatformCallbacks::platform_SetExposurePointOfInterest(sdk::Point<int> point) const {
    record("platform_SetExposurePointOfInterest", {num(point.x), num(point.y)});
}
void RecordingPlatformCallbacks::platform_SetCameraZoomLevel(float level) const {
    record("platform_SetCameraZoomLevel", {num(level)});
}
float RecordingPlatformCallbacks::platform_GetCameraZoomLevel() const {
    record("platform_GetCameraZoomLevel", {});
    return results.zoomLevel;
}
float RecordingPlatformCallbacks::platform_GetCameraMaxZoomLevel() const {
    record("platform_GetCameraMaxZoomLevel", {});
    return results.maxZoomLevel;
}
void RecordingPlatformCallbacks::platform_pauseRendering() const {
    record("platform_pauseRendering", {});
}
void RecordingPlatformCallbacks::platform_resumeRendering() const {
    record("platform_resumeRendering", {});
}
void RecordingPlatformCallbacks::platform_forwardJSONObject(const std::string& json) const {
    record("platform_forwardJSONObject", {str(json)});
}
void RecordingPlatformCallbacks::label_drawText(const std::string& text,
                                                const StyleOptionsFont& style, void* buffer,
                                                int& height, int& width) const {
    record("label_drawText", {str(text), num(static_cast<long>(style.textColor)),
                              num(static_cast<long>(style.backgroundColor)), num(style.fontStyle),
                              buffer != nullptr ? "buffer" : "null"});
    if (labelPainter) {
        labelPainter(text, style, buffer, height, width);
        return;
    }
    height = results.labelHeight;
    width = results.labelWidth;
}
void RecordingPlatformCallbacks::context_StartVideoPlayer(const std::string& uri) const {
    record("context_StartVideoPlayer", {str(uri)});
}
void RecordingPlatformCallbacks::context_OpenInBrowser(const std::string& url,
                                                       bool forceNativeBrowser) const {
    record("context_OpenInBrowser", {str(url), flag(forceNativeBrowser)});
}
int RecordingPlatformCallbacks::audio_Play(const std::string& uri) const {
    record("audio_Play", {str(uri)});
    return results.soundHandle;
}
int RecordingPlatformCallbacks::audio_PlayLoop(const std::string& uri, int times) const {
    record("audio_PlayLoop", {str(uri), num(times)});
    return results.soundHandle;
}
int RecordingPlatformCallbacks::audio_InstantPlay(const std::string& uri) const {
    record("audio_InstantPlay", {str(uri)});
    return results.soundHandle;
}
int RecordingPlatformCallbacks::audio_InstantPlayLoop(const std::string& uri, int times) const {
    record("audio_InstantPlayLoop", {str(uri), num(times)});
    return results.soundHandle;
}
long RecordingPlatformCallbacks::benchmark_UsedMainMemory() const {
    record("benchmark_UsedMainMemory", {});
    return results.usedMainMemory;
}
void RecordingPlatformCallbacks::audio_LoadUrl(const std::string& uri) const {
    record("audio_LoadUrl", {str(uri)});
}
void RecordingPlatformCallbacks::audio_Stop(int sound) const { record("audio_Stop", {num(sound)}); }
void RecordingPlatformCallbacks::audio_Pause(int sound) const {
    record("audio_Pause", {num(sound)});
}
void RecordingPlatformCallbacks::audio_Resume(int sound) const {
    record("audio_Resume", {num(sound)});
}
void RecordingPlatformCallbacks::audio_Destroy(const std::string& uri) const {
    record("audio_Destroy", {str(uri)});
}
void RecordingPlatformCallbacks::htmlRenderer_CreateWithUri(long id, const std::string& uri,
                                                            unsigned width, unsigned height,
                                                            const std::string& backgroundColor) const {
    record("htmlRenderer_CreateWithUri",
           {num(id), str(uri), num(width), num(height), str(backgroundColor)});
}
void RecordingPlatformCallbacks::htmlRenderer_CreateWithHtml(
    long id, const std::string& html, unsigned width, unsigned height,
    const std::string& backgroundColor) const {
    record("htmlRenderer_CreateWithHtml",
           {num(id), str(html), num(width), num(height), str(backgroundColor)});
}
void RecordingPlatformCallbacks::htmlRenderer_SetViewportSize(long id, unsigned width,
                                                              unsigned height) const {
    record("htmlRenderer_SetViewportSize", {num(id), num(width), num(height)});
}
void RecordingPlatformCallbacks::htmlRenderer_UpdateTransformation(long id, const PVRTMat4& matrix,
                                                                   float distance,
                                                                   float opacity) const {
    std::string elements = "[";
    for (int i = 0; i < 16; ++i) {
        if (i != 0) elements += ",";
        elements += num(matrix.f[i]);
    }
    record("htmlRenderer_UpdateTransformation", {num(id), elements + "]", num(distance), num(opacity)});
}
void RecordingPlatformCallbacks::htmlRenderer_SetHidden(long id) const {
    record("htmlRenderer_SetHidden", {num(id)});
}
void RecordingPlatformCallbacks::htmlRenderer_Destroy(long id) const {
    record("htmlRenderer_Destroy", {num(id)});
}
void RecordingPlatformCallbacks::htmlRenderer_EvaluateJs(long id, const std::string& script) const {
    record("htmlRenderer_EvaluateJs", {num(id), str(script)});
}
void RecordingPlatformCallbacks::htmlRenderer_SetBackground(long id, const std::string& color) const {
    record("htmlRenderer_SetBackground", {num(id), str(color)});
}
std::string RecordingPlatformCallbacks::getDeviceName() const {
    record("getDeviceName", {});
    return results.deviceName;
}
std::string RecordingPlatformCallbacks::getPathToCacheDirectory() const {
    record("getPathToCacheDirectory", {});
    return results.cacheDirectory;
}
void RecordingPlatformCallbacks::videoDrawable_createVideoTexture(long id,
                                                                 const std::string& uri) const {
    record("videoDrawable_createVideoTexture", {num(id), str(uri)});
}
void RecordingPlatformCallbacks::videoDrawable_play(long id, int times) const {
    record("videoDrawable_play", {num(id), num(times)});
}
void RecordingPlatformCallbacks::videoDrawable_pause(long id) const {
    record("videoDrawable_pause", {num(id)});
}
void RecordingPlatformCallbacks::videoDrawable_resume(long id) const {
    record("videoDrawable_resume", {num(id)});
}
void RecordingPlatformCallbacks::videoDrawable_stop(long id) const {
    record("videoDrawable_stop", {num(id)});
}
void RecordingPlatformCallbacks::videoDrawable_destroy(long id) const {
    record("videoDrawable_destroy", {num(id)});
}

}  // namespace norvaso::sdk_core::testing
