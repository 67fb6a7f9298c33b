// Instant tracker and instant trackable requests mixed with what an instant tracker reports. The
// input is lines: a line that starts with "{" or "[" is a request (any key; the bench holds an
// instant tracker 5 and flat drawables 30 and 31 from the start); a line "!<op> <n> <rest>" is an
// event of the tracker: "!s n" its state changed to n, "!S n <text>" a state change to n failed,
// "!E n <text>" it failed with code n, "!i n" / "!b n" / "!t n" an initialization pose, the start
// of tracking and a tracked frame at pose n (n picks a translation; some n give a matrix of
// zeros or one holding a NaN), "!p" tracking stopped, "!v n <text>" / "!o n <text>" the kept save
// / load completions (odd n succeeds, otherwise code n), "!c n" the kept conversions (odd n hits
// a point), "!F" a frame of the scene, "!h n" the per-eye hook of every trackable for eye n, "!x"
// the tracker object destroyed and made again. Nothing crashes or deadlocks, the engine lock is
// free after each line, the registry and the interfaces' maps agree, and every statement sent
// to the world's script is one call expression whose texts decode.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "scene/tracking/testing/scripted_tracker_manager.h"
#include "scene/tracking/testing/tracking_scene.h"
#include "fuzz/tracking_fuzzing.h"

namespace {

using namespace norvaso::sdk_core;
using namespace norvaso::sdk_core::testing;

struct Bench {
    ScriptedTrackerManager manager;
    TrackingScene scene{&manager};

    Bench() {
        makeTracker();
        scene.request("AR.i.arProbeInterface.createDrawable", R"("objectId":30,"enabled":true)");
        scene.request("AR.i.arProbeInterface.createDrawable", R"("objectId":31,"enabled":true)");
    }
    void makeTracker() {
        scene.request("AR.i.instantTrackerInterface.createTracker",
                      R"("objectId":5,"enabled":true,"onErrorTriggerActive":true,"onChangedStateTriggerActive":true,)"
                      R"("onDisabledTriggerActive":true)");
    }
    ScriptedInstantTracker* tracker() {
        const auto made = manager.instantTrackers();
        return made.empty() ? nullptr : made.back().get();
    }
};

norvaso::sdk::Matrix4 poseOf(unsigned long n) {
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    if (n % 13 == 12) {
        std::fill(std::begin(m), std::end(m), 0.0f);
    } else if (n % 17 == 16) {
        m[5] = std::numeric_limits<float>::quiet_NaN();
    }
    m[12] = static_cast<float>(n % 7) - 3.0f;
    m[13] = static_cast<float>(n % 5) * 0.5f;
    m[14] = -static_cast<float>(n % 11);
    return norvaso::sdk::Matrix4(m);
}

void event(Bench& bench, const TrackingEvent& line) {
    const char op = line.op;
    const unsigned long n = line.n;
    const std::string& rest = line.rest;
    switch (op) {
        case 'F': bench.scene.harness.frame(); return;
        case 'x':
            bench.scene.destroy(5);
            bench.makeTracker();
            return;
        case 'h': {
            EngineLockGuard guard(bench.scene.engine());
            for (const auto& [id, trackable] : bench.scene.instantTrackables().getTrackables()) {
                static_cast<InstantTrackable*>(trackable)->renderSceneForEye(static_cast<int>(n % 3));
            }
            return;
        }
        default: break;
    }
    ScriptedInstantTracker* tracker = bench.tracker();
    if (tracker == nullptr) return;
    const int code = static_cast<int>(n);
    switch (op) {
        case 's': tracker->changeState(static_cast<int>(n % 4)); break;
        case 'S': tracker->failStateChange(static_cast<int>(n % 4), code, rest); break;
        case 'E': tracker->fail(code, rest); break;
        case 'i': tracker->initialize(poseOf(n)); break;
        case 'b': tracker->start(poseOf(n)); break;
        case 't': tracker->track(poseOf(n)); break;
        case 'p': tracker->stop(); break;
        case 'v': tracker->completeSave(n % 2 == 1, code, rest); break;
        case 'o': tracker->completeLoad(n % 2 == 1, code, rest); break;
        case 'c': tracker->completeConversions(n % 2 == 1, {0.5f, -1.0f, static_cast<float>(n)}); break;
        default: break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Bench* bench = new Bench;
    runTrackingInput(
        bench->scene, data, size, [&](const TrackingEvent& line) { event(*bench, line); },
        [&] {
            checkAgreement(bench->scene.engine(), bench->scene.instantTrackers());
            checkAgreement(bench->scene.engine(), bench->scene.instantTrackables());
        });
    // Keep the bench's own objects; drop what the input made once there are many.
    if (bench->scene.engine().objectCount() > 200) {
        for (const auto& [id, trackable] : bench->scene.instantTrackables().getTrackables()) {
            bench->scene.destroy(id);
        }
    }
    return 0;
}
