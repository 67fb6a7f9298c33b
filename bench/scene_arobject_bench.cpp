// AR objects in the frame's path and on structural changes. locationMatrixChanged for one
// tracked location with 500 instances (a tracked target's per-frame path) against copying the
// same matrices into 500 plain records with a change mark (goal: at most 3x: the object adds
// its mutex and the instance lookup only). setCamDrawables rebuilding 10 locations x 50
// drawables against creating the same 500 instances straight through the billboard manager
// (goal: at most 1.5x); both hand the previous 500 back and let the manager free them.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <list>
#include <string>
#include <vector>

#include "platform/shims/pvrt/pvrt_math.h"
#include "render/scene/overlays/billboard_manager.h"
#include "render/scene/renderables/renderable.h"
#include "scene/objects/ar_object_testing.h"

namespace {

using namespace norvaso::sdk_core;
namespace fakes = norvaso::sdk_core::testing;
using norvaso::sdk_render_core::BillboardManager;
using norvaso::sdk_render_core::RenderableInstance;

constexpr int kInstances = 500;

// One tracked location (10) under AR object 20 with drawable 1 listed 500 times.
struct Tracked {
    Tracked() {
        a.ask(R"({"is":"AR.i.arProbeInterface.createDrawable","objectId":1,"enabled":true})");
        a.ask(R"({"is":"AR.i.arProbeInterface.createLocation","objectId":10,"tracked":true})");
        std::string ids = "[1";
        for (int i = 1; i < kInstances; ++i) ids += ",1";
        ids += "]";
        Json::Value request;
        request["is"] = "AR.i.arProbeInterface.create";
        request["objectId"] = 20;
        request["locationIds"].append(10);
        request["camDrawableIds"] = ids;
        a.scene.request(request.toStyledString());
        location = a.location(10);
    }
    fakes::ARScene a;
    Location* location = nullptr;
};

void moveTarget(Location& location, float t) {
    location.setWorldMatrix(PVRTMat4::Translation(t, 0, -2));
    location.setViewMatrix(PVRTMat4::Translation(0, t, 0));
}

void BM_LocationMatrixChangedThroughARObject(benchmark::State& state) {
    Tracked tracked;
    if (tracked.a.object(20)->instanceCount() != kInstances) {
        state.SkipWithError("the AR object has not got its 500 instances");
        return;
    }
    float t = 0.0f;
    for (auto _ : state) {
        moveTarget(*tracked.location, t += 0.001f);
        tracked.location->notifyLocationListener(tracked.location->getWorldMatrix());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_LocationMatrixChangedThroughARObject);

struct PlainRecord {
    PVRTMat4 world, view, projection;
    bool changed = false;
};

void BM_CopyMatricesIntoPlainRecords(benchmark::State& state) {
    Tracked tracked;
    std::vector<PlainRecord> records(kInstances);
    float t = 0.0f;
    for (auto _ : state) {
        moveTarget(*tracked.location, t += 0.001f);
        const Location& l = *tracked.location;
        for (PlainRecord& r : records) {
            r.world = l.getWorldMatrix();
            r.view = l.getViewMatrix();
            r.projection = l.getProjectionMatrix();
            r.changed = true;
        }
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CopyMatricesIntoPlainRecords);

// Ten locations (100..109) and 50 drawables (1..50) under AR object 500, no cam drawables yet.
struct Grid {
    Grid() {
        // glibc gives the freed top of the heap back to the system and faults it in again on
        // the next round; which of the two loops happens to free at the top then decided the
        // figure, not their work.
        mallopt(M_TRIM_THRESHOLD, 256 << 20);
        Json::Value request;
        request["is"] = "AR.i.arProbeInterface.create";
        request["objectId"] = 500;
        for (int i = 0; i < 10; ++i) {
            a.ask(R"({"is":"AR.i.arProbeInterface.createLocation","objectId":)" +
                  std::to_string(100 + i) + R"(,"x":)" + std::to_string(i) + "}");
            request["locationIds"].append(100 + i);
        }
        for (int i = 1; i <= 50; ++i) {
            a.ask(R"({"is":"AR.i.arProbeInterface.createDrawable","enabled":true,"objectId":)" +
                  std::to_string(i) + "}");
            drawables.push_back(a.drawable(i));
        }
        a.scene.request(request.toStyledString());
        object = a.object(500);
        for (int i = 0; i < 10; ++i) locations.push_back(a.location(100 + i));
        manager = a.render.core->getBillboardManager();
    }
    fakes::ARScene a;
    std::list<Drawable*> drawables;
    std::vector<Location*> locations;
    ARObject* object = nullptr;
    BillboardManager* manager = nullptr;
};

void BM_SetCamDrawablesRebuild(benchmark::State& state) {
    Grid grid;
    for (auto _ : state) {
        grid.object->setCamDrawables(grid.drawables);
        grid.manager->deleteObjectsMarkedForDeletion();
    }
    if (grid.object->instanceCount() != kInstances) state.SkipWithError("not 500 instances");
}
BENCHMARK(BM_SetCamDrawablesRebuild)->Unit(benchmark::kMicrosecond);

void BM_CreateInstancesThroughRenderCore(benchmark::State& state) {
    Grid grid;
    std::vector<RenderableInstance*> instances;
    instances.reserve(kInstances);
    for (auto _ : state) {
        for (RenderableInstance* old : instances) old->getRenderable()->removeRenderableInstance(old);
        instances.clear();
        for (Location* l : grid.locations) {
            for (Drawable* d : grid.drawables) {
                RenderableInstance* instance = grid.manager->createRenderableInstance(
                    500, *d->getArRenderable(), 0x05, grid.object, d);
                instance->setPosition(PVRTVec3(l->getX(), l->getY(), l->getZ()));
                instance->viewProjectionMatrix = l->getWorldMatrix();
                instance->viewMatrix = l->getViewMatrix();
                instance->projectionMatrix = l->getProjectionMatrix();
                instance->locationModelMatrix = l->getModelMatrix();
                instance->setEnabled(true);
                instances.push_back(instance);
            }
        }
        grid.manager->deleteObjectsMarkedForDeletion();
    }
    for (RenderableInstance* old : instances) old->getRenderable()->removeRenderableInstance(old);
    grid.manager->deleteObjectsMarkedForDeletion();
}
BENCHMARK(BM_CreateInstancesThroughRenderCore)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
