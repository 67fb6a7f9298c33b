// Relocalisation of a map grown live against the same map stored and read back, in the same run,
// on the same frames: the POV-Ray room's slow pan (testdata/slam, 640 x 480) followed by an
// instant tracker from a two-view start (frames 0 and 15) there and back, with its mapper adding
// key frames. The map is stored as it was grown and read back (reading gives it its forest);
// then the live map is given its own as a lost tracker's mapper gives it. Each side relocalises
// the frames of the whip back towards the table (turn path, frames 30 to 39) and every tenth
// frame of the pan, one pass per iteration, and counts the frames it found.
//  - Ours: against the live map;
//  - Stored: against the map read back.
// Goal: at most 1.2 of the stored map.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <vector>

#include "bench/side_ratio_reporter.h"
#include "sdk/foundation/camera_frame.h"
#include "vision/base/binary_input_stream.h"
#include "vision/base/binary_output_stream.h"
#include "vision/base/free_image_test_user.h"
#include "vision/map/collection/map_collection.h"
#include "vision/map/container/map_access.h"
#include "vision/slam/init_result.h"
#include "vision/slam/localization/localizer.h"
#include "vision/slam/points/room_material.h"
#include "vision/slam/tracking/slam_descriptor_tracker.h"

namespace {

using namespace ostrel;

constexpr int kPanFrames = 120, kTurnFrames = 40, kFeatures = 500;

struct Maps {
    std::shared_ptr<MapCollection> live = std::make_shared<MapCollection>();
    std::shared_ptr<MapCollection> stored = std::make_shared<MapCollection>();
    std::vector<KeyFrame> queries;
    std::size_t keyFrames = 0, points = 0;
    bool ok = false;
};

KeyFrame trackerCopy(const KeyFrame& keyFrame, long long stamp) { return testing::trackerCopy(keyFrame, stamp); }

Maps& maps() {
    static Maps* made = [] {
        auto* m = new Maps;
        static const testing::FreeImageUser library;
        const auto pan = testing::loadRoomSequence("pan", kPanFrames);
        const auto turn = testing::loadRoomSequence("turn", kTurnFrames);
        if (!pan || !turn || pan->frames.size() != static_cast<std::size_t>(kPanFrames) ||
            turn->frames.size() != static_cast<std::size_t>(kTurnFrames))
            return m;
        Map& map = (*m->live)[m->live->expand()];
        KeyFrame a = testing::roomKeyFrame(*pan, 0), b = testing::roomKeyFrame(*pan, 15);
        testing::buildTwoViewMap(map, pan->camera, a, b);
        InitResult start;
        start.type = 0;
        start.keyFrame = std::make_shared<KeyFrame>(a);
        start.secondKeyFrame = std::make_shared<KeyFrame>(b);
        start.pose = pan->poses[15];
        SlamDescriptorTracker tracker(map, pan->camera, true, true, false, SlamDescriptorTracker::kInstantMode, 1,
                                      nullptr, nullptr, false);
        tracker.init(640, 480, {60.0f, norvaso::sdk::Size<int>(640, 480), norvaso::sdk::CameraPosition::Back,
                                norvaso::sdk::ColorSpace::YUV_420_NV21, 1});
        tracker.initTracking(start);
        std::vector<int> order;
        for (int i = 16; i < kPanFrames; ++i) order.push_back(i);
        for (int i = kPanFrames - 2; i >= 0; --i) order.push_back(i);
        const Layer<unsigned char> mask;
        long long stamp = 0;
        for (const int i : order) {
            KeyFrame frame = trackerCopy(testing::roomKeyFrame(*pan, i, kFeatures), ++stamp);
            tracker.prepareForNextFrame(mask);
            if (!tracker.run(frame)) return m;
        }
        tracker.stopTracking();
        {
            MapWriter writer(map);
            writer.setGood(true);
            map.useUnifiedCoordSystem = true;  // stored as it is: reading switches nothing
            m->keyFrames = writer.getKeyFrames().size();
            m->points = writer.getPoints().size();
        }
        std::ostringstream out;
        {
            BinaryOutputStream stream(out);
            stream << map;
        }
        std::istringstream in(out.str());
        BinaryInputStream stream(in);
        stream >> (*m->stored)[m->stored->expand()];
        if (!stream.good()) return m;
        // The live map's forest, as a lost tracker's mapper builds it.
        tracker.mapper.updateForest();
        for (int i = 30; i < kTurnFrames; ++i) m->queries.push_back(testing::roomKeyFrame(*turn, i, kFeatures));
        for (int i = 5; i < kPanFrames; i += 10) m->queries.push_back(testing::roomKeyFrame(*pan, i, kFeatures));
        m->ok = true;
        return m;
    }();
    return *made;
}

void relocalise(benchmark::State& state, bool live) {
    Maps& m = maps();
    if (!m.ok) {
        state.SkipWithError("the room renders could not be made (POV-Ray), or the pan was not followed");
        return;
    }
    const std::shared_ptr<MapCollection>& collection = live ? m.live : m.stored;
    Localizer localizer(false);
    int found = 0;
    for (auto _ : state) {
        found = 0;
        for (const KeyFrame& query : m.queries)
            found += localizer.localize(query, collection, ScaledSubImage<unsigned char>(), true, std::nullopt).found;
    }
    state.counters["frames"] = static_cast<double>(m.queries.size());
    state.counters["found"] = found;
    state.counters["keyframes"] = static_cast<double>(m.keyFrames);
    state.counters["points"] = static_cast<double>(m.points);
}

void BM_Relocalisation_Ours(benchmark::State& state) { relocalise(state, true); }
void BM_Relocalisation_Stored(benchmark::State& state) { relocalise(state, false); }
BENCHMARK(BM_Relocalisation_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Relocalisation_Stored)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return norvaso::bench::runWithSideRatios(argc, argv, [](const std::string&) { return 1.2; });
}
