#include "sdk/runtime/platform/platform_runtime_interface.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "sdk/runtime/testing/test_component.h"

namespace norvaso::universal_sdk {
namespace {

using sdk::CallStatus;
using sdk::Error;
using sdk::Point;
using sdk::Scale2D;
using sdk::Size;

TEST(CameraToSurfaceScalingTest, AspectFillFactors) {
    struct Case {
        Size<int> surface, frame;
        float angle;
        Scale2D<float> expected;
    };
    const Case cases[] = {
        {{1920, 1080}, {1280, 720}, 0.0f, {1.0f, 1.0f}},
        {{1080, 1920}, {1280, 720}, 90.0f, {1.0f, 1.0f}},
        {{1000, 1000}, {1280, 720}, 0.0f, {1280.0f / 720.0f, 1.0f}},
        {{1000, 1000}, {1280, 720}, 270.0f, {1.0f, 1280.0f / 720.0f}},
        // Only exact quarter turns swap the frame's sides.
        {{1000, 1000}, {1280, 720}, 89.5f, {1280.0f / 720.0f, 1.0f}},
        // An odd width: the aspect is a float ratio, not an integer quotient.
        {{1001, 1000}, {640, 480}, 0.0f, {(640.0f / 480.0f) / (1001.0f / 1000.0f), 1.0f}},
    };
    for (const Case& c : cases) {
        const Scale2D<float> s =
            PlatformRuntimeInterface::calculateCameraToSurfaceScaling(c.surface, c.frame, c.angle);
        EXPECT_EQ(s, c.expected) << c.surface.width << "x" << c.surface.height << " angle "
                                 << c.angle << " gave " << s.x << ", " << s.y;
    }
}

// The conversion computed in double precision with Eigen, written from the geometric
// definition: centre and normalise on the source, aspect-fill scale after a turn about z (the
// whole mapping inverted for screen to frame), then scale and centre on the destination.
Eigen::Vector2d referencePoint(Point<int> p, Size<int> from, Size<int> to, double angle,
                               bool inverse) {
    const Eigen::Vector3d v((p.x - from.width / 2.0) / from.width,
                            (p.y - from.height / 2.0) / from.height, 0.0);
    const double fromAspect = double(from.width) / from.height;
    const double toAspect = double(to.width) / to.height;
    const double screenAspect = inverse ? fromAspect : toAspect;
    double frameAspect = inverse ? toAspect : fromAspect;
    if (angle == 90.0 || angle == 270.0) frameAspect = 1.0 / frameAspect;
    const Eigen::Vector3d scale = frameAspect > screenAspect
                                      ? Eigen::Vector3d(frameAspect / screenAspect, 1.0, 1.0)
                                      : Eigen::Vector3d(1.0, screenAspect / frameAspect, 1.0);
    Eigen::Matrix3d m = scale.asDiagonal() *
                        Eigen::AngleAxisd(angle * M_PI / 180.0, Eigen::Vector3d::UnitZ()).matrix();
    if (inverse) m = m.inverse().eval();
    const Eigen::Vector3d w = m * v;
    return {w.x() * to.width + to.width / 2.0, w.y() * to.height + to.height / 2.0};
}

TEST(ConvertPointTest, AgreesWithAnIndependentDoublePrecisionReference) {
    const Size<int> frames[] = {{1280, 720}, {640, 480}, {1920, 1080}, {641, 479}};
    const Size<int> screens[] = {{1080, 1920}, {1920, 1080}, {1000, 1000}, {750, 1334}};
    const float angles[] = {0.0f, 90.0f, 180.0f, 270.0f};
    const Point<int> points[] = {{0, 0}, {100, 200}, {333, 77}, {-50, 30}, {1279, 719}, {5, 1500}};
    int checked = 0;
    for (const Size<int>& frame : frames) {
        for (const Size<int>& screen : screens) {
            for (float angle : angles) {
                for (bool inverse : {false, true}) {
                    const Size<int> from = inverse ? screen : frame;
                    const Size<int> to = inverse ? frame : screen;
                    for (const Point<int>& p : points) {
                        const Point<int> got =
                            PlatformRuntimeInterface::convertPoint(p, from, to, angle, inverse);
                        const Eigen::Vector2d want = referencePoint(p, from, to, angle, inverse);
                        // The nearest integer; a reference within a hair of a half may round
                        // either way in single precision.
                        EXPECT_LE(std::abs(got.x - want.x()), 0.5 + 1e-3)
                            << "point " << p.x << "," << p.y << " angle " << angle << " inverse "
                            << inverse << " from " << from.width << "x" << from.height;
                        EXPECT_LE(std::abs(got.y - want.y()), 0.5 + 1e-3);
                        ++checked;
                    }
                }
            }
        }
    }
    EXPECT_EQ(checked, 4 * 4 * 4 * 2 * 6);
}

TEST(ConvertPointTest, EqualSquareSizesAtAngleZeroLeaveThePointAndInverseUndoesIt) {
    for (const Point<int> p : {Point<int>{0, 0}, Point<int>{3, 7}, Point<int>{99, 1}}) {
        EXPECT_EQ(PlatformRuntimeInterface::convertPoint(p, {100, 100}, {100, 100}, 0, false), p);
    }
    const Size<int> frame{1280, 720}, screen{1080, 1920};
    for (float angle : {0.0f, 90.0f, 180.0f, 270.0f}) {
        for (const Point<int> p : {Point<int>{640, 360}, Point<int>{100, 650}, Point<int>{1200, 20}}) {
            const Point<int> onScreen =
                PlatformRuntimeInterface::convertPoint(p, frame, screen, angle, false);
            const Point<int> back =
                PlatformRuntimeInterface::convertPoint(onScreen, screen, frame, angle, true);
            EXPECT_NEAR(back.x, p.x, 1) << "angle " << angle;
            EXPECT_NEAR(back.y, p.y, 1) << "angle " << angle;
        }
    }
}

TEST(ConvertPointTest, SizeWithAZeroDimensionReturnsThePointUnchanged) {
    const Point<int> p{12, 34};
    for (const auto& [from, to] : {std::pair{Size<int>{0, 720}, Size<int>{100, 100}},
                                   std::pair{Size<int>{1280, 0}, Size<int>{100, 100}},
                                   std::pair{Size<int>{1280, 720}, Size<int>{0, 100}},
                                   std::pair{Size<int>{1280, 720}, Size<int>{100, 0}}}) {
        for (bool inverse : {false, true}) {
            EXPECT_EQ(PlatformRuntimeInterface::convertPoint(p, from, to, 90.0f, inverse), p);
        }
    }
}

class RuntimeInterfaceTest : public ::testing::Test {
protected:
    runtime_testing::TestComponent component;
    std::vector<std::string>& calls = component.calls;
    runtime_testing::RecordingRuntime runtime{calls};
    PlatformRuntimeInterface interface{component, runtime};

