// The HTML drawables' per-frame and per-bitmap paths.
//  - EndRender: the HTML render service's end of frame with 100 HTML drawables drawn in the
//    frame and 10 dropped since the last, through the callback hub under the engine lock, against
//    a std::map filled with the same entries and walked with the same virtual calls into an empty
//    platform (goal: at most 1.5x).
//  - PageBitmap: a 1024 x 1024 page bitmap handed to an HTML drawable, against copying the bitmap
//    and importing the copy into a texture alone (goal: at most 1.2x).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/side_ratio_reporter.h"
#include "render/scene/resources/texture.h"
#include "render/scene/scene_testing.h"
#include "scene/media/html_drawable_interface.h"
#include "scene/media/html_render_service.h"
#include "scene/objects/drawable_2d_interface.h"
#include "scene/objects/drawable_interface.h"
#include "scene/testing/scene_fakes.h"
#include "sdk/runtime/service_identifier.h"

namespace {

using namespace norvaso::sdk_core;
using norvaso::sdk_core::testing::RecordingPlatformCallbacks;
using norvaso::sdk_core::testing::SceneHarness;

// A platform that does nothing with the renderers' placement.
class EmptyPlatform : public RecordingPlatformCallbacks {
public:
    void htmlRenderer_UpdateTransformation(long id, const PVRTMat4& matrix, float distance,
                                           float opacity) const override {
        benchmark::DoNotOptimize(id);
        benchmark::DoNotOptimize(matrix.f[0]);
        benchmark::DoNotOptimize(distance);
        benchmark::DoNotOptimize(opacity);
    }
    void htmlRenderer_SetHidden(long id) const override { benchmark::DoNotOptimize(id); }
};

constexpr int kDrawn = 100;
constexpr int kDropped = 10;
const float kMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.5f, 0.25f, -3, 1};

// The ids drawn in frame `frame`: 90 always, and one of two groups of 10 by turns, so that
// every frame drops the 10 of the frame before.
template <class Visit>
void drawnIds(uint64_t frame, Visit&& visit) {
    for (int64_t id = 0; id < kDrawn - kDropped; ++id) visit(id * 7 + 3);
    const int64_t group = (frame & 1) != 0 ? 1000 : 2000;
    for (int64_t id = 0; id < kDropped; ++id) visit(group + id);
}

void BM_EndRender_Ours(benchmark::State& state) {
    SceneHarness harness;
    EmptyPlatform platform;
    const CallbackInterface hub(&harness.engine(), platform);
    HtmlRenderService service(harness.engine().getServiceManager(), hub);
    EngineLockGuard held(harness.engine());
    uint64_t frame = 0;
    for (auto _ : state) {
        drawnIds(frame++, [&](int64_t id) { service.update(id, kMatrix, 2.0f, 1.0f); });
        service.endRender();
    }
}

void BM_EndRender_StdMap(benchmark::State& state) {
    EmptyPlatform platform;
    const IPlatformCallbacks& target = platform;
    struct Data {
        float matrix[16];
        float distance, opacity;
    };
    std::map<int64_t, Data> maps[2];
    int current = 0;
    uint64_t frame = 0;
    for (auto _ : state) {
        drawnIds(frame++, [&](int64_t id) {
            Data& d = maps[current][id];
            std::copy(kMatrix, kMatrix + 16, d.matrix);
            d.distance = 2.0f;
            d.opacity = 1.0f;
        });
        for (const auto& entry : maps[1 - current]) {
            if (maps[current].count(entry.first) == 0) target.htmlRenderer_SetHidden(static_cast<long>(entry.first));
        }
        for (const auto& [id, d] : maps[current]) {
            target.htmlRenderer_UpdateTransformation(static_cast<long>(id), PVRTMat4(d.matrix), d.distance,
                                                     d.opacity);
        }
        maps[1 - current].clear();
        current = 1 - current;
    }
}

constexpr int kSide = 1024;

void BM_PageBitmap_Ours(benchmark::State& state) {
    norvaso::sdk_render_core::testing::CoreHarness render{128, 96};
    testing::HarnessOptions options;
    options.extraInterfaces = {
        {"Drawable", [](QuorvelEngine& e, const norvaso::sdk::TrackerManager*) { return std::make_unique<DrawableInterface>(e); }},
        {"Drawable2d", [](QuorvelEngine& e, const norvaso::sdk::TrackerManager*) { return std::make_unique<Drawable2dInterface>(e); }},
        {"HtmlDrawable", [](QuorvelEngine& e, const norvaso::sdk::TrackerManager*) { return std::make_unique<HtmlDrawableInterface>(e); }}};
    options.core3DEngine = render.core.get();
    options.services = [](const norvaso::universal_sdk::ServiceIdentifier& id, norvaso::universal_sdk::ServiceManager& m,
                          QuorvelEngine& e) -> std::unique_ptr<norvaso::universal_sdk::Service> {
        if (!(id == norvaso::universal_sdk::ServiceIdentifier::HtmlRenderer)) return nullptr;
        return std::make_unique<HtmlRenderService>(m, e.getCallbackInterface());
    };
    SceneHarness scene(options);
    scene.request(R"({"is":"AR.i.htmlDrawableInterface.createHtmlDrawable","objectId":5,"width":1,)"
                  R"("viewportWidth":1024,"viewportHeight":1024,"htmlOrUri":"{\"html\":\"<p>page</p>\"}"})");
    auto* html = dynamic_cast<HtmlDrawableInterface*>(scene.engine().getInterfaceReceptionist().getRuntimeInterface("HtmlDrawable"));
    const std::vector<unsigned char> bitmap(static_cast<size_t>(kSide) * kSide * 4, 0x5A);
    if (html == nullptr || html->get(5) == nullptr) {
        state.SkipWithError("no HTML drawable");
        return;
    }
    for (auto _ : state) {
        html->updateHtmlDrawableTexture(5, bitmap.data(), bitmap.size());
        benchmark::DoNotOptimize(html->get(5)->getTexture()->pendingData());
    }
}

void BM_PageBitmap_CopyAndImport(benchmark::State& state) {
    const std::vector<unsigned char> bitmap(static_cast<size_t>(kSide) * kSide * 4, 0x5A);
    norvaso::sdk_render_core::Texture texture;
    for (auto _ : state) {
        std::vector<unsigned char> copy(bitmap);
        texture.importImageData(kSide, kSide, copy.data(), false);
        benchmark::DoNotOptimize(texture.pendingData());
    }
}

BENCHMARK(BM_EndRender_Ours);
BENCHMARK(BM_EndRender_StdMap);
BENCHMARK(BM_PageBitmap_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PageBitmap_CopyAndImport)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    return norvaso::bench::runWithSideRatios(argc, argv, [](const std::string& kernel) {
        return kernel == "PageBitmap" ? 1.2 : 1.5;
    });
}
