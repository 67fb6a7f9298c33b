// The scene engine's request dispatch, deferred-call queue and frame loop against their plain
// peers, in the same run on the same input:
//  - dispatch of a one-setter request, of a 100-element create batch and of a float getter with
//    its reply, against parsing the same texts with jsoncpp alone (goal <= 1.5); allocations
//    per request printed;
//  - EventQueue: enqueue and update of 10^6 events against a mutex-guarded std::deque
//    (goal <= 1.2);
//  - one quorvelLoop with 1,000 registered objects, each driven through the frame's animation
//    step, against a bare walk of the same registry map calling the same virtual per object
//    (goal <= 2); allocations per frame printed (goal zero).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include <json/reader.h>

#include "bench/side_ratio_reporter.h"
#include "scene/core/quorvel.h"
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

using norvaso::sdk_core::EventQueue;
using norvaso::sdk_core::FrameAnimation;
using norvaso::sdk_core::FrameAnimations;
using norvaso::sdk_core::FrameAnimationVisitor;
using norvaso::sdk_core::Quorvel;
using norvaso::sdk_core::QuorvelEngine;
using norvaso::sdk_core::QuorvelEngineSetup;
using norvaso::sdk_core::QuorvelObject;
using norvaso::sdk_core::testing::HarnessOptions;
using norvaso::sdk_core::testing::SceneHarness;

const std::string kSetter = R"({"is":"AR.i.probeInterface.setValue","objectId":1,"value":0.5,"callType":"async"})";
const std::string kGetter = R"({"is":"AR.i.probeInterface.getValue","objectId":1,"callType":"sync"})";

const std::string& createBatch() {
    static const std::string text = [] {
        std::string batch = "[";
        for (int i = 0; i < 100; ++i) {
            batch += (i ? "," : "") + std::string(R"({"is":"AR.i.probeInterface.create","objectId":)") +
                     std::to_string(1000 + i) + R"(,"type":5,"value":)" + std::to_string(i) +
                     R"(.25,"text":"object )" + std::to_string(i) + R"(","callType":"async"})";
        }
        return batch + "]";
    }();
    return text;
}

HarnessOptions bare() {
    HarnessOptions options;
    options.participants.clear();
    options.renderCore = options.touchHandler = options.environment = false;
    return options;
}

void dispatch(benchmark::State& state, const std::string& text, bool clearAfter) {
    SceneHarness harness(bare());
    harness.request(R"({"is":"AR.i.probeInterface.create","objectId":1})");
    long allocated = 0;
    for (auto _ : state) {
        const long before = allocations.load();
        benchmark::DoNotOptimize(harness.request(text));
        allocated += allocations.load() - before;
        if (clearAfter) {
            state.PauseTiming();
            for (int i = 0; i < 100; ++i) {
                harness.engine().destroyObject(harness.engine().getObject(1000 + i));
            }
            state.ResumeTiming();
        }
    }
    state.counters["allocations"] =
        benchmark::Counter(static_cast<double>(allocated), benchmark::Counter::kAvgIterations);
}

void parse(benchmark::State& state, const std::string& text) {
    Json::CharReaderBuilder builder;
    builder["allowComments"] = false;
    builder["strictRoot"] = true;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    long allocated = 0;
    for (auto _ : state) {
        const long before = allocations.load();
        Json::Value root;
        benchmark::DoNotOptimize(reader->parse(text.data(), text.data() + text.size(), &root, nullptr));
        allocated += allocations.load() - before;
    }
    state.counters["allocations"] =
        benchmark::Counter(static_cast<double>(allocated), benchmark::Counter::kAvgIterations);
}

void BM_Setter_Ours(benchmark::State& state) { dispatch(state, kSetter, false); }
void BM_Setter_Jsoncpp(benchmark::State& state) { parse(state, kSetter); }
void BM_CreateBatch_Ours(benchmark::State& state) { dispatch(state, createBatch(), true); }
void BM_CreateBatch_Jsoncpp(benchmark::State& state) { parse(state, createBatch()); }
void BM_Getter_Ours(benchmark::State& state) { dispatch(state, kGetter, false); }
void BM_Getter_Jsoncpp(benchmark::State& state) { parse(state, kGetter); }
BENCHMARK(BM_Setter_Ours);
BENCHMARK(BM_Setter_Jsoncpp);
BENCHMARK(BM_CreateBatch_Ours);
BENCHMARK(BM_CreateBatch_Jsoncpp);
BENCHMARK(BM_Getter_Ours);
BENCHMARK(BM_Getter_Jsoncpp);

constexpr int kEvents = 1000000;

void BM_EventQueue_Ours(benchmark::State& state) {
    EventQueue queue;
    long sum = 0;
    for (auto _ : state) {
        for (int i = 0; i < kEvents; ++i) {
            queue.enqueue([&sum] { ++sum; });
        }
        queue.update();
    }
    benchmark::DoNotOptimize(sum);
}

