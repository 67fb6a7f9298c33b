// The scene renderer's overlays on a GL table that needs no context:
//  - the billboard manager's draw of 1,000 instances (sort, matrices, draws, every billboard
//    changed so that each matrix is computed again) against the bare sequence: std::sort on
//    precomputed keys, the same matrices with Eigen, the same GL calls (goal at most 2.0);
//  - one whole AR view frame through the internal OpenGL ES system's render loop (the proxy
//    camera background, the GL state stored and loaded, then the host's draw handler running the
//    core's frame: 10 box instances, 100 billboards, a radar of 20 points, 10 indicators) against
//    the bare GL sequence of that frame: the same 902 calls in the same order, each draw's matrix
//    computed beforehand (goal at most 2.0), with its CPU time per frame and the frames that
//    would miss 30 and 60 frames per second.
#include <benchmark/benchmark.h>

#include <Eigen/Dense>
#include <Eigen/Geometry>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <random>
#include <vector>

#include "bench/bare_background_calls.h"
#include "bench/side_ratio_reporter.h"
#include "engine3d/graphics/gl.h"
#include "render/platform/camera/camera_frame_data_sources.h"
#include "render/platform/camera/opengles_renderable_camera_frame.h"
#include "render/platform/rendering/apple_rendering_module.h"
#include "render/platform/rendering/internal_opengles_rendering_system.h"
#include "render/platform/system/no_system_resources.h"
#include "render/scene/overlays/billboard_manager.h"
#include "render/scene/overlays/indicator_manager.h"
#include "render/scene/overlays/radar_manager.h"
#include "render/scene/resources/texture.h"
#include "render/scene/scene_testing.h"
#include "sdk/runtime/camera_parameters_internal.h"
#include "sdk/runtime/platform/platform_camera_module.h"
#include "sdk/runtime/platform/platform_runtime_interface.h"
#include "sdk/runtime/platform/platform_runtime_module.h"
#include "sdk/runtime/tracking_parameters_internal.h"
#include "sdk/runtime/universal_component.h"

namespace norvaso::apple {
class AppleCameraModuleInternal {};
}  // namespace norvaso::apple

namespace {

using namespace norvaso;
using namespace norvaso::sdk_render_core;
using testing::CoreHarness;
using Mat = Eigen::Matrix4f;

constexpr int kBillboards = 1000;

struct BillboardScene {
    CoreHarness harness{640, 480, "", CoreHarness::Gl::NoOp};
    std::unique_ptr<IMaterial> material;
    std::vector<Billboard*> quads;
    PVRTMat4 viewProjection;

