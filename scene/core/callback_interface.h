#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/shims/pvrt/pvrt_math.h"
#include "scene/core/hit_drawables.h"
#include "scene/core/platform_callbacks.h"
#include "sdk/foundation/value_types.h"

namespace norvaso::sdk {
class ImageTarget;
class CloudRecognitionServiceResponse;
}  // namespace norvaso::sdk

namespace norvaso::sdk_core {

class QuorvelEngine;

// The scene engine's one way out: every event it reports to the world's script and every
// request it makes of the platform goes through here.
//
// Lock protocol: around each platform call (and each text handed to the platform) the hub
// gives up one level of the engine lock when the calling thread holds it and takes it back
// afterwards, also when the platform throws. A thread that does not hold the lock calls
// straight through. While a call out runs another thread may change or delete scene objects:
// code that goes on after a call out must look its object up again by id.
//
// Texts: every argument text is written as a string literal that decodes back to that text
// (invalid UTF-8 replaced), numbers in the classic locale, numbers that are not finite as NaN,
// Infinity and -Infinity. The hub has no state of its own: copies share the engine and the
// platform, and any thread may use it.
class CallbackInterface {
public:
    using ObjectId = long;
    using HitList = std::vector<sdk_render_core::HitDrawables>;
    using PlaneIntersections = std::unordered_map<long, std::pair<float, float>>;

    // `engine` may be null: calls then go straight through.
    CallbackInterface(QuorvelEngine* engine, IPlatformCallbacks& platform)
        : engine_(engine), platform_(&platform) {}
    virtual ~CallbackInterface() = default;
    CallbackInterface(const CallbackInterface&) = default;
    CallbackInterface& operator=(const CallbackInterface&) = default;

    IPlatformCallbacks& getPlatform() const { return *platform_; }

    // Texts to the platform.
    void CallJavaScript(std::string text) const;
    void InjectJavaScriptAPI(std::string apiText) const;

    // The JSON of the touch callbacks: {"arObjects":[...],"drawables":[...]}, without a
    // trailing line feed.
    std::string convertHitObjectsToJsonString(const HitList& hits,
                                              const std::vector<long>& arObjectIds,
                                              PlaneIntersections planeIntersections) const;
    std::string convertHitObjectsToJsonString(const HitList& hits,
                                              const std::vector<long>& arObjectIds) const;

    // Forwarding to the platform, one per operation of IPlatformCallbacks, results unchanged.
    void CallPlatform_LogMessage(int logLevel, const std::string& message) const;
    void CallOnPlatformClick(float x, float y) const;
    float CallPlatform_GetGlobalSceneScalingFactor() const;
    std::string CallPlatform_GetPlatformName() const;
    std::string CallPlatform_GetDeviceIdentifier() const;
    void CallPlatform_SetFlashlightEnabled(bool enabled) const;
    bool CallPlatform_IsFlashlightAvailable() const;
    void CallPlatform_SetCameraPosition(sdk::CameraPosition position) const;
    sdk::CameraPosition CallPlatform_GetCameraPosition() const;
    std::vector<sdk::CameraPosition> CallPlatform_GetAvailableCameraPositions() const;
    void CallPlatform_SetCameraFocusMode(sdk::CameraFocusMode mode) const;
    sdk::CameraFocusMode CallPlatform_GetCameraFocusMode() const;
    std::vector<sdk::CameraFocusMode> CallPlatform_GetAvailableCameraFocusModes() const;
    bool CallPlatform_isCameraManualFocusAvailable() const;
    void CallPlatform_SetCameraManualFocusDistance(float distance) const;
    float CallPlatform_GetCameraManualFocusDistance() const;
    void CallPlatform_SetFocusPointOfInterest(sdk::Point<int> point) const;
    void CallPlatform_SetExposurePointOfInterest(sdk::Point<int> point) const;
    void CallPlatform_SetCameraZoomLevel(float level) const;
    float CallPlatform_GetCameraZoomLevel() const;
    float CallPlatform_GetCameraMaxZoomLevel() const;
    void CallPlatform_PauseRendering() const;
    void CallPlatform_ResumeRendering() const;
    void CallPlatform_forwardJSONObject(const std::string& json) const;
    // `bufferLock`, when given, is taken with the engine lock released, just before the
    // platform draws, so a rasterisation waiting for the shared buffer never holds the engine
    // lock that the one drawing needs back; the caller releases it after its upload.
    void CallLabel_drawText(const std::string& text, const StyleOptionsFont& style, void* buffer,
                            int& height, int& width,
                            std::unique_lock<std::mutex>* bufferLock = nullptr) const;
    void CallContext_StartVideoPlayer(const std::string& uri) const;
    void CallContext_OpenInBrowser(const std::string& url, bool forceNativeBrowser) const;
    int CallAudio_Play(const std::string& uri) const;
    int CallAudio_PlayLoop(const std::string& uri, int times) const;
    int CallAudio_InstantPlay(const std::string& uri) const;
    int CallAudio_InstantPlayLoop(const std::string& uri, int times) const;
    long CallBenchmark_GetUsedMainMemory() const;
    void CallAudio_LoadUrl(const std::string& uri) const;
    void CallAudio_Stop(int sound) const;
    void CallAudio_Pause(int sound) const;
    void CallAudio_Resume(int sound) const;
    void CallAudio_Destroy(const std::string& uri) const;
    void CallCreateHtmlRendererWithUri(long id, const std::string& uri, unsigned width,
                                       unsigned height, const std::string& backgroundColor) const;
    void CallCreateHtmlRendererWithHtml(long id, const std::string& html, unsigned width,
                                        unsigned height, const std::string& backgroundColor) const;
    void CallSetHtmlViewportSize(long id, unsigned width, unsigned height) const;
    void CallUpdateHtmlRendererTransformation(long id, const PVRTMat4& matrix, float distance,
                                              float opacity) const;
    void CallHtmlRendererSetHidden(long id) const;
    void CallDestroyHtmlRenderer(long id) const;
    void CallHtmlDrawable_evaluateJsOnHtmlRenderer(long id, const std::string& script) const;
    void CallHtmlRendererSetBackgroundColor(long id, const std::string& color) const;
    std::string CallGetDeviceName() const;
    std::string CallPlatform_GetPathToCacheDirectory() const;
    void CallVideoDrawableCreateVideoTexture(long id, const std::string& uri) const;
    void CallVideoDrawablePlay(long id, int times) const;
    void CallVideoDrawablePause(long id) const;
    void CallVideoDrawableResume(long id) const;
    void CallVideoDrawableStop(long id) const;
    void CallVideoDrawableDestroy(long id) const;

