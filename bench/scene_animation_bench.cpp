// Animations in the frame's path. One animation step of 1,000 running property animations
// (every easing curve in turn, circles' radii and drawables' rotations, a third of them in
// parallel groups of three) through the engine's animation walk on the no-op GL table, against
// the same interpolations (start + (end - start) x the closed-form curve) written into 1,000
// plain float fields in a plain loop (goal: at most 2x; allocations per step, goal 0). And
// `apply` of each of the 45 curves through the curve object against its closed form as an
// inline function (goal: at most 1.2x).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "bench/side_ratio_reporter.h"
#include "render/scene/scene_testing.h"
#include "scene/animation_geo/animation/animation_group_interface.h"
#include "scene/animation_geo/animation/animation_interface.h"
#include "scene/animation_geo/animation/model_animation.h"
#include "scene/animation_geo/animation/property_animation_interface.h"
#include "scene/animation_geo/easing/easing_curve.h"
#include "scene/media/circle_interface.h"
#include "scene/media/label_interface.h"
#include "scene/objects/drawable_2d_interface.h"
#include "scene/objects/drawable_interface.h"
#include "scene/testing/scene_fakes.h"

namespace {

std::atomic<long> allocations{0};

}  // namespace

void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
// The replaced operator new takes its memory from malloc, so free is the matching release.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

using namespace norvaso::sdk_core;
namespace scene_testing = norvaso::sdk_core::testing;

// The curves as inline functions, in the order of easingCurveNames.
constexpr float kPi = 3.1415927f, kHalfPi = 1.5707964f, kTwoPi = 6.2831855f;

inline float outIn(float t, float (*out)(float), float (*in)(float)) {
    return t < 0.5f ? out(2 * t) / 2 : in(2 * t - 1) / 2 + 0.5f;
}
inline float quadIn(float t) { return t * t; }
inline float quadOut(float t) { return -t * (t - 2); }
inline float cubicIn(float t) { return t * t * t; }
inline float cubicOut(float t) { const float u = t - 1; return u * u * u + 1; }
inline float quartIn(float t) { return t * t * t * t; }
inline float quartOut(float t) { const float u = t - 1; return -(u * u * u * u - 1); }
inline float quintIn(float t) { return t * t * t * t * t; }
inline float quintOut(float t) { const float u = t - 1; return u * u * u * u * u + 1; }
inline float sineIn(float t) { return t == 1 ? 1 : 1 - std::cos(t * kHalfPi); }
inline float sineOut(float t) { return std::sin(t * kHalfPi); }
inline float expoIn(float t) { return t == 0 || t == 1 ? t : std::exp2(10 * (t - 1)) - 0.001f; }
inline float expoOut(float t) { return t == 1 ? 1 : 1.001f * (1 - std::exp2(-10 * t)); }
inline float circIn(float t) { return 1 - std::sqrt(1 - t * t); }
inline float circOut(float t) { const float u = t - 1; return std::sqrt(1 - u * u); }
// Default amplitude 1 and period 0.3: s = p / 4.
inline float elasticIn(float t) {
    if (t == 0 || t == 1) return t;
    const float u = t - 1;
    return -std::exp2(10 * u) * std::sin((u - 0.075f) * kTwoPi / 0.3f);
}
inline float elasticOut(float t) {
    if (t == 0 || t == 1) return t;
    return std::exp2(-10 * t) * std::sin((t - 0.075f) * kTwoPi / 0.3f) + 1;
}
inline float backIn(float t) { return t * t * (2.70158f * t - 1.70158f); }
inline float backOut(float t) { const float u = t - 1; return u * u * (2.70158f * u + 1.70158f) + 1; }
inline float bounce(float t, float c) {
    if (t == 1) return c;
    if (t < 4.0f / 11) return c * 7.5625f * t * t;
    if (t < 8.0f / 11) { const float u = t - 6.0f / 11; return 7.5625f * u * u - 0.25f + c; }
    if (t < 10.0f / 11) { const float u = t - 9.0f / 11; return 7.5625f * u * u - 0.0625f + c; }
    const float u = t - 21.0f / 22;
    return 7.5625f * u * u - 0.015625f + c;
}
inline float bounceOut(float t) { return bounce(t, 1); }
inline float bounceIn(float t) { return 1 - bounce(1 - t, 1); }

