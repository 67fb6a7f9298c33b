#include "vision/imagetracking/tracker_base.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vision/imagetracking/stub_tracker_testing.h"
#include "vision/map/key_frame.h"
#include "vision/mapping/point_xyz.h"

namespace ostrel {
namespace {

// A tracker that keeps every base behaviour and records its runs; `activeAfterRuns` runs later it
// reports itself lost.
class FakeTracker : public testing::StubTracker {
public:
    explicit FakeTracker(std::string name, int activeAfterRuns = 1000, bool extended = false)
        : StubTracker(std::move(name)), remainingRuns_(activeAfterRuns), extended_(extended) {}

    bool run(KeyFrame&) override {
        ++runs;
        if (--remainingRuns_ <= 0) active_ = false;
        return active_;
    }
    void stopTracking() override { active_ = false; }
    bool isTrackerActive() const override { return active_; }
    double getTrackerTime() const override { return 2.0; }
    bool isExtended() override { return extended_; }
    bool isFirstRun() const override { return runs == 0; }

    int runs = 0;

private:
    int remainingRuns_;
    bool extended_;
    bool active_ = true;
};

// An image-target tracker as the engine sees it for duplicate removal: the corners of its active
// frame region and its target size in the frame.
class FakePatchTracker : public FakeTracker {
public:
    FakePatchTracker(std::string name, std::array<TooN::Vector<2, float>, 4> corners, float area)
        : FakeTracker(std::move(name)), corners(corners), area(area) {}
    std::array<TooN::Vector<2, float>, 4> corners;
    float area;
};

// The engine service's calling order over its trackers, for one frame: what the engine does
// with isTrackerActive, run, getTrackerTime, stopTracking, isExtended and getTargetState.
class EngineDriver {
public:
    static constexpr int kPatchTrackerCreated = 15;
    struct Dataset {
        int state = 0;
        std::vector<std::shared_ptr<TrackerBase>> trackers;
    };

    std::map<int, Dataset> datasets;
    double smoothedPatchTime = 0.0;
    std::map<int, std::map<std::string, TargetState>> state;

