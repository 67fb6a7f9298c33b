// The state record of a step: which targets it lists, the frame id it carries, the instant
// plane and what plane detection hears of the instant target.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "vision/service/service_testing.h"

namespace ostrel {
namespace {

using testing::FalvinIr3dServiceAccess;
using testing::RecordingPlaneDetection;
using testing::ReportingTracker;
using testing::StateRecorder;
using testing::TestInitializer;

// A service whose camera is set up from one 640 x 480 frame, with plane detection recorded.
class StateUpdateTest : public ::testing::Test {
protected:
    void SetUp() override {
        frame_ = testing::greyFrameOfSize(640, 480, 5);
        service.newCameraFrameAvailable(frame_);
        service.processSync();
        FalvinIr3dServiceAccess::setPlaneDetection(service, planes);
    }

    std::shared_ptr<ReportingTracker> addTracker(long dataset, const std::string& name, bool active = true,
                                                 const std::string& target = "") {
        auto tracker = std::make_shared<ReportingTracker>(name, active, target);
        service.trackingTables().trackers[dataset].push_back(tracker);
        return tracker;
    }

    FalvinIr3dService service{true};
    std::shared_ptr<RecordingPlaneDetection> planes = std::make_shared<RecordingPlaneDetection>();
    StateRecorder states;

private:
    norvaso::sdk::ManagedCameraFrame frame_;
};

TEST_F(StateUpdateTest, WithoutACallbackNothingHappens) {
    addTracker(1, "instant_0", false, "instant");
    service.updateState(1000, 5);
    service.processSync();
    EXPECT_TRUE(planes->updates.empty()) << "not even plane detection hears of the instant target";
    EXPECT_EQ(planes->stateUpdates, 0);
}

TEST_F(StateUpdateTest, FrameIdOnlyForARealFrameWithTargets) {
    service.registerCallback(&states);
    service.updateState(1000, 9);
    EXPECT_EQ(states.last().frameId, -1) << "no targets";
    addTracker(1, "poster_0");
    service.updateState(1000, -1);
    EXPECT_EQ(states.last().frameId, -1) << "no frame";
    service.updateState(1000, 0);
    EXPECT_EQ(states.last().frameId, -1) << "frame id 0";
    service.updateState(1000, 9);
    EXPECT_EQ(states.last().frameId, 9);
    // The step hands over the latest frame's id.
    service.processSync();
    EXPECT_EQ(states.last().frameId, 5);

    const State state = states.last();
    EXPECT_EQ(state.timestampTimescale, 1000000000);
    const CameraModel_<float>& camera = FalvinIr3dServiceAccess::cameraModel(service);
    EXPECT_TRUE(std::equal(state.projectionMatrix.begin(), state.projectionMatrix.end(),
                           camera.oglProjectionMatrix.begin()));
    ASSERT_EQ(state.planes.size(), 1u) << "plane detection fills the planes";
    EXPECT_EQ(state.planes[0].id, 42);
}

TEST_F(StateUpdateTest, TimestampIsTheStepsWallClockInNanoseconds) {
    service.registerCallback(&states);
    const auto micros = [] {
        return std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    };
    const std::int64_t before = micros();
    service.processSync();
    const std::int64_t after = micros();
    const std::int64_t stamp = states.last().timestampValue;
    EXPECT_EQ(stamp % 1000, 0);
    EXPECT_GE(stamp, before * 1000);
    EXPECT_LE(stamp, after * 1000);
}

TEST_F(StateUpdateTest, TrackersOverwriteInitializersAndTheLaterTrackerWins) {
    service.registerCallback(&states);
    auto initializer = std::make_shared<TestInitializer>("map_0", 1);
    initializer->getTargetState().serialNumber = 1;
    service.trackingTables().initializers[4] = initializer;
    auto first = addTracker(4, "map_0");
    first->getTargetState().serialNumber = 2;
    auto second = addTracker(4, "map_0");
    second->getTargetState().serialNumber = 3;
    auto lost = addTracker(4, "map_0", false);
    lost->getTargetState().serialNumber = 4;
    addTracker(7, "poster_2");

    service.updateState(1000, 8);
    const State state = states.last();
    ASSERT_EQ(state.targets.size(), 2u);
    ASSERT_EQ(state.targets.at(4).size(), 1u);
    EXPECT_EQ(state.targets.at(4).at("map_0").serialNumber, 3) << "an inactive tracker reports nothing";
    EXPECT_EQ(state.targets.at(7).count("poster_2"), 1u);
}

TEST_F(StateUpdateTest, OnlyInitializationsOfType1And5ReportTheirTarget) {
    service.registerCallback(&states);
    for (const std::int32_t type : {0, 1, 2, 3, 4, 5, 6}) {
        service.trackingTables().initializers[10 + type] =
            std::make_shared<TestInitializer>("map_" + std::to_string(type), type);
    }
    service.updateState(1000, 8);
    std::vector<long> reported;
    for (const auto& [id, targets] : states.last().targets) reported.push_back(id);
    EXPECT_EQ(reported, (std::vector<long>{11, 15}));
}

TEST_F(StateUpdateTest, AnInactiveInstantTargetStillFeedsPlaneDetection) {
    service.registerCallback(&states);
    addTracker(2, "instant_0", false, "instant");
    addTracker(3, "poster_0");
    service.updateState(1000, 8);
    EXPECT_EQ(planes->updates, std::vector<std::string>{"instant"});
    EXPECT_EQ(planes->lastProjection.size(), 16u);
    EXPECT_EQ(states.last().targets.count(2), 0u);
    EXPECT_EQ(planes->stateUpdates, 1);
}

TEST_F(StateUpdateTest, InstantPlaneOnlyWithoutAnActiveDataset) {
    service.registerCallback(&states);
    service.updateState(1000, -1);
    EXPECT_FALSE(states.last().instantPlaneValid) << "no orientation yet";

    // The device turned by 90 degrees about x, held 1.5 above the plane.
    auto orientation = std::make_unique<float[]>(16);
    const float values[16] = {1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 1.5f, 1};
    std::copy(values, values + 16, orientation.get());
    service.updateOrientation(std::move(orientation));
    service.updateState(1000, -1);
    const State state = states.last();
    ASSERT_TRUE(state.instantPlaneValid);
    EXPECT_FLOAT_EQ(state.instantPlaneMatrix[15], 1.0f);
    EXPECT_FLOAT_EQ(state.instantPlaneMatrix[3], 0.0f);
    // A pure rotation: its columns are unit vectors.
    for (int column = 0; column < 3; ++column) {
        float norm = 0.0f;
        for (int row = 0; row < 3; ++row) norm += state.instantPlaneMatrix[column * 4 + row] * state.instantPlaneMatrix[column * 4 + row];
        EXPECT_NEAR(norm, 1.0f, 1e-5f);
    }

    auto manager = service.getCollectionManager();
    ASSERT_TRUE(manager->setCollection(8, testing::goodMapCollection()).success);
    ASSERT_TRUE(manager->activateDataset(8).success);
    service.updateState(1000, -1);
    EXPECT_FALSE(states.last().instantPlaneValid);
    EXPECT_EQ(states.last().instantPlaneMatrix, (std::array<float, 16>{}));
}

}  // namespace
}  // namespace ostrel
