#include "scene/core/callback_interface.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <fstream>
#include <future>
#include <functional>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <json/writer.h>

#include "scene/core/quorvel_engine.h"
#include "scene/core/script_text.h"
#include "scene/testing/callback_catalogue.h"
#include "scene/testing/recording_platform_callbacks.h"
#include "scene/testing/scene_fakes.h"
#include "scene/testing/scene_material.h"
#include "scene/testing/statement_checker.h"
#include "scene/testing/tracking_fakes.h"
#include "testsupport/global_locale.h"
#include "testsupport/material.h"
#include "testsupport/temp_dir.h"

namespace norvaso::sdk_core {
namespace {

using testing::FakeImageTarget;
using testing::fakeCloudResponse;
using testing::RecordingPlatformCallbacks;
using testing::SceneHarness;
using Call = std::function<void(const CallbackInterface&)>;
using Hits = CallbackInterface::HitList;

// The one text a callback hands the platform.
std::string textOf(const Call& call) {
    RecordingPlatformCallbacks platform;
    call(CallbackInterface(nullptr, platform));
    const std::vector<std::string> scripts = platform.scripts();
    return scripts.size() == 1 ? scripts[0]
                               : "<" + std::to_string(scripts.size()) + " texts>";
}

struct TextCase {
    const char* name;
    Call call;
    std::string expected;
};

TEST(CallbackTextTest, EveryCallbackWritesItsStatement) {
    const FakeImageTarget poster("poster", 3), a("a", 1), b("b", 2);
    const std::string prefix = "AR.om.getObjectForID(7)";
    const std::vector<TextCase> cases = {
        // Scene object events.
        {"model loaded", [](auto& h) { h.CallModel_OnLoaded(7); }, "AR.om.getObjectForID(7).onLoaded()"},
        {"model initialized", [](auto& h) { h.CallModel_onInitialized(7); }, prefix + ".onInitialized()"},
        {"model error", [](auto& h) { h.CallModel_OnError(7, "no such file"); }, prefix + ".onError(\"no such file\")"},
        {"occluder loaded", [](auto& h) { h.CallOccluder_OnLoaded(7); }, prefix + ".onLoaded()"},
        {"occluder initialized", [](auto& h) { h.CallOccluder_OnInitialized(7); }, prefix + ".onInitialized()"},
        {"occluder error", [](auto& h) { h.CallOccluder_OnError(7, "m"); }, prefix + ".onError(\"m\")"},
        {"image loaded", [](auto& h) { h.CallImage_OnFinishedLoadingImage(3, 256, 128); }, "AR.om.getObjectForID(3).onLoaded(256,128)"},
        {"image error", [](auto& h) { h.CallImage_OnErrorLoadingImage(7, "m"); }, prefix + ".onError(\"m\")"},
        {"sound loaded", [](auto& h) { h.CallAudio_OnLoaded(7); }, prefix + ".onLoaded()"},
        {"sound finished", [](auto& h) { h.CallAudio_OnFinishedPlaying(7); }, prefix + ".onFinishedPlaying()"},
        {"sound error", [](auto& h) { h.CallAudio_OnError(7, "m"); }, prefix + ".onError(\"m\")"},
        {"video loaded", [](auto& h) { h.CallVideoDrawableLoadedTrigger(7); }, prefix + ".onLoaded()"},
        {"video started", [](auto& h) { h.CallVideoDrawablePlaybackStartedTrigger(7); }, prefix + ".onPlaybackStarted()"},
        {"video error", [](auto& h) { h.CallVideoDrawableErrorTrigger(7, "m"); }, prefix + ".onError(\"m\")"},
        {"video finished", [](auto& h) { h.CallVideoDrawableFinishedPlayingTrigger(7); }, prefix + ".onFinishedPlaying()"},
        {"html loaded", [](auto& h) { h.CallHtmlDrawable_onLoaded(7); }, prefix + ".onLoaded()"},
        {"html error", [](auto& h) { h.CallHtmlDrawable_onError(7); }, prefix + ".onError()"},
        {"html location", [](auto& h) { h.CallHtmlDrawable_onDocumentLocationChanged(7, "https://a.example/p?q=1&r=2#s"); },
         prefix + ".onDocumentLocationChanged(\"https://a.example/p?q=1&r=2#s\")"},
        {"animated image finish", [](auto& h) { h.CallAnimatedImageDrawable_onFinish(7); }, prefix + ".onFinish()"},
        {"animation start", [](auto& h) { h.CallPropertyAnimation_onStart(7); }, prefix + ".onStart()"},
        {"animation finish", [](auto& h) { h.CallPropertyAnimation_onFinish(7); }, prefix + ".onFinish()"},
        {"area enter", [](auto& h) { h.CallActionArea_OnEnter(7); }, prefix + ".onEnter()"},
        {"area exit", [](auto& h) { h.CallActionArea_OnExit(7); }, prefix + ".onExit()"},
        {"geo enter", [](auto& h) { h.CallGeoObject_EnterFieldOfVision(7); }, prefix + ".onEnterFieldOfVision()"},
        {"geo exit", [](auto& h) { h.CallGeoObject_ExitFieldOfVision(7); }, prefix + ".onExitFieldOfVision()"},
        {"positionable enter", [](auto& h) { h.CallPositionable_EnterFieldOfVision(7); }, prefix + ".onEnterFieldOfVision()"},
        {"positionable exit", [](auto& h) { h.CallPositionable_ExitFieldOfVision(7); }, prefix + ".onExitFieldOfVision()"},
        {"snapped", [](auto& h) { h.CallARObject_OnSnappedToScreen(4, "box"); },
         "AR.om.getObjectForID(4).snapToScreen.onSnappedToScreen(document.getElementById('box'))"},
        {"snap interrupted", [](auto& h) { h.CallARObject_DelayedSnapInterruption(4, "box", 1500); },
         "AR.om.getObjectForID(4).snapToScreen.onDelayedSnapInterruption(document.getElementById('box'), 1500)"},
        {"collection progress", [](auto& h) { h.CallTargetCollectionResource_OnProgress(7); }, prefix + ".onProgress()"},
        {"collection loaded", [](auto& h) { h.CallTargetCollectionResource_OnLoaded(7); }, prefix + ".onLoaded()"},
        {"collection error", [](auto& h) { h.CallTargetCollectionResource_OnError(7, "m"); }, prefix + ".onError(\"m\")"},
        // Tracking and recognition events: the tracker texts end in ";".
        {"image tracker loaded", [](auto& h) { h.CallImageTracker_OnTargetsLoaded(7); }, prefix + ".onTargetsLoaded();"},
        {"image tracker error", [](auto& h) { h.CallImageTracker_OnError(7, "m"); }, prefix + ".onError(\"m\");"},
        {"image tracker disabled", [](auto& h) { h.CallImageTracker_OnDisabled(7); }, prefix + ".onDisabled();"},
        {"object tracker loaded", [](auto& h) { h.CallObjectTracker_OnTargetsLoaded(7); }, prefix + ".onTargetsLoaded();"},
        {"object tracker error", [](auto& h) { h.CallObjectTracker_OnError(7, "m"); }, prefix + ".onError(\"m\");"},
        {"object tracker disabled", [](auto& h) { h.CallObjectTracker_OnDisabled(7); }, prefix + ".onDisabled();"},
        {"instant error: no space", [](auto& h) { h.CallInstantTracker_OnError(7, 2, "no plane"); },
         prefix + ".onError(new AR.Error(2,\"InstantTracking\",\"no plane\"));"},
        {"instant disabled", [](auto& h) { h.CallInstantTracker_OnDisabled(7); }, prefix + ".onDisabled();"},
        {"instant state", [](auto& h) { h.CallInstantTracker_OnChangedState(7, 1); }, prefix + ".onChangedState(1);"},
        {"save complete", [](auto& h) { h.CallInstantTracker_saveCurrentInstantTargetComplete(7); },
         prefix + ".saveCurrentInstantTargetCompletionHandler();"},
        {"save error: a space", [](auto& h) { h.CallInstantTracker_saveCurrentInstantTargetError(7, 3, "disk"); },
         prefix + ".saveCurrentInstantTargetErrorHandler(new AR.Error(3, \"InstantTracking\",\"disk\"));"},
        {"load complete", [](auto& h) { h.CallInstantTracker_loadExistingInstantTargetComplete(7); },
         prefix + ".loadExistingInstantTargetCompletionHandler();"},
        {"load error: a space", [](auto& h) { h.CallInstantTracker_loadExistingInstantTargetError(7, -4, "gone"); },
         prefix + ".loadExistingInstantTargetErrorHandler(new AR.Error(-4, \"InstantTracking\",\"gone\"));"},
        {"image enter", [](auto& h) { h.CallImageTrackable_EnterFieldOfVision(7, "poster"); }, prefix + ".onEnterFieldOfVision(\"poster\")"},
        {"image exit", [](auto& h) { h.CallImageTrackable_ExitFieldOfVision(7, "poster"); }, prefix + ".onExitFieldOfVision(\"poster\")"},
        {"image distance", [](auto& h) { h.CallImageTrackable_DistanceChanged(7, sdk::Unit<int>::Millimeter(250)); },
         prefix + ".distanceToTarget.onDistanceChanged(250)"},
        {"image quality", [](auto& h) { h.CallImageTrackable_ExtendedTrackingQualityChanged(7, "poster", 1, 2); },
         prefix + ".onExtendedTrackingQualityChanged(\"poster\",1,2)"},
        {"image recognized", [&](auto& h) { h.CallImageTrackable_ImageRecognized(7, poster); },
         prefix + ".onImageRecognized(AR.om.getObjectForID(7).__createImageTarget(\"poster\", 3))"},
        {"image lost", [&](auto& h) { h.CallImageTrackable_ImageLost(7, poster); },
         "var obj = AR.om.getObjectForID(7);if (obj) {    obj.onImageLost(obj.__getImageTarget(\"poster\", 3));"
         "    obj.__destroyImageTarget(\"poster\", 3);}"},
        {"target distance", [&](auto& h) { h.CallImageTrackable_onImageTargetDistanceChanged(7, 120, a, b); },
         prefix + ".__getImageTarget(\"a\", 1).onDistanceChanged(120," + prefix + ".__getImageTarget(\"b\", 2))"},
        {"target translation", [&](auto& h) { h.CallImageTrackable_onImageTargetTranslationChanged(7, {1.0f, -2.75f, 0.5f}, a, b); },
         prefix + ".__getImageTarget(\"a\", 1).onTranslationChanged({x:1,y:-2.75,z:0.5}," + prefix + ".__getImageTarget(\"b\", 2))"},
        {"target rotation", [&](auto& h) { h.CallImageTrackable_onImageTargetRotationChanged(7, {90.0f, 0.0f, -45.5f}, a, b); },
         prefix + ".__getImageTarget(\"a\", 1).onRotationChanged({x:90,y:0,z:-45.5}," + prefix + ".__getImageTarget(\"b\", 2))"},
        {"image plane click", [](auto& h) { h.CallImageTrackable_OnTrackingPlaneClick(5, 0.5f, 0.25f); },
         "AR.om.getObjectForID(5).onTrackingPlaneClick(0.5,0.25);"},
        {"image drag began", [](auto& h) { h.CallImageTrackable_OnTrackingPlaneDragBegan(7, 1, 2); }, prefix + ".onTrackingPlaneDragBegan(1,2);"},
        {"image drag changed", [](auto& h) { h.CallImageTrackable_OnTrackingPlaneDragChanged(7, 1, 2); }, prefix + ".onTrackingPlaneDragChanged(1,2);"},
        {"image drag ended", [](auto& h) { h.CallImageTrackable_OnTrackingPlaneDragEnded(7, 1, 2); }, prefix + ".onTrackingPlaneDragEnded(1,2);"},
        {"object recognized", [](auto& h) { h.CallObjectTrackable_ObjectRecognized(7, "cup"); }, prefix + ".onObjectRecognized(\"cup\")"},
        {"object lost", [](auto& h) { h.CallObjectTrackable_ObjectLost(7, "cup"); }, prefix + ".onObjectLost(\"cup\")"},
        {"object quality", [](auto& h) { h.CallObjectTrackable_ExtendedTrackingQualityChanged(7, "cup", 0, 1); },
         prefix + ".onExtendedTrackingQualityChanged(\"cup\",0,1)"},
        {"object plane click", [](auto& h) { h.CallObjectTrackable_OnTrackingPlaneClick(7, 1, 2); }, prefix + ".onTrackingPlaneClick(1,2);"},
        {"object drag began", [](auto& h) { h.CallObjectTrackable_OnTrackingPlaneDragBegan(7, 1, 2); }, prefix + ".onTrackingPlaneDragBegan(1,2);"},
        {"object drag changed", [](auto& h) { h.CallObjectTrackable_OnTrackingPlaneDragChanged(7, 1, 2); }, prefix + ".onTrackingPlaneDragChanged(1,2);"},
        {"object drag ended", [](auto& h) { h.CallObjectTrackable_OnTrackingPlaneDragEnded(7, 1, 2); }, prefix + ".onTrackingPlaneDragEnded(1,2);"},
        {"instant plane click", [](auto& h) { h.CallInstantTrackable_OnTrackingPlaneClick(7, 1, 2); }, prefix + ".onTrackingPlaneClick(1,2);"},
        {"instant drag began", [](auto& h) { h.CallInstantTrackable_OnTrackingPlaneDragBegan(7, 1, 2); }, prefix + ".onTrackingPlaneDragBegan(1,2);"},
        {"instant drag changed", [](auto& h) { h.CallInstantTrackable_OnTrackingPlaneDragChanged(7, 1, 2); }, prefix + ".onTrackingPlaneDragChanged(1,2);"},
        {"instant drag ended", [](auto& h) { h.CallInstantTrackable_OnTrackingPlaneDragEnded(7, 1, 2); }, prefix + ".onTrackingPlaneDragEnded(1,2);"},
        {"instant started", [](auto& h) { h.CallInstantTrackable_OnTrackingStarted(7); }, prefix + ".onTrackingStarted()"},
        {"instant stopped", [](auto& h) { h.CallInstantTrackable_OnTrackingStopped(7); }, prefix + ".onTrackingStopped()"},
        {"point cloud", [](auto& h) { h.CallInstantTrackable_OnScreenCoordinateConvertedToPointCloudCoordinate(7, 3, -2.75f, 1234567); },
         prefix + ".screenCoordinateToPointCloudCoordinateConversionCompletionHandler(3, -2.75, 1.23457e+06)"},
        {"point cloud failed", [](auto& h) { h.CallInstantTrackable_OnScreenCoordinateConversionToPointCloudCoordinateFailed(7); },
         prefix + ".screenCoordinateToPointCloudCoordinateConversionErrorHandler();"},
        {"cloud initialized", [](auto& h) { h.CallCloudRecognitionService_OnInitialized(7); }, prefix + ".onInitialized()"},
        {"cloud error", [](auto& h) { h.CallCloudRecognitionService_OnError(7, "m"); }, prefix + ".onError(\"m\")"},
        {"cloud recognized, no metadata", [](auto& h) { h.CallCloudRecognitionService_OnRecognized(7, fakeCloudResponse(true, "poster", 5, "")); },
         prefix + ".onRecognized(1,{targetInfo: {name:\"poster\",rating:5}, metadata:{}})"},
        {"cloud not recognized", [](auto& h) { h.CallCloudRecognitionService_OnRecognized(7, fakeCloudResponse(false, "", 0, "")); },
         prefix + ".onRecognized(0,{targetInfo: {name:\"\",rating:0}, metadata:{}})"},
        {"cloud metadata", [](auto& h) {
             h.CallCloudRecognitionService_OnRecognized(7, fakeCloudResponse(true, "p", -1, "{\"b\":[1,2.5,true,null],\"a\":\"x\"}\n"));
         },
         prefix + ".onRecognized(1,{targetInfo: {name:\"p\",rating:-1}, metadata:{\"a\":\"x\",\"b\":[1,2.5,true,null]}})"},
        {"cloud recognition error", [](auto& h) { h.CallCloudRecognitionService_OnRecognitionError(7, 404, "gone"); },
         prefix + ".onRecognitionError(404,\"gone\")"},
        {"cloud interruption", [](auto& h) { h.CallCloudRecognitionService_OnContinuousRecognitionInterruption(7, 1500.0); },
         prefix + ".onContinuousRecognitionInterruption(1500)"},
        // Texts without an object.
        {"location", [](auto& h) { h.CallContext_OnLocationChanged(47.80123456, 13.04456789, 424.5, 3); },
         "AR.context.onLocationChanged(47.801235,13.044568,424.5,3)"},
        {"exit", [](auto& h) { h.CallContext_OnExit(); }, "AR.context.onExit()"},
        {"two fingers started", [](auto& h) { h.CallContext_On2FingerGesturesStarted(); }, "AR.context.on2FingerGestureStarted()"},
        {"two fingers ended", [](auto& h) { h.CallContext_On2FingerGesturesEnded(); }, "AR.context.on2FingerGestureEnded()"},
        {"region ok", [](auto& h) { h.CallContext_OnSuccessSetCloudRecognitionServerRegion(); },
         "AR.context.cloudRecognitionServerRegionOnSuccess()"},
        {"region error", [](auto& h) { h.CallContext_OnErrorSetCloudRecognitionServerRegion("m"); },
         "AR.context.cloudRecognitionServerRegionOnError(\"m\")"},
        {"radar", [](auto& h) { h.CallRadar_OnClick(); }, "AR.radar.onClick()"},
        {"camera error", [](auto& h) { h.CallCamera_OnError("m"); }, "AR.hardware.camera.onError(\"m\")"},
        {"platform tracking", [](auto& h) { h.CallHardwareArKitCoreSupportedStatusChanged(4); },
         "AR.hardware.vintra.onPlatformAssistedTrackingAvailabilityChanged(4);"},
        {"click on nothing", [](auto& h) { h.CallPlatform_OnClick({}, {}, PVRTVec2(0.5f, 0.25f)); },
         "AR.js.click.onClickTrigger({\"arObjects\":[],\"drawables\":[],\"touchLocation\":{\"x\":0.5,\"y\":0.25}})"},
        {"drag began", [](auto& h) { h.CallPlatform_OnDragBegan({{11, 10, {}}}, {10}, {{11, {1.5f, -2.0f}}}, 0.5f, 0.25f); },
         "AR.js.touch.onDragBegan({\"arObjects\":[10],\"drawables\":[{\"arObject\":10,\"drawable\":11,"
         "\"planeIntersection\":[1.5,-2.0]}]},0.5,0.25)"},
        {"drag changed", [](auto& h) { h.CallPlatform_OnDragChanged({}, {}, {}, 1, 2); },
         "AR.js.touch.onDragChanged({\"arObjects\":[],\"drawables\":[]},1,2)"},
        {"drag ended", [](auto& h) { h.CallPlatform_OnDragEnded({}, {}, {}, 1, 2); },
         "AR.js.touch.onDragEnded({\"arObjects\":[],\"drawables\":[]},1,2)"},
        {"pan began", [](auto& h) { h.CallPlatform_OnPanBegan({{11, 10, {}}}, {10}, 0.5f, 0.25f); },
         "AR.js.touch.onPanBegan({\"arObjects\":[10],\"drawables\":[{\"arObject\":10,\"drawable\":11}]},0.5,0.25)"},
        {"pan changed", [](auto& h) { h.CallPlatform_OnPanChanged({}, {}, 1, 2); }, "AR.js.touch.onPanChanged({\"arObjects\":[],\"drawables\":[]},1,2)"},
        {"pan ended", [](auto& h) { h.CallPlatform_OnPanEnded({}, {}, 1, 2); }, "AR.js.touch.onPanEnded({\"arObjects\":[],\"drawables\":[]},1,2)"},
        {"rotation began", [](auto& h) { h.CallPlatform_OnRotationBegan({}, {}, 45); }, "AR.js.touch.onRotationBegan({\"arObjects\":[],\"drawables\":[]},45)"},
        {"rotation changed", [](auto& h) { h.CallPlatform_OnRotationChanged({}, {}, -12.5f); },
         "AR.js.touch.onRotationChanged({\"arObjects\":[],\"drawables\":[]},-12.5)"},
        {"rotation ended", [](auto& h) { h.CallPlatform_OnRotationEnded({}, {}, 0); }, "AR.js.touch.onRotationEnded({\"arObjects\":[],\"drawables\":[]},0)"},
        {"scale began", [](auto& h) { h.CallPlatform_OnScaleBegan({}, {}, 1); }, "AR.js.touch.onScaleBegan({\"arObjects\":[],\"drawables\":[]},1)"},
        {"scale changed", [](auto& h) { h.CallPlatform_OnScaleChanged({}, {}, 1.25f); }, "AR.js.touch.onScaleChanged({\"arObjects\":[],\"drawables\":[]},1.25)"},
        {"scale ended", [](auto& h) { h.CallPlatform_OnScaleEnded({}, {}, 2); }, "AR.js.touch.onScaleEnded({\"arObjects\":[],\"drawables\":[]},2)"},
        // Ids are never refused.
        {"id -1", [](auto& h) { h.CallModel_OnLoaded(-1); }, "AR.om.getObjectForID(-1).onLoaded()"},
    };
    for (const TextCase& c : cases) {
        const std::string text = textOf(c.call);
        EXPECT_EQ(text, c.expected) << c.name;
        const testing::StatementCheck check = testing::checkStatement(text);
        EXPECT_TRUE(check.ok) << c.name << ": " << check.error;
    }
}

TEST(CallbackTextTest, NumbersAreWrittenAsSixSignificantDigitsAndNonFiniteAsScriptNumbers) {
    const struct {
        float value;
        const char* written;
    } cases[] = {
        {3.0f, "3"},          {-2.75f, "-2.75"},        {1234567.0f, "1.23457e+06"},
        {0.00001f, "1e-05"},  {123456.0f, "123456"},    {0.1f, "0.1"},
        {-0.0f, "-0"},        {std::nanf(""), "NaN"},   {-std::numeric_limits<float>::infinity(), "-Infinity"},
        {std::numeric_limits<float>::infinity(), "Infinity"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(textOf([&](auto& h) { h.CallImageTrackable_OnTrackingPlaneClick(5, c.value, 0); }),
                  std::string("AR.om.getObjectForID(5).onTrackingPlaneClick(") + c.written + ",0);");
    }
    EXPECT_EQ(textOf([](auto& h) {
                  h.CallContext_OnLocationChanged(std::nan(""), -std::numeric_limits<double>::infinity(), 1e-7, 1);
              }),
              "AR.context.onLocationChanged(NaN,-Infinity,1e-07,1)");
}

TEST(CallbackTextTest, AGermanGlobalLocaleChangesNoNumber) {
    norvaso::testing::GlobalLocale german("de_DE.UTF-8");
    ASSERT_STREQ(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"), "de_DE.UTF-8");
    EXPECT_EQ(textOf([](auto& h) { h.CallContext_OnLocationChanged(47.80123456, 13.04456789, 424.5, 3); }),
              "AR.context.onLocationChanged(47.801235,13.044568,424.5,3)");
    EXPECT_EQ(textOf([](auto& h) { h.CallPlatform_OnRotationBegan({}, {1234567}, 0.5f); }),
              "AR.js.touch.onRotationBegan({\"arObjects\":[1234567],\"drawables\":[]},0.5)");
    EXPECT_EQ(textOf([](auto& h) { h.CallPlatform_OnClick({}, {}, PVRTVec2(0.5f, 1500.25f)); }),
              "AR.js.click.onClickTrigger({\"arObjects\":[],\"drawables\":[],\"touchLocation\":{\"x\":0.5,\"y\":1500.25}})");
    EXPECT_EQ(script_text::compactJsonOrEmptyObject("{\"v\": 1.5, \"w\": -2.5e3}"), "{\"v\":1.5,\"w\":-2500.0}");
}

// The hit list as the JSON library writes it (the library is the oracle of the form).
std::string libraryHitJson(const Hits& hits, const std::vector<long>& ids,
                           const CallbackInterface::PlaneIntersections& planes) {
    Json::Value root(Json::objectValue);
    root["arObjects"] = Json::Value(Json::arrayValue);
    for (long id : ids) root["arObjects"].append(Json::Int64(id));
    root["drawables"] = Json::Value(Json::arrayValue);
    for (const auto& hit : hits) {
        Json::Value entry(Json::objectValue);
        entry["drawable"] = Json::Int64(hit.drawableId);
        entry["arObject"] = Json::Int64(hit.arObjectId);
        for (const auto& part : hit.partNames) entry["drawableParts"].append(part);
        const auto found = planes.find(static_cast<long>(hit.drawableId));
        if (found != planes.end()) {
            entry["planeIntersection"].append(static_cast<double>(found->second.first));
            entry["planeIntersection"].append(static_cast<double>(found->second.second));
        }
        root["drawables"].append(entry);
    }
    Json::FastWriter writer;
    std::string text = writer.write(root);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

TEST(HitJsonTest, MatchesTheJsonLibrarysCompactForm) {
    RecordingPlatformCallbacks platform;
    const CallbackInterface hub(nullptr, platform);
    const float nan = std::nanf("");
    const float inf = std::numeric_limits<float>::infinity();
    const Hits hits = {{11, 10, {"wheel", "door \"left\"", "tab\there"}},
                       {12, 10, {}},
                       {13, 14, {}},
                       {15, 14, {}}};
    const std::vector<long> ids = {10, 14};
    const CallbackInterface::PlaneIntersections planes = {
        {11, {0.1f, -2.5f}}, {13, {nan, -inf}}, {15, {1e20f, 3.0f}}, {99, {1.0f, 2.0f}}};

    const std::string withPlanes = hub.convertHitObjectsToJsonString(hits, ids, planes);
    EXPECT_EQ(withPlanes, libraryHitJson(hits, ids, planes));
    EXPECT_NE(withPlanes.find("\"planeIntersection\":[0.10000000149011612,-2.5]"), std::string::npos);
    EXPECT_NE(withPlanes.find("[null,-1e+9999]"), std::string::npos);
    const std::string without = hub.convertHitObjectsToJsonString(hits, ids);
    EXPECT_EQ(without, libraryHitJson(hits, ids, {}));
    EXPECT_EQ(without.find("planeIntersection"), std::string::npos);
    EXPECT_EQ(hub.convertHitObjectsToJsonString({}, {}), "{\"arObjects\":[],\"drawables\":[]}");
    EXPECT_NE(without.back(), '\n');
}

TEST(HitJsonTest, PlaneIntersectionsOnlyInDragEventsAndPartsOnlyWhenNamed) {
    const Hits hits = {{11, 10, {}}, {12, 10, {"lid"}}};
    const CallbackInterface::PlaneIntersections planes = {{11, {0.5f, 0.25f}}, {12, {1.0f, 2.0f}}};
    const std::string drag = textOf([&](auto& h) { h.CallPlatform_OnDragChanged(hits, {10}, planes, 3, 4); });
    EXPECT_EQ(drag,
              "AR.js.touch.onDragChanged({\"arObjects\":[10],\"drawables\":["
              "{\"arObject\":10,\"drawable\":11,\"planeIntersection\":[0.5,0.25]},"
              "{\"arObject\":10,\"drawable\":12,\"drawableParts\":[\"lid\"],\"planeIntersection\":[1.0,2.0]}]},3,4)");
    const std::string click = textOf([&](auto& h) { h.CallPlatform_OnClick(hits, {10}, PVRTVec2(0.5f, 0.25f)); });
    EXPECT_EQ(click,
              "AR.js.click.onClickTrigger({\"arObjects\":[10],\"drawables\":[{\"arObject\":10,\"drawable\":11},"
              "{\"arObject\":10,\"drawable\":12,\"drawableParts\":[\"lid\"]}],\"touchLocation\":{\"x\":0.5,\"y\":0.25}})");
    for (const Call& other : std::vector<Call>{
             [&](auto& h) { h.CallPlatform_OnPanEnded(hits, {10}, 1, 2); },
             [&](auto& h) { h.CallPlatform_OnRotationEnded(hits, {10}, 1); },
             [&](auto& h) { h.CallPlatform_OnScaleEnded(hits, {10}, 1); }}) {
        EXPECT_EQ(textOf(other).find("planeIntersection"), std::string::npos);
    }
}

// Ids are 64-bit: one beyond 32 bits still names its own object.
TEST(HitJsonTest, IdsBeyondThirtyTwoBitsKeepTheirValue) {
    RecordingPlatformCallbacks platform;
    const CallbackInterface hub(nullptr, platform);
    EXPECT_EQ(hub.convertHitObjectsToJsonString({{5000000000, -4294967297, {}}}, {-4294967297}),
              "{\"arObjects\":[-4294967297],\"drawables\":[{\"arObject\":-4294967297,\"drawable\":5000000000}]}");
}

const std::vector<std::string>& hostileTexts() {
    static const std::vector<std::string> texts = {
        "",          "say \"hi\"",   "back\\slash\\",  "line\nbreak\r\n",  "\x01\x1f\x7f",
        "\xE2\x80\xA8 and \xE2\x80\xA9",  "it's", "\"); alert(1); (\"", "'); alert(1); ('",
        "</script><script>x()</script>", "\xff\xfe broken \xc3", "\xed\xa0\x80 surrogate",
        "\xf4\x90\x80\x80 beyond", "\xc0\xaf overlong", "caf\xc3\xa9 \xf0\x9f\x98\x80",
        std::string("nul\0inside", 10)};
    return texts;
}

// Every argument text becomes a string literal that decodes back to it, so no text of outside
// origin can end the statement early, break it, or run anything.
TEST(CallbackTextTest, HostileTextsDecodeBackToThemselves) {
    for (const auto& callback : testing::textCallbacks()) {
        for (const std::string& text : hostileTexts()) {
            const std::string statement = textOf([&](auto& h) { callback.call(h, text); });
            const testing::StatementCheck check = testing::checkStatement(statement);
            ASSERT_TRUE(check.ok) << callback.name << ": " << statement << ": " << check.error;
            EXPECT_TRUE(testing::containsInOrder(check.strings, {text})) << callback.name << ": " << statement;
        }
    }
    EXPECT_EQ(textOf([](auto& h) { h.CallModel_OnError(7, "say \"hi\"\n\\"); }),
              "AR.om.getObjectForID(7).onError(\"say \\\"hi\\\"\\n\\\\\")");
    EXPECT_EQ(textOf([](auto& h) { h.CallARObject_OnSnappedToScreen(4, "a'b\"c"); }),
              "AR.om.getObjectForID(4).snapToScreen.onSnappedToScreen(document.getElementById('a\\u0027b\\\"c'))");
    EXPECT_EQ(textOf([](auto& h) { h.CallCamera_OnError("\xE2\x80\xA8\xff"); }),
              "AR.hardware.camera.onError(\"\\u2028\xEF\xBF\xBD\")");
}

TEST(CallbackTextTest, CloudMetadataIsParsedStrictlyAndWrittenCompactly) {
    const struct {
        const char* metadata;
        const char* written;
    } cases[] = {
        {"", "{}"},
        {"{\"a\": {\"b\": [1, -2.5e-3, \"\\u2028\"]}}\n", "{\"a\":{\"b\":[1,-0.0025000000000000001,\"\\u2028\"]}}"},
        {"{\"a\": 1} ); alert(1); ({", "{}"},
        {"{\"a\": 1,}", "{}"},
        {"// comment\n{}", "{}"},
        {"{'a': 1}", "{}"},
        {"{\"a\": NaN}", "{}"},
        {"[1, 2]", "[1,2]"},
        {"\"text\"", "\"text\""},
        {"{\"a\":\"\xff\"}", "{\"a\":\"\xEF\xBF\xBD\"}"},
        {"{\"big\": 18446744073709551615, \"neg\": -9223372036854775808}",
         "{\"big\":18446744073709551615,\"neg\":-9223372036854775808}"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(textOf([&](auto& h) { h.CallCloudRecognitionService_OnRecognized(7, fakeCloudResponse(true, "p", 1, c.metadata)); }),
                  std::string("AR.om.getObjectForID(7).onRecognized(1,{targetInfo: {name:\"p\",rating:1}, metadata:") +
                      c.written + "})")
            << c.metadata;
    }
}

// Node's own parser and a recording stub of the page library receive every naughty string
// intact through every text callback, and the recognition metadata of the JSON parsing suite
// as the object JSON.parse makes of what the hub wrote.
TEST(CallbackTextTest, NodeReceivesNaughtyStringsAndMetadataIntact) {
    ASSERT_TRUE(norvaso::testing::haveProgram("node")) << "node is missing (package nodejs)";
    Json::Value cases(Json::arrayValue);
    const auto addStatement = [&](const std::string& text) -> Json::Value& {
        Json::Value entry(Json::objectValue);
        entry["text"] = text;
        return cases.append(entry);
    };
    std::vector<std::string> texts = testing::naughtyStrings();
    texts.insert(texts.end(), hostileTexts().begin(), hostileTexts().end());
    for (const auto& callback : testing::textCallbacks()) {
        for (const std::string& text : texts) {
            Json::Value& entry = addStatement(textOf([&](auto& h) { callback.call(h, text); }));
            entry["strings"].append(script_text::repairUtf8(text));
        }
    }
    for (const auto& callback : testing::numberCallbacks()) {
        for (double value : {3.0, -2.75, std::nan(""), HUGE_VAL, -HUGE_VAL, 1e-5}) {
            Json::Value& entry = addStatement(textOf([&](auto& h) { callback.call(h, value); }));
            // Outside the click's JSON (where the JSON library's forms hold) the script
            // reads a number that is not finite as that number.
            std::string written;
            script_text::appendGeneral(written, static_cast<float>(value));
            if (!std::isfinite(value) && callback.name != "CallPlatform_OnClick") {
                entry["numbers"].append(written);
            }
        }
    }
    size_t suiteFiles = 0;
    for (const auto& file : testing::jsonParsingSuite()) {
        ++suiteFiles;
        const std::string written = script_text::compactJsonOrEmptyObject(file.text);
        Json::Value& entry = addStatement(textOf([&](auto& h) {
            h.CallCloudRecognitionService_OnRecognized(7, fakeCloudResponse(true, file.name, 2, file.text));
        }));
        entry["metadata"] = written;
        entry["strings"].append(script_text::repairUtf8(file.name));
    }
    ASSERT_GT(suiteFiles, 300u);
    norvaso::testing::TempDir folder;
    const auto input = folder.path() / "cases.json";
    {
        std::ofstream out(input, std::ios::binary);
        Json::StreamWriterBuilder writer;
        writer["indentation"] = "";
        writer["emitUTF8"] = true;
        out << Json::writeString(writer, cases);
    }
    const auto output = folder.path() / "node.txt";
    const int status = norvaso::testing::runCommand(
        "node " + norvaso::testing::shellQuoted(norvaso::testing::testData("scene/check_callback_statements.js")) +
        " " + norvaso::testing::shellQuoted(input) + " > " + norvaso::testing::shellQuoted(output) + " 2>&1");
    std::ifstream in(output);
    const std::string report((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(status, 0) << report.substr(0, 4000);
}

// The release protocol, over every forwarding operation: the platform's result comes back
// unchanged; inside the call the caller holds one level less (none when it held none); after
// it, as much as before, also when the platform throws.
TEST(ReleaseProtocolTest, EveryForwardingOperationReleasesOneLevelAndReturnsThePlatformsValue) {
    SceneHarness harness;
    RecordingPlatformCallbacks& platform = harness.platform;
    auto& results = platform.results;
    results.sceneScale = 1.75f;
    results.platformName = "name \"x\"";
    results.deviceIdentifier = "iPhone12,1";
    results.flashlightAvailable = true;
    results.cameraPosition = sdk::CameraPosition::Front;
    results.cameraPositions = {sdk::CameraPosition::Front, sdk::CameraPosition::Back};
    results.focusMode = sdk::CameraFocusMode::Off;
    results.focusModes = {sdk::CameraFocusMode::Once, sdk::CameraFocusMode::Off};
    results.manualFocusAvailable = true;
    results.manualFocusDistance = 0.3f;
    results.zoomLevel = 2.5f;
    results.maxZoomLevel = 16.0f;
    results.labelHeight = 31;
    results.labelWidth = 77;
    results.soundHandle = -3;
    results.usedMainMemory = 1L << 40;
    results.deviceName = "iPad";
    results.cacheDirectory = "/var/cache/x";
    const CallbackInterface& hub = harness.engine().getCallbackInterface();
    const PVRTMat4 matrix;
    const StyleOptionsFont style;
    unsigned char pixels[4] = {};
    const auto positions = [](const std::vector<sdk::CameraPosition>& v) {
        std::string s;
        for (auto p : v) s += std::to_string(static_cast<int>(p)) + ";";
        return s;
    };
    const auto modes = [](const std::vector<sdk::CameraFocusMode>& v) {
        std::string s;
        for (auto m : v) s += std::to_string(static_cast<int>(m)) + ";";
        return s;
    };
    const auto str = [](auto v) { return std::to_string(v); };
    struct Slot {
        const char* slot;
        std::function<std::string()> call;
        std::string result;
    };
    const std::vector<Slot> slots = {
        {"platform_log", [&] { hub.CallPlatform_LogMessage(2, "m"); return ""; }, ""},
        {"platform_callJavaScript", [&] { hub.CallJavaScript("x()"); return ""; }, ""},
        {"platform_injectJavaScriptAPI", [&] { hub.InjectJavaScriptAPI("api"); return ""; }, ""},
        {"platform_onClick", [&] { hub.CallOnPlatformClick(1, 2); return ""; }, ""},
        {"platform_getGlobalSceneScalingFactor", [&] { return str(hub.CallPlatform_GetGlobalSceneScalingFactor()); }, str(1.75f)},
        {"platform_getPlatformName", [&] { return hub.CallPlatform_GetPlatformName(); }, "name \"x\""},
        {"platform_getDeviceIdentifier", [&] { return hub.CallPlatform_GetDeviceIdentifier(); }, "iPhone12,1"},
        {"platform_setFlashlightEnabled", [&] { hub.CallPlatform_SetFlashlightEnabled(true); return ""; }, ""},
        {"platform_isFlashlightAvailable", [&] { return str(hub.CallPlatform_IsFlashlightAvailable()); }, "1"},
        {"platform_SetCameraPosition", [&] { hub.CallPlatform_SetCameraPosition(sdk::CameraPosition::Front); return ""; }, ""},
        {"platform_GetCameraPosition", [&] { return str(static_cast<int>(hub.CallPlatform_GetCameraPosition())); }, "2"},
        {"platform_GetAvailableCameraPositions", [&] { return positions(hub.CallPlatform_GetAvailableCameraPositions()); }, "2;1;"},
        {"platform_SetCameraFocusMode", [&] { hub.CallPlatform_SetCameraFocusMode(sdk::CameraFocusMode::Once); return ""; }, ""},
        {"platform_GetCameraFocusMode", [&] { return str(static_cast<int>(hub.CallPlatform_GetCameraFocusMode())); }, "2"},
        {"platform_GetAvailableCameraFocusModes", [&] { return modes(hub.CallPlatform_GetAvailableCameraFocusModes()); }, "0;2;"},
        {"platform_isCameraManualFocusAvailable", [&] { return str(hub.CallPlatform_isCameraManualFocusAvailable()); }, "1"},
        {"platform_SetCameraManualFocusDistance", [&] { hub.CallPlatform_SetCameraManualFocusDistance(0.5f); return ""; }, ""},
        {"platform_GetCameraManualFocusDistance", [&] { return str(hub.CallPlatform_GetCameraManualFocusDistance()); }, str(0.3f)},
        {"platform_SetFocusPointOfInterest", [&] { hub.CallPlatform_SetFocusPointOfInterest({3, 4}); return ""; }, ""},
        {"platform_SetExposurePointOfInterest", [&] { hub.CallPlatform_SetExposurePointOfInterest({3, 4}); return ""; }, ""},
        {"platform_SetCameraZoomLevel", [&] { hub.CallPlatform_SetCameraZoomLevel(2); return ""; }, ""},
        {"platform_GetCameraZoomLevel", [&] { return str(hub.CallPlatform_GetCameraZoomLevel()); }, str(2.5f)},
        {"platform_GetCameraMaxZoomLevel", [&] { return str(hub.CallPlatform_GetCameraMaxZoomLevel()); }, str(16.0f)},
        {"platform_pauseRendering", [&] { hub.CallPlatform_PauseRendering(); return ""; }, ""},
        {"platform_resumeRendering", [&] { hub.CallPlatform_ResumeRendering(); return ""; }, ""},
        {"platform_forwardJSONObject", [&] { hub.CallPlatform_forwardJSONObject("{}"); return ""; }, ""},
        {"label_drawText", [&] { int h = 0, w = 0; hub.CallLabel_drawText("t", style, pixels, h, w); return str(h) + "x" + str(w); }, "31x77"},
        {"context_StartVideoPlayer", [&] { hub.CallContext_StartVideoPlayer("u"); return ""; }, ""},
        {"context_OpenInBrowser", [&] { hub.CallContext_OpenInBrowser("u", true); return ""; }, ""},
        {"audio_Play", [&] { return str(hub.CallAudio_Play("u")); }, "-3"},
        {"audio_PlayLoop", [&] { return str(hub.CallAudio_PlayLoop("u", 2)); }, "-3"},
        {"audio_InstantPlay", [&] { return str(hub.CallAudio_InstantPlay("u")); }, "-3"},
        {"audio_InstantPlayLoop", [&] { return str(hub.CallAudio_InstantPlayLoop("u", 2)); }, "-3"},
        {"benchmark_UsedMainMemory", [&] { return str(hub.CallBenchmark_GetUsedMainMemory()); }, "1099511627776"},
        {"audio_LoadUrl", [&] { hub.CallAudio_LoadUrl("u"); return ""; }, ""},
        {"audio_Stop", [&] { hub.CallAudio_Stop(1); return ""; }, ""},
        {"audio_Pause", [&] { hub.CallAudio_Pause(1); return ""; }, ""},
        {"audio_Resume", [&] { hub.CallAudio_Resume(1); return ""; }, ""},
        {"audio_Destroy", [&] { hub.CallAudio_Destroy("u"); return ""; }, ""},
        {"htmlRenderer_CreateWithUri", [&] { hub.CallCreateHtmlRendererWithUri(1, "u", 2, 3, "#fff"); return ""; }, ""},
        {"htmlRenderer_CreateWithHtml", [&] { hub.CallCreateHtmlRendererWithHtml(1, "<p>", 2, 3, "#fff"); return ""; }, ""},
        {"htmlRenderer_SetViewportSize", [&] { hub.CallSetHtmlViewportSize(1, 2, 3); return ""; }, ""},
        {"htmlRenderer_UpdateTransformation", [&] { hub.CallUpdateHtmlRendererTransformation(1, matrix, 2, 0.5f); return ""; }, ""},
        {"htmlRenderer_SetHidden", [&] { hub.CallHtmlRendererSetHidden(1); return ""; }, ""},
        {"htmlRenderer_Destroy", [&] { hub.CallDestroyHtmlRenderer(1); return ""; }, ""},
        {"htmlRenderer_EvaluateJs", [&] { hub.CallHtmlDrawable_evaluateJsOnHtmlRenderer(1, "x()"); return ""; }, ""},
        {"htmlRenderer_SetBackground", [&] { hub.CallHtmlRendererSetBackgroundColor(1, "#000"); return ""; }, ""},
        {"getDeviceName", [&] { return hub.CallGetDeviceName(); }, "iPad"},
        {"getPathToCacheDirectory", [&] { return hub.CallPlatform_GetPathToCacheDirectory(); }, "/var/cache/x"},
        {"videoDrawable_createVideoTexture", [&] { hub.CallVideoDrawableCreateVideoTexture(1, "u"); return ""; }, ""},
        {"videoDrawable_play", [&] { hub.CallVideoDrawablePlay(1, 2); return ""; }, ""},
        {"videoDrawable_pause", [&] { hub.CallVideoDrawablePause(1); return ""; }, ""},
        {"videoDrawable_resume", [&] { hub.CallVideoDrawableResume(1); return ""; }, ""},
        {"videoDrawable_stop", [&] { hub.CallVideoDrawableStop(1); return ""; }, ""},
        {"videoDrawable_destroy", [&] { hub.CallVideoDrawableDestroy(1); return ""; }, ""},
    };
    ASSERT_EQ(slots.size(), 55u);
    QuorvelEngine& engine = harness.engine();
    for (const Slot& slot : slots) {
        for (int held = 0; held <= 2; ++held) {
            for (int i = 0; i < held; ++i) engine.lockEngine();
            for (const bool throwing : {false, true}) {
                platform.clear();
                platform.hook = [&](const testing::PlatformCall&) {
                    if (throwing) throw std::runtime_error("platform failed");
                };
                if (throwing) {
                    EXPECT_THROW(slot.call(), std::runtime_error) << slot.slot;
                } else {
                    EXPECT_EQ(slot.call(), slot.result) << slot.slot;
                }
                EXPECT_EQ(engine.lockDepthOfCurrentThread(), held) << slot.slot << " held " << held;
                const auto calls = platform.calls();
                ASSERT_EQ(calls.size(), 1u) << slot.slot;
                EXPECT_EQ(calls[0].slot, slot.slot);
                EXPECT_EQ(calls[0].lockDepth, held == 0 ? 0 : held - 1) << slot.slot << " held " << held;
            }
            for (int i = 0; i < held; ++i) engine.unlockEngine();
        }
    }
    platform.hook = nullptr;
    EXPECT_EQ(engine.lockDepthForTesting(), 0);
}

// A platform that answers on another thread which needs the engine lock (as a script request
// does) completes while the caller holds the lock once; and an object deleted by that request
// is gone when the caller looks it up again by id.
TEST(ReleaseProtocolTest, APlatformCallMayRunRequestsThatDeleteTheCallingObject) {
    SceneHarness harness;
    harness.engine().resume();
    harness.request(R"({"is":"AR.i.probeInterface.create","objectId":21,"callType":"async"})");
    ASSERT_NE(harness.engine().getObject(21), nullptr);
    harness.platform.hook = [&](const testing::PlatformCall& call) {
        if (call.slot != "platform_callJavaScript") return;
        std::thread bridge([&] {
            harness.request(R"({"is":"AR.i.probeInterface.destroy","objectId":21,"callType":"async"})");
        });
        bridge.join();
    };
    {
        EngineLockGuard held(harness.engine());
        harness.engine().getCallbackInterface().CallModel_OnLoaded(21);
        EXPECT_EQ(harness.engine().getObject(21), nullptr);
        EXPECT_EQ(harness.engine().lockDepthOfCurrentThread(), 1);
    }
    harness.platform.hook = nullptr;
    EXPECT_EQ(harness.platform.scripts(), std::vector<std::string>{"AR.om.getObjectForID(21).onLoaded()"});
}

// Resuming replays the requests queued while paused; their handlers call out, and the engine
// lock is free meanwhile. A request the platform makes from inside such a call, and a pause
// from another thread, must not wait for the replay: the request runs after it, in order.
TEST(ReleaseProtocolTest, RequestsReplayedOnResumeMayCallOutIntoRequestsAndPauses) {
    SceneHarness harness;
    harness.engine().resume();
    harness.engine().pause();
    harness.request(R"({"is":"AR.i.platformInterface.log","message":"queued","logLevel":2,"callType":"async"})");
    bool nested = false;
    harness.platform.hook = [&](const testing::PlatformCall& call) {
        if (call.slot != "platform_log" || nested) return;
        nested = true;
        harness.request(R"({"is":"AR.i.platformInterface.log","message":"from inside","logLevel":2})");
        std::thread([&] { harness.engine().pause(); }).join();
    };
    auto resumed = std::async(std::launch::async, [&] { harness.engine().resume(); });
    if (resumed.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        std::fprintf(stderr, "resume deadlocked with a request and a pause from inside its replay\n");
        std::abort();
    }
    harness.platform.hook = nullptr;
    EXPECT_EQ(harness.platform.platformCalls(),
              (std::vector<std::string>{"platform_log(2, \"queued\")", "platform_log(2, \"from inside\")"}));
    EXPECT_EQ(harness.engine().lockDepthForTesting(), 0);
}

// The hub has no state: frames that call out under the lock, script requests on the bridge
// thread and completion handlers without the lock use it at once, and every text arrives.
TEST(ReleaseProtocolTest, FramesRequestsAndHandlersCallOutTogether) {
    SceneHarness harness;
    harness.engine().resume();
    harness.renderCore()->radarClickTriggerActive = true;
    harness.renderCore()->radarHit = true;
    harness.platform.setLog(nullptr);
    constexpr int kRounds = 300;
    std::thread frames([&] {
        for (int i = 0; i < kRounds; ++i) {
            harness.engine().setScreenWasTouchedAtPosition(0.5f, 0.5f, true);
            harness.frame();
        }
    });
    std::thread bridge([&] {
        for (int i = 0; i < kRounds; ++i) {
            harness.request(R"({"is":"AR.i.platformInterface.sendJSONObject","jsonObject":"{}"})");
        }
    });
    std::thread handler([&] {
        for (int i = 0; i < kRounds; ++i) {
            harness.engine().getCallbackInterface().CallInstantTracker_saveCurrentInstantTargetComplete(i);
        }
    });
    frames.join();
    bridge.join();
    handler.join();
    size_t radar = 0, saved = 0;
    for (const std::string& text : harness.platform.scripts()) {
        radar += text == "AR.radar.onClick()";
        saved += text.find("saveCurrentInstantTargetCompletionHandler") != std::string::npos;
    }
    EXPECT_EQ(radar, static_cast<size_t>(kRounds));
    EXPECT_EQ(saved, static_cast<size_t>(kRounds));
    EXPECT_EQ(harness.platform.platformCalls().size(), static_cast<size_t>(kRounds));
    EXPECT_EQ(harness.engine().lockDepthForTesting(), 0);
}

// Clicks and log lines go straight to the platform; a JSON object for the host application is
// forwarded under the engine lock, which the hub gives up around the platform call.
TEST(PlatformInterfaceTest, OnlySendJSONObjectHoldsTheEngineLockAndReleasesItForThePlatform) {
    SceneHarness harness;
    harness.engine().resume();
    std::vector<int> heldInside;
    std::mutex mutex;
    harness.platform.hook = [&](const testing::PlatformCall&) {
        std::lock_guard<std::mutex> lock(mutex);
        heldInside.push_back(harness.engine().lockDepthForTesting());
    };
    auto request = [&](const std::string& text) {
        return std::async(std::launch::async, [&harness, text] { harness.request(text); });
    };
    std::future<void> json;
    {
        EngineLockGuard held(harness.engine());
        auto log = request(R"({"is":"AR.i.platformInterface.log","message":"m","logLevel":2})");
        auto click = request(R"({"is":"AR.i.platformInterface.onPlatformClick","clickX":1,"clickY":2})");
        ASSERT_EQ(log.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        ASSERT_EQ(click.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        json = request(R"({"is":"AR.i.platformInterface.sendJSONObject","jsonObject":"{}"})");
        EXPECT_EQ(json.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout)
            << "sendJSONObject ran while another thread held the engine lock";
    }
    ASSERT_EQ(json.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    harness.platform.hook = nullptr;
    const auto calls = harness.platform.platformCalls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[2], "platform_forwardJSONObject(\"{}\")");
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(heldInside.back(), 0) << "the engine lock is free inside the platform call";
}

}  // namespace
}  // namespace norvaso::sdk_core
