#include "render/scene/core/core_3d_engine.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <algorithm>
#include <array>
#include <functional>
#include <cmath>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "render/scene/renderables/utility_3d.h"
#include "render/scene/scene_testing.h"

namespace norvaso::sdk_render_core {
namespace {

using Mat = Eigen::Matrix4f;
using gameplay::testkit::GlCall;

constexpr float kPi = 3.1415927f;

Mat toEigen(const PVRTMat4& m) { return Eigen::Map<const Mat>(m.f); }

void expectNear(const Mat& actual, const Mat& expected) {
    EXPECT_TRUE(actual.isApprox(expected, 1e-5f)) << "actual\n" << actual << "\nexpected\n" << expected;
}

// The perspective the core documents, built independently: element (row, column).
Mat perspective(float fovDegrees, float aspect, float n, float f) {
    const float cot = 1 / std::tan(fovDegrees / 180 * kPi * 0.5f);
    Mat p = Mat::Zero();
    p(0, 0) = cot / aspect;
    p(1, 1) = cot;
    p(2, 2) = (n + f) / (n - f);
    p(3, 2) = -1;
    p(2, 3) = 2 * n * f / (n - f);
    return p;
}

Mat rotationZ(float degrees) {
    Mat r = Mat::Identity();
    r.block<3, 3>(0, 0) = Eigen::AngleAxisf(degrees / 180 * kPi, Eigen::Vector3f::UnitZ()).toRotationMatrix();
    return r;
}

class RecordingObserver : public sdk_core::Core3DEngineObserver {
  public:
    explicit RecordingObserver(Core3DEngine& core) : core(core) {}
    void renderSceneForEye(int eye) override {
        events.push_back("eye " + std::to_string(eye));
        projections.push_back(core.getViewport());
    }
    void renderScene() override {
        events.push_back("mono");
        if (onRender) onRender();
    }
    Core3DEngine& core;
    std::vector<std::string> events;
    std::vector<PVRTMat4> projections;
    std::function<void()> onRender;
};

class CoreTest : public ::testing::Test {
  protected:
    explicit CoreTest(const std::string& hardware = "") : harness(640, 480, hardware) {}

    // One scene frame; the GL calls it made.
    const std::vector<GlCall>& frame() {
        harness.clock.advance(16);
        harness.game.frame();
        gl().clear();
        core().startRender();
        core().renderScene();
        return gl().calls();
    }
    std::size_t count(const std::string& name) const { return harness.recorder->count(name); }
    gameplay::testkit::GlRecorder& gl() { return *harness.recorder; }
    Core3DEngine& core() { return *harness.core; }
    void orient(int degrees) {
        harness.engine.hardwareConfiguration.setInterfaceOrientation(static_cast<sdk::InterfaceOrientation>(degrees));
    }