// Always inlined: GCC otherwise keeps this switch out of line for most curves, and the peer
// would pay a call and a run-time switch that an inline closed form does not.
[[gnu::always_inline]] inline float closedForm(int index, float t) {
    switch (index) {
    case 0: return quadIn(t);
    case 1: return quadOut(t);
    case 2: { const float u = 2 * t; if (u < 1) return u * u / 2; const float v = u - 1; return -(v * (v - 2) - 1) / 2; }
    case 3: return outIn(t, quadOut, quadIn);
    case 4: return cubicIn(t);
    case 5: return cubicOut(t);
    case 6: { const float u = 2 * t; if (u < 1) return u * u * u / 2; const float v = u - 2; return (v * v * v + 2) / 2; }
    case 7: return outIn(t, cubicOut, cubicIn);
    case 8: return quartIn(t);
    case 9: return quartOut(t);
    case 10: { const float u = 2 * t; if (u < 1) return u * u * u * u / 2; const float v = u - 2; return -(v * v * v * v - 2) / 2; }
    case 11: return outIn(t, quartOut, quartIn);
    case 12: return quintIn(t);
    case 13: return quintOut(t);
    case 14: { const float u = 2 * t; if (u < 1) return u * u * u * u * u / 2; const float v = u - 2; return (v * v * v * v * v + 2) / 2; }
    case 15: return outIn(t, quintOut, quintIn);
    case 16: return sineIn(t);
    case 17: return sineOut(t);
    case 18: return (1 - std::cos(kPi * t)) / 2;
    case 19: return outIn(t, sineOut, sineIn);
    case 20: return expoIn(t);
    case 21: return expoOut(t);
    case 22: {
        if (t == 0 || t == 1) return t;
        const float u = 2 * t;
        if (u < 1) return 0.5f * std::exp2(10 * (u - 1)) - 0.0005f;
        return 0.5f * 1.0005f * (2 - std::exp2(-10 * (u - 1)));
    }
    case 23: return outIn(t, expoOut, expoIn);
    case 24: return circIn(t);
    case 25: return circOut(t);
    case 26: { const float u = 2 * t; if (u < 1) return (1 - std::sqrt(1 - u * u)) / 2; const float v = u - 2; return (std::sqrt(1 - v * v) + 1) / 2; }
    case 27: return outIn(t, circOut, circIn);
    case 28: return elasticIn(t);
    case 29: return elasticOut(t);
    case 30: {
        if (t == 0) return 0;
        const float u = 2 * t;
        if (u == 2) return 1;
        const float v = u - 1;
        if (u < 1) return -0.5f * std::exp2(10 * v) * std::sin((v - 0.075f) * kTwoPi / 0.3f);
        return 0.5f * std::exp2(-10 * v) * std::sin((v - 0.075f) * kTwoPi / 0.3f) + 1;
    }
    case 31: {
        // Amplitude 1 over the half limit: s = p / (2 pi) x asin(0.5).
        const float s = 0.3f / kTwoPi * 0.5235988f;
        if (t < 0.5f) {
            const float u = 2 * t;
            if (u == 0) return 0;
            return std::exp2(-10 * u) * std::sin((u - s) * kTwoPi / 0.3f) + 0.5f;
        }
        const float u = 2 * t - 1;
        if (u == 0) return 0.5f;
        if (u == 1) return 1;
        return -std::exp2(10 * (u - 1)) * std::sin((u - 1 - s) * kTwoPi / 0.3f) + 0.5f;
    }
    case 32: return backIn(t);
    case 33: return backOut(t);
    case 34: {
        const float u = 2 * t, s = 1.525f * 1.70158f;
        if (u < 1) return 0.5f * u * u * ((s + 1) * u - s);
        const float v = u - 2;
        return 0.5f * (v * v * ((s + 1) * v + s) + 2);
    }
    case 35: return outIn(t, backOut, backIn);
    case 36: return bounceIn(t);
    case 37: return bounceOut(t);
    case 38: if (t < 0.5f) return bounceIn(2 * t) / 2; return t == 1 ? 1 : bounceOut(2 * t - 1) / 2 + 0.5f;
    case 39: return t < 0.5f ? bounce(2 * t, 0.5f) : 1 - bounce(2 - 2 * t, 0.5f);
    case 40: return t;
    case 41: { const float w = std::fmin(std::fmax(1.3f - 2 * t, 0.0f), 1.0f); return w * (std::sin(t * kPi - kHalfPi) / 2 + 0.5f) + (1 - w) * t; }
    case 42: { const float w = std::fmin(std::fmax(1.3f - 2 * (1 - t), 0.0f), 1.0f); return w * (std::sin(t * kPi - kHalfPi) / 2 + 0.5f) + (1 - w) * t; }
    case 43: return (std::sin(kTwoPi * t - kHalfPi) + 1) / 2;
    default: return (std::cos(kTwoPi * t - kHalfPi) + 1) / 2;
    }
}

