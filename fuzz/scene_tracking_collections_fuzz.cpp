// A world's tracking requests mixed with what the tracking layer answers. The input is lines:
// a line that starts with "{" or "[" is a request (resources, image trackers, cloud services,
// destruction); a line "!<op> <n> <rest>" is a scripted event of the n-th made resource,
// service or tracker ("!l n 0|1" a load completes, "!i n 0|1" an initialisation, "!a n <name>"
// an answer recognising <name> (empty: none), "!e n <message>" a failed answer, "!x n" an
// interruption, "!r|t|q n <name>" a tracker recognises, tracks or loses <name>, "!f n
// <message>" its targets fail to load, "!d n" they loaded, "!c n <name>" a target change
// handler fires). Nothing crashes, the engine lock is free after each line, the registry and
// the interfaces' maps agree, and every statement sent to the world's script is one call
// expression whose texts decode.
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
};

template <class T>
T* nth(const std::vector<std::shared_ptr<T>>& made, unsigned long n) {
    return made.empty() ? nullptr : made[n % made.size()].get();
}

void event(Bench& bench, const TrackingEvent& line) {
    const char op = line.op;
    const unsigned long n = line.n;
    const std::string& rest = line.rest;
    const auto resources = bench.manager.resources();
    const auto services = bench.manager.services();
    const auto trackers = bench.manager.trackers();
    ScriptedResource* resource = nth(resources, n);
    ScriptedService* service = nth(services, n);
    ScriptedTracker* tracker = nth(trackers, n);
    switch (op) {
        case 'l': if (resource) resource->complete(rest != "0"); break;
        case 'i': if (service) service->completeLoad(rest != "0"); break;
        case 'a': if (service) service->answer(!rest.empty(), rest, static_cast<int>(n % 5), rest.empty() ? "" : "{\"m\":" + std::to_string(n) + "}"); break;
        case 'e': if (service) service->answer(false, "", 0, "", static_cast<int>(n % 7) + 1, rest); break;
        case 'x': if (service) service->interrupt(std::chrono::milliseconds(1000)); break;
        case 'r': if (tracker) tracker->recognize(rest, static_cast<int64_t>(n)); break;
        case 't': if (tracker) tracker->track(rest, static_cast<int64_t>(n)); break;
        case 'q': if (tracker) tracker->lose(rest, static_cast<int64_t>(n)); break;
        case 'f': if (tracker) tracker->failLoading(rest); break;
        case 'd': if (tracker) tracker->finishLoading(); break;
        case 'c':
            if (tracker) {
                ScriptedImageTarget& target = tracker->target(rest, static_cast<int64_t>(n));
                ScriptedImageTarget& other = tracker->target(rest + "'", static_cast<int64_t>(n + 1));
                if (target.distance) target.distance(static_cast<int>(n), target, other);
                if (target.rotation) target.rotation({1.0f, -0.5f, 1e30f}, target, other);
                if (target.translation) target.translation({0.0f, 2.5f, -3.0f}, target, other);
            }
            break;
        case 'k':  // a least-form trackable joins the tracker object n % 16
            if (bench.scene.engine().getObject(100000 + static_cast<long>(n)) == nullptr) {
                bench.scene.trackable(100000 + static_cast<long>(n), static_cast<long>(n % 16), rest);
            }
            break;
        default: break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Bench* bench = new Bench;
    runTrackingInput(
        bench->scene, data, size, [&](const TrackingEvent& line) { event(*bench, line); },
        [&] {
            checkAgreement(bench->scene.engine(), bench->scene.resources());
            checkAgreement(bench->scene.engine(), bench->scene.services());
            checkAgreement(bench->scene.engine(), bench->scene.trackers());
        });
    if (bench->scene.engine().objectCount() > 200) bench->scene.engine().destroyAll();
    return 0;
}
