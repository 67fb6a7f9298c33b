// Image trackable requests mixed with what an image tracker reports. The input is lines: a line
// that starts with "{" or "[" is a request (any key; the bench holds a target collection
// resource 3, an image tracker 7 and a flat drawable 30 from the start); a line "!<op> <n>
// <rest>" is a report of the tracker ("!r|t|q n <name>" recognise, track or lose the target
// <name> with unique id n, "!z" an empty frame, which frees the targets lost in the one
// before, "!d n <name>" the target's camera distance becomes n, "!u n <name>" a quality change,
// "!c n <name>" its change handlers fire against <name>', "!e n" the per-eye hook of every
// trackable for eye n, "!x" the tracker object is destroyed and made again). Nothing crashes,
// the engine lock is free after each line, the registry and the interfaces' maps agree, and
// every statement sent to the world's script is one call expression whose texts decode.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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
        scene.request("AR.i.targetCollectionResourceInterface.createTargetCollectionResource",
                      R"("objectId":3,"url":"https://example.org/c.nvc")");
        makeTracker();
        scene.request("AR.i.arProbeInterface.createDrawable", R"("objectId":30,"enabled":true)");
    }
    void makeTracker() {
        scene.request("AR.i.imageTrackerInterface.createTracker", R"("objectId":7,"sourceId":3,"enabled":true)");
    }
    ScriptedTracker* tracker() {
        const auto made = manager.trackers();
        return made.empty() ? nullptr : made.back().get();
    }
};

void event(Bench& bench, const TrackingEvent& line) {
    const char op = line.op;
    const unsigned long n = line.n;
    const std::string& rest = line.rest;
    if (op == 'x') {
        bench.scene.destroy(7);
        bench.makeTracker();
        return;
    }
    if (op == 'e') {
        EngineLockGuard guard(bench.scene.engine());
        for (const auto& [id, trackable] : bench.scene.trackables().getTrackables()) {
            static_cast<ImageTrackable*>(trackable)->renderSceneForEye(static_cast<int>(n % 3));
        }
        return;
    }
    ScriptedTracker* tracker = bench.tracker();
    if (tracker == nullptr) return;
    const auto id = static_cast<int64_t>(n % 4);
    switch (op) {
        case 'r': tracker->recognize(rest, id); break;
        case 't': tracker->track(rest, id); break;
        case 'q': tracker->lose(rest, id); break;
        case 'z': tracker->frame({}); break;
        case 'd': tracker->target(rest, 0).distanceToTarget = static_cast<int>(n); break;
        case 'u':
            tracker->quality(rest, id, static_cast<norvaso::sdk::ExtendedTrackingQuality>(n % 3),
                             static_cast<norvaso::sdk::ExtendedTrackingQuality>((n + 1) % 3));
            break;
        case 'c': {
            ScriptedImageTarget& target = tracker->target(rest, id);
            ScriptedImageTarget& other = tracker->target(rest + "'", id + 1);
            if (target.distance) target.distance(static_cast<int>(n), target, other);
            if (target.rotation) target.rotation({1.0f, -0.5f, 1e30f}, target, other);
            if (target.translation) target.translation({0.0f, 2.5f, -3.0f}, target, other);
            break;
        }
        default: break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Bench* bench = new Bench;
    runTrackingInput(
        bench->scene, data, size, [&](const TrackingEvent& line) { event(*bench, line); },
        [&] {
            checkAgreement(bench->scene.engine(), bench->scene.trackers());
            checkAgreement(bench->scene.engine(), bench->scene.trackables());
        });
    // Keep the bench's own objects; drop what the input made once there are many.
    if (bench->scene.engine().objectCount() > 200) {
        for (const auto& [id, trackable] : bench->scene.trackables().getTrackables()) bench->scene.destroy(id);
    }
    return 0;
}