void BM_EventQueue_MutexDeque(benchmark::State& state) {
    std::mutex mutex;
    std::deque<std::function<void()>> events;
    long sum = 0;
    for (auto _ : state) {
        for (int i = 0; i < kEvents; ++i) {
            std::lock_guard<std::mutex> lock(mutex);
            events.push_back([&sum] { ++sum; });
        }
        std::deque<std::function<void()>> running;
        {
            std::lock_guard<std::mutex> lock(mutex);
            running.swap(events);
        }
        for (auto& event : running) event();
    }
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_EventQueue_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EventQueue_MutexDeque)->Unit(benchmark::kMillisecond);

// A registered object that the frame animates.
class BenchAnimation : public QuorvelObject, public FrameAnimation {
public:
    BenchAnimation() : QuorvelObject(QuorvelObject::PropertyAnimation) {}
    bool isRunning() override { return true; }
    bool animate(uint64_t elapsedMs) override {
        last = elapsedMs;
        return true;
    }
    bool isOnFinishTriggerActive() override { return false; }
    long getAnimationId() const override { return static_cast<long>(getId()); }
    uint64_t last = 0;
};

// The animation step's participant: walks the engine's registry.
class RegistryAnimations : public norvaso::sdk_core::BaseQuorvelInterface, public FrameAnimations {
public:
    using BaseQuorvelInterface::BaseQuorvelInterface;
    void registerInterfaceMethods(norvaso::sdk_core::MethodTable&) override {}
    std::string getSnapshot() override { return {}; }
    void deleteObject(QuorvelObject* object) override { getEngine().deleteObject(object); }
    void forEachAnimation(FrameAnimationVisitor& visitor) override {
        for (const auto& entry : getEngine().getRegistry()) {
            visitor.visit(*static_cast<BenchAnimation*>(entry.second));
        }
    }
    void onFinish(long) override {}
};

struct LoopScene {
    norvaso::sdk_core::testing::NoServices services;
    norvaso::sdk_core::testing::PrivateCacheFolder cache;
    norvaso::sdk_core::testing::RecordingPlatformCallbacks platform;
    std::unique_ptr<Quorvel> quorvel;

    LoopScene() {
        QuorvelEngineSetup setup;
        setup.serviceWorker = &services;
        setup.resourceWorker = &cache;
        setup.platformCallbacks = &platform;
        setup.partialCreationTable = true;
        setup.creationTable.push_back({"Animation", [](QuorvelEngine& engine, const norvaso::sdk::TrackerManager*) {
                                           return std::make_unique<RegistryAnimations>(engine);
                                       }});
        quorvel = std::make_unique<Quorvel>(std::move(setup));
        for (long id = 0; id < 1000; ++id) {
            quorvel->getEngine().registerObject(id, new BenchAnimation());
        }
        quorvel->getEngine().resume();
        quorvel->render(0.0f);
    }
};

void BM_Frame_Ours(benchmark::State& state) {
    LoopScene scene;
    QuorvelEngine& engine = scene.quorvel->getEngine();
    long allocated = 0;
    for (auto _ : state) {
        const long before = allocations.load();
        engine.quorvelLoop();
        allocated += allocations.load() - before;
    }
    state.counters["allocations"] =
        benchmark::Counter(static_cast<double>(allocated), benchmark::Counter::kAvgIterations);
}

void BM_Frame_RegistryWalk(benchmark::State& state) {
    LoopScene scene;
    QuorvelEngine& engine = scene.quorvel->getEngine();
    uint64_t elapsed = 0;
    for (auto _ : state) {
        ++elapsed;
        for (const auto& entry : engine.getRegistry()) {
            FrameAnimation& animation = *static_cast<BenchAnimation*>(entry.second);
            if (animation.isRunning()) {
                benchmark::DoNotOptimize(animation.animate(elapsed));
            }
        }
    }
}
BENCHMARK(BM_Frame_Ours);
BENCHMARK(BM_Frame_RegistryWalk);

}  // namespace

int main(int argc, char** argv) {
    return norvaso::bench::runWithSideRatios(
        argc, argv,
        [](const std::string& kernel) {
            if (kernel == "EventQueue") return 1.2;
            if (kernel == "Frame") return 2.0;
            return 1.5;
        },
        [](norvaso::bench::SideRatioReporter& reporter) {
            for (const char* name : {"BM_Setter_Ours", "BM_CreateBatch_Ours", "BM_Getter_Ours",
                                     "BM_Setter_Jsoncpp", "BM_CreateBatch_Jsoncpp", "BM_Getter_Jsoncpp"}) {
                reporter.note(std::string("allocations per request ") + name + ": " +
                              std::to_string(reporter.counter(name, "allocations")));
            }
            reporter.note("allocations per frame (goal 0): " +
                          std::to_string(reporter.counter("BM_Frame_Ours", "allocations")));
        });
}