constexpr int kAnimations = 1000;
constexpr uint64_t kDuration = 1000000;  // long runs: every step interpolates

// 500 circles shown once each, a radius and a rotation animation on each; every third
// animation in a parallel group of three. All started endlessly.
struct AnimatedWorld {
    AnimatedWorld() {
        scene_testing::HarnessOptions options;
        options.extraInterfaces = {scene_testing::interfaceRow<DrawableInterface>("Drawable"),
                                   scene_testing::interfaceRow<Drawable2dInterface>("Drawable2d"),
                                   scene_testing::interfaceRow<CircleInterface>("Circle"),
                                   scene_testing::interfaceRow<AnimationInterface>("Animation"),
                                   scene_testing::interfaceRow<AnimationGroupInterface>("AnimationGroup"),
                                   scene_testing::interfaceRow<PropertyAnimationInterface>("PropertyAnimation")};
        options.participants = {};
        options.core3DEngine = render.core.get();
        scene = std::make_unique<scene_testing::SceneHarness>(options);
        size_t count = 0;
        const std::string* names = easingCurveNames(count);
        auto& circles = dynamic_cast<CircleInterface&>(
            *scene->engine().getInterfaceReceptionist().getRuntimeInterface("Circle"));
        std::vector<long> grouped;
        for (long i = 0; i < kAnimations; ++i) {
            const long circle = 1 + i / 2;
            if (i % 2 == 0) {
                scene->request(R"({"is":"AR.i.circleInterface.createCircle","objectId":)" +
                               std::to_string(circle) + R"(,"radius":1})");
                circles.get(circle)->createArRenderableInstance(circle, 0, nullptr, 0);
            }
            const long id = 10000 + i;
            scene->request(R"({"is":"AR.i.propertyAnimationInterface.createPropertyAnimation","objectId":)" +
                           std::to_string(id) + R"(,"targetId":)" + std::to_string(circle) + R"(,"property":")" +
                           (i % 2 == 0 ? "radius" : "rotation") + R"(","start":"[1]","end":"[9]","duration":)" +
                           std::to_string(kDuration) + R"(,"easingCurve":"{\"type\":\")" + names[i % count] +
                           R"(\"}","onFinishTriggerActive":true})");
            if (i % 3 == 0) {
                grouped.push_back(id);
            } else {
                start(id);
            }
            if (grouped.size() == 3) {
                const long group = 20000 + i;
                scene->request(R"({"is":"AR.i.animationGroupInterface.createAnimationGroup","objectId":)" +
                               std::to_string(group) + R"(,"type":"parallel","animationIds":"[)" +
                               std::to_string(grouped[0]) + "," + std::to_string(grouped[1]) + "," +
                               std::to_string(grouped[2]) + R"(]"})");
                start(group);
                grouped.clear();
            }
        }
    }
    void start(long id) {
        scene->request(R"({"is":"AR.i.animationInterface.start","objectId":)" + std::to_string(id) +
                       R"(,"loopTimes":-1})");
    }
    // One frame's animation step, 16 ms after the last.
    void step() {
        micros += 16000;
        scene->clock->set(SceneTime{1 + micros / 1000000, micros % 1000000});
        QuorvelEngine& engine = scene->engine();
        engine.lockEngine();
        engine.animateObjects();
        engine.unlockEngine();
    }

    norvaso::sdk_render_core::testing::CoreHarness render{
        64, 48, "", norvaso::sdk_render_core::testing::CoreHarness::Gl::NoOp};
    std::unique_ptr<scene_testing::SceneHarness> scene;
    int64_t micros = 0;
};