    // Scene object events: "AR.om.getObjectForID(<id>)" and the trigger call.
    // The object's onError with a message, for an object of any kind that has one (a creation
    // the world's budget refused).
    void CallObject_OnError(ObjectId id, const std::string& message) const;
    void CallModel_OnLoaded(ObjectId id) const;
    void CallModel_onInitialized(ObjectId id) const;
    void CallModel_OnError(ObjectId id, const std::string& message) const;
    void CallOccluder_OnLoaded(ObjectId id) const;
    void CallOccluder_OnInitialized(ObjectId id) const;
    void CallOccluder_OnError(ObjectId id, const std::string& message) const;
    void CallImage_OnFinishedLoadingImage(ObjectId id, int width, int height) const;
    void CallImage_OnErrorLoadingImage(ObjectId id, const std::string& message) const;
    void CallAudio_OnLoaded(ObjectId id) const;
    void CallAudio_OnFinishedPlaying(ObjectId id) const;
    void CallAudio_OnError(ObjectId id, const std::string& message) const;
    void CallVideoDrawableLoadedTrigger(ObjectId id) const;
    void CallVideoDrawablePlaybackStartedTrigger(ObjectId id) const;
    void CallVideoDrawableErrorTrigger(ObjectId id, const std::string& message) const;
    void CallVideoDrawableFinishedPlayingTrigger(ObjectId id) const;
    void CallHtmlDrawable_onLoaded(ObjectId id) const;
    void CallHtmlDrawable_onError(ObjectId id) const;
    void CallHtmlDrawable_onDocumentLocationChanged(ObjectId id, const std::string& location) const;
    void CallAnimatedImageDrawable_onFinish(ObjectId id) const;
    void CallPropertyAnimation_onStart(ObjectId id) const;
    void CallPropertyAnimation_onFinish(ObjectId id) const;
    void CallActionArea_OnEnter(ObjectId id) const;
    void CallActionArea_OnExit(ObjectId id) const;
    void CallGeoObject_EnterFieldOfVision(ObjectId id) const;
    void CallGeoObject_ExitFieldOfVision(ObjectId id) const;
    void CallPositionable_EnterFieldOfVision(ObjectId id) const;
    void CallPositionable_ExitFieldOfVision(ObjectId id) const;
    void CallARObject_OnSnappedToScreen(ObjectId id, const std::string& containerId) const;
    void CallARObject_DelayedSnapInterruption(ObjectId id, const std::string& containerId,
                                              uint64_t remaining) const;
    void CallTargetCollectionResource_OnProgress(ObjectId id) const;
    void CallTargetCollectionResource_OnLoaded(ObjectId id) const;
    void CallTargetCollectionResource_OnError(ObjectId id, const std::string& message) const;

