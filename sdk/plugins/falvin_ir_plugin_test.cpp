// The vision plug-in in the runtime's frame loop: the per-frame order with a recording engine and
// then with the real one, the graphics modules on real EGL contexts, the modules' events and the
// custom configuration.
#include "sdk/plugins/falvin_ir_plugin.h"

#include <GLES3/gl3.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <string>
#include <vector>

#include "gpu/testing/gpu_test_environment.h"
#include "sdk/plugins/falvin_ir_testing.h"
#include "sdk/runtime/norvaso_universal_sdk_internal.h"
#include "sdk/runtime/universal_component.h"
#include "sdk/runtime/recognized_targets_bucket_internal.h"
#include "vision/service/service_material_testing.h"

namespace norvaso::universal_sdk {
namespace {

using testing::CallTrace;
using testing::RecordingEngine;

gpu::Context& hostContext() { return gpu::testing::GpuTestEnvironment::context(); }

using testing::BoundParameters;

// A plug-in on a recording engine with the three recording modules, initialized with
// `parameters`, which must outlive it.
struct RecordedPlugin {
    RecordedPlugin(CallTrace& trace, BoundParameters& parameters) {
        auto recording = std::make_unique<RecordingEngine>(trace);
        engine = recording.get();
        plugin = std::make_unique<FalvinIrPlugin>(testing::recordingModules(trace), std::move(recording));
        plugin->initialize("/tmp", parameters.collection);
    }
    RecordingEngine* engine = nullptr;
    std::unique_ptr<FalvinIrPlugin> plugin;
};

// The calls of one frame: prepareUpdate, then update. Module updates come in the order of the
// plug-in base's module set, which means nothing: they are sorted.
std::vector<std::string> oneFrame(FalvinIrPlugin& plugin, CallTrace& trace) {
    const std::size_t before = trace.calls().size();
    plugin.prepareUpdate();
    RecognizedTargetsBucketInternal bucket;
    plugin.update(bucket);
    std::vector<std::string> calls = trace.calls();
    calls.erase(calls.begin(), calls.begin() + static_cast<std::ptrdiff_t>(before));
    const auto updates = std::find_if(calls.begin(), calls.end(), [](const std::string& c) {
        return c.find(" update") != std::string::npos;
    });
    std::sort(updates, std::min(updates + 3, calls.end()));
    return calls;
}

TEST(FalvinIrPluginTest, PerFrameOrderWithAndWithoutARenderingAPI) {
    CallTrace trace;
    BoundParameters parameters;
    RecordedPlugin p(trace, parameters);
    EXPECT_EQ("com.norvaso.falvinir", p.plugin->getIdentifier());
    EXPECT_EQ(nullptr, p.plugin->getGraphicsProcessingPluginModule());
    // No rendering API: the step runs, startRender and endRender do not.
    EXPECT_EQ((std::vector<std::string>{"engine processSync", "image state 1", "object state 1",
                                        "instant state 1", "image update", "instant update",
                                        "object update"}),
              oneFrame(*p.plugin, trace));

    p.plugin->initializeRenderingAPI(sdk::RenderingAPI::OpenGL_ES_3);
    auto* gl = dynamic_cast<FalvinIrOpenGLGraphicsProcessingPluginModule*>(
        p.plugin->getGraphicsProcessingPluginModule());
    ASSERT_NE(nullptr, gl);
    ASSERT_TRUE(gl->context().valid());
    ASSERT_TRUE(hostContext().isCurrent());
    int inOwnContext = 0, calls = 0;
    auto ownContextCurrent = [&] {
        ++calls;
        if (gl->context().isCurrent() && !hostContext().isCurrent()) ++inOwnContext;
    };
    p.engine->onStep = ownContextCurrent;
    p.engine->onRender = ownContextCurrent;
    EXPECT_EQ((std::vector<std::string>{"engine processSync", "image state 2", "object state 2",
                                        "instant state 2", "engine startRender", "image update",
                                        "instant update", "object update", "engine endRender"}),
              oneFrame(*p.plugin, trace));
    EXPECT_EQ(3, calls);
    EXPECT_EQ(3, inOwnContext) << "the step, startRender and endRender run in the module's context";
    EXPECT_TRUE(hostContext().isCurrent()) << "the thread's previous context is current again";
}

TEST(FalvinIrPluginTest, RenderingApisChooseTheGraphicsModule) {
    CallTrace trace;
    BoundParameters parameters;
    RecordedPlugin p(trace, parameters);
    struct Case {
        int api;
        const char* module;
        bool implemented;
        int clientVersion;  // of the OpenGL module's context; 0: none
    };
    const Case cases[] = {
        {0, "OpenGL", true, 2}, {1, "OpenGL", true, 3}, {2, "Metal", true, 0},
        {3, "D3D", true, 0},    {9, "D3D", true, 0},    {-1, "base", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.api);
        p.plugin->initializeRenderingAPI(static_cast<sdk::RenderingAPI>(c.api));
        FalvinIrGraphicsProcessingPluginModule* m = p.plugin->getGraphicsProcessingPluginModule();
        ASSERT_NE(nullptr, m);
        EXPECT_EQ(c.implemented, m->isImplemented());
        const std::string kind =
            dynamic_cast<FalvinIrOpenGLGraphicsProcessingPluginModule*>(m)  ? "OpenGL"
            : dynamic_cast<FalvinIrMetalGraphicsProcessingPluginModule*>(m) ? "Metal"
            : dynamic_cast<FalvinIrD3DGraphicsProcessingPluginModule*>(m)   ? "D3D"
                                                                             : "base";
        EXPECT_EQ(c.module, kind);
        auto* gl = dynamic_cast<FalvinIrOpenGLGraphicsProcessingPluginModule*>(m);
        if (gl == nullptr) {
            // No bracket: whatever runs in the frame runs in the host's context.
            p.engine->onStep = [&] { EXPECT_TRUE(hostContext().isCurrent()); };
            oneFrame(*p.plugin, trace);
            continue;
        }
        ASSERT_TRUE(gl->context().valid());
        EXPECT_EQ(c.clientVersion, gl->context().info().clientVersion);
        std::string version;
        p.engine->onStep = [&] {
            version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
        };
        oneFrame(*p.plugin, trace);
        EXPECT_EQ(0u, version.rfind("OpenGL ES ", 0)) << version;
        EXPECT_EQ(gl->context().info().version, version) << "read inside the module's context";
        EXPECT_TRUE(hostContext().isCurrent());
    }
    // The second call leaves only the second module: the first one's context is gone.
    p.plugin->initializeRenderingAPI(sdk::RenderingAPI::OpenGL_ES_2);
    p.plugin->initializeRenderingAPI(sdk::RenderingAPI::Metal);
    EXPECT_NE(nullptr,
              dynamic_cast<FalvinIrMetalGraphicsProcessingPluginModule*>(p.plugin->getGraphicsProcessingPluginModule()));
    p.engine->onStep = nullptr;
}

TEST(FalvinIrPluginTest, EventsReachTheirModulesWhileThePluginLives) {
    CallTrace trace;
    BoundParameters parameters;
    {
        RecordedPlugin p(trace, parameters);
        parameters.cameraInternal.setCameraFrameSize({640, 480});
        const sdk::Matrix4 identity;
        p.plugin->deviceRotationEventAvailable(
            sdk::DeviceRotationEvent(sdk::DeviceMotionData::copyOf(identity.get())));
        p.plugin->deviceOrientationEventAvailable(
            sdk::DeviceOrientationEvent(sdk::DeviceMotionData::copyOf(identity.get())));
        p.plugin->FalvinIr_onInstantMapDropped(3);
        std::vector<unsigned char> luma(16, 7);
        sdk::ManagedCameraFrame frame(sdk::CameraFrame(
            5, 5, {60.0f, {4, 4}, sdk::CameraPosition::Back, sdk::ColorSpace::YUV_420_NV21, 1},
            {sdk::CameraFramePlane(luma.data(), 16, 1, 4)}));
        p.plugin->cameraFrameAvailable(frame);
    }
    parameters.cameraInternal.setCameraFrameSize({1280, 720});
    std::vector<std::string> calls = trace.calls();
    // The frame reaches every module (in the base's order, which means nothing) before the
    // engine; the orientation event reaches nobody, a dropped instant map the instant module
    // only; after the plug-in is gone a new frame size reaches nothing.
    ASSERT_EQ(13u, calls.size());
    std::sort(calls.begin() + 4, calls.begin() + 7);
    EXPECT_EQ((std::vector<std::string>{
                  "engine callback set", "image size 640x480", "instant rotation", "instant map dropped 3",
                  "image frame 5", "instant frame 5", "object frame 5", "engine frame 5",
                  "engine callback removed", "image detach", "object detach", "instant detach",
                  "engine deleted"}),
              calls);
}

TEST(FalvinIrPluginTest, CustomTrackerConfigurationIsTheLoadersStatus) {
    CallTrace trace;
    BoundParameters parameters;
    RecordedPlugin p(trace, parameters);
    struct Case {
        const char* text;
        bool success;
        int code;
    };
    const Case cases[] = {{"not json", false, 1}, {"{}", false, 2}, {"{\"Version\": 1}", true, 0}};
    for (const Case& c : cases) {
        const sdk::CallStatus status = p.plugin->setCustomTrackerConfiguration(c.text);
        EXPECT_EQ(c.success, status.success) << c.text;
        EXPECT_EQ(c.code, status.error.getCode()) << c.text;
        if (!c.success) {
            EXPECT_EQ("ConfigurationInterface", status.error.getDomain()) << c.text;
        }
    }
}

// The calls recorded after the first `since` that contain `needle`.
std::vector<std::string> callsAfter(const CallTrace& trace, std::size_t since,
                                    const std::string& needle) {
    std::vector<std::string> selected;
    const std::vector<std::string> calls = trace.calls();
    for (std::size_t i = since; i < calls.size(); ++i)
        if (calls[i].find(needle) != std::string::npos) selected.push_back(calls[i]);
    return selected;
}

TEST(FalvinIrPluginTest, TheRealEngineStepsOncePerRenderFrameInTheModulesContext) {
    const std::vector<unsigned char> scene = ostrel::testing::sceneBytes();
    ASSERT_FALSE(scene.empty()) << "the scene's camera frames are made by testdata/recognition";
    CallTrace trace;
    BoundParameters parameters;
    FalvinIrPlugin plugin(testing::recordingModules(trace));
    plugin.initialize("/tmp", parameters.collection);
    plugin.initializeRenderingAPI(sdk::RenderingAPI::OpenGL_ES_2);
    for (long id = 1; id <= 3; ++id) {
        SCOPED_TRACE(id);
        const std::size_t before = trace.calls().size();
        sdk::ManagedCameraFrame frame = ostrel::testing::sceneFrame(scene, id);
        plugin.cameraFrameAvailable(frame);
        ostrel::testing::releasePlatformBuffer(frame);
        std::vector<std::string> frames = callsAfter(trace, before, "");
        std::sort(frames.begin(), frames.end());
        const std::string n = std::to_string(id);
        EXPECT_EQ((std::vector<std::string>{"image frame " + n, "instant frame " + n,
                                            "object frame " + n}),
                  frames);
        const std::size_t step = trace.calls().size();
        oneFrame(plugin, trace);
        // One state per render frame, to image, object and instant. Nothing is tracked, so the
        // engine names no processed frame (-1).
        EXPECT_EQ((std::vector<std::string>{"image state -1", "object state -1",
                                            "instant state -1"}),
                  callsAfter(trace, step, " state "));
        EXPECT_TRUE(hostContext().isCurrent());
    }
}

// End to end: the SDK object on the universal component with the plug-in added, frames of the
// made scene pushed through the component's camera and a render loop on the component. The
// engine's recognizer finds the target in them, and every render frame runs one engine step.
TEST(FalvinIrPluginTest, FramesThroughTheSdkObjectReachTheRecognizerOneStepPerRenderFrame) {
    const std::vector<unsigned char> scene = ostrel::testing::sceneBytes();
    ASSERT_FALSE(scene.empty()) << "the scene's camera frames are made by testdata/recognition";
    auto engine = std::make_unique<ostrel::testing::RecordingService>(false);
    ASSERT_TRUE(ostrel::testing::activateAstronautDataset(*engine, 1));
    const ostrel::testing::RecordingService& recognizing = *engine;
    CallTrace trace;
    auto component = std::make_shared<sdk::UniversalComponent>("/tmp", "/tmp", "Linux");
    auto sdk = std::make_unique<NorvasoUniversalSDKInternal>(component);
    auto plugin = std::make_shared<FalvinIrPlugin>(testing::recordingModules(trace), std::move(engine));
    ASSERT_TRUE(sdk->getInternalPluginManager().addPlugin(plugin).success);
    plugin->initializeRenderingAPI(sdk::RenderingAPI::OpenGL_ES_3);
    sdk->start([](sdk::StartupConfiguration& c) { c.setEnsureRunningCameraOnStartup(true); }, {});
    ASSERT_TRUE(sdk->isRunning());

    int renderFrames = 0;
    std::size_t firstFrame = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (long id = 1; recognizing.targets().empty() && std::chrono::steady_clock::now() < deadline;
         ++id) {
        component->getCameraModule().notifyNewCameraFrame(sdk::CameraFrame(
            id, id * 33'333'333LL,
            sdk::ColorCameraFrameMetadata(60.0f, {ostrel::testing::kSceneWidth,
                                                  ostrel::testing::kSceneHeight},
                                          sdk::CameraPosition::Back,
                                          sdk::ColorSpace::YUV_420_NV21, 1'000'000'000),
            ostrel::testing::sceneFrame(scene, id).get()));
        if (firstFrame == 0) firstFrame = trace.calls().size();
        component->update();
        component->draw();
        ++renderFrames;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    sdk->stop();
    ASSERT_FALSE(recognizing.targets().empty()) << "the recognizer saw the scene's frames";
    EXPECT_EQ("astronaut", recognizing.targets().front());
    EXPECT_FALSE(callsAfter(trace, 0, "image frame").empty()) << "frames reached the modules";
    EXPECT_EQ(static_cast<std::size_t>(renderFrames), callsAfter(trace, 0, "image state").size())
        << "one engine step, one state, per render frame";
    EXPECT_EQ(static_cast<std::size_t>(renderFrames), callsAfter(trace, 0, "instant state").size());
    // The application still holds the plug-in when the SDK object goes with the parameters the
    // plug-in registered with: its destructor must not reach them.
    sdk.reset();
    component.reset();
    plugin.reset();
}

}  // namespace
}  // namespace norvaso::universal_sdk