void BM_AnimationStep_Ours(benchmark::State& state) {
    AnimatedWorld world;
    world.step();
    long allocated = 0;
    for (auto _ : state) {
        const long before = allocations.load();
        world.step();
        allocated += allocations.load() - before;
    }
    state.counters["allocations"] =
        benchmark::Counter(static_cast<double>(allocated), benchmark::Counter::kAvgIterations);
}
// A fixed count of 16 ms steps that stays inside the runs (800 s of 1,000 s): a faster step
// would otherwise run past their end, where every group member's run ends in the same step and
// sends its finish event to the script, which is not the step being measured.
constexpr int kMeasuredSteps = 50000;
static_assert(static_cast<uint64_t>(kMeasuredSteps + 1) * 16 < kDuration);
BENCHMARK(BM_AnimationStep_Ours)->Iterations(kMeasuredSteps);

void BM_AnimationStep_PlainLoop(benchmark::State& state) {
    std::vector<float> fields(kAnimations), starts(kAnimations, 1.0f), ends(kAnimations, 9.0f);
    std::vector<uint64_t> startTimes(kAnimations, 0);
    std::vector<int> curves(kAnimations);
    for (int i = 0; i < kAnimations; ++i) curves[i] = i % 45;
    uint64_t time = 0;
    for (auto _ : state) {
        time += 16;
        for (int i = 0; i < kAnimations; ++i) {
            const float p = std::fmin(static_cast<float>(time - startTimes[i]) / kDuration, 1.0f);
            fields[i] = starts[i] + (ends[i] - starts[i]) * closedForm(curves[i], p);
        }
        benchmark::DoNotOptimize(fields.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_AnimationStep_PlainLoop);

constexpr int kSamples = 256;

std::vector<float> samples() {
    std::vector<float> t(kSamples);
    for (int i = 0; i < kSamples; ++i) t[i] = static_cast<float>(i) / (kSamples - 1);
    return t;
}

void BM_Curve_Ours(benchmark::State& state) {
    size_t count = 0;
    const std::string* names = easingCurveNames(count);
    const auto index = static_cast<size_t>(state.range(0));
    std::unique_ptr<EasingCurve> curve = makeEasingCurveNamed(names[index]);
    EasingCurve* through = curve.get();
    benchmark::DoNotOptimize(through);
    const std::vector<float> t = samples();
    state.SetLabel(names[index]);
    for (auto _ : state) {
        float sum = 0;
        for (float x : t) sum += through->apply(x);
        benchmark::DoNotOptimize(sum);
    }
}

template <int I>
void curveInline(benchmark::State& state) {
    const std::vector<float> t = samples();
    for (auto _ : state) {
        float sum = 0;
        for (float x : t) sum += closedForm(I, x);
        benchmark::DoNotOptimize(sum);
    }
}

template <size_t... I>
void registerInlineCurves(std::index_sequence<I...>) {
    (benchmark::RegisterBenchmark(("BM_Curve_Inline/" + std::to_string(I)).c_str(),
                                  [](benchmark::State& state) {
                                      curveInline<I>(state);
                                      size_t count = 0;
                                      state.SetLabel(easingCurveNames(count)[I]);
                                  }),
     ...);
}

}  // namespace

BENCHMARK(BM_Curve_Ours)->DenseRange(0, 44);

int main(int argc, char** argv) {
    registerInlineCurves(std::make_index_sequence<45>());
    return norvaso::bench::runWithSideRatios(
        argc, argv,
        [](const std::string& kernel) { return kernel == "AnimationStep" ? 2.0 : 1.2; },
        [](norvaso::bench::SideRatioReporter& reporter) {
            reporter.note("allocations per animation step (goal 0): " +
                          std::to_string(reporter.counter("BM_AnimationStep_Ours", "allocations")));
        });
}
