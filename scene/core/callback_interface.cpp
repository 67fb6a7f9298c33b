#include "scene/core/callback_interface.h"

#include "scene/core/quorvel_engine.h"
#include "scene/core/script_text.h"
#include "sdk/plugins/cloud_recognition_service_response.h"
#include "sdk/plugins/image_target.h"

namespace norvaso::sdk_core {
namespace {

using script_text::appendGeneral;
using script_text::appendInteger;
using script_text::appendStringLiteral;

constexpr std::string_view kObjectPrefix = "AR.om.getObjectForID(";

void appendObjectPrefix(std::string& out, long id) {
    out += kObjectPrefix;
    appendInteger(out, id);
    out += ')';
}

// «name», unique id: how the script's registry names one instance of a target.
void appendTargetKey(std::string& out, const sdk::ImageTarget& target) {
    appendStringLiteral(out, target.getName());
    out += ", ";
    appendInteger(out, target.getUniqueId());
}

void appendHitEntries(std::string& out, const CallbackInterface::HitList& hits,
                      const CallbackInterface::PlaneIntersections* planes) {
    out += "\"drawables\":[";
    bool first = true;
    for (const sdk_render_core::HitDrawables& hit : hits) {
        if (!first) out += ',';
        first = false;
        out += "{\"arObject\":";
        appendInteger(out, hit.arObjectId);
        out += ",\"drawable\":";
        appendInteger(out, hit.drawableId);
        if (!hit.partNames.empty()) {
            out += ",\"drawableParts\":[";
            for (size_t i = 0; i < hit.partNames.size(); ++i) {
                if (i != 0) out += ',';
                appendStringLiteral(out, hit.partNames[i]);
            }
            out += ']';
        }
        if (planes != nullptr && !planes->empty()) {
            const auto found = planes->find(static_cast<long>(hit.drawableId));
            if (found != planes->end()) {
                out += ",\"planeIntersection\":[";
                script_text::appendJsonDouble(out, found->second.first);
                out += ',';
                script_text::appendJsonDouble(out, found->second.second);
                out += ']';
            }
        }
        out += '}';
    }
    out += ']';
}

void appendArObjects(std::string& out, const std::vector<long>& arObjectIds) {
    out += "\"arObjects\":[";
    for (size_t i = 0; i < arObjectIds.size(); ++i) {
        if (i != 0) out += ',';
        appendInteger(out, arObjectIds[i]);
    }
    out += ']';
}

// Members in key order, as the JSON library writes an object.
std::string hitJson(const CallbackInterface::HitList& hits, const std::vector<long>& arObjectIds,
                    const CallbackInterface::PlaneIntersections* planes) {
    std::string out;
    out.reserve(32 + hits.size() * 48 + arObjectIds.size() * 8);
    out += '{';
    appendArObjects(out, arObjectIds);
    out += ',';
    appendHitEntries(out, hits, planes);
    out += '}';
    return out;
}

}  // namespace

template <class Call>
decltype(auto) CallbackInterface::callOut(Call&& call) const {
    if (engine_ == nullptr || !engine_->unlockEngineForCallOut()) {
        return call();
    }
    // Takes the released level back on every way out, the platform's exception included.
    struct Relock {
        QuorvelEngine* engine;
        ~Relock() { engine->relockEngineAfterCallOut(); }
    } relock{engine_};
    return call();
}

void CallbackInterface::CallJavaScript(std::string text) const {
    if (engine_ != nullptr && engine_->holdScriptText(text)) {
        return;
    }
    // The parameter is this call's own copy: the platform may keep it.
    callOut([&] { platform_->platform_callJavaScript(std::move(text)); });
}

void CallbackInterface::InjectJavaScriptAPI(std::string apiText) const {
    callOut([&] { platform_->platform_injectJavaScriptAPI(apiText); });
}

std::string CallbackInterface::convertHitObjectsToJsonString(
    const HitList& hits, const std::vector<long>& arObjectIds,
    PlaneIntersections planeIntersections) const {
    return hitJson(hits, arObjectIds, &planeIntersections);
}

std::string CallbackInterface::convertHitObjectsToJsonString(
    const HitList& hits, const std::vector<long>& arObjectIds) const {
    return hitJson(hits, arObjectIds, nullptr);
}

// Forwarding.

void CallbackInterface::CallPlatform_LogMessage(int logLevel, const std::string& message) const {
    callOut([&] { platform_->platform_log(logLevel, message); });
}
void CallbackInterface::CallOnPlatformClick(float x, float y) const {
    callOut([&] { platform_->platform_onClick(x, y); });
}
float CallbackInterface::CallPlatform_GetGlobalSceneScalingFactor() const {
    return callOut([&] { return platform_->platform_getGlobalSceneScalingFactor(); });
}
std::string CallbackInterface::CallPlatform_GetPlatformName() const {
    return callOut([&] { return platform_->platform_getPlatformName(); });
}
std::string CallbackInterface::CallPlatform_GetDeviceIdentifier() const {
    return callOut([&] { return platform_->platform_getDeviceIdentifier(); });
}
void CallbackInterface::CallPlatform_SetFlashlightEnabled(bool enabled) const {
    callOut([&] { platform_->platform_setFlashlightEnabled(enabled); });
}
bool CallbackInterface::CallPlatform_IsFlashlightAvailable() const {
    return callOut([&] { return platform_->platform_isFlashlightAvailable(); });
}
void CallbackInterface::CallPlatform_SetCameraPosition(sdk::CameraPosition position) const {
    callOut([&] { platform_->platform_SetCameraPosition(position); });
}
sdk::CameraPosition CallbackInterface::CallPlatform_GetCameraPosition() const {
    return callOut([&] { return platform_->platform_GetCameraPosition(); });
}
std::vector<sdk::CameraPosition> CallbackInterface::CallPlatform_GetAvailableCameraPositions() const {
    return callOut([&] { return platform_->platform_GetAvailableCameraPositions(); });
}
void CallbackInterface::CallPlatform_SetCameraFocusMode(sdk::CameraFocusMode mode) const {
    callOut([&] { platform_->platform_SetCameraFocusMode(mode); });
}
sdk::CameraFocusMode CallbackInterface::CallPlatform_GetCameraFocusMode() const {
    return callOut([&] { return platform_->platform_GetCameraFocusMode(); });
}
std::vector<sdk::CameraFocusMode> CallbackInterface::CallPlatform_GetAvailableCameraFocusModes()
    const {
    return callOut([&] { return platform_->platform_GetAvailableCameraFocusModes(); });
}
bool CallbackInterface::CallPlatform_isCameraManualFocusAvailable() const {
    return callOut([&] { return platform_->platform_isCameraManualFocusAvailable(); });
}
void CallbackInterface::CallPlatform_SetCameraManualFocusDistance(float distance) const {
    callOut([&] { platform_->platform_SetCameraManualFocusDistance(distance); });
}
float CallbackInterface::CallPlatform_GetCameraManualFocusDistance() const {
    return callOut([&] { return platform_->platform_GetCameraManualFocusDistance(); });
}
void CallbackInterface::CallPlatform_SetFocusPointOfInterest(sdk::Point<int> point) const {
    callOut([&] { platform_->platform_SetFocusPointOfInterest(point); });
}
void CallbackInterface::CallPlatform_SetExposurePointOfInterest(sdk::Point<int> point) const {
    callOut([&] { platform_->platform_SetExposurePointOfInterest(point); });
}
void CallbackInterface::CallPlatform_SetCameraZoomLevel(float level) const {
    callOut([&] { platform_->platform_SetCameraZoomLevel(level); });
}
float CallbackInterface::CallPlatform_GetCameraZoomLevel() const {
    return callOut([&] { return platform_->platform_GetCameraZoomLevel(); });
}
float CallbackInterface::CallPlatform_GetCameraMaxZoomLevel() const {
    return callOut([&] { return platform_->platform_GetCameraMaxZoomLevel(); });
}
void CallbackInterface::CallPlatform_PauseRendering() const {
    callOut([&] { platform_->platform_pauseRendering(); });
}
void CallbackInterface::CallPlatform_ResumeRendering() const {
    callOut([&] { platform_->platform_resumeRendering(); });
}
void CallbackInterface::CallPlatform_forwardJSONObject(const std::string& json) const {
    callOut([&] { platform_->platform_forwardJSONObject(json); });
}
void CallbackInterface::CallLabel_drawText(const std::string& text, const StyleOptionsFont& style,
                                           void* buffer, int& height, int& width,
                                           std::unique_lock<std::mutex>* bufferLock) const {
    callOut([&] {
        if (bufferLock != nullptr) {
            bufferLock->lock();
        }
        platform_->label_drawText(text, style, buffer, height, width);
    });
}
void CallbackInterface::CallContext_StartVideoPlayer(const std::string& uri) const {
    callOut([&] { platform_->context_StartVideoPlayer(uri); });
}
void CallbackInterface::CallContext_OpenInBrowser(const std::string& url,
                                                  bool forceNativeBrowser) const {
    callOut([&] { platform_->context_OpenInBrowser(url, forceNativeBrowser); });
}
int CallbackInterface::CallAudio_Play(const std::string& uri) const {
    return callOut([&] { return platform_->audio_Play(uri); });
}
int CallbackInterface::CallAudio_PlayLoop(const std::string& uri, int times) const {
    return callOut([&] { return platform_->audio_PlayLoop(uri, times); });
}
int CallbackInterface::CallAudio_InstantPlay(const std::string& uri) const {
    return callOut([&] { return platform_->audio_InstantPlay(uri); });
}
int CallbackInterface::CallAudio_InstantPlayLoop(const std::string& uri, int times) const {
    return callOut([&] { return platform_->audio_InstantPlayLoop(uri, times); });
}
long CallbackInterface::CallBenchmark_GetUsedMainMemory() const {
    return callOut([&] { return platform_->benchmark_UsedMainMemory(); });
}
void CallbackInterface::CallAudio_LoadUrl(const std::string& uri) const {
    callOut([&] { platform_->audio_LoadUrl(uri); });
}
void CallbackInterface::CallAudio_Stop(int sound) const {
    callOut([&] { platform_->audio_Stop(sound); });
}
void CallbackInterface::CallAudio_Pause(int sound) const {
    callOut([&] { platform_->audio_Pause(sound); });
}
void CallbackInterface::CallAudio_Resume(int sound) const {
    callOut([&] { platform_->audio_Resume(sound); });
}
void CallbackInterface::CallAudio_Destroy(const std::string& uri) const {
    callOut([&] { platform_->audio_Destroy(uri); });
}
void CallbackInterface::CallCreateHtmlRendererWithUri(long id, const std::string& uri,
                                                      unsigned width, unsigned height,
                                                      const std::string& backgroundColor) const {
    callOut([&] { platform_->htmlRenderer_CreateWithUri(id, uri, width, height, backgroundColor); });
}
void CallbackInterface::CallCreateHtmlRendererWithHtml(long id, const std::string& html,
                                                       unsigned width, unsigned height,
                                                       const std::string& backgroundColor) const {
    callOut(
        [&] { platform_->htmlRenderer_CreateWithHtml(id, html, width, height, backgroundColor); });
}
void CallbackInterface::CallSetHtmlViewportSize(long id, unsigned width, unsigned height) const {
    callOut([&] { platform_->htmlRenderer_SetViewportSize(id, width, height); });
}
void CallbackInterface::CallUpdateHtmlRendererTransformation(long id, const PVRTMat4& matrix,
                                                             float distance, float opacity) const {
    callOut([&] { platform_->htmlRenderer_UpdateTransformation(id, matrix, distance, opacity); });
}
void CallbackInterface::CallHtmlRendererSetHidden(long id) const {
    callOut([&] { platform_->htmlRenderer_SetHidden(id); });
}
void CallbackInterface::CallDestroyHtmlRenderer(long id) const {
    callOut([&] { platform_->htmlRenderer_Destroy(id); });
}
void CallbackInterface::CallHtmlDrawable_evaluateJsOnHtmlRenderer(long id,
                                                                  const std::string& script) const {
    callOut([&] { platform_->htmlRenderer_EvaluateJs(id, script); });
}
void CallbackInterface::CallHtmlRendererSetBackgroundColor(long id, const std::string& color) const {
    callOut([&] { platform_->htmlRenderer_SetBackground(id, color); });
}
std::string CallbackInterface::CallGetDeviceName() const {
    return callOut([&] { return platform_->getDeviceName(); });
}
std::string CallbackInterface::CallPlatform_GetPathToCacheDirectory() const {
    return callOut([&] { return platform_->getPathToCacheDirectory(); });
}
void CallbackInterface::CallVideoDrawableCreateVideoTexture(long id, const std::string& uri) const {
    callOut([&] { platform_->videoDrawable_createVideoTexture(id, uri); });
}
void CallbackInterface::CallVideoDrawablePlay(long id, int times) const {
    callOut([&] { platform_->videoDrawable_play(id, times); });
}
void CallbackInterface::CallVideoDrawablePause(long id) const {
    callOut([&] { platform_->videoDrawable_pause(id); });
}
void CallbackInterface::CallVideoDrawableResume(long id) const {
    callOut([&] { platform_->videoDrawable_resume(id); });
}
void CallbackInterface::CallVideoDrawableStop(long id) const {
    callOut([&] { platform_->videoDrawable_stop(id); });
}
void CallbackInterface::CallVideoDrawableDestroy(long id) const {
    callOut([&] { platform_->videoDrawable_destroy(id); });
}

// Builders shared by the callbacks.

void CallbackInterface::objectEvent(ObjectId id, std::string_view trigger) const {
    std::string text;
    text.reserve(kObjectPrefix.size() + 24 + trigger.size());
    appendObjectPrefix(text, id);
    text += trigger;
    CallJavaScript(std::move(text));
}

void CallbackInterface::objectTextEvent(ObjectId id, std::string_view before,
                                        const std::string& argument, std::string_view after) const {
    std::string text;
    text.reserve(kObjectPrefix.size() + 28 + before.size() + argument.size() + after.size());
    appendObjectPrefix(text, id);
    text += before;
    appendStringLiteral(text, argument);
    text += after;
    CallJavaScript(std::move(text));
}

void CallbackInterface::planeEvent(ObjectId id, std::string_view trigger, float x, float y) const {
    std::string text;
    text.reserve(kObjectPrefix.size() + 64 + trigger.size());
    appendObjectPrefix(text, id);
    text += trigger;
    appendGeneral(text, x);
    text += ',';
    appendGeneral(text, y);
    text += ");";
    CallJavaScript(std::move(text));
}

void CallbackInterface::instantTrackerError(ObjectId id, std::string_view handler,
                                            std::string_view separator, int code,
                                            const std::string& message) const {
    std::string text;
    appendObjectPrefix(text, id);
    text += handler;
    text += "(new AR.Error(";
    appendInteger(text, code);
    text += separator;
    text += "\"InstantTracking\",";
    appendStringLiteral(text, message);
    text += "));";
    CallJavaScript(std::move(text));
}

void CallbackInterface::targetPairEvent(ObjectId id, const sdk::ImageTarget& target,
                                        std::string_view change, std::string_view value,
                                        const sdk::ImageTarget& other) const {
    std::string text;
    text.reserve(2 * kObjectPrefix.size() + 96 + change.size() + value.size() +
                 target.getName().size() + other.getName().size());
    appendObjectPrefix(text, id);
    text += ".__getImageTarget(";
    appendTargetKey(text, target);
    text += change;
    text += value;
    text += ",AR.om.getObjectForID(";
    appendInteger(text, id);
    text += ").__getImageTarget(";
    appendTargetKey(text, other);
    text += "))";
    CallJavaScript(std::move(text));
}

void CallbackInterface::touchEvent(std::string_view function, const std::string& json,
                                   const float* values, int count) const {
    std::string text;
    text.reserve(function.size() + json.size() + 32);
    text += function;
    text += json;
    for (int i = 0; i < count; ++i) {
        text += ',';
        appendGeneral(text, values[i]);
    }
    text += ')';
    CallJavaScript(std::move(text));
}

// Scene object events.

void CallbackInterface::CallModel_OnLoaded(ObjectId id) const { objectEvent(id, ".onLoaded()"); }
void CallbackInterface::CallModel_onInitialized(ObjectId id) const {
    objectEvent(id, ".onInitialized()");
}
void CallbackInterface::CallModel_OnError(ObjectId id, const std::string& message) const {
    objectTextEvent(id, ".onError(", message, ")");
}
void CallbackInterface::CallObject_OnError(ObjectId id, const std::string& message) const {
    objectTextEvent(id, ".onError(", message, ")");
}
void CallbackInterface::CallOccluder_OnLoaded(ObjectId id) const { objectEvent(id, ".onLoaded()"); }
void CallbackInterface::CallOccluder_OnInitialized(ObjectId id) const {
    objectEvent(id, ".onInitialized()");
}
void CallbackInterface::CallOccluder_OnError(ObjectId id, const std::string& message) const {
    objectTextEvent(id, ".onError(", message, ")");
}
void CallbackInterface::CallImage_OnFinishedLoadingImage(ObjectId id, int width, int height) const {
    std::string text;
    appendObjectPrefix(text, id);
    text += ".onLoaded(";
    appendInteger(text, width);
    text += ',';
    appendInteger(text, height);
    text += ')';
    CallJavaScript(std::move(text));
}
void CallbackInterface::CallImage_OnErrorLoadingImage(ObjectId id, const std::string& message) const {
    objectTextEvent(id, ".onError(", message, ")");
}
void CallbackInterface::CallAudio_OnLoaded(ObjectId id) const { objectEvent(id, ".onLoaded()"); }
void CallbackInterface::CallAudio_OnFinishedPlaying(ObjectId id) const {
    objectEvent(id, ".onFinishedPlaying()");
}
void CallbackInterface::CallAudio_OnError(ObjectId id, const std::string& message) const {
    objectTextEvent(id, ".onError(", message, ")");
}
void CallbackInterface::CallVideoDrawableLoadedTrigger(ObjectId id) const {
    objectEvent(id, ".onLoaded()");
}
void CallbackInterface::CallVideoDrawablePlaybackStartedTrigger(ObjectId id) const {
    objectEvent(id, ".onPlaybackStarted()");
}
void CallbackInterface::CallVideoDrawableErrorTrigger(ObjectId id, const std::string& message) const {
    objectTextEvent(id, ".onError(", message, ")");
}
void CallbackInterface::CallVideoDrawableFinishedPlayingTrigger(ObjectId id) const {
    objectEvent(id, ".onFinishedPlaying()");
}
void CallbackInterface::CallHtmlDrawable_onLoaded(ObjectId id) const {
    objectEvent(id, ".onLoaded()");
}
void CallbackInterface::CallHtmlDrawable_onError(ObjectId id) const { objectEvent(id, ".onError()"); }
void CallbackInterface::CallHtmlDrawable_onDocumentLocationChanged(ObjectId id,
                                                                  const std::string& location) const {
    objectTextEvent(id, ".onDocumentLocationChanged(", location, ")");
}
void CallbackInterface::CallAnimatedImageDrawable_onFinish(ObjectId id) const {
    objectEvent(id, ".onFinish()");
}
void CallbackInterface::CallPropertyAnimation_onStart(ObjectId id) const {
    objectEvent(id, ".onStart()");
}
void CallbackInterface::CallPropertyAnimation_onFinish(ObjectId id) const {
    objectEvent(id, ".onFinish()");
}
void CallbackInterface::CallActionArea_OnEnter(ObjectId id) const { objectEvent(id, ".onEnter()"); }
void CallbackInterface::CallActionArea_OnExit(ObjectId id) const { objectEvent(id, ".onExit()"); }
void CallbackInterface::CallGeoObject_EnterFieldOfVision(ObjectId id) const {
    objectEvent(id, ".onEnterFieldOfVision()");
}
void CallbackInterface::CallGeoObject_ExitFieldOfVision(ObjectId id) const {
    objectEvent(id, ".onExitFieldOfVision()");
}
void CallbackInterface::CallPositionable_EnterFieldOfVision(ObjectId id) const {
    objectEvent(id, ".onEnterFieldOfVision()");
}
void CallbackInterface::CallPositionable_ExitFieldOfVision(ObjectId id) const {
    objectEvent(id, ".onExitFieldOfVision()");
}
void CallbackInterface::CallARObject_OnSnappedToScreen(ObjectId id,
                                                       const std::string& containerId) const {
    std::string text;
    appendObjectPrefix(text, id);
    text += ".snapToScreen.onSnappedToScreen(document.getElementById(";
    appendStringLiteral(text, containerId, '\'');
    text += "))";
    CallJavaScript(std::move(text));
}
void CallbackInterface::CallARObject_DelayedSnapInterruption(ObjectId id,
                                                             const std::string& containerId,
                                                             uint64_t remaining) const {
    std::string text;
    appendObjectPrefix(text, id);
    text += ".snapToScreen.onDelayedSnapInterruption(document.getElementById(";
    appendStringLiteral(text, containerId, '\'');
    text += "), ";
    script_text::appendUnsigned(text, remaining);
    text += ')';
    CallJavaScript(std::move(text));
}
void CallbackInterface::CallTargetCollectionResource_OnProgress(ObjectId id) const {
    objectEvent(id, ".onProgress()");
}
void CallbackInterface::CallTargetCollectionResource_OnLoaded(ObjectId id) const {
    objectEvent(id, ".onLoaded()");
}
void CallbackInterface::CallTargetCollectionResource_OnError(ObjectId id,
                                                             const std::string& message) const {
    objectTextEvent(id, ".onError(", message, ")");
}

// Tracking and recognition events.

void CallbackInterface::CallImageTracker_OnTargetsLoaded(ObjectId id) const {
    objectEvent(id, ".onTargetsLoaded();");
}
void CallbackInterface::CallImageTracker_OnError(ObjectId id, const std::string& message) const {
    objectTextEvent(id, ".onError(", message, ");");
}
void CallbackInterface::CallImageTracker_OnDisabled(ObjectId id) const {
    objectEvent(id, ".onDisabled();");
}
void CallbackInterface::CallObjectTracker_OnTargetsLoaded(ObjectId id) const {
    objectEvent(id, ".onTargetsLoaded();");
}
void CallbackInterface::CallObjectTracker_OnError(ObjectId id, const std::string& message) const {
    objectTextEvent(id, ".onError(", message, ");");
}
void CallbackInterface::CallObjectTracker_OnDisabled(ObjectId id) const {
    objectEvent(id, ".onDisabled();");
}
void CallbackInterface::CallInstantTracker_OnError(ObjectId id, int code,
                                                   const std::string& message) const {
    instantTrackerError(id, ".onError", ",", code, message);
}
void CallbackInterface::CallInstantTracker_OnDisabled(ObjectId id) const {
    objectEvent(id, ".onDisabled();");
}
void CallbackInterface::CallInstantTracker_OnChangedState(ObjectId id, unsigned int state) const {
    std::string text;
    appendObjectPrefix(text, id);
    text += ".onChangedState(";
    script_text::appendUnsigned(text, state);
    text += ");";
    CallJavaScript(std::move(text));
}
void CallbackInterface::CallInstantTracker_saveCurrentInstantTargetComplete(ObjectId id) const {
    objectEvent(id, ".saveCurrentInstantTargetCompletionHandler();");
}
void CallbackInterface::CallInstantTracker_saveCurrentInstantTargetError(
    ObjectId id, int code, const std::string& message) const {
    instantTrackerError(id, ".saveCurrentInstantTargetErrorHandler", ", ", code, message);
}
void CallbackInterface::CallInstantTracker_loadExistingInstantTargetComplete(ObjectId id) const {
    objectEvent(id, ".loadExistingInstantTargetCompletionHandler();");
}
void CallbackInterface::CallInstantTracker_loadExistingInstantTargetError(
    ObjectId id, int code, const std::string& message) const {
    instantTrackerError(id, ".loadExistingInstantTargetErrorHandler", ", ", code, message);
}
void CallbackInterface::CallImageTrackable_EnterFieldOfVision(ObjectId id,
                                                              const std::string& targetName) const {
    objectTextEvent(id, ".onEnterFieldOfVision(", targetName, ")");
}
void CallbackInterface::CallImageTrackable_ExitFieldOfVision(ObjectId id,
                                                             const std::string& targetName) const {
    objectTextEvent(id, ".onExitFieldOfVision(", targetName, ")");
}
void CallbackInterface::CallImageTrackable_DistanceChanged(
    ObjectId id, sdk::Unit<int>::Millimeter distance) const {
    std::string text;
    appendObjectPrefix(text, id);
    text += ".distanceToTarget.onDistanceChanged(";
    appendInteger(text, distance.getValue());
    text += ')';
    CallJavaScript(std::move(text));
}
void CallbackInterface::CallImageTrackable_ExtendedTrackingQualityChanged(
    ObjectId id, const std::string& targetName, int quality1, int quality2) const {
    std::string text;
    appendObjectPrefix(text, id);
    text += ".onExtendedTrackingQualityChanged(";
    appendStringLiteral(text, targetName);
    text += ',';
    appendInteger(text, quality1);
    text += ',';
    appendInteger(text, quality2);
    text += ')';
    CallJavaScript(std::move(text));
}
void CallbackInterface::CallImageTrackable_ImageRecognized(ObjectId id,
                                                           const sdk::ImageTarget& target) const {
    std::string text;
    appendObjectPrefix(text, id);
    text += ".onImageRecognized(AR.om.getObjectForID(";
    appendInteger(text, id);
    text += ").__createImageTarget(";
    appendTargetKey(text, target);
    text += "))";
    CallJavaScript(std::move(text));
}
void CallbackInterface::CallImageTrackable_ImageLost(ObjectId id,
                                                     const sdk::ImageTarget& target) const {
    CallImageTrackable_ImageLost(id, target.getName(), target.getUniqueId());
}
void CallbackInterface::CallImageTrackable_ImageLost(ObjectId id, const std::string& targetName,
                                                     std::int64_t uniqueId) const {
    std::string key;
    appendStringLiteral(key, targetName);
    key += ", ";
    appendInteger(key, uniqueId);
    std::string text = "var obj = AR.om.getObjectForID(";
    appendInteger(text, id);
    text += ");if (obj) {    obj.onImageLost(obj.__getImageTarget(";
    text += key;
    text += "));    obj.__destroyImageTarget(";
    text += key;
    text += ");}";
    CallJavaScript(std::move(text));
}
void CallbackInterface::CallImageTrackable_onImageTargetDistanceChanged(
    ObjectId id, int distance, const sdk::ImageTarget& target, const sdk::ImageTarget& other) const {
    std::string value;
    appendInteger(value, distance);
    targetPairEvent(id, target, ").onDistanceChanged(", value, other);
}
void CallbackInterface::CallImageTrackable_onImageTargetTranslationChanged(
    ObjectId id, std::array<float, 3> translation, const sdk::ImageTarget& target,
    const sdk::ImageTarget& other) const {
    std::string value = "{x:";
    appendGeneral(value, translation[0]);
    value += ",y:";
    appendGeneral(value, translation[1]);
    value += ",z:";
    appendGeneral(value, translation[2]);
    value += '}';
    targetPairEvent(id, target, ").onTranslationChanged(", value, other);
}
void CallbackInterface::CallImageTrackable_onImageTargetRotationChanged(
    ObjectId id, std::array<float, 3> rotation, const sdk::ImageTarget& target,
    const sdk::ImageTarget& other) const {
    std::string value = "{x:";
    appendGeneral(value, rotation[0]);
    value += ",y:";
    appendGeneral(value, rotation[1]);
    value += ",z:";
    appendGeneral(value, rotation[2]);
    value += '}';
    targetPairEvent(id, target, ").onRotationChanged(", value, other);
}
void CallbackInterface::CallImageTrackable_OnTrackingPlaneClick(ObjectId id, float x, float y) const {
    planeEvent(id, ".onTrackingPlaneClick(", x, y);
}
void CallbackInterface::CallImageTrackable_OnTrackingPlaneDragBegan(ObjectId id, float x,
                                                                    float y) const {
    planeEvent(id, ".onTrackingPlaneDragBegan(", x, y);
}
void CallbackInterface::CallImageTrackable_OnTrackingPlaneDragChanged(ObjectId id, float x,
                                                                      float y) const {
    planeEvent(id, ".onTrackingPlaneDragChanged(", x, y);
}
void CallbackInterface::CallImageTrackable_OnTrackingPlaneDragEnded(ObjectId id, float x,
                                                                    float y) const {
    planeEvent(id, ".onTrackingPlaneDragEnded(", x, y);
}
void CallbackInterface::CallObjectTrackable_ObjectRecognized(ObjectId id,
                                                             const std::string& targetName) const {
    objectTextEvent(id, ".onObjectRecognized(", targetName, ")");
}
void CallbackInterface::CallObjectTrackable_ObjectLost(ObjectId id,
                                                       const std::string& targetName) const {
    objectTextEvent(id, ".onObjectLost(", targetName, ")");
}
void CallbackInterface::CallObjectTrackable_ExtendedTrackingQualityChanged(
    ObjectId id, const std::string& targetName, int quality1, int quality2) const {
    CallImageTrackable_ExtendedTrackingQualityChanged(id, targetName, quality1, quality2);
}
void CallbackInterface::CallObjectTrackable_OnTrackingPlaneClick(ObjectId id, float x,
                                                                 float y) const {
    planeEvent(id, ".onTrackingPlaneClick(", x, y);
}
void CallbackInterface::CallObjectTrackable_OnTrackingPlaneDragBegan(ObjectId id, float x,
                                                                     float y) const {
    planeEvent(id, ".onTrackingPlaneDragBegan(", x, y);
}
void CallbackInterface::CallObjectTrackable_OnTrackingPlaneDragChanged(ObjectId id, float x,
                                                                       float y) const {
    planeEvent(id, ".onTrackingPlaneDragChanged(", x, y);
}
void CallbackInterface::CallObjectTrackable_OnTrackingPlaneDragEnded(ObjectId id, float x,
                                                                     float y) const {
    planeEvent(id, ".onTrackingPlaneDragEnded(", x, y);
}
void CallbackInterface::CallInstantTrackable_OnTrackingPlaneClick(ObjectId id, float x,
                                                                  float y) const {
    planeEvent(id, ".onTrackingPlaneClick(", x, y);
}
void CallbackInterface::CallInstantTrackable_OnTrackingPlaneDragBegan(ObjectId id, float x,
                                                                      float y) const {
    planeEvent(id, ".onTrackingPlaneDragBegan(", x, y);
}
void CallbackInterface::CallInstantTrackable_OnTrackingPlaneDragChanged(ObjectId id, float x,
                                                                        float y) const {
    planeEvent(id, ".onTrackingPlaneDragChanged(", x, y);
}
void CallbackInterface::CallInstantTrackable_OnTrackingPlaneDragEnded(ObjectId id, float x,
                                                                      float y) const {
    planeEvent(id, ".onTrackingPlaneDragEnded(", x, y);
}
void CallbackInterface::CallInstantTrackable_OnTrackingStarted(ObjectId id) const {
    objectEvent(id, ".onTrackingStarted()");
}
void CallbackInterface::CallInstantTrackable_OnTrackingStopped(ObjectId id) const {
    objectEvent(id, ".onTrackingStopped()");
}
void CallbackInterface::CallInstantTrackable_OnScreenCoordinateConvertedToPointCloudCoordinate(
    ObjectId id, float x, float y, float z) const {
    std::string text;
    text.reserve(kObjectPrefix.size() + 120);
    appendObjectPrefix(text, id);
    text += ".screenCoordinateToPointCloudCoordinateConversionCompletionHandler(";
    appendGeneral(text, x);
    text += ", ";
    appendGeneral(text, y);
    text += ", ";
    appendGeneral(text, z);
    text += ')';
    CallJavaScript(std::move(text));
}
void CallbackInterface::CallInstantTrackable_OnScreenCoordinateConversionToPointCloudCoordinateFailed(
    ObjectId id) const {
    objectEvent(id, ".screenCoordinateToPointCloudCoordinateConversionErrorHandler();");
}
void CallbackInterface::CallCloudRecognitionService_OnInitialized(ObjectId id) const {
    objectEvent(id, ".onInitialized()");
}
void CallbackInterface::CallCloudRecognitionService_OnError(ObjectId id,
                                                            const std::string& message) const {
    objectTextEvent(id, ".onError(", message, ")");
}
void CallbackInterface::CallCloudRecognitionService_OnRecognized(
    ObjectId id, const sdk::CloudRecognitionServiceResponse& response) const {
    // The metadata comes from the recognition server: it enters the statement only as the
    // compact rewrite of what parses as JSON, so it can never be anything but a value.
    const std::string metadata = script_text::compactJsonOrEmptyObject(response.getMetadata());
    std::string text;
    appendObjectPrefix(text, id);
    text += ".onRecognized(";
    text += response.isRecognized() ? '1' : '0';
    text += ",{targetInfo: {name:";
    appendStringLiteral(text, response.getTargetInformations().getName());
    text += ",rating:";
    appendInteger(text, response.getTargetInformations().getRating());
    text += "}, metadata:";
    text += metadata;
    text += "})";
    CallJavaScript(std::move(text));
}
void CallbackInterface::CallCloudRecognitionService_OnRecognitionError(
    ObjectId id, int code, const std::string& message) const {
    std::string text;
    appendObjectPrefix(text, id);
    text += ".onRecognitionError(";
    appendInteger(text, code);
    text += ',';
    appendStringLiteral(text, message);
    text += ')';
    CallJavaScript(std::move(text));
}
void CallbackInterface::CallCloudRecognitionService_OnContinuousRecognitionInterruption(
    ObjectId id, double interval) const {
    std::string text;
    appendObjectPrefix(text, id);
    text += ".onContinuousRecognitionInterruption(";
    appendGeneral(text, interval);
    text += ')';
    CallJavaScript(std::move(text));
}

// Texts without an object.

void CallbackInterface::CallContext_OnLocationChanged(double latitude, double longitude,
                                                      double altitude, int accuracy) const {
    std::string text = "AR.context.onLocationChanged(";
    appendGeneral(text, latitude, 8);
    text += ',';
    appendGeneral(text, longitude, 8);
    text += ',';
    appendGeneral(text, altitude, 8);
    text += ',';
    appendInteger(text, accuracy);
    text += ')';
    CallJavaScript(std::move(text));
}
void CallbackInterface::CallContext_OnExit() const { CallJavaScript("AR.context.onExit()"); }
void CallbackInterface::CallContext_On2FingerGesturesStarted() const {
    CallJavaScript("AR.context.on2FingerGestureStarted()");
}
void CallbackInterface::CallContext_On2FingerGesturesEnded() const {
    CallJavaScript("AR.context.on2FingerGestureEnded()");
}
void CallbackInterface::CallContext_OnSuccessSetCloudRecognitionServerRegion() const {
    CallJavaScript("AR.context.cloudRecognitionServerRegionOnSuccess()");
}
void CallbackInterface::CallContext_OnErrorSetCloudRecognitionServerRegion(
    const std::string& message) const {
    std::string text = "AR.context.cloudRecognitionServerRegionOnError(";
    appendStringLiteral(text, message);
    text += ')';
    CallJavaScript(std::move(text));
}
void CallbackInterface::CallRadar_OnClick() const { CallJavaScript("AR.radar.onClick()"); }
void CallbackInterface::CallCamera_OnError(const std::string& message) const {
    std::string text = "AR.hardware.camera.onError(";
    appendStringLiteral(text, message);
    text += ')';
    CallJavaScript(std::move(text));
}
void CallbackInterface::CallHardwareArKitCoreSupportedStatusChanged(int availability) const {
    std::string text = "AR.hardware.vintra.onPlatformAssistedTrackingAvailabilityChanged(";
    appendInteger(text, availability);
    text += ");";
    CallJavaScript(std::move(text));
}
void CallbackInterface::CallPlatform_OnClick(const HitList& hits,
                                             const std::vector<long>& arObjectIds,
                                             const PVRTVec2& touchLocation) const {
    std::string text = "AR.js.click.onClickTrigger(";
    text += '{';
    appendArObjects(text, arObjectIds);
    text += ',';
    appendHitEntries(text, hits, nullptr);
    text += ",\"touchLocation\":{\"x\":";
    script_text::appendJsonDouble(text, touchLocation.x);
    text += ",\"y\":";
    script_text::appendJsonDouble(text, touchLocation.y);
    text += "}})";
    CallJavaScript(std::move(text));
}

#define NORVASO_DRAG_CALLBACK(Name, Function)                                                    \
    void CallbackInterface::Name(const HitList& hits, const std::vector<long>& arObjectIds,      \
                                 const PlaneIntersections& planeIntersections, float x,          \
                                 float y) const {                                                \
        const float values[2] = {x, y};                                                          \
        touchEvent(Function, hitJson(hits, arObjectIds, &planeIntersections), values, 2);        \
    }
NORVASO_DRAG_CALLBACK(CallPlatform_OnDragBegan, "AR.js.touch.onDragBegan(")
NORVASO_DRAG_CALLBACK(CallPlatform_OnDragChanged, "AR.js.touch.onDragChanged(")
NORVASO_DRAG_CALLBACK(CallPlatform_OnDragEnded, "AR.js.touch.onDragEnded(")
#undef NORVASO_DRAG_CALLBACK

#define NORVASO_TOUCH_CALLBACK(Name, ...)                                              \
    void CallbackInterface::Name(const HitList& hits, const std::vector<long>& arObjectIds,      \
                                 __VA_ARGS__) const
NORVASO_TOUCH_CALLBACK(CallPlatform_OnPanBegan, float x, float y) {
    const float values[2] = {x, y};
    touchEvent("AR.js.touch.onPanBegan(", hitJson(hits, arObjectIds, nullptr), values, 2);
}
NORVASO_TOUCH_CALLBACK(CallPlatform_OnPanChanged, float x, float y) {
    const float values[2] = {x, y};
    touchEvent("AR.js.touch.onPanChanged(", hitJson(hits, arObjectIds, nullptr), values, 2);
}
NORVASO_TOUCH_CALLBACK(CallPlatform_OnPanEnded, float x, float y) {
    const float values[2] = {x, y};
    touchEvent("AR.js.touch.onPanEnded(", hitJson(hits, arObjectIds, nullptr), values, 2);
}
NORVASO_TOUCH_CALLBACK(CallPlatform_OnRotationBegan, float rotation) {
    touchEvent("AR.js.touch.onRotationBegan(", hitJson(hits, arObjectIds, nullptr), &rotation, 1);
}
NORVASO_TOUCH_CALLBACK(CallPlatform_OnRotationChanged, float rotation) {
    touchEvent("AR.js.touch.onRotationChanged(", hitJson(hits, arObjectIds, nullptr), &rotation, 1);
}
NORVASO_TOUCH_CALLBACK(CallPlatform_OnRotationEnded, float rotation) {
    touchEvent("AR.js.touch.onRotationEnded(", hitJson(hits, arObjectIds, nullptr), &rotation, 1);
}
NORVASO_TOUCH_CALLBACK(CallPlatform_OnScaleBegan, float scale) {
    touchEvent("AR.js.touch.onScaleBegan(", hitJson(hits, arObjectIds, nullptr), &scale, 1);
}
NORVASO_TOUCH_CALLBACK(CallPlatform_OnScaleChanged, float scale) {
    touchEvent("AR.js.touch.onScaleChanged(", hitJson(hits, arObjectIds, nullptr), &scale, 1);
}
NORVASO_TOUCH_CALLBACK(CallPlatform_OnScaleEnded, float scale) {
    touchEvent("AR.js.touch.onScaleEnded(", hitJson(hits, arObjectIds, nullptr), &scale, 1);
}
#undef NORVASO_TOUCH_CALLBACK

}  // namespace norvaso::sdk_core