    // Tracking and recognition events.
    void CallImageTracker_OnTargetsLoaded(ObjectId id) const;
    void CallImageTracker_OnError(ObjectId id, const std::string& message) const;
    void CallImageTracker_OnDisabled(ObjectId id) const;
    void CallObjectTracker_OnTargetsLoaded(ObjectId id) const;
    void CallObjectTracker_OnError(ObjectId id, const std::string& message) const;
    void CallObjectTracker_OnDisabled(ObjectId id) const;
    void CallInstantTracker_OnError(ObjectId id, int code, const std::string& message) const;
    void CallInstantTracker_OnDisabled(ObjectId id) const;
    void CallInstantTracker_OnChangedState(ObjectId id, unsigned int state) const;
    void CallInstantTracker_saveCurrentInstantTargetComplete(ObjectId id) const;
    void CallInstantTracker_saveCurrentInstantTargetError(ObjectId id, int code,
                                                          const std::string& message) const;
    void CallInstantTracker_loadExistingInstantTargetComplete(ObjectId id) const;
    void CallInstantTracker_loadExistingInstantTargetError(ObjectId id, int code,
                                                           const std::string& message) const;
    void CallImageTrackable_EnterFieldOfVision(ObjectId id, const std::string& targetName) const;
    void CallImageTrackable_ExitFieldOfVision(ObjectId id, const std::string& targetName) const;
    void CallImageTrackable_DistanceChanged(ObjectId id, sdk::Unit<int>::Millimeter distance) const;
    void CallImageTrackable_ExtendedTrackingQualityChanged(ObjectId id,
                                                           const std::string& targetName,
                                                           int quality1, int quality2) const;
    void CallImageTrackable_ImageRecognized(ObjectId id, const sdk::ImageTarget& target) const;
    void CallImageTrackable_ImageLost(ObjectId id, const sdk::ImageTarget& target) const;
    // The same text for a target known only by its name and unique id (one the tracker may
    // already have discarded).
    void CallImageTrackable_ImageLost(ObjectId id, const std::string& targetName,
                                      std::int64_t uniqueId) const;
    void CallImageTrackable_onImageTargetDistanceChanged(ObjectId id, int distance,
                                                         const sdk::ImageTarget& target,
                                                         const sdk::ImageTarget& other) const;
    void CallImageTrackable_onImageTargetTranslationChanged(ObjectId id,
                                                            std::array<float, 3> translation,
                                                            const sdk::ImageTarget& target,
                                                            const sdk::ImageTarget& other) const;
    void CallImageTrackable_onImageTargetRotationChanged(ObjectId id,
                                                         std::array<float, 3> rotation,
                                                         const sdk::ImageTarget& target,
                                                         const sdk::ImageTarget& other) const;
    void CallImageTrackable_OnTrackingPlaneClick(ObjectId id, float x, float y) const;
    void CallImageTrackable_OnTrackingPlaneDragBegan(ObjectId id, float x, float y) const;
    void CallImageTrackable_OnTrackingPlaneDragChanged(ObjectId id, float x, float y) const;
    void CallImageTrackable_OnTrackingPlaneDragEnded(ObjectId id, float x, float y) const;
    void CallObjectTrackable_ObjectRecognized(ObjectId id, const std::string& targetName) const;
    void CallObjectTrackable_ObjectLost(ObjectId id, const std::string& targetName) const;
    void CallObjectTrackable_ExtendedTrackingQualityChanged(ObjectId id,
                                                            const std::string& targetName,
                                                            int quality1, int quality2) const;
    void CallObjectTrackable_OnTrackingPlaneClick(ObjectId id, float x, float y) const;
    void CallObjectTrackable_OnTrackingPlaneDragBegan(ObjectId id, float x, float y) const;
    void CallObjectTrackable_OnTrackingPlaneDragChanged(ObjectId id, float x, float y) const;
    void CallObjectTrackable_OnTrackingPlaneDragEnded(ObjectId id, float x, float y) const;
    void CallInstantTrackable_OnTrackingPlaneClick(ObjectId id, float x, float y) const;
    void CallInstantTrackable_OnTrackingPlaneDragBegan(ObjectId id, float x, float y) const;
    void CallInstantTrackable_OnTrackingPlaneDragChanged(ObjectId id, float x, float y) const;
    void CallInstantTrackable_OnTrackingPlaneDragEnded(ObjectId id, float x, float y) const;
    void CallInstantTrackable_OnTrackingStarted(ObjectId id) const;
    void CallInstantTrackable_OnTrackingStopped(ObjectId id) const;
    void CallInstantTrackable_OnScreenCoordinateConvertedToPointCloudCoordinate(ObjectId id, float x,
                                                                                float y,
                                                                                float z) const;
    void CallInstantTrackable_OnScreenCoordinateConversionToPointCloudCoordinateFailed(
        ObjectId id) const;
    void CallCloudRecognitionService_OnInitialized(ObjectId id) const;
    void CallCloudRecognitionService_OnError(ObjectId id, const std::string& message) const;
    void CallCloudRecognitionService_OnRecognized(
        ObjectId id, const sdk::CloudRecognitionServiceResponse& response) const;
    void CallCloudRecognitionService_OnRecognitionError(ObjectId id, int code,
                                                        const std::string& message) const;
    void CallCloudRecognitionService_OnContinuousRecognitionInterruption(ObjectId id,
                                                                         double interval) const;

