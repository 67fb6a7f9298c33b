// Drawables in the frame's path. A setTranslateX through the drawable (store and push into its
// renderable) on 500 flat drawables with two instances each, against writing the same value
// into the same renderables directly (goal: at most 2x), beside the whole pushed state written
// inline (no goal: what the push itself costs). A label's setText with the Pango
// painter against the painter drawing the same text alone (goal: at most 1.3x; the label adds
// only the copy into its texture and the coordinates). The ratios are printed under the table.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/side_ratio_reporter.h"
#include "render/scene/overlays/billboard_manager.h"
#include "render/scene/renderables/renderable_2d.h"
#include "render/scene/scene_testing.h"
#include "scene/media/label.h"
#include "scene/objects/drawable_2d.h"
#include "scene/testing/pango_label_painter.h"
#include "scene/testing/scene_fakes.h"

namespace {

using namespace norvaso::sdk_core;
namespace scene_testing = norvaso::sdk_core::testing;
using norvaso::sdk_render_core::Renderable2d;

constexpr int kDrawables = 500;

struct Flat {
    Flat() {
        for (int i = 0; i < kDrawables; ++i) {
            auto d = std::make_unique<Drawable2d>(true, false, 0, DrawableTriggers{}, 0, 1.0f,
                                                  *render.core, QuorvelObject::Circle);
            d->createArRenderableInstance(1, 0, nullptr, 0);
            d->createArRenderableInstance(2, 0, nullptr, 0);
            renderables.push_back(static_cast<Renderable2d*>(d->getArRenderable()));
            drawables.push_back(std::move(d));
        }
    }
    ~Flat() { drawables.clear(); }
    norvaso::sdk_render_core::testing::CoreHarness render{128, 96};
    std::vector<std::unique_ptr<Drawable2d>> drawables;
    std::vector<Renderable2d*> renderables;
};

void BM_SetTranslateXThroughDrawables(benchmark::State& state) {
    Flat flat;
    float value = 0.0f;
    for (auto _ : state) {
        value += 0.5f;
        for (auto& d : flat.drawables) d->setTranslateX(value);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_SetTranslateXThroughDrawables);

void BM_SetTranslateXIntoRenderablesDirectly(benchmark::State& state) {
    Flat flat;
    float value = 0.0f;
    for (auto _ : state) {
        value += 0.5f;
        for (Renderable2d* r : flat.renderables) {
            r->translationX = value;
            r->changed = true;
        }
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_SetTranslateXIntoRenderablesDirectly);

// Shown, no goal: the least a setter through the drawable can cost here. The drawable's value
// and the renderable's written inline, with no code between. The billboard is built inside its
// drawable, whose local values share a cache line with the billboard's changed flag: the
// drawable's value adds no line to the two the direct write touches, only its store.
void BM_SetTranslateXValueAndRenderableInline(benchmark::State& state) {
    Flat flat;
    float value = 0.0f;
    for (auto _ : state) {
        value += 0.5f;
        for (int i = 0; i < kDrawables; ++i) {
            flat.drawables[i]->translateX = value;
            Renderable2d* r = flat.renderables[i];
            r->translationX = value;
            r->changed = true;
        }
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_SetTranslateXValueAndRenderableInline);

// Shown, no goal: the drawable's value alone, stored inline into each drawable and into no
// renderable.
void BM_SetTranslateXValueAloneInDrawables(benchmark::State& state) {
    Flat flat;
    float value = 0.0f;
    for (auto _ : state) {
        value += 0.5f;
        for (auto& d : flat.drawables) d->translateX = value;
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_SetTranslateXValueAloneInDrawables);

// Shown, no goal: where the setter's time goes. The whole state a setter pushes (every value of
// the drawable, the angles in radians, the texture coordinates), written inline from each
// drawable into its renderable: the setter's cost less its call and nothing else.
void BM_WholeStateIntoRenderablesDirectly(benchmark::State& state) {
    Flat flat;
    float value = 0.0f;
    for (auto _ : state) {
        value += 0.5f;
        for (int i = 0; i < kDrawables; ++i) {
            Drawable2d& d = *flat.drawables[i];
            Renderable2d& r = *flat.renderables[i];
            d.translateX = value;
            r.enabled = d.enabled;
            r.mirrored = d.mirrored;
            r.rotatesToCamera = d.rotatesToCamera;
            r.globalRotationX = degreesToRadians(d.globalRotationX);
            r.globalRotationY = degreesToRadians(d.globalRotationY);
            r.globalRotationZ = degreesToRadians(d.globalRotationZ);
            r.globalTranslationX = d.globalTranslateX;
            r.globalTranslationY = d.globalTranslateY;
            r.globalTranslationZ = d.globalTranslateZ;
            r.translationX = d.translateX;
            r.translationY = d.translateY;
            r.translationZ = d.translateZ;
            r.rotationX = degreesToRadians(d.rotationX);
            r.rotationY = degreesToRadians(d.rotationY);
            r.rotationZ = degreesToRadians(d.rotationZ);
            r.scaleX = d.scaleX;
            r.scaleY = d.scaleY;
            r.scaleZ = d.scaleZ;
            r.anchor = d.getAnchorPoint();
            r.opacity = drawnOpacity(d.getOpacity());
            r.width = d.getWidth();
            r.height = d.getHeight();
            r.zOrder = d.getZOrder();
            std::memcpy(r.textureCoordinates, d.textureCoordinates, sizeof(d.textureCoordinates));
            r.changed = true;
        }
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_WholeStateIntoRenderablesDirectly);

const std::string kTexts[2] = {"Cafe by the river", "Museum of modern art"};

void BM_LabelSetTextWithPango(benchmark::State& state) {
    norvaso::sdk_render_core::testing::CoreHarness render{128, 96};
    scene_testing::SceneHarness scene;
    scene.platform.labelPainter = scene_testing::paintLabelWithPango;
    StyleOptionsFont style;
    Label label(true, false, 0, DrawableTriggers{}, 0, 1.0f, *render.core, kTexts[1], style,
                1.0f, scene.engine().getCallbackInterface(), scene.engine());
    int i = 0;
    for (auto _ : state) label.setText(kTexts[i++ & 1]);
}
BENCHMARK(BM_LabelSetTextWithPango)->Unit(benchmark::kMicrosecond);

void BM_PangoPainterAlone(benchmark::State& state) {
    std::vector<uint8_t> buffer(256 * 256 * 4);
    int i = 0;
    for (auto _ : state) {
        int h = 0, w = 0;
        scene_testing::paintLabelWithPango(kTexts[i++ & 1], StyleOptionsFont(), buffer.data(), h, w);
        benchmark::DoNotOptimize(buffer.data());
    }
}
BENCHMARK(BM_PangoPainterAlone)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    return norvaso::bench::runWithSideRatios(
        argc, argv, nullptr, [](norvaso::bench::SideRatioReporter& r) {
            r.ratio("setTranslateX through drawables/into renderables directly",
                    r.time("BM_SetTranslateXThroughDrawables"),
                    r.time("BM_SetTranslateXIntoRenderablesDirectly"), 2.0);
            r.ratio("setTranslateX value and renderable inline/into renderables directly",
                    r.time("BM_SetTranslateXValueAndRenderableInline"),
                    r.time("BM_SetTranslateXIntoRenderablesDirectly"), 0.0);
            r.ratio("setTranslateX value alone in drawables/into renderables directly",
                    r.time("BM_SetTranslateXValueAloneInDrawables"),
                    r.time("BM_SetTranslateXIntoRenderablesDirectly"), 0.0);
            r.ratio("label setText with Pango/Pango painter alone",
                    r.time("BM_LabelSetTextWithPango"), r.time("BM_PangoPainterAlone"), 1.3);
        });
}