    testing::CoreHarness harness;
};

TEST_F(CoreTest, MonoProjectionTurnedByTheInterfaceOrientation) {
    core().cameraFieldOfViewChanged(60);
    orient(90);
    frame();
    const Mat expected = perspective(60, 480.0f / 640.0f, 1, 55000) * rotationZ(90);
    expectNear(toEigen(core().getViewport()), expected);
    expectNear(Eigen::Map<const Mat>(core().getEngineProjectionMatrix().m), expected);
    EXPECT_FLOAT_EQ(core().getViewportOrthoHeight(), 0.75f);
    const gameplay::Rectangle& viewport = harness.game.getViewport();
    EXPECT_EQ(viewport.width, 640);
    EXPECT_EQ(viewport.height, 480);
    // The 2D overlay: the kit's orthographic matrix of 1 x 0.75, not turned.
    PVRTMATRIXf ortho;
    PVRTMatrixOrthoRHF(ortho, 1, 0.75f, 0.9f, 5);
    expectNear(toEigen(core().getViewportOrtho()), toEigen(PVRTMat4(ortho)));
}

TEST_F(CoreTest, SidewaysViewsUseTheInverseAspect) {
    struct Case {
        bool rotate;
        int orientation;
        bool inverse;
    };
    core().cameraFieldOfViewChanged(50);
    for (const Case c : {Case{false, 0, false}, Case{true, 0, true}, Case{false, -90, true}, Case{false, 90, true},
                         Case{false, 180, false}}) {
        SCOPED_TRACE(::testing::Message() << c.rotate << " " << c.orientation);
        core().setRotate(c.rotate);
        orient(c.orientation);
        frame();
        const float aspect = c.inverse ? 480.0f / 640.0f : 640.0f / 480.0f;
        expectNear(toEigen(core().getViewport()), perspective(50, aspect, 1, 55000) * rotationZ(c.orientation));
        EXPECT_FLOAT_EQ(core().getViewportOrthoHeight(), 0.75f);
    }
}

TEST_F(CoreTest, ProjectionIsRecomputedOnlyWhenSomethingChanged) {
    frame();
    EXPECT_EQ(count("glViewport"), 1u);
    frame();
    EXPECT_EQ(count("glViewport"), 0u);

    core().setCullingDistance(100);
    EXPECT_EQ(core().getFarClippingPlane(), 5100);
    EXPECT_EQ(core().getCullingDistance(), 100);
    frame();
    EXPECT_EQ(count("glViewport"), 1u);
    EXPECT_FLOAT_EQ(core().getViewport().f[10], 5101.0f / -5099.0f);
    frame();
    EXPECT_EQ(count("glViewport"), 0u);

    harness.platform.width = 800;
    frame();
    ASSERT_EQ(count("glViewport"), 1u);
    EXPECT_EQ(gl().callsNamed("glViewport")[0].args[2], 800);
    frame();
    EXPECT_EQ(count("glViewport"), 0u);
}

// Before layout a side of the display is 0: the projection, the screen-space scaling and the
// scales of instances made meanwhile were NaN, and never recomputed afterwards.
TEST_F(CoreTest, EmptyDisplayWaitsForItsSize) {
    harness.platform.width = 0;
    core().cameraFieldOfViewChanged(60);
    frame();
    EXPECT_EQ(count("glViewport"), 0u);
    EXPECT_TRUE(core().isProjectionDirty());
    for (float e : core().getViewport().f) EXPECT_TRUE(std::isfinite(e));
    EXPECT_TRUE(std::isfinite(Utility3d::getInstance().a()));
    EXPECT_TRUE(std::isfinite(Utility3d::getInstance().b()));
    Renderable3dModel* box = harness.models().createRenderableBox(1, 1, 1, nullptr, true);
    testing::CountingInitializedListener listener;
    Renderable3dModelInstance* instance = harness.models().createRenderableInstance(
        1, *box, listener, RenderableInstance::DISTANCE_BASED_SCALING | RenderableInstance::WORLD_PLACED, nullptr, 0);
    EXPECT_TRUE(std::isfinite(instance->postScalingFactor));

    harness.platform.width = 640;
    frame();
    EXPECT_EQ(count("glViewport"), 1u);
    EXPECT_FALSE(core().isProjectionDirty());
    expectNear(toEigen(core().getViewport()), perspective(60, 640.0f / 480.0f, 1, 55000));
}

TEST_F(CoreTest, CentreTouchGivesTheAxisRay) {
    std::array<PVRTVec3, 2> ray;
    harness.engine.touched = true;
    core().calculateClickRay(ray);
    EXPECT_EQ(ray[0].x, 0);
    EXPECT_EQ(ray[0].y, 0);
    EXPECT_EQ(ray[0].z, -1);
    EXPECT_EQ(ray[1].x, 0);
    EXPECT_EQ(ray[1].y, 0);
    EXPECT_EQ(ray[1].z, 1);
    // Only read: clearing the touch stays with the scene engine.
    EXPECT_TRUE(core().wasScreenTouched());
    EXPECT_EQ(harness.engine.touchReads, 1);

    Core3DEngine::calculateClickRay(PVRTVec2{0.25f, 1.0f}, ray);
    EXPECT_EQ(ray[0].x, -0.5f);
    EXPECT_EQ(ray[0].y, -1);
    EXPECT_EQ(ray[1].z, 1);
}

TEST_F(CoreTest, ObserversAreToldUnderTheLockAndMayAddObservers) {
    RecordingObserver first(core());
    RecordingObserver added(core());
    bool heldElsewhere = false;
    first.onRender = [&] {
        core().addObserver(added);
        // Another thread cannot take the observer lock while the observers are told.
        std::thread other([&] {
            std::unique_lock lock(core().getObserverMutex(), std::try_to_lock);
            heldElsewhere = !lock.owns_lock();
        });
        other.join();
    };
    core().addObserver(first);
    frame();
    EXPECT_TRUE(heldElsewhere);
    EXPECT_EQ(first.events, (std::vector<std::string>{"mono"}));
    EXPECT_TRUE(added.events.empty());
    first.onRender = nullptr;
    frame();
    EXPECT_EQ(added.events, (std::vector<std::string>{"mono"}));
    core().removeObserver(first);
    core().removeObserver(added);
}

TEST_F(CoreTest, BlendingDuringTheFrameAndOffAfterIt) {
    RecordingObserver observer(core());
    observer.onRender = [] { gameplay::gl().glBlendFunc(GL_ONE, GL_ZERO); };
    core().addObserver(observer);
    const std::vector<GlCall> calls = frame();
    core().removeObserver(observer);
    auto isSceneBlend = [](const GlCall& c) {
        return c.name == "glBlendFuncSeparate" && c.args == std::vector<double>{GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE};
    };
    std::size_t observerCall = calls.size();
    std::size_t firstDraw = calls.size();
    for (std::size_t i = 0; i < calls.size(); ++i) {
        if (calls[i].name == "glBlendFunc" && observerCall == calls.size()) observerCall = i;
        if (calls[i].name == "glBindBuffer" && firstDraw == calls.size()) firstDraw = i;
    }
    ASSERT_LT(observerCall, calls.size());
    // Set before the observers and again after them, before the models draw.
    EXPECT_TRUE(std::any_of(calls.begin(), calls.begin() + observerCall, isSceneBlend));
    EXPECT_TRUE(std::any_of(calls.begin() + observerCall, calls.end(), isSceneBlend));
    EXPECT_TRUE(std::any_of(calls.begin(), calls.end(), [](const GlCall& c) {
        return c.name == "glBlendEquationSeparate" && c.args == std::vector<double>{GL_FUNC_ADD, GL_FUNC_ADD};
    }));
    EXPECT_EQ(calls.back().name, "glDisable");
    EXPECT_EQ(calls.back().args, std::vector<double>{GL_BLEND});
}

TEST_F(CoreTest, ShadersAreMadeOnTheFirstRunningFrameAndAgainAfterPause) {
    harness.engine.runState = 2;
    frame();
    EXPECT_EQ(count("glLinkProgram"), 0u);
    harness.engine.runState = 1;
    frame();
    EXPECT_GT(count("glLinkProgram"), 0u);
    frame();
    EXPECT_EQ(count("glLinkProgram"), 0u);
    core().pause();
    core().resume();
    frame();
    EXPECT_GT(count("glLinkProgram"), 0u);
}

TEST_F(CoreTest, GlobalSceneScaleFollowsThePlatformOnlyWhenAsked) {
    core().setGlobalSceneScale(2, false);
    core().updateGlobalSceneScale(3);
    EXPECT_EQ(core().getGlobalSceneScale(), 2);
    core().setGlobalSceneScale(4, true);
    core().updateGlobalSceneScale(5);
    EXPECT_EQ(core().getGlobalSceneScale(), 5);
}

TEST_F(CoreTest, UpdateOnlyModeBringsModelsInWithoutDrawing) {
    core().setRenderMode(Core3DEngine::RENDER_MODE_UPDATE_ONLY);
    testing::CountingInitializedListener listener;
    Renderable3dModel* box = harness.models().createRenderableBox(1, 1, 1, nullptr, true);
    harness.models()
        .createRenderableInstance(1, *box, listener, RenderableInstance::WORLD_PLACED, nullptr, 0)
        ->setEnabled(true);
    frame();
    EXPECT_EQ(listener.calls, 1);
    EXPECT_EQ(count("glDrawElements"), 0u);
    core().setRenderMode(Core3DEngine::RENDER_MODE_DRAW);
    frame();
    EXPECT_EQ(count("glDrawElements"), 1u);
}

TEST(CoreFrustum, WrittenFormula) {
    PVRTMat4 out;
    Core3DEngine::createFrustum(-1, 3, -2, 2, 0.5f, 100, 1.2f, 1.5f, out);
    const float cot = 1 / std::tan(0.6f);
    EXPECT_FLOAT_EQ(out.f[5], -cot * 0.5f / 4);
    EXPECT_FLOAT_EQ(out.f[1], 0.5f * 1.5f * cot / 4);
    EXPECT_FLOAT_EQ(out.f[8], 0.5f);
    EXPECT_FLOAT_EQ(out.f[9], 0);
    EXPECT_FLOAT_EQ(out.f[10], -100.5f / 99.5f);
    EXPECT_FLOAT_EQ(out.f[11], -1);
    EXPECT_FLOAT_EQ(out.f[14], -100.0f / 99.5f);
    EXPECT_EQ(out.f[0], 0);
    EXPECT_EQ(out.f[15], 0);
}

// Side-by-side glasses in stereo.
class StereoCoreTest : public CoreTest {
  protected:
    StereoCoreTest() : CoreTest(universal_sdk::HardwareIdentifier::ODG.toString()) {
        harness.engine.hardwareConfiguration.setConfigValue("{\"3dmode\":\"3d\"}");
    }
};

TEST_F(StereoCoreTest, RightHalfFirstThenLeftEachWithItsScissor) {
    ASSERT_EQ(harness.engine.hardwareConfiguration.getDisplayMode(), 2);
    RecordingObserver observer(core());
    core().addObserver(observer);
    frame();
    const std::vector<GlCall>& calls = gl().calls();
    core().removeObserver(observer);
    EXPECT_EQ(observer.events, (std::vector<std::string>{"eye 1", "eye 0"}));
    // Eye 0 is told after the right half was drawn with the right eye's projection.
    ASSERT_EQ(observer.projections.size(), 2u);
    EXPECT_TRUE(observer.projections[1] == core().getRightEyeProjection());
    EXPECT_TRUE(core().getViewport() == core().getLeftEyeProjection());
    EXPECT_TRUE(core().getViewportOrtho() == core().getLeftEyeOrthoProjection());
    EXPECT_FALSE(core().getLeftEyeProjection() == core().getRightEyeProjection());

    std::vector<std::string> scissorSteps;
    for (const GlCall& c : calls) {
        if (c.name == "glScissor") {
            scissorSteps.push_back("scissor " + std::to_string(int(c.args[0])) + " " + std::to_string(int(c.args[1])) +
                                   " " + std::to_string(int(c.args[2])) + " " + std::to_string(int(c.args[3])));
        } else if ((c.name == "glEnable" || c.name == "glDisable") && c.args[0] == GL_SCISSOR_TEST) {
            scissorSteps.push_back(c.name);
        } else if (c.name == "glBindBuffer" && c.args[1] == 0 && !scissorSteps.empty() && scissorSteps.back() != "draw") {
            scissorSteps.push_back("draw");
        }
    }
    EXPECT_EQ(scissorSteps, (std::vector<std::string>{"glEnable", "scissor 320 0 320 480", "draw",
                                                      "scissor 0 0 320 480", "draw", "glDisable"}));
}

TEST_F(StereoCoreTest, UncalibratedEyesKeepPointsAtOneDepthApart) {
    frame();
    for (const PVRTMat4* eye : {&core().getLeftEyeProjection(), &core().getRightEyeProjection()}) {
        const Eigen::Vector4f a = toEigen(*eye) * Eigen::Vector4f(1, 0, -10, 1);
        const Eigen::Vector4f b = toEigen(*eye) * Eigen::Vector4f(0, 1, -10, 1);
        const Eigen::Vector4f c = toEigen(*eye) * Eigen::Vector4f(-1, 0, -10, 1);
        EXPECT_GT((a.head<2>() / a.w() - b.head<2>() / b.w()).norm(), 0.01f);
        EXPECT_GT((a.head<2>() / a.w() - c.head<2>() / c.w()).norm(), 0.01f);
    }
    // The image offset and eye separation have setters that bring a new projection.
    const PVRTMat4 before = core().getLeftEyeProjection();
    core().setStereoImageOffset(0.05f);
    EXPECT_TRUE(core().isProjectionDirty());
    frame();
    EXPECT_FALSE(before == core().getLeftEyeProjection());
    // The offset moves each eye's picture sideways: clip x gains -offset x w (w = -z).
    EXPECT_NEAR(core().getLeftEyeProjection().f[8] - before.f[8], -0.04f, 1e-6);
}

TEST_F(StereoCoreTest, CalibratedEyesFromTheirMatrices) {
    testing::FakeCalibration& calibration = harness.engine.calibration;
    calibration.calibrated = true;
    const float left[4] = {1.8f, 2.4f, 0.1f, -0.05f};  // p0, p5, p8, p9
    const float right[4] = {1.7f, 2.5f, -0.12f, 0.03f};
    for (auto [matrix, p] : {std::pair{&calibration.stereo.leftProjection, left}, std::pair{&calibration.stereo.rightProjection, right}}) {
        (*matrix)[0] = p[0];
        (*matrix)[5] = p[1];
        (*matrix)[8] = p[2];
        (*matrix)[9] = p[3];
    }
    frame();
    for (auto [eye, p] : {std::pair{&core().getLeftEyeProjection(), left}, std::pair{&core().getRightEyeProjection(), right}}) {
        const double n = 1, f = 55000;
        const double l = (p[2] - 1) * n / p[0], r = (p[2] + 1) * n / p[0];
        const double b = (p[3] - 1) * n / p[1], t = (p[3] + 1) * n / p[1];
        double expected[16] = {};
        expected[1] = 2 * n / (t - b);
        expected[4] = -2 * n / (r - l);
        expected[8] = (r + l) / (r - l);
        expected[9] = (t + b) / (t - b);
        expected[10] = -(f + n) / (f - n);
        expected[11] = -1;
        expected[14] = -2 * n * f / (f - n);
        for (int k = 0; k < 16; ++k) EXPECT_NEAR(eye->f[k], expected[k], 1e-5 * (1 + std::abs(expected[k]))) << k;
    }
}

}  // namespace
}  // namespace norvaso::sdk_render_core