    explicit BillboardScene(int count) {
        harness.core->cameraFieldOfViewChanged(60);
        harness.frameAt(0);
        material.reset(harness.core->getMaterialManager()->createColorMaterialWithDefaultProgram(1, 1, 1, 1));
        std::mt19937 random(111);
        std::uniform_real_distribution<float> coordinate(-50, 50);
        BillboardManager& manager = *harness.core->getBillboardManager();
        for (int i = 0; i < count; ++i) {
            Billboard* quad = manager.createBillboard(nullptr);
            quad->material = material.get();
            quad->width = 2, quad->height = 1;
            RenderableInstance* instance =
                manager.createRenderableInstance(i, *quad, RenderableInstance::WORLD_PLACED, nullptr, nullptr);
            instance->setPosition(PVRTVec3(coordinate(random), coordinate(random) / 10, coordinate(random)));
            instance->renderingOrder = static_cast<int>(random() % 3);
            instance->setEnabled(true);
            quads.push_back(quad);
        }
        viewProjection = harness.core->getViewport();
        manager.draw(viewProjection, PVRTMat4(), true, 1e5f);
    }
};

void BM_BillboardDraw_Ours(benchmark::State& state) {
    BillboardScene scene(kBillboards);
    BillboardManager& manager = *scene.harness.core->getBillboardManager();
    for (auto _ : state) {
        for (Billboard* quad : scene.quads) quad->changed = true;
        Program::lastUsedProgram = nullptr;
        manager.draw(scene.viewProjection, PVRTMat4(), false, 1e5f);
    }
    state.SetLabel("1000 billboards");
}

// The same work written plainly: keys computed once, std::sort, the facing matrix with Eigen.
void BM_BillboardDraw_Bare(benchmark::State& state) {
    BillboardScene scene(kBillboards);
    struct Item {
        int order;
        float distance;
        std::int64_t id;
        Eigen::Vector3f position;
    };
    std::vector<Item> items;
    for (RenderableInstance* instance : scene.harness.core->getBillboardManager()->getRenderableInstances())
        items.push_back({instance->renderingOrder, instance->distance, instance->id,
                         {instance->position.x, instance->position.y, instance->position.z}});
    const Mat vp = Eigen::Map<const Mat>(scene.viewProjection.f);
    const GLuint program = 1;
    static const float vertices[12] = {-0.5f, -0.5f, 0, 0.5f, -0.5f, 0, -0.5f, 0.5f, 0, 0.5f, 0.5f, 0};
    static const std::uint8_t colours[16] = {};
    static const float texture[8] = {0, 1, 1, 1, 0, 0, 1, 0};
    auto& gl = gameplay::gl();
    for (auto _ : state) {
        std::vector<Item> sorted = items;
        std::sort(sorted.begin(), sorted.end(), [](const Item& a, const Item& b) {
            if (a.order != b.order) return a.order > b.order;
            if (a.distance != b.distance) return a.distance < b.distance;
            return a.id < b.id;
        });
        gl.glUseProgram(program);
        for (auto it = sorted.rbegin(); it != sorted.rend(); ++it) {
            const Eigen::Vector3f z = (-it->position).normalized();
            const Eigen::Vector3f x = Eigen::Vector3f::UnitY().cross(z).normalized();
            const Eigen::Vector3f y = z.cross(x);
            Mat model = Mat::Identity();
            model.block<3, 1>(0, 0) = x * 2, model.block<3, 1>(0, 1) = y, model.block<3, 1>(0, 2) = z;
            model.block<3, 1>(0, 3) = it->position;
            const Mat mvp = vp * model;
            gl.glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, vertices);
            gl.glUniform1f(1, 1.0f);
            gl.glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, 0, colours);
            gl.glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, 0, texture);
            gl.glUniformMatrix4fv(0, 1, GL_FALSE, mvp.data());
            gl.glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        }
        benchmark::DoNotOptimize(sorted.data());
    }
    state.SetLabel("1000 billboards");
}

// Hands the rendering system one proxy camera frame: two texture names the no-op table never
// checks, laid out once.
class ProxyFrameSource : public universal_sdk::CameraFrameRendererDataSource {
  public:
    ProxyFrameSource()
        : frame_(std::make_shared<universal_sdk::OpenGLESYuvNv21RenderableCameraFrameProxy>(
              sdk::Size<int>{640, 480}, 5, 6)) {}
    void disconnect() override {}
    std::shared_ptr<common_code::RenderableCameraFrame> getRenderableCameraFrameForId(long) override {
        if (handler_ && !laidOut_) {
            handler_(0, {1, 1}, universal_sdk::updateUVLayout(false));
            laidOut_ = true;
        }
        return frame_;
    }
    void setGeometryUpdateRequiredHandler(universal_sdk::GeometryUpdateHandler handler) override {
        handler_ = std::move(handler);
    }

  private:
    std::shared_ptr<common_code::RenderableCameraFrame> frame_;
    universal_sdk::GeometryUpdateHandler handler_;
    bool laidOut_ = false;
};

class NoRuntime : public sdk::RuntimeModuleInterface {
  public:
    void update() override {}
    void draw() override {}
    void surfaceChanged(sdk::Size<int>) override {}
    void cameraToSurfaceAngleChanged(float) override {}
};

// The host of the AR view: its draw handler runs the scene engine's frame.
struct Host : apple::InternalOpenGLESRenderingDataSource {
    std::function<void(double)> draw;
    std::function<void()> getInternalUpdateHandler() override {
        return [] {};
    }
    std::function<void(double, double)> getInternalDrawHandler() override {
        return [this](double t, double) {
            if (draw) draw(t);
        };
    }
};

constexpr int kFrameModels = 10, kFrameBillboards = 100, kRadarPoints = 20, kIndicators = 10;

// The scene of one AR view frame on the core: 10 box instances, 100 billboards, a radar of 20
// points and 10 indicators.
struct OverlayScene {
    BillboardScene scene{kFrameBillboards};
    testing::CountingInitializedListener initialized;
    Texture background;

