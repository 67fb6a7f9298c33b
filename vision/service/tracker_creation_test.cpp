// Trackers created from recognition: names, the rules that refuse a creation, SLAM and hybrid
// trackers of maps, the re-use of an extended map's tracker, and extended initializers.
#include <gtest/gtest.h>

#include "vision/service/engine_sequence_testing.h"
#include "vision/objecttracking/edge_model.h"
#include "vision/service/engine_step_testing.h"

namespace ostrel {
namespace {

using testing::FalvinIr3dServiceAccess;

// A service with its camera set up and the datasets of a test.
struct CreationFixture {
    testing::DoublesService service;
    std::shared_ptr<testing::TestDatasets> datasets = std::make_shared<testing::TestDatasets>();
    norvaso::sdk::ManagedCameraFrame frame = testing::greyFrameOfSize(640, 480, 1);

    CreationFixture() {
        FalvinIr3dServiceAccess::setDatasetManager(service, datasets);
        service.newCameraFrameAvailable(frame);
        service.processSync();
    }
    std::vector<std::shared_ptr<TrackerBase>>& trackers(long id) { return service.trackingTables().trackers[id]; }
};

// A column-major target matrix of `pose`.
std::array<float, 16> targetMatrix(const TooN::SE3<float>& pose) {
    std::array<float, 16> m{};
    for (int c = 0; c < 3; ++c) {
        for (int r = 0; r < 3; ++r) m[static_cast<std::size_t>(4 * c + r)] = pose.get_rotation().get_matrix()(r, c);
    }
    for (int r = 0; r < 3; ++r) m[static_cast<std::size_t>(12 + r)] = pose.get_translation()[r];
    m[15] = 1.0f;
    return m;
}

TEST(TrackerCreationTest, UniqueNamesCarryTheSerial) {
    CreationFixture f;
    const Model2d poster = testing::sequenceTargetModel("poster");
    FalvinIr3dServiceAccess::setTrackerCounter(f.service, 2);
    const TooN::SE3<float> pose(TooN::SO3<float>(), TooN::makeVector(0.0f, 0.0f, 2.0f));
    f.service.createPatchTracker({5, nullptr}, pose, poster);
    f.service.createPatchTracker({5, nullptr}, pose, poster);
    ASSERT_EQ(2u, f.service.patchTrackers.size());
    EXPECT_EQ("poster_3", f.service.patchTrackers[0]->getUniqueTargetName());
    EXPECT_EQ("poster_4", f.service.patchTrackers[1]->getUniqueTargetName());
    EXPECT_EQ(2u, FalvinIr3dServiceAccess::pendingCount(f.service));

    // The step adopts them: the dataset tracks image targets from then on.
    f.datasets->add(5, std::make_shared<MapCollection>());
    f.service.processSync();
    EXPECT_EQ(TrackModeImageTarget, f.service.trackingTables().trackModes[5]);
    EXPECT_EQ(0u, FalvinIr3dServiceAccess::pendingCount(f.service));
}

// Recognition that ends after the application let go of its collection (deactivated, or
// deactivated and destroyed) hands over a tracker nobody wants any more: the step drops it.
TEST(TrackerCreationTest, ATrackerForACollectionLetGoMeanwhileIsNotAdopted) {
    Result3D found;
    found.found = true;
    found.mapIndex = 0;
    found.pose = TooN::SE3<float>(TooN::SO3<float>(), TooN::makeVector(0.0f, 0.0f, 1.0f));
    for (const char* what : {"kept", "deactivated", "destroyed"}) {
        SCOPED_TRACE(what);
        CreationFixture f;
        auto room = testing::oneMapCollection("room");
        f.datasets->add(8, room);
        f.service.trackingTables().trackModes[8] = TrackModeMap;
        f.service.processSync();  // publishes the track mode for recognition
        f.service.createSlamTracker({8, room}, found);
        ASSERT_EQ(1u, FalvinIr3dServiceAccess::pendingCount(f.service));
        if (std::string(what) != "kept") f.datasets->deactivateDataset(8);
        if (std::string(what) == "destroyed") f.datasets->destroyDataset(8);
        f.service.processSync();
        EXPECT_EQ(0u, FalvinIr3dServiceAccess::pendingCount(f.service));
        EXPECT_EQ(std::string(what) == "kept" ? 1 : 0, f.service.howManyTrackersActive());
    }
}

// One row per creation: what the dataset tracks, then whether a new target at a pose is refused.
TEST(TrackerCreationTest, AbortRules) {
    struct Tracked {
        std::string uniqueName;
        bool active;
        bool extended;
        TooN::SE3<float> pose;
    };
    struct Row {
        const char* what;
        std::vector<Tracked> tracked;
        std::uint32_t maxTargets;
        bool recognitionOnly;
        std::string name;
        TooN::SE3<float> pose;
        std::optional<std::int32_t> targetType;  // none: a map
        bool abort;
    };
    const TooN::SE3<float> at2(TooN::SO3<float>(), TooN::makeVector(0.0f, 0.0f, 2.0f));
    const TooN::SE3<float> near(TooN::SO3<float>(), TooN::makeVector(0.3f, 0.3f, 2.0f));  // 0.18 away (squared)
    const TooN::SE3<float> far(TooN::SO3<float>(), TooN::makeVector(0.4f, 0.4f, 2.0f));   // 0.32 away (squared)
    // A map seen under a strong rotation, and the same camera pose recognised again.
    const TooN::SE3<float> turned(TooN::SO3<float>(TooN::makeVector(0.0f, 1.2f, 0.4f)), TooN::makeVector(0.5f, -0.2f, 3.0f));
    const TooN::SE3<float> turnedNearby = TooN::SE3<float>::exp(TooN::makeVector(0.05f, 0.0f, 0.0f, 0.0f, 0.1f, 0.0f)) * turned;
    const TooN::SE3<float> turnedFar = TooN::SE3<float>::exp(TooN::makeVector(1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f)) * turned;
    const std::optional<std::int32_t> planar = 0, cylinder = 1, map = std::nullopt;
    const Row rows[] = {
        {"nothing tracked", {}, 1, false, "poster", at2, planar, false},
        {"recognition only", {}, 1, true, "poster", at2, planar, true},
        {"maximum of active targets reached", {{"other_1", true, false, far}}, 1, false, "poster", at2, planar, true},
        {"below the maximum", {{"other_1", true, false, far}}, 2, false, "poster", at2, planar, false},
        {"lost trackers do not count", {{"other_1", false, false, far}}, 1, false, "poster", at2, planar, false},
        {"an active extended tracker", {{"other_1", true, true, far}}, 5, false, "poster", at2, planar, true},
        {"a lost extended tracker", {{"other_1", false, true, far}}, 5, false, "poster", at2, planar, false},
        {"the same target close by", {{"poster_4", true, false, near}}, 5, false, "poster", at2, planar, true},
        {"the same target further away", {{"poster_4", true, false, far}}, 5, false, "poster", at2, planar, false},
        {"the same cylinder close by", {{"poster_4", true, false, near}}, 5, false, "poster", at2, cylinder, false},
        {"the same target lost", {{"poster_4", false, false, near}}, 5, false, "poster", at2, planar, false},
        {"another name", {{"postcard_4", true, false, near}}, 5, false, "poster", at2, planar, false},
        {"a name with underscores", {{"my_poster_12", true, false, near}}, 5, false, "my_poster", at2, planar, true},
        {"a map recognised where it is tracked", {{"room_2", true, false, turned}}, 5, false, "room", turned, map, true},
        {"a map recognised close to where it is tracked", {{"room_2", true, false, turned}}, 5, false, "room",
         turnedNearby, map, true},
        {"a map recognised elsewhere", {{"room_2", true, false, turned}}, 5, false, "room", turnedFar, map, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        CreationFixture f;
        auto dataset = std::make_shared<MapCollection>();
        dataset->maxNumberOfTargets = static_cast<std::int32_t>(row.maxTargets);
        f.datasets->add(9, dataset);
        for (const Tracked& t : row.tracked) {
            struct Tracker : testing::ReportingTracker {
                Tracker(const std::string& name, bool active, bool extended)
                    : ReportingTracker(name, active), extended(extended) {}
                bool isExtended() override { return extended; }
                bool extended;
            };
            auto tracker = std::make_shared<Tracker>(t.uniqueName, t.active, t.extended);
            tracker->getTargetState().targetMatrix = targetMatrix(t.pose);
            f.trackers(9).push_back(tracker);
        }
        f.service.setRecognitionOnly(row.recognitionOnly);
        EXPECT_EQ(row.abort, f.service.shouldAbortCreationTracker(9, row.name, row.pose,
                                                                  row.targetType ? &*row.targetType : nullptr));
    }
}

TEST(TrackerCreationTest, MapTrackersByTrackModeAndEdgeModel) {
    CreationFixture f;
    auto plain = testing::oneMapCollection("room");
    auto edged = testing::oneMapCollection("cube");
    edged->getMapForIndex(0).edgeModel = std::make_shared<EdgeModel>();
    f.datasets->add(8, plain);
    f.datasets->add(9, edged);
    Result3D found;
    found.found = true;
    found.mapIndex = 0;
    found.pose = TooN::SE3<float>(TooN::SO3<float>(), TooN::makeVector(0.0f, 0.0f, 1.0f));

    // Without a track mode no tracker is made.
    f.service.createSlamTracker({8, plain}, found);
    EXPECT_EQ(0u, FalvinIr3dServiceAccess::pendingCount(f.service));
    // A map index outside the collection is no map.
    Result3D outside = found;
    outside.mapIndex = 1;
    f.service.trackingTables().trackModes[8] = TrackModeMap;
    f.service.trackingTables().trackModes[9] = TrackModeHybrid;
    f.service.processSync();  // publishes the track modes for recognition
    f.service.createSlamTracker({8, plain}, outside);
    EXPECT_EQ(0u, FalvinIr3dServiceAccess::pendingCount(f.service));

    f.service.createSlamTracker({8, plain}, found);
    f.service.createSlamTracker({9, edged}, found);
    ASSERT_EQ(1u, f.service.slamTrackers.size());
    ASSERT_EQ(1u, f.service.hybridTrackers.size());
    const testing::RecordingSlamTracker& slam = *f.service.slamTrackers.front();
    EXPECT_EQ(TrackModeMap, slam.trackMode);
    EXPECT_FALSE(slam.extendMap);
    EXPECT_TRUE(slam.withMask);
    EXPECT_EQ(3, slam.started.type);  // recognised against the map
    EXPECT_TRUE(slam.started.firstInitialization);
    EXPECT_EQ(std::make_pair(640, 480), slam.initSize);

    f.service.processSync();
    EXPECT_EQ(1u, f.trackers(8).size());
    EXPECT_EQ(1u, f.trackers(9).size());
    EXPECT_EQ(1, f.service.howManyTrackersHybrid());

    // Both trackers keep their map's collection: destroying the datasets leaves the maps to them
    // until they go.
    const std::weak_ptr<MapCollection> plainHeld = plain, edgedHeld = edged;
    for (const long id : {8L, 9L}) EXPECT_TRUE(f.datasets->destroyDataset(id).success);
    plain.reset();
    edged.reset();
    EXPECT_FALSE(plainHeld.expired());
    EXPECT_FALSE(edgedHeld.expired());
    f.service.slamTrackers.clear();
    f.service.hybridTrackers.clear();
    f.service.trackingTables().trackers.clear();
    EXPECT_TRUE(plainHeld.expired());
    EXPECT_TRUE(edgedHeld.expired());
}

// A hybrid tracker found by recognition tracks on the very step that adopts it: prepared there
// at the recognised pose, before its first run. Left to the render hook after the step, its first
// run found it unprepared and did nothing, and the object came back a frame late.
TEST(TrackerCreationTest, AdoptedHybridTrackerRunsPreparedOnItsFirstStep) {
    CreationFixture f;
    auto edged = testing::oneMapCollection("cube");
    edged->getMapForIndex(0).edgeModel = std::make_shared<EdgeModel>();
    f.datasets->add(9, edged);
    f.service.trackingTables().trackModes[9] = TrackModeHybrid;
    f.service.processSync();
    Result3D found;
    found.found = true;
    found.mapIndex = 0;
    found.pose = TooN::SE3<float>(TooN::SO3<float>(), TooN::makeVector(0.0f, 0.0f, 1.0f));

    f.service.createSlamTracker({9, edged}, found);
    ASSERT_EQ(1u, f.service.hybridTrackers.size());
    const auto* tracker = dynamic_cast<const testing::RecordingHybridTracker*>(f.service.hybridTrackers[0].get());
    ASSERT_NE(nullptr, tracker);
    EXPECT_TRUE(tracker->calls.empty());
    f.service.newCameraFrameAvailable(f.frame);
    f.service.processSync();
    ASSERT_EQ(1u, f.trackers(9).size());
    EXPECT_EQ((std::vector<std::string>{"prepare", "run"}), tracker->calls);
}

// A lost hybrid tracker stays idle in its dataset's list (no key frame is made for it, no state
// reports it) and recognition of its map starts it again instead of building a new one, whose
// GL context and edge model set-up cost the object's return most of its frames.
TEST(TrackerCreationTest, LostHybridTrackerIsStartedAgainWhenItsMapIsRecognised) {
    CreationFixture f;
    auto edged = testing::oneMapCollection("cube");
    edged->getMapForIndex(0).edgeModel = std::make_shared<EdgeModel>();
    f.datasets->add(9, edged);
    f.service.trackingTables().trackModes[9] = TrackModeHybrid;
    f.service.processSync();
    Result3D found;
    found.found = true;
    found.mapIndex = 0;
    found.pose = TooN::SE3<float>(TooN::SO3<float>(), TooN::makeVector(0.0f, 0.0f, 1.0f));
    f.service.createSlamTracker({9, edged}, found);
    f.service.processSync();
    ASSERT_EQ(1u, f.service.hybridTrackers.size());
    auto* tracker = dynamic_cast<testing::RecordingHybridTracker*>(f.service.hybridTrackers[0].get());
    ASSERT_NE(nullptr, tracker);

    tracker->active = false;  // lost
    f.service.processSync();
    ASSERT_EQ(1u, f.trackers(9).size());
    EXPECT_EQ(1, f.service.howManyIdleHybrids());
    tracker->calls.clear();
    f.service.processSync();  // publishes the idle tracker to recognition
    EXPECT_TRUE(tracker->calls.empty()) << "an idle tracker ran";

    f.service.createSlamTracker({9, edged}, found);
    EXPECT_EQ(1u, f.service.hybridTrackers.size()) << "recognition built a tracker for a map with an idle one";
    f.service.processSync();
    ASSERT_EQ(1u, f.trackers(9).size());
    EXPECT_EQ(tracker, f.trackers(9).front().get());
    EXPECT_EQ(2, tracker->starts);
    EXPECT_TRUE(tracker->isTrackerActive());
    EXPECT_EQ((std::vector<std::string>{"prepare", "run"}), tracker->calls);
    EXPECT_EQ(0, f.service.howManyIdleHybrids());
}

TEST(TrackerCreationTest, ExtendedMapStartsItsLostTrackerAgain) {
    CreationFixture f;
    auto collection = testing::oneMapCollection("room");
    f.datasets->add(8, collection);
    f.datasets->setProperties(8, "room", true, false, 0);
    f.service.trackingTables().trackModes[8] = TrackModeMap;
    f.service.processSync();
    Result3D found;
    found.found = true;
    found.mapIndex = 0;
    found.pose = TooN::SE3<float>(TooN::SO3<float>(), TooN::makeVector(0.0f, 0.0f, 1.0f));

    f.service.createSlamTracker({8, collection}, found);
    f.service.processSync();
    ASSERT_EQ(1u, f.service.slamTrackers.size());
    const std::shared_ptr<testing::RecordingSlamTracker> first = f.service.slamTrackers.front();
    EXPECT_TRUE(first->extendMap);
    EXPECT_FALSE(first->withMask);  // an extended tracker follows the whole scene
    EXPECT_EQ(4, first->started.type);  // alignment initialisation (recognition type 0)
    first->trackingActive = false;
    f.service.processSync();
    ASSERT_EQ(1u, f.trackers(8).size());  // lost but kept: extended trackers of maps stay

    f.service.createSlamTracker({8, collection}, found);
    ASSERT_EQ(2u, f.service.slamTrackers.size());
    f.service.processSync();
    ASSERT_EQ(1u, f.trackers(8).size());
    EXPECT_EQ(first, f.trackers(8).front());
    EXPECT_EQ(2, first->starts);
    EXPECT_FALSE(first->started.firstInitialization);
    EXPECT_EQ(1, f.service.slamTrackers[1].use_count());  // the new one was released
}

TEST(TrackerCreationTest, ExtendedInitializerReplacesTheDatasetsInitializer) {
    CreationFixture f;
    auto extended = testing::oneMapCollection("unnamed");
    f.datasets->setExtendedCollection(5, extended);
    Model2d poster;
    poster->name = "poster";
    const TooN::SE3<float> pose(TooN::SO3<float>(), TooN::makeVector(0.1f, 0.0f, 1.5f));
    f.service.createExtendedInitializer(5, 2, poster, pose);
    f.service.createExtendedInitializer(5, 3, poster, pose);
    ASSERT_EQ(2u, f.service.extendedRequests.size());
    EXPECT_EQ("poster", f.service.extendedRequests[1].name);
    EXPECT_EQ(3, f.service.extendedRequests[1].targetIndex);
    EXPECT_EQ(f.service.extendedInitializers[1], f.service.trackingTables().initializers[5]);
    EXPECT_EQ(1, f.service.extendedInitializers[1]->initializations);
    EXPECT_EQ("poster", f.service.extendedInitializers[1]->getResult().model->name);
    EXPECT_EQ("poster", extended->getActiveMap().mapName);
    EXPECT_EQ(1, f.service.extendedInitializers[0].use_count());
}

}  // namespace
}  // namespace ostrel
