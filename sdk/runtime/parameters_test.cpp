#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "sdk/runtime/camera_parameters.h"
#include "sdk/runtime/camera_parameters_internal.h"
#include "sdk/runtime/plugin_parameter_collection.h"
#include "sdk/runtime/runtime_parameters.h"
#include "sdk/runtime/runtime_parameters_internal.h"
#include "sdk/runtime/tracking_parameters.h"
#include "sdk/runtime/tracking_parameters_internal.h"

namespace norvaso::universal_sdk {
namespace {

using sdk::CameraPosition;
using sdk::Scale2D;
using sdk::Size;

TEST(CameraParametersTest, OnlyTheHorizontalFieldOfViewIsKnownBeforeTheFirstFrame) {
    CameraParametersInternal parameters;
    std::vector<std::string> calls;
    parameters.addHorizontalFovChangedHandler(
        1, [&](float v) { calls.push_back("fov " + std::to_string(v)); });
    parameters.addCameraToSurfaceCorrectedFovChangedHandler(1,
                                                            [&](float) { calls.push_back("corrected"); });
    parameters.addCameraFrameSizeChangedHandler(1, [&](const Size<int>&) { calls.push_back("size"); });
    parameters.addCameraPositionChangedHandler(1, [&](CameraPosition) { calls.push_back("position"); });
    EXPECT_EQ(calls, (std::vector<std::string>{"fov 0.000000"}));

    parameters.setCameraToSurfaceCorrectedFov(40.0f);
    parameters.setCameraFrameSize({640, 480});
    parameters.setCameraPosition(CameraPosition::Front);
    EXPECT_EQ(calls, (std::vector<std::string>{"fov 0.000000", "corrected", "size", "position"}));
    EXPECT_EQ(parameters.getCameraFrameSize(), (Size<int>{640, 480}));
    EXPECT_EQ(parameters.getCameraPosition(), CameraPosition::Front);
}

// Records every notification of one RuntimeParametersInternal.
struct RuntimeRecorder {
    RuntimeParametersInternal parameters;
    int surfaceCalls = 0;
    int angleCalls = 0;
    int scalingCalls = 0;
    Scale2D<float> lastScaling{-1.0f, -1.0f};

