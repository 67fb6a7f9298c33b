#include "scene/testing/callback_catalogue.h"

#include "scene/testing/tracking_fakes.h"

namespace norvaso::sdk_core::testing {
namespace {

using Hub = CallbackInterface;
using Text = std::string;

CallbackInterface::HitList hitWithPart(const Text& part) {
    return {{11, 10, {part}}, {12, 10, {}}};
}

}  // namespace

std::vector<TextCallback> textCallbacks() {
    return {
        {"CallModel_OnError", [](const Hub& h, const Text& t) { h.CallModel_OnError(7, t); }},
        {"CallOccluder_OnError", [](const Hub& h, const Text& t) { h.CallOccluder_OnError(7, t); }},
        {"CallImage_OnErrorLoadingImage",
         [](const Hub& h, const Text& t) { h.CallImage_OnErrorLoadingImage(7, t); }},
        {"CallAudio_OnError", [](const Hub& h, const Text& t) { h.CallAudio_OnError(7, t); }},
        {"CallVideoDrawableErrorTrigger",
         [](const Hub& h, const Text& t) { h.CallVideoDrawableErrorTrigger(7, t); }},
        {"CallHtmlDrawable_onDocumentLocationChanged",
         [](const Hub& h, const Text& t) { h.CallHtmlDrawable_onDocumentLocationChanged(7, t); }},
        {"CallARObject_OnSnappedToScreen",
         [](const Hub& h, const Text& t) { h.CallARObject_OnSnappedToScreen(7, t); }},
        {"CallARObject_DelayedSnapInterruption",
         [](const Hub& h, const Text& t) { h.CallARObject_DelayedSnapInterruption(7, t, 1500); }},
        {"CallTargetCollectionResource_OnError",
         [](const Hub& h, const Text& t) { h.CallTargetCollectionResource_OnError(7, t); }},
        {"CallImageTracker_OnError", [](const Hub& h, const Text& t) { h.CallImageTracker_OnError(7, t); }},
        {"CallObjectTracker_OnError",
         [](const Hub& h, const Text& t) { h.CallObjectTracker_OnError(7, t); }},
        {"CallInstantTracker_OnError",
         [](const Hub& h, const Text& t) { h.CallInstantTracker_OnError(7, 2, t); }},
        {"CallInstantTracker_saveCurrentInstantTargetError",
         [](const Hub& h, const Text& t) { h.CallInstantTracker_saveCurrentInstantTargetError(7, 3, t); }},
        {"CallInstantTracker_loadExistingInstantTargetError",
         [](const Hub& h, const Text& t) { h.CallInstantTracker_loadExistingInstantTargetError(7, 4, t); }},
        {"CallImageTrackable_EnterFieldOfVision",
         [](const Hub& h, const Text& t) { h.CallImageTrackable_EnterFieldOfVision(7, t); }},
        {"CallImageTrackable_ExitFieldOfVision",
         [](const Hub& h, const Text& t) { h.CallImageTrackable_ExitFieldOfVision(7, t); }},
        {"CallImageTrackable_ExtendedTrackingQualityChanged",
         [](const Hub& h, const Text& t) { h.CallImageTrackable_ExtendedTrackingQualityChanged(7, t, 1, 2); }},
        {"CallImageTrackable_ImageRecognized",
         [](const Hub& h, const Text& t) { h.CallImageTrackable_ImageRecognized(7, FakeImageTarget(t, 3)); }},
        {"CallImageTrackable_ImageLost",
         [](const Hub& h, const Text& t) { h.CallImageTrackable_ImageLost(7, FakeImageTarget(t, 3)); }},
        {"CallImageTrackable_onImageTargetDistanceChanged",
         [](const Hub& h, const Text& t) {
             h.CallImageTrackable_onImageTargetDistanceChanged(7, 120, FakeImageTarget(t, 1),
                                                              FakeImageTarget(t + "2", 2));
         }},
        {"CallImageTrackable_onImageTargetTranslationChanged",
         [](const Hub& h, const Text& t) {
             h.CallImageTrackable_onImageTargetTranslationChanged(
                 7, {1.0f, 2.0f, 3.0f}, FakeImageTarget(t, 1), FakeImageTarget(t + "2", 2));
         }},
        {"CallImageTrackable_onImageTargetRotationChanged",
         [](const Hub& h, const Text& t) {
             h.CallImageTrackable_onImageTargetRotationChanged(
                 7, {1.0f, 2.0f, 3.0f}, FakeImageTarget(t, 1), FakeImageTarget(t + "2", 2));
         }},
        {"CallObjectTrackable_ObjectRecognized",
         [](const Hub& h, const Text& t) { h.CallObjectTrackable_ObjectRecognized(7, t); }},
        {"CallObjectTrackable_ObjectLost",
         [](const Hub& h, const Text& t) { h.CallObjectTrackable_ObjectLost(7, t); }},
        {"CallObjectTrackable_ExtendedTrackingQualityChanged",
         [](const Hub& h, const Text& t) { h.CallObjectTrackable_ExtendedTrackingQualityChanged(7, t, 1, 2); }},
        {"CallCloudRecognitionService_OnError",
         [](const Hub& h, const Text& t) { h.CallCloudRecognitionService_OnError(7, t); }},
        {"CallCloudRecognitionService_OnRecognized",
         [](const Hub& h, const Text& t) {
             h.CallCloudRecognitionService_OnRecognized(7, fakeCloudResponse(true, t, 5, ""));
         }},
        {"CallCloudRecognitionService_OnRecognitionError",
         [](const Hub& h, const Text& t) { h.CallCloudRecognitionService_OnRecognitionError(7, 404, t); }},
        {"CallContext_OnErrorSetCloudRecognitionServerRegion",
         [](const Hub& h, const Text& t) { h.CallContext_OnErrorSetCloudRecognitionServerRegion(t); }},
        {"CallCamera_OnError", [](const Hub& h, const Text& t) { h.CallCamera_OnError(t); }},
        {"CallPlatform_OnClick",
         [](const Hub& h, const Text& t) { h.CallPlatform_OnClick(hitWithPart(t), {10}, PVRTVec2(0.5f, 0.25f)); }},
        {"CallPlatform_OnDragChanged",
         [](const Hub& h, const Text& t) {
             h.CallPlatform_OnDragChanged(hitWithPart(t), {10}, {{11, {0.5f, 1.5f}}}, 0.5f, 0.25f);
         }},
        {"CallPlatform_OnPanBegan",
         [](const Hub& h, const Text& t) { h.CallPlatform_OnPanBegan(hitWithPart(t), {10}, 0.5f, 0.25f); }},
        {"CallPlatform_OnScaleEnded",
         [](const Hub& h, const Text& t) { h.CallPlatform_OnScaleEnded(hitWithPart(t), {10}, 2.0f); }},
    };
}

std::vector<NumberCallback> numberCallbacks() {
    const auto f = [](double v) { return static_cast<float>(v); };
    return {
        {"CallImageTrackable_onImageTargetTranslationChanged",
         [f](const Hub& h, double v) {
             h.CallImageTrackable_onImageTargetTranslationChanged(
                 7, {f(v), f(-v), f(v)}, FakeImageTarget("a", 1), FakeImageTarget("b", 2));
         }},
        {"CallImageTrackable_onImageTargetRotationChanged",
         [f](const Hub& h, double v) {
             h.CallImageTrackable_onImageTargetRotationChanged(
                 7, {f(v), f(v), f(-v)}, FakeImageTarget("a", 1), FakeImageTarget("b", 2));
         }},
        {"CallImageTrackable_OnTrackingPlaneClick",
         [f](const Hub& h, double v) { h.CallImageTrackable_OnTrackingPlaneClick(7, f(v), f(-v)); }},
        {"CallObjectTrackable_OnTrackingPlaneDragBegan",
         [f](const Hub& h, double v) { h.CallObjectTrackable_OnTrackingPlaneDragBegan(7, f(v), f(v)); }},
        {"CallInstantTrackable_OnTrackingPlaneDragEnded",
         [f](const Hub& h, double v) { h.CallInstantTrackable_OnTrackingPlaneDragEnded(7, f(v), f(v)); }},
        {"CallInstantTrackable_OnScreenCoordinateConvertedToPointCloudCoordinate",
         [f](const Hub& h, double v) {
             h.CallInstantTrackable_OnScreenCoordinateConvertedToPointCloudCoordinate(7, f(v), f(-v), f(v));
         }},
        {"CallCloudRecognitionService_OnContinuousRecognitionInterruption",
         [](const Hub& h, double v) { h.CallCloudRecognitionService_OnContinuousRecognitionInterruption(7, v); }},
        {"CallContext_OnLocationChanged",
         [](const Hub& h, double v) { h.CallContext_OnLocationChanged(v, -v, v, 3); }},
        {"CallPlatform_OnClick",
         [f](const Hub& h, double v) { h.CallPlatform_OnClick({}, {}, PVRTVec2(f(v), f(-v))); }},
        {"CallPlatform_OnDragBegan",
         [f](const Hub& h, double v) {
             h.CallPlatform_OnDragBegan({{11, 10, {}}}, {10}, {{11, {f(v), f(-v)}}}, f(v), f(v));
         }},
        {"CallPlatform_OnPanChanged",
         [f](const Hub& h, double v) { h.CallPlatform_OnPanChanged({}, {}, f(v), f(-v)); }},
        {"CallPlatform_OnRotationChanged",
         [f](const Hub& h, double v) { h.CallPlatform_OnRotationChanged({}, {}, f(v)); }},
        {"CallPlatform_OnScaleBegan",
         [f](const Hub& h, double v) { h.CallPlatform_OnScaleBegan({}, {}, f(v)); }},
    };
}

}  // namespace norvaso::sdk_core::testing
