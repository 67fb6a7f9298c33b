// The engine's statistics pass, map information and plane detection's statistics side, with
// doubles that note what the pass asks of them, the real plane-detection service, and SLAM
// trackers whose mappers cached maps of different sizes.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "vision/config/statistics/internal_stats.h"
#include "vision/map/container/map_testing.h"
#include "vision/mapping/planes/reconstruction_service.h"
#include "vision/service/engine_step_testing.h"
#include "vision/slam/tracking/ext_pose_tracker.h"

namespace ostrel {
namespace {

using testing::FalvinIr3dServiceAccess;

// A tracker that writes one 2-D record named after itself into the newest frame entry.
class StatisticsWritingTracker : public testing::ReportingTracker {
public:
    using ReportingTracker::ReportingTracker;
    void updateInternalStats(InternalStats& stats) override {
        ++statisticsCalls;
        stats.frameData.back().targets2d.emplace_back(getUniqueTargetName(), 0);
    }
    int statisticsCalls = 0;
};

class StatisticsCountingInitializer : public testing::TestInitializer {
public:
    using TestInitializer::TestInitializer;
    void updateInternalStats(InternalStats&) override { ++statisticsCalls; }
    int statisticsCalls = 0;
};

// Plane detection with a statistics side that notes the entry index of every call.
class PlaneStatisticsRecorder : public testing::RecordingPlaneDetection, public ReconstructionDebugInterface {
public:
    PlaneDetection::Mode getPlaneDetectionMode() const override { return mode; }
    void updateInternalStats(InternalStats&, int index) const override { updates.push_back(index); }
    void clearInternalStatsPlaneStatistics(InternalStats&, int index) const override { clears.push_back(index); }

    PlaneDetection::Mode mode = PlaneDetection::ModeOff;
    mutable std::vector<int> updates;
    mutable std::vector<int> clears;
};

// A service set up by one 1280 x 960 frame, which it processes at a reduced size.
struct StatisticsFixture {
    testing::DoublesService service;
    norvaso::sdk::ManagedCameraFrame frame = testing::greyFrameOfSize(1280, 960, 3);
    InternalStats stats;

    StatisticsFixture() {
        service.newCameraFrameAvailable(frame);
        service.processSync();
    }
    std::vector<std::shared_ptr<TrackerBase>>& trackers(long id) { return service.trackingTables().trackers[id]; }
};

TEST(EngineStatisticsTest, EveryPassAppendsAnEntryAndTheCameraMatrixOnce) {
    StatisticsFixture f;
    // A step makes a key frame, and with it the processing scale, only when something tracks.
    FalvinIr3dServiceAccess::queuePendingTracker(f.service, 1, std::make_shared<testing::ReportingTracker>("running_1"));
    f.service.processSync();
    const CameraModel_<float>& camera = FalvinIr3dServiceAccess::cameraModel(f.service);
    const float ratio = static_cast<float>(camera.cameraWidth) / 1280.0f;
    ASSERT_LT(ratio, 1.0f) << "the frame must be processed at a reduced size for the test to tell";

    f.service.updateInternalStats(f.stats);
    f.service.updateInternalStats(f.stats);

    ASSERT_EQ(2u, f.stats.frameData.size());
    for (const InternalStats::FrameDataEntry& entry : f.stats.frameData) {
        EXPECT_EQ(ratio, entry.frameScale);
        EXPECT_EQ(0.0, entry.curTimeStamp);
        EXPECT_TRUE(entry.timeStamp.empty());
        EXPECT_TRUE(entry.targets2d.empty() && entry.targets3d.empty() && entry.targetsHybrid.empty());
    }
    ASSERT_EQ(9u, f.stats.cameraIntrinsics.size());
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            EXPECT_EQ(static_cast<double>(camera.cameraMatrix[row][column]), f.stats.cameraIntrinsics[row * 3 + column])
                << row << ", " << column;
        }
    }
}

TEST(EngineStatisticsTest, TrackersAndTheInitializersThatReportTargetsWrite) {
    StatisticsFixture f;
    auto first = std::make_shared<StatisticsWritingTracker>("first_1", true);
    auto inactive = std::make_shared<StatisticsWritingTracker>("inactive_2", false);
    auto other = std::make_shared<StatisticsWritingTracker>("other_3", true);
    f.trackers(1) = {first, inactive};
    f.trackers(2) = {other};
    std::vector<std::shared_ptr<StatisticsCountingInitializer>> initializers;
    for (int type = 0; type <= 6; ++type) {
        initializers.push_back(std::make_shared<StatisticsCountingInitializer>("map" + std::to_string(type), type));
        f.service.trackingTables().initializers[10 + type] = initializers.back();
    }
    f.stats.frameData.emplace_back();  // an earlier pass's entry stays as it is

    f.service.updateInternalStats(f.stats);

    ASSERT_EQ(2u, f.stats.frameData.size());
    EXPECT_TRUE(f.stats.frameData.front().targets2d.empty());
    std::vector<std::string> written;
    for (const auto& record : f.stats.frameData.back().targets2d) written.push_back(record.idString);
    EXPECT_EQ((std::vector<std::string>{"first_1", "inactive_2", "other_3"}), written);
    for (int type = 0; type <= 6; ++type) {
        EXPECT_EQ(type == 0 || type == 5 ? 1 : 0, initializers[static_cast<std::size_t>(type)]->statisticsCalls)
            << "result type " << type;
    }
}

