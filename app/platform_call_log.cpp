#include "app/platform_call_log.h"

#include <cmath>
#include <utility>

namespace norvaso::app {

namespace {

// Numbers that are not finite have no JSON form: they are written as their text.
Json::Value number(double value) {
    if (std::isfinite(value)) return value;
    return std::isnan(value) ? "nan" : value > 0 ? "inf" : "-inf";
}

Json::Value fields(std::initializer_list<std::pair<const char*, Json::Value>> members) {
    Json::Value object(Json::objectValue);
    for (const auto& [name, value] : members) object[name] = value;
    return object;
}

template <typename Enum>
Json::Value list(const std::vector<Enum>& values) {
    Json::Value array(Json::arrayValue);
    for (Enum value : values) array.append(static_cast<int>(value));
    return array;
}

}  // namespace

NVPlatformCallLog::NVPlatformCallLog(std::unique_ptr<sdk_core::IPlatformCallbacks> callbacks, Sink sink)
    : callbacks_(std::move(callbacks)), sink_(std::move(sink)) {}

void NVPlatformCallLog::write(const char* slot, Json::Value call) const {
    if (!sink_) return;
    call["slot"] = slot;
    sink_(std::move(call));
}

// The line reaches the console by itself.
void NVPlatformCallLog::platform_log(int logLevel, const std::string& message) const {
    callbacks_->platform_log(logLevel, message);
}

void NVPlatformCallLog::platform_callJavaScript(std::string script) const {
    Json::Value call = fields({{"script", script}});
    callbacks_->platform_callJavaScript(std::move(script));
    write("platform_callJavaScript", std::move(call));
}

void NVPlatformCallLog::platform_injectJavaScriptAPI(const std::string& api) const {
    callbacks_->platform_injectJavaScriptAPI(api);
    write("platform_injectJavaScriptAPI", fields({{"length", static_cast<Json::UInt64>(api.size())}}));
}

void NVPlatformCallLog::platform_onClick(float x, float y) const {
    callbacks_->platform_onClick(x, y);
    write("platform_onClick", fields({{"x", number(x)}, {"y", number(y)}}));
}

float NVPlatformCallLog::platform_getGlobalSceneScalingFactor() const {
    const float answer = callbacks_->platform_getGlobalSceneScalingFactor();
    write("platform_getGlobalSceneScalingFactor", fields({{"answer", number(answer)}}));
    return answer;
}

std::string NVPlatformCallLog::platform_getPlatformName() const {
    std::string answer = callbacks_->platform_getPlatformName();
    write("platform_getPlatformName", fields({{"answer", answer}}));
    return answer;
}

std::string NVPlatformCallLog::platform_getDeviceIdentifier() const {
    std::string answer = callbacks_->platform_getDeviceIdentifier();
    write("platform_getDeviceIdentifier");
    return answer;
}

void NVPlatformCallLog::platform_setFlashlightEnabled(bool enabled) const {
    callbacks_->platform_setFlashlightEnabled(enabled);
    write("platform_setFlashlightEnabled", fields({{"enabled", enabled}}));
}

bool NVPlatformCallLog::platform_isFlashlightAvailable() const {
    const bool answer = callbacks_->platform_isFlashlightAvailable();
    write("platform_isFlashlightAvailable", fields({{"answer", answer}}));
    return answer;
}

void NVPlatformCallLog::platform_SetCameraPosition(sdk::CameraPosition position) const {
    callbacks_->platform_SetCameraPosition(position);
    write("platform_SetCameraPosition", fields({{"position", static_cast<int>(position)}}));
}

sdk::CameraPosition NVPlatformCallLog::platform_GetCameraPosition() const {
    const sdk::CameraPosition answer = callbacks_->platform_GetCameraPosition();
    write("platform_GetCameraPosition", fields({{"answer", static_cast<int>(answer)}}));
    return answer;
}

std::vector<sdk::CameraPosition> NVPlatformCallLog::platform_GetAvailableCameraPositions() const {
    std::vector<sdk::CameraPosition> answer = callbacks_->platform_GetAvailableCameraPositions();
    write("platform_GetAvailableCameraPositions", fields({{"answer", list(answer)}}));
    return answer;
}

void NVPlatformCallLog::platform_SetCameraFocusMode(sdk::CameraFocusMode mode) const {
    callbacks_->platform_SetCameraFocusMode(mode);
    write("platform_SetCameraFocusMode", fields({{"mode", static_cast<int>(mode)}}));
}

sdk::CameraFocusMode NVPlatformCallLog::platform_GetCameraFocusMode() const {
    const sdk::CameraFocusMode answer = callbacks_->platform_GetCameraFocusMode();
    write("platform_GetCameraFocusMode", fields({{"answer", static_cast<int>(answer)}}));
    return answer;
}

std::vector<sdk::CameraFocusMode> NVPlatformCallLog::platform_GetAvailableCameraFocusModes() const {
    std::vector<sdk::CameraFocusMode> answer = callbacks_->platform_GetAvailableCameraFocusModes();
    write("platform_GetAvailableCameraFocusModes", fields({{"answer", list(answer)}}));
    return answer;
}

bool NVPlatformCallLog::platform_isCameraManualFocusAvailable() const {
    const bool answer = callbacks_->platform_isCameraManualFocusAvailable();
    write("platform_isCameraManualFocusAvailable", fields({{"answer", answer}}));
    return answer;
}

void NVPlatformCallLog::platform_SetCameraManualFocusDistance(float distance) const {
    callbacks_->platform_SetCameraManualFocusDistance(distance);
    write("platform_SetCameraManualFocusDistance", fields({{"distance", number(distance)}}));
}

float NVPlatformCallLog::platform_GetCameraManualFocusDistance() const {
    const float answer = callbacks_->platform_GetCameraManualFocusDistance();
    write("platform_GetCameraManualFocusDistance", fields({{"answer", number(answer)}}));
    return answer;
}

void NVPlatformCallLog::platform_SetFocusPointOfInterest(sdk::Point<int> point) const {
    callbacks_->platform_SetFocusPointOfInterest(point);
    write("platform_SetFocusPointOfInterest", fields({{"x", point.x}, {"y", point.y}}));
}

void NVPlatformCallLog::platform_SetExposurePointOfInterest(sdk::Point<int> point) const {
    callbacks_->platform_SetExposurePointOfInterest(point);
    write("platform_SetExposurePointOfInterest", fields({{"x", point.x}, {"y", point.y}}));
}

void NVPlatformCallLog::platform_SetCameraZoomLevel(float level) const {
    callbacks_->platform_SetCameraZoomLevel(level);
    write("platform_SetCameraZoomLevel", fields({{"level", number(level)}}));
}

float NVPlatformCallLog::platform_GetCameraZoomLevel() const {
    const float answer = callbacks_->platform_GetCameraZoomLevel();
    write("platform_GetCameraZoomLevel", fields({{"answer", number(answer)}}));
    return answer;
}

float NVPlatformCallLog::platform_GetCameraMaxZoomLevel() const {
    const float answer = callbacks_->platform_GetCameraMaxZoomLevel();
    write("platform_GetCameraMaxZoomLevel", fields({{"answer", number(answer)}}));
    return answer;
}

void NVPlatformCallLog::platform_pauseRendering() const {
    callbacks_->platform_pauseRendering();
    write("platform_pauseRendering");
}

void NVPlatformCallLog::platform_resumeRendering() const {
    callbacks_->platform_resumeRendering();
    write("platform_resumeRendering");
}

void NVPlatformCallLog::platform_forwardJSONObject(const std::string& json) const {
    callbacks_->platform_forwardJSONObject(json);
    write("platform_forwardJSONObject", fields({{"json", json}}));
}

void NVPlatformCallLog::label_drawText(const std::string& text, const sdk_core::StyleOptionsFont& style,
                                       void* buffer, int& height, int& width) const {
    callbacks_->label_drawText(text, style, buffer, height, width);
    write("label_drawText", fields({{"text", text},
                                    {"textColor", style.textColor},
                                    {"backgroundColor", style.backgroundColor},
                                    {"fontStyle", style.fontStyle},
                                    {"width", width},
                                    {"height", height}}));
}

void NVPlatformCallLog::context_StartVideoPlayer(const std::string& uri) const {
    callbacks_->context_StartVideoPlayer(uri);
    write("context_StartVideoPlayer", fields({{"uri", uri}}));
}

void NVPlatformCallLog::context_OpenInBrowser(const std::string& url, bool forceNativeBrowser) const {
    callbacks_->context_OpenInBrowser(url, forceNativeBrowser);
    write("context_OpenInBrowser", fields({{"url", url}, {"forceNativeBrowser", forceNativeBrowser}}));
}

int NVPlatformCallLog::audio_Play(const std::string& uri) const {
    const int answer = callbacks_->audio_Play(uri);
    write("audio_Play", fields({{"uri", uri}, {"answer", answer}}));
    return answer;
}

int NVPlatformCallLog::audio_PlayLoop(const std::string& uri, int times) const {
    const int answer = callbacks_->audio_PlayLoop(uri, times);
    write("audio_PlayLoop", fields({{"uri", uri}, {"times", times}, {"answer", answer}}));
    return answer;
}

int NVPlatformCallLog::audio_InstantPlay(const std::string& uri) const {
    const int answer = callbacks_->audio_InstantPlay(uri);
    write("audio_InstantPlay", fields({{"uri", uri}, {"answer", answer}}));
    return answer;
}

int NVPlatformCallLog::audio_InstantPlayLoop(const std::string& uri, int times) const {
    const int answer = callbacks_->audio_InstantPlayLoop(uri, times);
    write("audio_InstantPlayLoop", fields({{"uri", uri}, {"times", times}, {"answer", answer}}));
    return answer;
}

long NVPlatformCallLog::benchmark_UsedMainMemory() const {
    const long answer = callbacks_->benchmark_UsedMainMemory();
    write("benchmark_UsedMainMemory", fields({{"answer", static_cast<Json::Int64>(answer)}}));
    return answer;
}

void NVPlatformCallLog::audio_LoadUrl(const std::string& uri) const {
    callbacks_->audio_LoadUrl(uri);
    write("audio_LoadUrl", fields({{"uri", uri}}));
}

void NVPlatformCallLog::audio_Stop(int sound) const {
    callbacks_->audio_Stop(sound);
    write("audio_Stop", fields({{"sound", sound}}));
}

void NVPlatformCallLog::audio_Pause(int sound) const {
    callbacks_->audio_Pause(sound);
    write("audio_Pause", fields({{"sound", sound}}));
}

void NVPlatformCallLog::audio_Resume(int sound) const {
    callbacks_->audio_Resume(sound);
    write("audio_Resume", fields({{"sound", sound}}));
}

void NVPlatformCallLog::audio_Destroy(const std::string& uri) const {
    callbacks_->audio_Destroy(uri);
    write("audio_Destroy", fields({{"uri", uri}}));
}

void NVPlatformCallLog::htmlRenderer_CreateWithUri(long id, const std::string& uri, unsigned width, unsigned height,
                                                   const std::string& backgroundColor) const {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        placedPages_.erase(id);
    }
    callbacks_->htmlRenderer_CreateWithUri(id, uri, width, height, backgroundColor);
    write("htmlRenderer_CreateWithUri", fields({{"id", static_cast<Json::Int64>(id)},
                                                {"uri", uri},
                                                {"width", width},
                                                {"height", height},
                                                {"backgroundColor", backgroundColor}}));
}