    OverlayScene() {
        Core3DEngine& core = *scene.harness.core;
        ModelManager& models = scene.harness.models();
        Renderable3dModel* box = models.createRenderableBox(1, 1, 1, nullptr, true);
        for (int i = 0; i < kFrameModels; ++i) {
            auto* instance = models.createRenderableInstance(i, *box, initialized, RenderableInstance::WORLD_PLACED, nullptr, 0);
            instance->setPosition(PVRTVec3(static_cast<float>(i) - 5, 0, -10));
            instance->setEnabled(true);
        }
        RadarManager& radar = *core.getRadarManager();
        radar.setRadarImageWidth(64), radar.setRadarImageHeight(64);
        radar.setImgBackground(&background);
        radar.setWidth(0.3f);
        radar.setEnabled(true);
        Radarpoint* point = radar.createRadarpoint(nullptr);
        point->material = scene.material.get();
        for (int i = 0; i < kRadarPoints; ++i)
            radar.createRenderableInstance(i, *point, PVRTVec3(static_cast<float>(i * 7 % 50), 0, static_cast<float>(i * 13 % 60) - 30), 0, nullptr)
                ->setEnabled(true);
        IndicatorManager& indicators = *core.getIndicatorManager();
        Indicator* indicator = indicators.createIndicator(nullptr);
        indicator->material = scene.material.get();
        for (int i = 0; i < kIndicators; ++i)
            indicators.createRenderableInstance(i, *indicator, PVRTVec3(std::cos(i * 0.6f) * 50, std::sin(i * 0.6f) * 50, 20), 0, nullptr)
                ->setEnabled(true);
    }
};

// The AR view as the SDK runs it, on the no-op table: the internal OpenGL ES system's render
// loop, whose frame renders the system (proxy camera background, GL state stored and loaded)
// and then runs the host's draw handler, the scene engine's frame through the core.
struct ArViewFrame {
    OverlayScene overlay;
    sdk::UniversalComponent component{"/tmp/t", "/tmp/d", "Linux"};
    NoRuntime runtime;
    universal_sdk::PlatformRuntimeInterface runtimeInterface{component, runtime};
    universal_sdk::CameraParametersInternal camera;
    universal_sdk::TrackingParametersInternal tracking;
    norvaso::render::NoSystemResources resources;
    apple::AppleCameraModuleInternal cameraModuleInternal;
    std::shared_ptr<Host> host = std::make_shared<Host>();
    std::shared_ptr<ios::InternalOpenGLESRenderingSystemInternal> system =
        std::make_shared<ios::InternalOpenGLESRenderingSystemInternal>(sdk::OpenGLESRenderingAPI::OpenGLES3, 30, host);
    apple::AppleRenderingModuleInternal internal{component,
                                                 resources,
                                                 cameraModuleInternal,
                                                 *component.getPlatformCameraModule(),
                                                 runtimeInterface.getInternalRuntimeParameters(),
                                                 tracking,
                                                 system};
    ios::iOSRenderingModule renderingModule{component, internal};
    std::shared_ptr<ios::InternalOpenGLESRenderer> loop;
    double time = 0;

    ArViewFrame() {
        component.getPlatformRuntimeModule()->setRuntimeInterface(&runtimeInterface);
        runtimeInterface.setComponentStartHandler([] { return sdk::CallStatus::Success(); });
        runtimeInterface.setComponentStopHandler([] {});
        component.getPlatformCameraModule()->getCameraParameters().setInternalCameraParameters(&camera);
        renderingModule.connect(&runtimeInterface);
        runtimeInterface.getInternalRuntimeParameters().setSurfaceSize({640, 480});
        camera.setCameraFrameSize({640, 480});
        system->getCameraFrameRenderer()->setDataSource(std::make_unique<ProxyFrameSource>());
        host->draw = [this](double t) { overlay.scene.harness.frameAt(t * 1000); };
        runtimeInterface.resume();
        loop = system->getRenderer().lock();
        // Shaders, materials and the instances' first distances are made in the first frames.
        frame();
        frame();
    }
    ~ArViewFrame() {
        system->stop();
        renderingModule.disconnect(&runtimeInterface);
    }
    void frame() { loop->renderFrame(time += 1.0 / 30, 1.0 / 30); }
};

