// Plug-ins in the frame and the profiling reports. updatePositionables for 100 positionables
// whose plug-in writes new world, view and projection matrices into every one, against copying
// the same matrices into the same render-core instances directly (goal: at most 2x: the
// positionables add their snapping step, the handles and the location listeners). The detailed
// report of a store with 1,000 durations against writing the same report value with jsoncpp's
// StyledWriter alone (goal: at most 1.5x; ours also builds the value from the store).
#include <benchmark/benchmark.h>

#include <json/reader.h>
#include <json/writer.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bench/side_ratio_reporter.h"
#include "render/scene/renderables/renderable.h"
#include "scene/core/profiling_reports.h"
#include "scene/objects/ar_object_testing.h"
#include "scene/objects/positionable.h"
#include "scene/testing/test_plugin.h"

namespace {

using namespace norvaso::sdk_core;
namespace fakes = norvaso::sdk_core::testing;
using norvaso::sdk_render_core::RenderableInstance;

constexpr int kPositionables = 100;

struct Matrices {
    float world[16], view[16], projection[16];
    void next(float t) {
        for (int i = 0; i < 16; ++i) {
            world[i] = t + static_cast<float>(i);
            view[i] = t * 0.5f + static_cast<float>(i);
            projection[i] = static_cast<float>(i) - t;
        }
    }
};

// Writes the frame's matrices into every positionable it is handed.
class Placer : public norvaso::sdk::JavaScriptPluginModule {
public:
    void updatePositionables(
        const std::map<std::string, norvaso::sdk::Positionable*>& positionables) override {
        for (const auto& entry : positionables) {
            entry.second->setViewMatrix(matrices->view);
            entry.second->setProjectionMatrix(matrices->projection);
            entry.second->setWorldMatrix(matrices->world);
        }
    }
    const Matrices* matrices = nullptr;
};

struct Placed {
    Placed() : scene(options()) {
        scene.scene.engine().resume();
        auto plugin = std::make_shared<norvaso::sdk::QuorvelPlugin>("com.bench.placer");
        auto module = std::make_unique<Placer>();
        module->matrices = &matrices;
        plugin->setJavaScriptPluginModule(std::move(module));
        plugins.manager().addPlugin(plugin);
        scene.ask(R"({"is":"AR.i.arProbeInterface.createDrawable","objectId":1,"enabled":true})");
        for (int i = 0; i < kPositionables; ++i) {
            scene.ask(R"({"is":"AR.i.positionableInterface.createPositionable","objectId":)" +
                      std::to_string(100 + i) + R"(,"name":"p)" + std::to_string(i) +
                      R"(","enabled":true,"camDrawableIds":"[1]"})");
        }
        positionables = dynamic_cast<PositionableInterface*>(
            scene.engine().getInterfaceReceptionist().getRuntimeInterface("Positionable"));
        for (const auto& entry : positionables->getObjects()) {
            for (const auto& list : entry.second->getRenderableInstances()) {
                instances.insert(instances.end(), list.second.begin(), list.second.end());
            }
        }
    }
    fakes::HarnessOptions options() {
        fakes::HarnessOptions o;
        o.participants = {};
        o.pluginManager = &plugins.manager();
        return o;
    }
    // The AR scene's engine, with positionables and the plug-in manager.
    struct Scene {
        explicit Scene(fakes::HarnessOptions base) : render(128, 96), scene(with(base, render)) {}
        static fakes::HarnessOptions with(fakes::HarnessOptions o,
                                          norvaso::sdk_render_core::testing::CoreHarness& render) {
            o.core3DEngine = render.core.get();
            o.extraInterfaces = {fakes::arRow<ARObjectInterface>("ARObject"),
                                 fakes::arRow<DrawableInterface>("Drawable"),
                                 fakes::arRow<Drawable2dInterface>("Drawable2d"),
                                 fakes::arRow<fakes::ARProbeInterface>("ARProbe"),
                                 fakes::arRow<PositionableInterface>("Positionable")};
            return o;
        }
        std::string ask(const std::string& text) { return scene.request(text).getText(); }
        QuorvelEngine& engine() { return scene.engine(); }
        norvaso::sdk_render_core::testing::CoreHarness render;
        fakes::SceneHarness scene;
    };

    fakes::TestPluginManager plugins;
    Matrices matrices;
    Scene scene;
    PositionableInterface* positionables = nullptr;
    std::vector<RenderableInstance*> instances;
};

void BM_UpdatePositionables_Ours(benchmark::State& state) {
    Placed placed;
    if (placed.instances.size() != kPositionables) {
        state.SkipWithError("not one instance per positionable");
        return;
    }
    float t = 0.0f;
    for (auto _ : state) {
        placed.matrices.next(t += 0.001f);
        placed.positionables->updatePositionables();
        benchmark::ClobberMemory();
    }
    if (placed.instances.front()->viewProjectionMatrix.f[0] != placed.matrices.world[0]) {
        state.SkipWithError("the matrices did not reach the instances");
    }
}
BENCHMARK(BM_UpdatePositionables_Ours);

void BM_UpdatePositionables_DirectCopy(benchmark::State& state) {
    Placed placed;
    float t = 0.0f;
    for (auto _ : state) {
        placed.matrices.next(t += 0.001f);
        // The plug-in hands each positionable its own 16 floats per matrix.
        for (RenderableInstance* instance : placed.instances) {
            instance->viewProjectionMatrix = PVRTMat4(placed.matrices.world);
            instance->viewMatrix = PVRTMat4(placed.matrices.view);
            instance->projectionMatrix = PVRTMat4(placed.matrices.projection);
            instance->updateFlags |= 0x01;
        }
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_UpdatePositionables_DirectCopy);

// 1,000 completed durations over the report's groups.
struct FilledStore {
    FilledStore() {
        store.clearAllEvents();
        store.init();
        const char* groups[] = {"platform.view", "platform.services", "core.drawables.imageDrawables",
                                "core.drawables.models", "core.tracker"};
        for (int i = 0; i < 1000; ++i) {
            const std::string name = std::string(groups[i % 5]) + ".object" +
                                     std::to_string(i % 40) + ".step" + std::to_string(i);
            const uint64_t begin = store.getStartTime() + 1000 * static_cast<uint64_t>(i);
            store.getDurations()[name] =
                ProfilingStoreDuration{begin, begin + 12345, std::this_thread::get_id(), true};
        }
    }
    ~FilledStore() { store.clearAllEvents(); }
    ProfilingStore& store = ProfilingStore::getInstance();
    fakes::SceneHarness scene;
};

void BM_DetailedReport_Ours(benchmark::State& state) {
    FilledStore filled;
    DetailedReportGenerator generator(filled.scene.engine());
    for (auto _ : state) {
        benchmark::DoNotOptimize(filled.store.generateProfilingReportUsingGenerator(generator));
    }
}
BENCHMARK(BM_DetailedReport_Ours)->Unit(benchmark::kMicrosecond);

void BM_DetailedReport_StyledWriter(benchmark::State& state) {
    FilledStore filled;
    Json::Value report;
    Json::Reader().parse(DetailedReportGenerator(filled.scene.engine()).generateReport(filled.store),
                         report);
    Json::StyledWriter writer;
    for (auto _ : state) {
        benchmark::DoNotOptimize(writer.write(report));
    }
}
BENCHMARK(BM_DetailedReport_StyledWriter)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    return norvaso::bench::runWithSideRatios(argc, argv, [](const std::string& kernel) {
        return kernel == "UpdatePositionables" ? 2.0 : 1.5;
    });
}