void NVPlatformCallLog::htmlRenderer_CreateWithHtml(long id, const std::string& html, unsigned width,
                                                    unsigned height, const std::string& backgroundColor) const {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        placedPages_.erase(id);
    }
    callbacks_->htmlRenderer_CreateWithHtml(id, html, width, height, backgroundColor);
    write("htmlRenderer_CreateWithHtml", fields({{"id", static_cast<Json::Int64>(id)},
                                                 {"html", html},
                                                 {"width", width},
                                                 {"height", height},
                                                 {"backgroundColor", backgroundColor}}));
}

void NVPlatformCallLog::htmlRenderer_SetViewportSize(long id, unsigned width, unsigned height) const {
    callbacks_->htmlRenderer_SetViewportSize(id, width, height);
    write("htmlRenderer_SetViewportSize",
          fields({{"id", static_cast<Json::Int64>(id)}, {"width", width}, {"height", height}}));
}

void NVPlatformCallLog::htmlRenderer_UpdateTransformation(long id, const PVRTMat4& matrix, float distance,
                                                          float opacity) const {
    callbacks_->htmlRenderer_UpdateTransformation(id, matrix, distance, opacity);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!placedPages_.insert(id).second) return;
    }
    Json::Value values(Json::arrayValue);
    for (float value : matrix.f) values.append(number(value));
    write("htmlRenderer_UpdateTransformation", fields({{"id", static_cast<Json::Int64>(id)},
                                                       {"matrix", values},
                                                       {"distance", number(distance)},
                                                       {"opacity", number(opacity)}}));
}

