// The callback hub's texts and its release protocol against their plain peers, in the same run
// on the same input:
//  - the 3-float tracking text (a translation between two image targets) against snprintf of
//    the same format, both handed to the same empty platform (goal <= 1.5);
//  - the JSON of a drag over 10 hits, half with a plane intersection and some with part names,
//    against building the same object with jsoncpp and writing it with FastWriter (goal <= 1.5);
//  - CallJavaScript at engine lock depth 1 into an empty platform against the bare virtual call
//    between one unlock and lock of a std::recursive_mutex (goal <= 1.5).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include <json/value.h>
#include <json/writer.h>

#include "bench/side_ratio_reporter.h"
#include "scene/core/callback_interface.h"
#include "scene/core/quorvel_engine.h"
#include "scene/testing/recording_platform_callbacks.h"
#include "scene/testing/scene_fakes.h"
#include "scene/testing/tracking_fakes.h"

namespace {

using norvaso::sdk_core::CallbackInterface;
using norvaso::sdk_core::EngineLockGuard;
using norvaso::sdk_core::testing::FakeImageTarget;
using norvaso::sdk_core::testing::RecordingPlatformCallbacks;
using norvaso::sdk_core::testing::SceneHarness;

// A platform that drops every script text (the other operations are never called here).
class EmptyPlatform : public RecordingPlatformCallbacks {
public:
    void platform_callJavaScript(std::string script) const override {
        benchmark::DoNotOptimize(script.data());
    }
};

const FakeImageTarget kTarget("poster-front", 3);
const FakeImageTarget kOther("poster-back", 4);
const std::array<float, 3> kTranslation = {0.125f, -2.75f, 1234.5f};

void BM_TrackingText_Ours(benchmark::State& state) {
    EmptyPlatform platform;
    const CallbackInterface hub(nullptr, platform);
    for (auto _ : state) {
        hub.CallImageTrackable_onImageTargetTranslationChanged(17, kTranslation, kTarget, kOther);
    }
}

void BM_TrackingText_Snprintf(benchmark::State& state) {
    EmptyPlatform platform;
    const norvaso::sdk_core::IPlatformCallbacks& target = platform;
    for (auto _ : state) {
        char buffer[512];
        const int length = std::snprintf(
            buffer, sizeof buffer,
            "AR.om.getObjectForID(%ld).__getImageTarget(\"%s\", %lld).onTranslationChanged("
            "{x:%.6g,y:%.6g,z:%.6g},AR.om.getObjectForID(%ld).__getImageTarget(\"%s\", %lld))",
            17L, kTarget.getName().c_str(), static_cast<long long>(kTarget.getUniqueId()),
            static_cast<double>(kTranslation[0]), static_cast<double>(kTranslation[1]),
            static_cast<double>(kTranslation[2]), 17L, kOther.getName().c_str(),
            static_cast<long long>(kOther.getUniqueId()));
        target.platform_callJavaScript(std::string(buffer, static_cast<size_t>(length)));
    }
}

struct DragInput {
    CallbackInterface::HitList hits;
    std::vector<long> arObjects;
    CallbackInterface::PlaneIntersections planes;
};

DragInput dragInput() {
    DragInput input;
    for (long i = 0; i < 10; ++i) {
        norvaso::sdk_render_core::HitDrawables hit{100 + i, 10 + i / 3, {}};
        if (i % 4 == 0) hit.partNames = {"wheel", "door"};
        input.hits.push_back(hit);
        if (i % 2 == 0) input.planes[100 + i] = {0.1f * static_cast<float>(i), -1.5f};
    }
    input.arObjects = {10, 11, 12, 13};
    return input;
}

void BM_DragJson_Ours(benchmark::State& state) {
    const DragInput input = dragInput();
    EmptyPlatform platform;
    const CallbackInterface hub(nullptr, platform);
    for (auto _ : state) {
        std::string json = hub.convertHitObjectsToJsonString(input.hits, input.arObjects, input.planes);
        benchmark::DoNotOptimize(json.data());
    }
}

void BM_DragJson_FastWriter(benchmark::State& state) {
    const DragInput input = dragInput();
    Json::FastWriter writer;
    for (auto _ : state) {
        Json::Value root(Json::objectValue);
        Json::Value& arObjects = root["arObjects"] = Json::Value(Json::arrayValue);
        for (long id : input.arObjects) arObjects.append(Json::Int64(id));
        Json::Value& drawables = root["drawables"] = Json::Value(Json::arrayValue);
        for (const auto& hit : input.hits) {
            Json::Value entry(Json::objectValue);
            entry["drawable"] = Json::Int64(hit.drawableId);
            entry["arObject"] = Json::Int64(hit.arObjectId);
            for (const auto& part : hit.partNames) entry["drawableParts"].append(part);
            const auto found = input.planes.find(static_cast<long>(hit.drawableId));
            if (found != input.planes.end()) {
                entry["planeIntersection"].append(static_cast<double>(found->second.first));
                entry["planeIntersection"].append(static_cast<double>(found->second.second));
            }
            drawables.append(std::move(entry));
        }
        std::string json = writer.write(root);
        if (!json.empty() && json.back() == '\n') json.pop_back();
        benchmark::DoNotOptimize(json.data());
    }
}

const std::string kScript = "AR.om.getObjectForID(12).onLoaded()";

void BM_CallJavaScript_Ours(benchmark::State& state) {
    SceneHarness harness;
    EmptyPlatform platform;
    const CallbackInterface hub(&harness.engine(), platform);
    EngineLockGuard held(harness.engine());
    for (auto _ : state) {
        hub.CallJavaScript(kScript);
    }
}

void BM_CallJavaScript_BareMutex(benchmark::State& state) {
    EmptyPlatform platform;
    const norvaso::sdk_core::IPlatformCallbacks& target = platform;
    std::recursive_mutex mutex;
    mutex.lock();
    for (auto _ : state) {
        mutex.unlock();
        target.platform_callJavaScript(kScript);
        mutex.lock();
    }
    mutex.unlock();
}

BENCHMARK(BM_TrackingText_Ours);
BENCHMARK(BM_TrackingText_Snprintf);
BENCHMARK(BM_DragJson_Ours);
BENCHMARK(BM_DragJson_FastWriter);
BENCHMARK(BM_CallJavaScript_Ours);
BENCHMARK(BM_CallJavaScript_BareMutex);

}  // namespace

int main(int argc, char** argv) {
    return norvaso::bench::runWithSideRatios(argc, argv, [](const std::string&) { return 1.5; });
}
