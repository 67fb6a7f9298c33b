// Object tracker and object trackable requests mixed with what an object tracker reports and
// with frames. The input is lines: a line that starts with "{" or "[" is a request (any key,
// queued or immediate; the bench holds a target collection resource 3, an object tracker 7 and
// a flat drawable 30 from the start); a line "!<op> <n> <rest>" is an event: "!r|t|l n <name>"
// recognise, track or lose the target <name> in one frame of the tracker, "!z" an empty
// tracker frame (which frees the targets lost in the one before), "!u n <name>" a quality
// change, "!f" the targets loaded, "!e n <text>" loading failed with code n, "!F" a frame of
// the scene (its drain runs the queued calls), "!h n" the per-eye hook of every trackable for
// eye n, "!x" the tracker object destroyed and made again. Meanwhile a second thread asks
// "isEnabled" of tracker 7 over and over. Nothing crashes, no "isEnabled" waits much beyond its
// bound, the engine lock is free after each line, the registry and the interfaces' maps agree,
// and every statement sent to the world's script is one call expression whose texts decode.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "scene/tracking/testing/scripted_object_tracker.h"
#include "scene/tracking/testing/scripted_tracker_manager.h"
#include "scene/tracking/testing/tracking_scene.h"
#include "fuzz/tracking_fuzzing.h"

namespace {

using namespace norvaso::sdk_core;
using namespace norvaso::sdk_core::testing;
using namespace std::chrono_literals;

// The "isEnabled" wait of the bench, and what a wait may take beyond it on a loaded machine
// before it counts as a hang.
constexpr auto kQueryBound = 5ms;
constexpr auto kHang = 5s;

struct Bench {
    ScriptedTrackerManager manager;
    TrackingScene scene{&manager};
    std::atomic<bool> asking{true};
    std::thread asker;

    Bench() {
        scene.objectTrackers().setEnabledQueryBound(kQueryBound);
        scene.request("AR.i.targetCollectionResourceInterface.createTargetCollectionResource",
                      R"("objectId":3,"url":"https://example.org/box.nvo")");
        makeTracker();
        scene.request("AR.i.arProbeInterface.createDrawable", R"("objectId":30,"enabled":true)");
        // Runs for the life of the process (the bench is never destroyed).
        asker = std::thread([this] {
            while (asking.load()) {
                const auto start = std::chrono::steady_clock::now();
                const std::string answer = scene.request("AR.i.objectTrackerInterface.isEnabled", R"("objectId":7)");
                if (std::chrono::steady_clock::now() - start > kHang) {
                    std::fprintf(stderr, "isEnabled waited past its bound\n");
                    std::abort();
                }
                if (answer != "true" && answer != "false") {
                    std::fprintf(stderr, "isEnabled answered %s\n", answer.c_str());
                    std::abort();
                }
                std::this_thread::sleep_for(1ms);
            }
        });
        asker.detach();
    }
    void makeTracker() {
        scene.request("AR.i.objectTrackerInterface.createTracker",
                      R"("objectId":7,"trackerSourceId":3,"enabled":true,"onDisabledTriggerActive":true,)"
                      R"("onTargetsLoadedTriggerActive":true,"onErrorTriggerActive":true)");
        scene.harness.frame();
    }
    ScriptedObjectTracker* tracker() {
        const auto made = manager.objectTrackers();
        return made.empty() ? nullptr : made.back().get();
    }
};

void event(Bench& bench, const TrackingEvent& line) {
    const char op = line.op;
    const unsigned long n = line.n;
    const std::string& rest = line.rest;
    switch (op) {
        case 'F': bench.scene.harness.frame(); return;
        case 'x':
            bench.scene.request("AR.i.objectTrackerInterface.destroy", R"("objectId":7)");
            bench.scene.harness.frame();
            bench.makeTracker();
            return;
        case 'h': {
            EngineLockGuard guard(bench.scene.engine());
            for (const auto& [id, trackable] : bench.scene.objectTrackables().getTrackables()) {
                static_cast<ObjectTrackable*>(trackable)->renderSceneForEye(static_cast<int>(n % 3));
            }
            return;
        }
        default: break;
    }
    ScriptedObjectTracker* tracker = bench.tracker();
    if (tracker == nullptr) return;
    switch (op) {
        case 'r':
        case 't':
        case 'l': {
            tracker->frame({{op, rest}});
            break;
        }
        case 'z': tracker->frame({}); break;
        case 'u': tracker->quality(rest, static_cast<int>(n % 3), static_cast<int>((n + 1) % 3)); break;
        case 'f': tracker->finishLoading(); break;
        case 'e': tracker->failLoading(static_cast<int>(n), rest); break;
        default: break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Bench* bench = new Bench;
    runTrackingInput(
        bench->scene, data, size, [&](const TrackingEvent& line) { event(*bench, line); },
        [&] {
            checkAgreement(bench->scene.engine(), bench->scene.objectTrackers());
            checkAgreement(bench->scene.engine(), bench->scene.objectTrackables());
        },
        // The queued calls of the input run before its statements are read.
        [&] { bench->scene.harness.frame(); });
    // Keep the bench's own objects; drop what the input made once there are many.
    if (bench->scene.engine().objectCount() > 200) {
        for (const auto& [id, trackable] : bench->scene.objectTrackables().getTrackables()) bench->scene.destroy(id);
        bench->scene.harness.frame();
    }
    return 0;
}