    // Returns whether some target was tracked.
    bool frame(KeyFrame& keyFrame) {
        bool tracked = false;
        double patchTime = 0.0;
        for (auto& [id, dataset] : datasets) {
            for (std::size_t k = 0; k < dataset.trackers.size(); ++k) {
                TrackerBase& tracker = *dataset.trackers[k];
                if (!tracker.isTrackerActive()) continue;
                tracker.updateAlignmentPose(TooN::SE3<float>());
                tracked |= tracker.run(keyFrame);
                auto* patch = dynamic_cast<FakePatchTracker*>(&tracker);
                if (patch == nullptr) continue;
                patchTime += tracker.getTrackerTime();
                if (dataset.trackers.size() < 2) continue;
                for (std::size_t earlier = 0; earlier < k; ++earlier) {
                    auto* other = dynamic_cast<FakePatchTracker*>(dataset.trackers[earlier].get());
                    if (other == nullptr) continue;
                    float distance = 0.0f;
                    for (int c = 0; c < 4; ++c) {
                        const TooN::Vector<2, float> d = patch->corners[c] - other->corners[c];
                        distance += d * d;
                    }
                    if (distance < std::max(patch->area, other->area) * 16.0f * 0.15f * 0.15f) tracker.stopTracking();
                }
            }
        }
        smoothedPatchTime = 0.2 * patchTime + 0.8 * smoothedPatchTime;
        for (auto& [id, dataset] : datasets) {
            std::erase_if(dataset.trackers, [state = dataset.state](const std::shared_ptr<TrackerBase>& t) {
                return !t->isTrackerActive() && !(t->isExtended() && state != kPatchTrackerCreated);
            });
        }
        state.clear();
        for (auto& [id, dataset] : datasets) {
            for (const auto& t : dataset.trackers) {
                if (t->isTrackerActive()) state[id][t->getUniqueTargetName()] = t->getTargetState();
            }
        }
        return tracked;
    }
};

TEST(TrackerBase, BaseBehaviours) {
    FakeTracker tracker("a");
    ASSERT_NE(tracker.getTrackerProperties(), nullptr);
    EXPECT_EQ(*tracker.getTrackerProperties(), 0u);
    std::vector<PointXYZ> cloud(3);
    cloud[1].x = 4.0f;
    tracker.getPointCloud(cloud);
    ASSERT_EQ(cloud.size(), 3u);
    EXPECT_EQ(cloud[1].x, 4.0f);
    // The other defaults do nothing and leave the tracker active.
    tracker.stopExtendedTracking();
    tracker.updateAlignmentPose(TooN::SE3<float>());
    tracker.registerMapInfoCallback([](CachedMapInfo&) { FAIL() << "the base never calls back"; });
    tracker.prepareForNextFrame(Layer<unsigned char>(4, 4, nullptr, FrameColorSpaceGreyscale));
    tracker.pauseRender();
    tracker.resumeRender();
    EXPECT_TRUE(tracker.isTrackerActive());
    EXPECT_EQ(tracker.getTargetState().scale, 1.0f);
    EXPECT_EQ(tracker.getTargetState().quality, -1);
}

TEST(TrackerBase, InactiveTrackersAreRemovedUnlessTheyAreKeptExtendedTargets) {
    KeyFrame frame;
    EngineDriver engine;
    auto lost = std::make_shared<FakeTracker>("lost", 1);
    auto keptExtended = std::make_shared<FakeTracker>("kept", 1, true);
    auto extendedOfNewDataset = std::make_shared<FakeTracker>("new", 1, true);
    auto steady = std::make_shared<FakeTracker>("steady");
    engine.datasets[1] = {0, {lost, keptExtended, steady}};
    engine.datasets[2] = {EngineDriver::kPatchTrackerCreated, {extendedOfNewDataset}};

    EXPECT_TRUE(engine.frame(frame));
    // Removed in the same frame's second pass, unless extended in a dataset whose state is not 15.
    ASSERT_EQ(engine.datasets[1].trackers.size(), 2u);
    EXPECT_EQ(engine.datasets[1].trackers[0], keptExtended);
    EXPECT_TRUE(engine.datasets[2].trackers.empty());
    EXPECT_EQ(engine.state[1].count("steady"), 1u);
    EXPECT_EQ(engine.state[1].count("kept"), 0u);

    engine.frame(frame);
    EXPECT_EQ(keptExtended->runs, 1) << "an inactive tracker is not run again";
    EXPECT_EQ(steady->runs, 2);
    EXPECT_EQ(lost->runs, 1);
}

TEST(TrackerBase, DuplicatePatchTrackersStopTheLaterOne) {
    using Corners = std::array<TooN::Vector<2, float>, 4>;
    const Corners square = {TooN::makeVector(0.0f, 0.0f), TooN::makeVector(100.0f, 0.0f),
                            TooN::makeVector(100.0f, 100.0f), TooN::makeVector(0.0f, 100.0f)};
    // Threshold: max(area) * 16 * 0.0225 = 3600 for areas of 10000.
    const struct {
        float shift;
        bool stopped;
    } cases[] = {{29.9f, true}, {30.1f, false}};  // 4 corners x shift^2 against 3600
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shift);
        Corners moved = square;
        for (auto& corner : moved) corner[0] += c.shift;
        KeyFrame frame;
        EngineDriver engine;
        auto first = std::make_shared<FakePatchTracker>("first", square, 10000.0f);
        auto second = std::make_shared<FakePatchTracker>("second", moved, 10000.0f);
        engine.datasets[0] = {0, {first, second}};
        engine.frame(frame);
        EXPECT_TRUE(first->isTrackerActive());
        EXPECT_EQ(second->isTrackerActive(), !c.stopped);
        EXPECT_EQ(engine.datasets[0].trackers.size(), c.stopped ? 1u : 2u);
        EXPECT_DOUBLE_EQ(engine.smoothedPatchTime, 0.2 * 4.0);
    }
}

}  // namespace
}  // namespace ostrel
