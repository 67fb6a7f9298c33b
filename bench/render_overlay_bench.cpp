// The scene renderer's overlays on a GL table that needs no context:
//  - the billboard manager's draw of 1,000 instances (sort, matrices, draws, every billboard
//    changed so that each matrix is computed again) against the bare sequence: std::sort on
//    precomputed keys, the same matrices with Eigen, the same GL calls (goal at most 2.0);
//  - one whole core frame (10 box instances, 100 billboards, a radar of 20 points, 10
//    indicators), with its CPU time per frame and the frames that would miss 30 and 60 frames
//    per second.
#include <benchmark/benchmark.h>

#include <Eigen/Dense>
#include <Eigen/Geometry>
#include <algorithm>
#include <chrono>
#include <memory>
#include <random>
#include <vector>

#include "bench/side_ratio_reporter.h"
#include "engine3d/graphics/gl.h"
#include "render/scene/overlays/billboard_manager.h"
#include "render/scene/overlays/indicator_manager.h"
#include "render/scene/overlays/radar_manager.h"
#include "render/scene/resources/texture.h"
#include "render/scene/scene_testing.h"

namespace {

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

void BM_OverlayFrame(benchmark::State& state) {
    BillboardScene scene(100);
    Core3DEngine& core = *scene.harness.core;
    ModelManager& models = scene.harness.models();
    testing::CountingInitializedListener initialized;
    Renderable3dModel* box = models.createRenderableBox(1, 1, 1, nullptr, true);
    for (int i = 0; i < 10; ++i) {
        auto* instance = models.createRenderableInstance(i, *box, initialized, RenderableInstance::WORLD_PLACED, nullptr, 0);
        instance->setPosition(PVRTVec3(static_cast<float>(i) - 5, 0, -10));
        instance->setEnabled(true);
    }
    Texture background;
    RadarManager& radar = *core.getRadarManager();
    radar.setRadarImageWidth(64), radar.setRadarImageHeight(64);
    radar.setImgBackground(&background);
    radar.setWidth(0.3f);
    radar.setEnabled(true);
    Radarpoint* point = radar.createRadarpoint(nullptr);
    point->material = scene.material.get();
    for (int i = 0; i < 20; ++i)
        radar.createRenderableInstance(i, *point, PVRTVec3(static_cast<float>(i * 7 % 50), 0, static_cast<float>(i * 13 % 60) - 30), 0, nullptr)
            ->setEnabled(true);
    IndicatorManager& indicators = *core.getIndicatorManager();
    Indicator* indicator = indicators.createIndicator(nullptr);
    indicator->material = scene.material.get();
    for (int i = 0; i < 10; ++i)
        indicators.createRenderableInstance(i, *indicator, PVRTVec3(std::cos(i * 0.6f) * 50, std::sin(i * 0.6f) * 50, 20), 0, nullptr)
            ->setEnabled(true);
    int missed30 = 0, missed60 = 0, frames = 0;
    double time = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        scene.harness.frameAt(time += 16);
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

void fastestOfRepetitions(benchmark::internal::Benchmark* b) {
    b->Repetitions(5)->ReportAggregatesOnly(true);
    b->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
}

BENCHMARK(BM_BillboardDraw_Ours)->Apply(fastestOfRepetitions);
BENCHMARK(BM_BillboardDraw_Bare)->Apply(fastestOfRepetitions);
BENCHMARK(BM_OverlayFrame)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return norvaso::bench::runWithSideRatios(argc, argv, [](const std::string&) { return 2.0; });
}