void BM_OverlayFrame_Ours(benchmark::State& state) {
    ArViewFrame view;
    if (!view.loop) {
        state.SkipWithError("the rendering system has no render loop");
        return;
    }
    {
        gameplay::testkit::GlRecorder recorder(gameplay::testkit::GlRecorder::Forward::No);
        view.frame();
        state.counters["gl_calls_per_frame"] = static_cast<double>(recorder.calls().size());
    }
    int missed30 = 0, missed60 = 0, frames = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        view.frame();
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        ++frames;
        missed30 += ms > 1000.0 / 30;
        missed60 += ms > 1000.0 / 60;
    }
    state.counters["frames"] = frames;
    state.counters["missed_30fps"] = missed30;
    state.counters["missed_60fps"] = missed60;
    state.SetLabel("10 boxes, 100 billboards, radar of 20, 10 indicators");
}


// The GL calls of that frame issued straight through the table, in the frame's order and with
// its counts, each draw's matrix computed beforehand: the camera background from the proxy
// frame, the GL state stored and loaded around the plug-in modules, then the scene: depth
// cleared, the ten boxes under one program (their uniforms find no location on the no-op table,
// so neither side uploads one), the billboards over one program with depth writes off, and the
// flat overlays without depth test: indicators, the radar's textured background, its points.
void issueBareFrame(const gameplay::GlFunctions& gl, const std::vector<Mat>& matrices) {
    static const float vertices[12] = {-0.5f, -0.5f, 0, 0.5f, -0.5f, 0, -0.5f, 0.5f, 0, 0.5f, 0.5f, 0};
    static const std::uint8_t colours[16] = {};
    static const float texture[8] = {0, 1, 1, 1, 0, 0, 1, 0};
    GLint ints[4]{};
    GLfloat floats[4]{};
    GLboolean depthWrites = GL_TRUE;
    gl.glDisable(GL_BLEND);
    norvaso::bench::issueBareBackgroundCalls(gl);
    // The state stored and loaded.
    const bool depth = gl.glIsEnabled(GL_DEPTH_TEST);
    const bool cull = gl.glIsEnabled(GL_CULL_FACE);
    gl.glGetIntegerv(GL_CURRENT_PROGRAM, ints);
    gl.glGetIntegerv(GL_VIEWPORT, ints);
    gl.glGetIntegerv(GL_FRAMEBUFFER_BINDING, ints);
    gl.glGetIntegerv(GL_ACTIVE_TEXTURE, ints);
    gl.glActiveTexture(GL_TEXTURE0);
    gl.glGetIntegerv(GL_TEXTURE_BINDING_2D, ints);
    gl.glActiveTexture(GL_TEXTURE1);
    gl.glGetIntegerv(GL_TEXTURE_BINDING_2D, ints);
    gl.glGetFloatv(GL_COLOR_CLEAR_VALUE, floats);
    gl.glGetIntegerv(GL_ARRAY_BUFFER_BINDING, ints);
    gl.glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, ints);
    if (depth) gl.glEnable(GL_DEPTH_TEST);
    if (cull) gl.glEnable(GL_CULL_FACE);
    gl.glUseProgram(0);
    gl.glViewport(0, 0, 0, 0);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
    gl.glActiveTexture(GL_TEXTURE1);
    gl.glBindTexture(GL_TEXTURE_2D, 0);
    gl.glActiveTexture(GL_TEXTURE0);
    gl.glBindTexture(GL_TEXTURE_2D, 0);
    gl.glActiveTexture(GL_TEXTURE0);
    gl.glClearColor(0, 0, 0, 0);
    gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
    gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    // The scene: blending as the core sets it (twice: the frame's start and the scene's), the
    // state block at the defaults, then the models.
    gl.glClear(GL_DEPTH_BUFFER_BIT);
    for (int i = 0; i < 2; ++i) {
        gl.glEnable(GL_BLEND);
        gl.glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
        gl.glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE);
    }
    gl.glEnable(GL_DEPTH_TEST);
    gl.glDisable(GL_BLEND);
    gl.glBlendFunc(GL_ONE, GL_ZERO);
    gl.glDisable(GL_CULL_FACE);
    gl.glCullFace(GL_BACK);
    gl.glFrontFace(GL_CCW);
    gl.glDisable(GL_DEPTH_TEST);
    gl.glDepthMask(GL_TRUE);
    gl.glDepthFunc(GL_LESS);
    gl.glDisable(GL_STENCIL_TEST);
    gl.glStencilMask(0xFFFFFFFFu);
    gl.glStencilFunc(GL_ALWAYS, 0, 0xFFFFFFFFu);
    gl.glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    gl.glUseProgram(7);
    gl.glEnable(GL_BLEND);
    gl.glBlendFunc(GL_ZERO, GL_ONE);
    gl.glEnable(GL_DEPTH_TEST);
    for (int i = 0; i < kFrameModels; ++i) {
        gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 8);
        gl.glDrawElements(GL_TRIANGLES, 36, GL_UNSIGNED_INT, nullptr);
    }
    gl.glClear(GL_DEPTH_BUFFER_BIT);
    // Billboards: blended, depth tested without writes.
    gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
    gl.glEnable(GL_BLEND);
    gl.glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
    gl.glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE);
    gl.glGetBooleanv(GL_DEPTH_WRITEMASK, &depthWrites);
    gl.glDepthMask(GL_FALSE);
    std::size_t next = 0;
    auto useProgram = [&](GLuint program) {
        gl.glUseProgram(program);
        for (GLuint a = 0; a < 3; ++a) gl.glEnableVertexAttribArray(a);
    };
    auto quads = [&](int count, GLuint textureName = 0) {
        for (int i = 0; i < count; ++i) {
            gl.glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, vertices);
            gl.glUniform1f(1, 1.0f);
            gl.glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, 0, colours);
            gl.glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, 0, texture);
            if (textureName != 0) {
                gl.glActiveTexture(GL_TEXTURE0);
                gl.glBindTexture(GL_TEXTURE_2D, textureName);
                gl.glUniform1i(2, 0);
            }
            gl.glUniformMatrix4fv(0, 1, GL_FALSE, matrices[next++].data());
            gl.glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        }
    };
    useProgram(3);
    quads(kFrameBillboards);
    gl.glDepthMask(depthWrites);
    // The flat overlays: indicators, the radar's background, its points.
    gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
    gl.glDisable(GL_DEPTH_TEST);
    useProgram(3);
    quads(kIndicators);
    useProgram(9);
    quads(1, 10);
    useProgram(3);
    quads(kRadarPoints);
    gl.glDisable(GL_BLEND);
}