void NVPlatformCallLog::htmlRenderer_SetHidden(long id) const {
    bool wasPlaced = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        wasPlaced = placedPages_.erase(id) != 0;
    }
    callbacks_->htmlRenderer_SetHidden(id);
    // Hidden pages are hidden again every frame until placed: only the change is written.
    if (wasPlaced) write("htmlRenderer_SetHidden", fields({{"id", static_cast<Json::Int64>(id)}}));
}

void NVPlatformCallLog::htmlRenderer_Destroy(long id) const {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        placedPages_.erase(id);
    }
    callbacks_->htmlRenderer_Destroy(id);
    write("htmlRenderer_Destroy", fields({{"id", static_cast<Json::Int64>(id)}}));
}

void NVPlatformCallLog::htmlRenderer_EvaluateJs(long id, const std::string& script) const {
    callbacks_->htmlRenderer_EvaluateJs(id, script);
    write("htmlRenderer_EvaluateJs", fields({{"id", static_cast<Json::Int64>(id)}, {"script", script}}));
}

void NVPlatformCallLog::htmlRenderer_SetBackground(long id, const std::string& color) const {
    callbacks_->htmlRenderer_SetBackground(id, color);
    write("htmlRenderer_SetBackground", fields({{"id", static_cast<Json::Int64>(id)}, {"color", color}}));
}