    // Texts without an object. The accuracy is the location's accuracy class.
    void CallContext_OnLocationChanged(double latitude, double longitude, double altitude,
                                       int accuracy) const;
    void CallContext_OnExit() const;
    void CallContext_On2FingerGesturesStarted() const;
    void CallContext_On2FingerGesturesEnded() const;
    void CallContext_OnSuccessSetCloudRecognitionServerRegion() const;
    void CallContext_OnErrorSetCloudRecognitionServerRegion(const std::string& message) const;
    void CallRadar_OnClick() const;
    void CallCamera_OnError(const std::string& message) const;
    void CallHardwareArKitCoreSupportedStatusChanged(int availability) const;
    void CallPlatform_OnClick(const HitList& hits, const std::vector<long>& arObjectIds,
                              const PVRTVec2& touchLocation) const;
    void CallPlatform_OnDragBegan(const HitList& hits, const std::vector<long>& arObjectIds,
                                  const PlaneIntersections& planeIntersections, float x,
                                  float y) const;
    void CallPlatform_OnDragChanged(const HitList& hits, const std::vector<long>& arObjectIds,
                                    const PlaneIntersections& planeIntersections, float x,
                                    float y) const;
    void CallPlatform_OnDragEnded(const HitList& hits, const std::vector<long>& arObjectIds,
                                  const PlaneIntersections& planeIntersections, float x,
                                  float y) const;
    void CallPlatform_OnPanBegan(const HitList& hits, const std::vector<long>& arObjectIds, float x,
                                 float y) const;
    void CallPlatform_OnPanChanged(const HitList& hits, const std::vector<long>& arObjectIds,
                                   float x, float y) const;
    void CallPlatform_OnPanEnded(const HitList& hits, const std::vector<long>& arObjectIds, float x,
                                 float y) const;
    void CallPlatform_OnRotationBegan(const HitList& hits, const std::vector<long>& arObjectIds,
                                      float rotation) const;
    void CallPlatform_OnRotationChanged(const HitList& hits, const std::vector<long>& arObjectIds,
                                        float rotation) const;
    void CallPlatform_OnRotationEnded(const HitList& hits, const std::vector<long>& arObjectIds,
                                      float rotation) const;
    void CallPlatform_OnScaleBegan(const HitList& hits, const std::vector<long>& arObjectIds,
                                   float scale) const;
    void CallPlatform_OnScaleChanged(const HitList& hits, const std::vector<long>& arObjectIds,
                                     float scale) const;
    void CallPlatform_OnScaleEnded(const HitList& hits, const std::vector<long>& arObjectIds,
                                   float scale) const;

private:
    // Runs the platform call under the lock protocol.
    template <class Call>
    decltype(auto) callOut(Call&& call) const;
    void objectEvent(ObjectId id, std::string_view trigger) const;
    void objectTextEvent(ObjectId id, std::string_view before, const std::string& text,
                         std::string_view after) const;
    void planeEvent(ObjectId id, std::string_view trigger, float x, float y) const;
    void instantTrackerError(ObjectId id, std::string_view handler, std::string_view separator,
                             int code, const std::string& message) const;
    void targetPairEvent(ObjectId id, const sdk::ImageTarget& target, std::string_view change,
                         std::string_view value, const sdk::ImageTarget& other) const;
    void touchEvent(std::string_view function, const std::string& json, const float* values,
                    int count) const;

    QuorvelEngine* engine_;
    IPlatformCallbacks* platform_;
};

}  // namespace norvaso::sdk_core