TEST(EngineStatisticsTest, PlaneStatisticsFollowTheDetectionMode) {
    StatisticsFixture f;
    auto planes = std::make_shared<PlaneStatisticsRecorder>();
    FalvinIr3dServiceAccess::setPlaneDetection(f.service, planes);
    EXPECT_EQ(static_cast<ReconstructionDebugInterface*>(planes.get()), f.service.getReconstructionDebugInterface());

    // Off, nothing recorded before: nothing to clear and nothing added.
    f.service.updateInternalStats(f.stats);
    EXPECT_TRUE(f.stats.pointCloudEvolution.empty());
    EXPECT_TRUE(planes->clears.empty());
    EXPECT_TRUE(planes->updates.empty());

    // On: one entry is made for the statistics, then reused.
    planes->mode = PlaneDetection::ModeConvexHull;
    f.service.updateInternalStats(f.stats);
    f.service.updateInternalStats(f.stats);
    EXPECT_EQ(1u, f.stats.pointCloudEvolution.size());
    EXPECT_EQ((std::vector<int>{-1, -1}), planes->updates);

    // Off again: the earlier statistics are cleared from the newest entry.
    planes->mode = PlaneDetection::ModeOff;
    f.service.updateInternalStats(f.stats);
    EXPECT_EQ((std::vector<int>{-1}), planes->clears);
    EXPECT_EQ(1u, f.stats.pointCloudEvolution.size());
}

TEST(EngineStatisticsTest, TheDebugInterfaceReachesTheEnginesPlaneDetection) {
    StatisticsFixture f;
    auto* detection = dynamic_cast<ReconstructionService*>(f.service.getReconstructionDebugInterface());
    ASSERT_NE(nullptr, detection);

    // Its clearing reaches the record through the pass.
    InternalStats::PointCloudEvolutionEntry earlier;
    earlier.planesStats.time = 12.0;
    earlier.planesStats.planes.resize(2);
    f.stats.pointCloudEvolution.push_back(earlier);
    f.service.updateInternalStats(f.stats);
    ASSERT_EQ(1u, f.stats.pointCloudEvolution.size());
    EXPECT_EQ(-1.0, f.stats.pointCloudEvolution.front().planesStats.time);
    EXPECT_TRUE(f.stats.pointCloudEvolution.front().planesStats.planes.empty());

    // Plane detection without a statistics side, or none at all: no interface, nothing added.
    for (std::shared_ptr<ReconstructionInterface> other :
         {std::shared_ptr<ReconstructionInterface>(std::make_shared<testing::RecordingPlaneDetection>()),
          std::shared_ptr<ReconstructionInterface>()}) {
        FalvinIr3dServiceAccess::setPlaneDetection(f.service, other);
        EXPECT_EQ(nullptr, f.service.getReconstructionDebugInterface());
        InternalStats fresh;
        f.service.updateInternalStats(fresh);
        EXPECT_TRUE(fresh.pointCloudEvolution.empty());
        EXPECT_EQ(1u, fresh.frameData.size());
    }
}

TEST(EngineStatisticsTest, MapInformationComesFromTheLastMapTracker) {
    // The maps outlive the service and the trackers that refer to them.
    Map small, large;
    StatisticsFixture f;
    CameraModel_<float> camera;
    camera.setupCameraFOV(640, 480, 60.0f);
    testing::fillMap(small, 3, 12);
    testing::fillMap(large, 4, 20);
    auto smallTracker = std::make_shared<testing::RecordingSlamTracker>(small, camera, false, TrackModeInstant, 1, false);
    auto largeTracker = std::make_shared<testing::RecordingSlamTracker>(large, camera, false, TrackModeInstant, 2, false);
    smallTracker->mapper.initMapInfo();
    largeTracker->mapper.initMapInfo();
    auto patch = std::make_shared<testing::ReportingTracker>("patch_1");
    // The platform-pose tracker keeps a map of its own too.
    Map platform;
    testing::fillMap(platform, 5, 16);
    auto platformTracker = std::make_shared<ExtPoseTracker>(platform, true, 3);
    platformTracker->mapper.refreshMapInfo();

    const auto untouched = [] {
        CachedMapInfo info;
        info.keyFrameCount = 77;
        info.depth = 3.5;
        return info;
    };
    struct Case {
        const char* name;
        long datasetId;
        std::vector<std::shared_ptr<TrackerBase>> trackers;
        int keyFrames;  // of the record afterwards
    };
    const std::vector<Case> cases = {
        {"only a patch tracker", 5, {patch}, 77},
        {"no entry for the dataset", 6, {}, 77},
        {"small then large", 7, {smallTracker, largeTracker, patch}, 4},
        {"large then small", 8, {patch, largeTracker, smallTracker}, 3},
        {"small then the platform-pose tracker", 9, {smallTracker, platformTracker}, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.trackers.empty()) f.trackers(c.datasetId) = c.trackers;
        CachedMapInfo info = untouched();
        f.service.getMapInfo(info, c.datasetId);
        EXPECT_EQ(c.keyFrames, info.keyFrameCount);
        if (c.keyFrames == 77) {
            EXPECT_EQ(3.5, info.depth);
            EXPECT_TRUE(info.pointCloud.empty());
        } else {
            EXPECT_EQ(c.keyFrames == 5 ? 16 : c.keyFrames == 4 ? 20 : 12, info.pointCount);
            EXPECT_EQ(static_cast<std::size_t>(info.pointCount), info.pointCloud.size());
        }
    }
}

}  // namespace
}  // namespace ostrel