std::string NVPlatformCallLog::getDeviceName() const {
    std::string answer = callbacks_->getDeviceName();
    write("getDeviceName", fields({{"answer", answer}}));
    return answer;
}

std::string NVPlatformCallLog::getPathToCacheDirectory() const {
    std::string answer = callbacks_->getPathToCacheDirectory();
    write("getPathToCacheDirectory", fields({{"answer", answer}}));
    return answer;
}

void NVPlatformCallLog::videoDrawable_createVideoTexture(long id, const std::string& uri) const {
    callbacks_->videoDrawable_createVideoTexture(id, uri);
    write("videoDrawable_createVideoTexture", fields({{"id", static_cast<Json::Int64>(id)}, {"uri", uri}}));
}

void NVPlatformCallLog::videoDrawable_play(long id, int times) const {
    callbacks_->videoDrawable_play(id, times);
    write("videoDrawable_play", fields({{"id", static_cast<Json::Int64>(id)}, {"times", times}}));
}

void NVPlatformCallLog::videoDrawable_pause(long id) const {
    callbacks_->videoDrawable_pause(id);
    write("videoDrawable_pause", fields({{"id", static_cast<Json::Int64>(id)}}));
}

void NVPlatformCallLog::videoDrawable_resume(long id) const {
    callbacks_->videoDrawable_resume(id);
    write("videoDrawable_resume", fields({{"id", static_cast<Json::Int64>(id)}}));
}

void NVPlatformCallLog::videoDrawable_stop(long id) const {
    callbacks_->videoDrawable_stop(id);
    write("videoDrawable_stop", fields({{"id", static_cast<Json::Int64>(id)}}));
}

void NVPlatformCallLog::videoDrawable_destroy(long id) const {
    callbacks_->videoDrawable_destroy(id);
    write("videoDrawable_destroy", fields({{"id", static_cast<Json::Int64>(id)}}));
}

}  // namespace norvaso::app