    std::function<void()> record(const std::string& name) {
        return [this, name] { calls.push_back(name); };
    }
    std::function<CallStatus()> succeed(const std::string& name) {
        return [this, name] {
            calls.push_back(name);
            return CallStatus::Success();
        };
    }
};

TEST_F(RuntimeInterfaceTest, StartStartsRenderingOnlyAfterTheComponentStarted) {
    interface.setRenderStartHandler(succeed("render start"));
    interface.setComponentStartHandler([this] {
        calls.push_back("component start");
        return CallStatus(false, Error(42, "com.norvaso.test", "no camera", nullptr, true));
    });
    const CallStatus failed = interface.start();
    EXPECT_FALSE(failed.success);
    EXPECT_EQ(failed.error.getCode(), 42);
    EXPECT_EQ(failed.error.getDomain(), "com.norvaso.test");
    EXPECT_EQ(failed.error.getMessage(), "no camera");
    EXPECT_EQ(calls, (std::vector<std::string>{"component start"}));

    calls.clear();
    interface.setComponentStartHandler(succeed("component start"));
    interface.setRenderStartHandler([this] {
        calls.push_back("render start");
        return CallStatus(false, Error(7, "com.norvaso.render", "no surface", nullptr, true));
    });
    EXPECT_EQ(interface.start().error.getCode(), 7) << "the rendering's status is the result";
    EXPECT_EQ(calls, (std::vector<std::string>{"component start", "render start"}));
}

TEST_F(RuntimeInterfaceTest, LifecycleCallsNeedTheirHandlersAndStopEndsWithTheComponent) {
    EXPECT_THROW(interface.start(), std::bad_function_call);
    EXPECT_THROW(interface.resume(), std::bad_function_call);
    EXPECT_THROW(interface.suspend(), std::bad_function_call);
    interface.setRenderStopHandler(record("render stop"));
    EXPECT_THROW(interface.stop(), std::bad_function_call);
    EXPECT_EQ(calls, (std::vector<std::string>{"render stop"}));

    calls.clear();
    interface.setComponentStopHandler(record("component stop"));
    interface.setRenderResumeHandler(record("render resume"));
    interface.setRenderSuspendHandler(record("render suspend"));
    interface.resume();
    interface.suspend();
    interface.stop();
    EXPECT_EQ(calls, (std::vector<std::string>{"render resume", "render suspend", "render stop",
                                               "component stop"}));
}

TEST_F(RuntimeInterfaceTest, PerFrameCallsRunThePlatformFirstAndTheRuntimeAlways) {
    interface.update();
    interface.draw();
    interface.setRenderUpdateHandler(record("render update"));
    interface.setRenderRenderHandler(record("render"));
    interface.update();
    interface.draw();
    EXPECT_EQ(calls, (std::vector<std::string>{"runtime update", "runtime draw", "render update",
                                               "runtime update", "render", "runtime draw"}));
}

TEST_F(RuntimeInterfaceTest, SurfaceAndAngleReachTheParametersBeforeTheRuntime) {
    RuntimeParametersInternal& parameters = interface.getInternalRuntimeParameters();
    parameters.addSurfaceSizeChangedHandler(1, [this](Size<int>) { calls.push_back("surface"); });
    parameters.addCameraToSurfaceAngleChangedHandler(1, [this](float) { calls.push_back("angle"); });
    calls.clear();
    interface.surfaceChanged({640, 480});
    interface.cameraToSurfaceAngleChanged(90.0f);
    EXPECT_EQ(calls, (std::vector<std::string>{"surface", "runtime surface", "angle",
                                               "runtime angle"}));
    EXPECT_EQ(parameters.getSurfaceSize(), (Size<int>{640, 480}));
    EXPECT_EQ(parameters.getCameraToSurfaceAngle(), 90.0f);
}

TEST_F(RuntimeInterfaceTest, ConnectFeedsTheCameraFrameSizeIntoTheScalingUntilDisconnected) {
    CameraParametersInternal cameraParameters;
    component.cameraModule.getCameraParameters().setInternalCameraParameters(&cameraParameters);
    interface.connect();
    interface.surfaceChanged({1000, 1000});
    cameraParameters.setCameraFrameSize({1280, 720});
    EXPECT_EQ(interface.getInternalRuntimeParameters().getCameraToSurfaceScaling(),
              (Scale2D<float>{1280.0f / 720.0f, 1.0f}));

    interface.disconnect();
    cameraParameters.setCameraFrameSize({720, 1280});
    interface.surfaceChanged({1000, 1000});
    EXPECT_EQ(interface.getInternalRuntimeParameters().getCameraToSurfaceScaling(),
              (Scale2D<float>{1280.0f / 720.0f, 1.0f}))
        << "the frame size no longer arrives";
}

}  // namespace
}  // namespace norvaso::universal_sdk