// Each draw's matrix as the frame would compute it: view-projection x place x facing.
std::vector<Mat> bareFrameMatrices() {
    std::mt19937 random(115);
    std::uniform_real_distribution<float> coordinate(-50, 50);
    Mat projection = Mat::Zero();
    projection(0, 0) = 1.3f, projection(1, 1) = 1.7f, projection(2, 2) = -1.0f, projection(3, 2) = -1;
    projection(2, 3) = -2.0f;
    std::vector<Mat> matrices;
    for (int i = 0; i < kFrameBillboards + kIndicators + kRadarPoints + 1; ++i) {
        const Eigen::Vector3f position(coordinate(random), coordinate(random) / 10, coordinate(random));
        Mat model = Mat::Identity();
        model.block<3, 1>(0, 3) = position;
        matrices.push_back(projection * model);
    }
    return matrices;
}

void BM_OverlayFrame_Bare(benchmark::State& state) {
    gameplay::testkit::NoOpGl noOp;
    const std::vector<Mat> matrices = bareFrameMatrices();
    const auto& gl = gameplay::gl();
    {
        gameplay::testkit::GlRecorder recorder(gameplay::testkit::GlRecorder::Forward::No);
        issueBareFrame(gameplay::gl(), matrices);
        state.counters["gl_calls_per_frame"] = static_cast<double>(recorder.calls().size());
    }
    for (auto _ : state) {
        issueBareFrame(gl, matrices);
        benchmark::ClobberMemory();
    }
    state.SetLabel("10 boxes, 100 billboards, radar of 20, 10 indicators");
}

void fastestOfRepetitions(benchmark::internal::Benchmark* b) {
    b->Repetitions(5)->ReportAggregatesOnly(true);
    b->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
}

BENCHMARK(BM_BillboardDraw_Ours)->Apply(fastestOfRepetitions);
BENCHMARK(BM_BillboardDraw_Bare)->Apply(fastestOfRepetitions);
BENCHMARK(BM_OverlayFrame_Ours)->Apply(fastestOfRepetitions)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OverlayFrame_Bare)->Apply(fastestOfRepetitions)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    return norvaso::bench::runWithSideRatios(argc, argv, [](const std::string&) { return 2.0; });
}
