#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>
#include <vector>

#include "engine3d/testing/gl_no_op.h"
#include "render/platform/rendering/opengles_rendering_system.h"
#include "render/platform/system/no_system_resources.h"
#include "sdk/runtime/camera_parameters_internal.h"
#include "sdk/runtime/runtime_parameters_internal.h"
#include "sdk/runtime/tracking_parameters_internal.h"
#include "sdk/runtime/universal_component.h"

namespace norvaso::apple {
class AppleCameraModuleInternal {};
}  // namespace norvaso::apple

namespace {

using namespace norvaso;

using NoResources = norvaso::render::NoSystemResources;

// Counts calls that come after its removal returned.
struct WatchedModule : sdk::OpenGLESRenderingPluginModule {
    std::atomic<bool> removed{true};
    std::atomic<int> lateCalls{0};
    void prepareRender(universal_sdk::RenderableCameraFrameBucketInternal&) override { check(); }
    void render(universal_sdk::RenderableCameraFrameBucketInternal&) override { check(); }
    void check() {
        if (removed.load()) lateCalls.fetch_add(1);
    }
};

// A plug-in's thread adds and removes modules and context handlers while the host's thread runs
// frames and hands over new contexts.
TEST(RenderingSystemThreads, ModulesAndHandlersChangeWhileFramesRun) {
    gameplay::testkit::NoOpGl noOp;
    sdk::UniversalComponent component("/tmp/t", "/tmp/d", "Linux");
    NoResources resources;
    apple::AppleCameraModuleInternal cameraModule;
    universal_sdk::CameraParametersInternal camera;
    universal_sdk::RuntimeParametersInternal runtime;
    universal_sdk::TrackingParametersInternal tracking;
    runtime.setSurfaceSize({64, 48});
    ios::ExternalOpenGLESRenderingSystemInternal system(
        sdk::OpenGLESRenderingAPI::OpenGLES3, nullptr);
    system.connect(component, resources, cameraModule, camera, runtime, tracking);
    auto& parameters = system.getOpenGLESRenderingParametersInternal();

    std::vector<WatchedModule> modules(4);
    std::atomic<bool> done{false};
    std::atomic<int> handlerCalls{0};
    std::thread plugin([&] {
        for (int i = 0; !done.load(); ++i) {
            WatchedModule& module = modules[static_cast<std::size_t>(i) % modules.size()];
            module.removed.store(false);
            system.addOpenGLESRenderingPluginModule(&module);
            parameters.addEAGLContextChangedHandler(static_cast<std::uint64_t>(i % 8),
                                                    [&](auto) { handlerCalls.fetch_add(1); });
            std::this_thread::yield();
            system.removeOpenGLESRenderingPluginModule(&module);
            module.removed.store(true);
            parameters.removeEAGLContextChangedHandler(static_cast<std::uint64_t>((i + 4) % 8));
        }
    });
    for (int frame = 0; frame < 3000; ++frame) {
        system.render();
        if (frame % 10 == 0) parameters.setEAGLContext(nullptr);
    }
    done.store(true);
    plugin.join();
    for (const WatchedModule& module : modules) EXPECT_EQ(module.lateCalls.load(), 0);
}

}  // namespace