    RuntimeRecorder() {
        parameters.addSurfaceSizeChangedHandler(1, [this](Size<int>) { ++surfaceCalls; });
        parameters.addCameraToSurfaceAngleChangedHandler(1, [this](float) { ++angleCalls; });
        parameters.addCameraToSurfaceScalingChangedHandler(1, [this](Scale2D<float> s) {
            ++scalingCalls;
            lastScaling = s;
        });
    }
};

TEST(RuntimeParametersTest, FreshParametersCallEveryHandlerAtOnce) {
    RuntimeRecorder recorder;
    EXPECT_EQ(recorder.surfaceCalls, 1);
    EXPECT_EQ(recorder.angleCalls, 1);
    EXPECT_EQ(recorder.scalingCalls, 1);
    EXPECT_EQ(recorder.lastScaling, (Scale2D<float>{0.0f, 0.0f}));
    EXPECT_EQ(recorder.parameters.getSurfaceSize(), (Size<int>{0, 0}));
    EXPECT_EQ(recorder.parameters.getCameraToSurfaceAngle(), 0.0f);
}

TEST(RuntimeParametersTest, ScalingIsRecomputedOnlyWhenBothSizesArePositive) {
    enum Action { Surface, Frame, Angle };
    struct Step {
        Action action;
        Size<int> size;
        float angle;
        int surfaceCalls, angleCalls, scalingCalls;  // added by this step
        Scale2D<float> scaling;                      // stored after the step
    };
    const float wide = 1920.0f / 1080.0f;
    const float frame = 1280.0f / 720.0f;
    const Step steps[] = {
        {Surface, {0, 0}, 0, 1, 0, 0, {0.0f, 0.0f}},
        {Frame, {1280, 720}, 0, 0, 0, 0, {0.0f, 0.0f}},
        {Surface, {1920, 1080}, 0, 1, 0, 1, {1.0f, 1.0f}},
        // The same size again still notifies the surface and the scaling.
        {Surface, {1920, 1080}, 0, 1, 0, 1, {1.0f, 1.0f}},
        {Angle, {}, 90.0f, 0, 1, 1, {1.0f, wide / (720.0f / 1280.0f)}},
        {Frame, {1280, 0}, 0, 0, 0, 0, {1.0f, wide / (720.0f / 1280.0f)}},
        // A frame size with a zero dimension: the angle alone is notified.
        {Angle, {}, 0.0f, 0, 1, 0, {1.0f, wide / (720.0f / 1280.0f)}},
        {Frame, {1280, 720}, 0, 0, 0, 1, {1.0f, wide / frame}},
        {Surface, {1000, 1000}, 0, 1, 0, 1, {frame / 1.0f, 1.0f}},
        {Surface, {1080, 1920}, 0, 1, 0, 1, {frame / (1080.0f / 1920.0f), 1.0f}},
        {Angle, {}, 90.0f, 0, 1, 1, {1.0f, 1.0f}},
        {Angle, {}, 270.0f, 0, 1, 1, {1.0f, 1.0f}},
        {Angle, {}, 180.0f, 0, 1, 1, {frame / (1080.0f / 1920.0f), 1.0f}},
    };
    RuntimeRecorder r;
    int step = 0;
    for (const Step& s : steps) {
        const int surface = r.surfaceCalls, angle = r.angleCalls, scaling = r.scalingCalls;
        switch (s.action) {
            case Surface: r.parameters.setSurfaceSize(s.size); break;
            case Frame: r.parameters.cameraFrameSizeChanged(s.size); break;
            case Angle: r.parameters.setCameraToSurfaceAngle(s.angle); break;
        }
        SCOPED_TRACE("step " + std::to_string(step++));
        EXPECT_EQ(r.surfaceCalls - surface, s.surfaceCalls);
        EXPECT_EQ(r.angleCalls - angle, s.angleCalls);
        EXPECT_EQ(r.scalingCalls - scaling, s.scalingCalls);
        EXPECT_EQ(r.parameters.getCameraToSurfaceScaling(), s.scaling);
        if (s.scalingCalls > 0) {
            EXPECT_EQ(r.lastScaling, s.scaling);
        }
    }
}

TEST(TrackingParametersTest, ProcessedFrameIdReachesHandlersOncePerEvaluationWithTheLastValue) {
    TrackingParametersInternal parameters;
    std::vector<long> calls;
    std::vector<long> readInside;
    parameters.addProcessedFrameIdChangedHandler(1, [&](long id) {
        calls.push_back(id);
        // Reading and writing from a handler must not deadlock.
        readInside.push_back(parameters.getProcessedFrameId());
    });
    EXPECT_EQ(calls, (std::vector<long>{-1}));

    parameters.evaluate();
    EXPECT_EQ(calls, (std::vector<long>{-1})) << "nothing was set";

    parameters.setProcessedFrameId(5);
    parameters.setProcessedFrameId(6);
    parameters.setProcessedFrameId(7);
    EXPECT_EQ(calls, (std::vector<long>{-1})) << "setting calls no handler";
    EXPECT_EQ(parameters.getProcessedFrameId(), 7);
    parameters.evaluate();
    parameters.evaluate();
    EXPECT_EQ(calls, (std::vector<long>{-1, 7}));

    parameters.setProcessedFrameId(7);
    parameters.evaluate();
    EXPECT_EQ(calls, (std::vector<long>{-1, 7, 7})) << "an unchanged id that was set is delivered";
    EXPECT_EQ(readInside, calls);

    parameters.removeProcessedFrameIdChangedHandler(1);
    parameters.setProcessedFrameId(8);
    parameters.evaluate();
    EXPECT_EQ(calls.size(), 3u);
}

TEST(PublicParametersTest, ForwardToTheBoundInternalObjects) {
    CameraParametersInternal cameraInternal;
    RuntimeParametersInternal runtimeInternal;
    TrackingParametersInternal trackingInternal;
    sdk::CameraParameters camera;
    sdk::RuntimeParameters runtime;
    sdk::TrackingParameters tracking;
    camera.setInternalCameraParameters(&cameraInternal);
    runtime.setInternalRuntimeParameters(&runtimeInternal);
    tracking.setInternalTrackingParameters(&trackingInternal);

    std::vector<std::string> calls;
    camera.addCameraFrameSizeChangedHandler(
        7, [&](const Size<int>& s) { calls.push_back("size " + std::to_string(s.width)); });
    camera.addCameraToSurfaceCorrectedFieldOfViewChangedHandler(
        7, [&](float f) { calls.push_back("corrected " + std::to_string(int(f))); });
    runtime.addSurfaceSizeChangedHandler(
        7, [&](Size<int> s) { calls.push_back("surface " + std::to_string(s.height)); });
    tracking.addProcessedFrameIdChangedHandler(
        7, [&](long id) { calls.push_back("frame " + std::to_string(id)); });

    cameraInternal.setCameraFrameSize({640, 480});
    cameraInternal.setCameraToSurfaceCorrectedFov(33.0f);
    runtimeInternal.setSurfaceSize({300, 200});
    trackingInternal.setProcessedFrameId(12);
    trackingInternal.evaluate();
    EXPECT_EQ(calls, (std::vector<std::string>{"surface 0", "frame -1", "size 640", "corrected 33",
                                               "surface 200", "frame 12"}));
    EXPECT_EQ(camera.getCameraFrameSize(), (Size<int>{640, 480}));
    EXPECT_EQ(runtime.getSurfaceSize(), (Size<int>{300, 200}));
    EXPECT_EQ(tracking.getProcessedFrameId(), 12);

    camera.removeCameraFrameSizeChangedHandler(7);
    runtime.removeSurfaceSizeChangedHandler(7);
    cameraInternal.setCameraFrameSize({1, 1});
    runtimeInternal.setSurfaceSize({1, 1});
    EXPECT_EQ(calls.size(), 6u);

    PluginParameterCollectionInternal collection(runtime, camera, tracking);
    const sdk::PluginParameterCollection& constCollection = collection;
    EXPECT_EQ(&collection.getRuntimeParameters(), &runtime);
    EXPECT_EQ(&constCollection.getRuntimeParameters(), &runtime);
    EXPECT_EQ(&collection.getCameraParameters(), &camera);
    EXPECT_EQ(&constCollection.getCameraParameters(), &camera);
    EXPECT_EQ(&collection.getTrackingParameters(), &tracking);
    EXPECT_EQ(&constCollection.getTrackingParameters(), &tracking);
}

TEST(PublicParametersTest, UseBeforeBindingIsAMisuseReportedAsLogicError) {
    sdk::CameraParameters camera;
    sdk::RuntimeParameters runtime;
    sdk::TrackingParameters tracking;
    EXPECT_THROW(camera.getHorizontalFieldOfView(), std::logic_error);
    EXPECT_THROW(runtime.addSurfaceSizeChangedHandler(1, [](Size<int>) {}), std::logic_error);
    EXPECT_THROW(tracking.getProcessedFrameId(), std::logic_error);
}

}  // namespace
}  // namespace norvaso::universal_sdk
