#include "scene/core/core_3d_render_core.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "render/scene/resources/program.h"
#include "render/scene/scene_testing.h"

namespace norvaso::sdk_core {
namespace {

using sdk_render_core::testing::CoreHarness;

// Logs its calls by name; `during` runs inside its mono call.
struct LoggingObserver : SceneRenderObserver {
    LoggingObserver(std::vector<std::string>& log, std::string name) : log(log), name(std::move(name)) {}
    void renderScene() override {
        log.push_back(name);
        if (during) during();
    }
    void renderSceneForEye(int eye) override { log.push_back(name + " eye " + std::to_string(eye)); }
    std::vector<std::string>& log;
    std::string name;
    std::function<void()> during;
};

// The adapter over a renderer on the GL table that needs no context.
class Core3DRenderCoreTest : public ::testing::Test {
protected:
    void frame() {
        core.startRender();
        core.renderScene();
    }
    CoreHarness harness{128, 96, "", CoreHarness::Gl::NoOp};
    Core3DRenderCore core{harness.game, harness.engine};
    std::vector<std::string> log;
};

// The renderer's frame tells the observers in the order they came, each once however often it
// was added; one that removes itself and another from inside its call is not called again (and
// its link with the renderer outlives the call that removed it).
TEST_F(Core3DRenderCoreTest, ObserversAreToldInOrderAndMayLeaveDuringTheFrame) {
    LoggingObserver a(log, "a"), b(log, "b"), c(log, "c");
    core.addObserver(a);
    core.addObserver(b);
    core.addObserver(a);
    core.addObserver(c);
    frame();
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "c"}));
    a.during = [&] {
        core.removeObserver(b);
        core.removeObserver(a);
    };
    log.clear();
    frame();
    EXPECT_EQ(log, (std::vector<std::string>{"a", "c"}));
    log.clear();
    frame();
    EXPECT_EQ(log, (std::vector<std::string>{"c"}));
    EXPECT_EQ(core.getCore3DEngine()->getObserverCount(), 1u);
}

// What the engine reads back: the click ray from its pending touch, the last frame's view
// projection, and the forgotten program cache.
TEST_F(Core3DRenderCoreTest, ClickRayViewProjectionAndProgramCacheComeFromTheRenderer) {
    harness.engine.touch[0] = 0.25f;
    harness.engine.touch[1] = 0.75f;
    ClickRay ray;
    core.calculateClickRay(ray);
    EXPECT_EQ(harness.engine.touchReads, 1);
    EXPECT_EQ(ray[0], (ScenePoint3{-0.5f, -0.5f, -1.0f}));
    EXPECT_EQ(ray[1], (ScenePoint3{-0.5f, -0.5f, 1.0f}));

    core.cameraFieldOfViewChanged(60);
    frame();
    // An upright device: the perspective's y scale is 1 / tan(30 deg), x that over the aspect.
    const sdk::Matrix4& m = core.getViewProjectionMatrix();
    EXPECT_NEAR(m[5], 1 / std::tan(M_PI / 6), 1e-5);
    EXPECT_NEAR(m[0], 1 / std::tan(M_PI / 6) / (128.0 / 96.0), 1e-5);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(m[i], core.getCore3DEngine()->getViewProjection().f[i]) << i;
    }

    static sdk_render_core::Program* const bound = reinterpret_cast<sdk_render_core::Program*>(0x10);
    sdk_render_core::Program::lastUsedProgram = bound;
    core.forgetLastUsedProgram();
    EXPECT_EQ(sdk_render_core::Program::lastUsedProgram, nullptr);
}

}  // namespace
}  // namespace norvaso::sdk_core
