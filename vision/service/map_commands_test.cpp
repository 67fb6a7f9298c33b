// Map, orientation and mode commands: StartMap and its initializers, Reset (an image dataset
// extended into mode 2 survives it), point clouds and 3-D points, the alignment pose, HD
// recognition, and low-power mode's reset run in place under the command mutex.
#include <gtest/gtest.h>

#include "vision/map/collection/map_collection.h"
#include "vision/map/datasets/dataset_testing.h"
#include "vision/service/command_testing.h"
#include "vision/slam/tracking/instant_initializer.h"
#include "vision/slam/tracking/slam_descriptor_initializer.h"

namespace ostrel {
namespace {

using testing::CommandEngine;
using testing::FalvinIr3dServiceAccess;

TEST(MapCommandTest, StartMapReplacesTheInstantMapWithAFreshOne) {
    CommandEngine engine;
    FvBaseCommandFactory& factory = engine.factory();
    int reports = 0;
    engine.run(factory.createStartMapCommand(4, TrackModeInstant, [&] { ++reports; }));
    EXPECT_EQ(4, engine.service.getDatasetIdInstant());
    EXPECT_TRUE(engine.active(4));
    std::weak_ptr<DatasetBase> first = engine.manager().getDatasetForId(4);
    std::weak_ptr<Initializer> firstInitializer = engine.tables().initializers[4];
    ASSERT_TRUE(std::dynamic_pointer_cast<InstantInitializer>(firstInitializer.lock()));
    EXPECT_EQ(TrackModeInstant, engine.tables().trackModes[4]);

    // Once more with the same id: the first map is destroyed, a new empty one made, with a new
    // initializer.
    engine.run(factory.createStartMapCommand(4, TrackModeInstant, [&] { ++reports; }));
    EXPECT_TRUE(first.expired()) << "nothing holds the first map any more";
    EXPECT_TRUE(firstInitializer.expired());
    const auto second = std::dynamic_pointer_cast<MapCollection>(engine.manager().getDatasetForId(4));
    ASSERT_TRUE(second);
    ASSERT_EQ(1u, second->size());
    EXPECT_TRUE(second->getActiveMap().getPoints().empty());
    EXPECT_TRUE(engine.active(4));
    EXPECT_TRUE(std::dynamic_pointer_cast<InstantInitializer>(engine.tables().initializers[4]));

    // Another id: the previous instant dataset goes, the engine's entries of its id stay.
    engine.run(factory.createStartMapCommand(5, TrackModeSlamDescriptor, [&] { ++reports; }));
    EXPECT_FALSE(engine.registered(4));
    EXPECT_EQ(1u, engine.tables().initializers.count(4));
    EXPECT_TRUE(std::dynamic_pointer_cast<SlamDescriptorInitializer>(engine.tables().initializers[5]));
    EXPECT_EQ(TrackModeSlamDescriptor, engine.tables().trackModes[5]);
    EXPECT_EQ(3, reports);
}

// Modes without an initializer (the platform-pose and generic modes for now, and any value
// outside the table) start the map and report, without initializer or track mode.
TEST(MapCommandTest, StartMapWithoutInitializerForTheMode) {
    for (const TrackMode mode : {TrackModeExternalPose, TrackModeExternalPoseGeneric, TrackModeGeneric, TrackMode{0},
                                 TrackModeImageTarget, TrackMode{-3}, TrackMode{1000}}) {
        SCOPED_TRACE(mode);
        CommandEngine engine;
        int reports = 0;
        engine.run(engine.factory().createStartMapCommand(3, mode, [&] { ++reports; }));
        EXPECT_EQ(1, reports);
        EXPECT_TRUE(engine.active(3));
        EXPECT_EQ(3, engine.service.getDatasetIdInstant());
        EXPECT_TRUE(engine.tables().initializers.empty());
        EXPECT_TRUE(engine.tables().trackModes.empty());
    }
}

// An image dataset whose extended tracking started is tracked in mode 2 like the instant map;
// only the instant map goes with a reset (the image module resets the engine on each enable).
TEST(MapCommandTest, ResetDestroysOnlyTheInstantMap) {
    CommandEngine engine;
    FvBaseCommandFactory& factory = engine.factory();
    engine.run(factory.createSetDatasetCommand(1, testing::pictureCollection({"coins.png"})));
    engine.run(factory.createActivateDatasetCommand(1));
    engine.run(factory.createSetDatasetCommand(2, testing::pictureCollection({"camera.png"})));
    engine.run(factory.createActivateDatasetCommand(2));
    engine.tables().trackModes[1] = TrackModeInstant;  // extended into a map
    engine.run(factory.createStartMapCommand(9, TrackModeInstant, [] {}));
    auto tracker = std::make_shared<testing::ReportingTracker>("coins_1");
    engine.tables().trackers[1] = {tracker};
    auto initializer = std::make_shared<testing::TestInitializer>("extended", 0);
    engine.tables().initializers[1] = initializer;

    int reports = 0;
    engine.run(factory.createResetCommand([&] { ++reports; }));
    EXPECT_EQ(1, reports);
    EXPECT_FALSE(engine.registered(9));
    EXPECT_TRUE(engine.active(1)) << "the extended image dataset keeps its collection";
    EXPECT_TRUE(engine.active(2));
    EXPECT_EQ(1, tracker->resets);
    EXPECT_EQ(1, initializer->resets);
    EXPECT_TRUE(engine.tables().trackers.empty());
    EXPECT_TRUE(engine.tables().initializers.empty());
    EXPECT_EQ((std::map<long, TrackMode>{{1, TrackModeInstant}, {2, TrackModeImageTarget}, {9, TrackModeInstant}}),
              engine.tables().trackModes);

    // Low-power mode, as the image module sends it on every enable, leaves it too.
    engine.run(factory.createSetLowPowerModeCommand(true));
    EXPECT_TRUE(engine.active(1));
}

// The reset of low-power mode runs in place: through executeCommandSync and through the queue,
// both under the non-recursive command mutex.
TEST(MapCommandTest, LowPowerModeResetsWithoutTakingTheCommandMutexAgain) {
    CommandEngine engine;
    engine.run(engine.factory().createStartMapCommand(9, TrackModeInstant, [] {}));
    auto tracker = std::make_shared<testing::ReportingTracker>("instant_1");
    engine.tables().trackers[9] = {tracker};
    int reports = 0;
    engine.run(engine.factory().createSetLowPowerModeCommand(true, [&] { ++reports; }));
    EXPECT_EQ(1, reports);
    EXPECT_EQ(std::vector<bool>{true}, tracker->lowPowerModes);
    EXPECT_EQ(1, tracker->resets);
    EXPECT_TRUE(engine.tables().trackers.empty());
    EXPECT_FALSE(engine.registered(9));

    engine.service.sendCommand(engine.factory().createSetLowPowerModeCommand(false, [&] { ++reports; }));
    engine.service.processSync();
    EXPECT_EQ(2, reports);
}

TEST(MapCommandTest, PointCloudsFromTrackersOrAGenericInitialization) {
    CommandEngine engine;
    FvBaseCommandFactory& factory = engine.factory();
    auto collection = std::make_shared<MapCollection>();
    testing::fillCollection(*collection, 2);
    collection->setActive(1);
    engine.run(factory.createSetDatasetCommand(3, collection));
    engine.tables().initializers[3] = std::make_shared<testing::TestInitializer>("generic", 5);

    std::vector<PointXYZ> cloud;
    const auto keep = [&cloud](std::vector<PointXYZ>& points) { cloud = points; };
    engine.run(factory.createGetPointCloudCommand(3, keep));
    const std::vector<MapPoint>& points = collection->getActiveMap().getPoints();
    ASSERT_EQ(9u, points.size()) << "the active map, the second";
    ASSERT_EQ(points.size(), cloud.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        EXPECT_EQ(points[i].getWorldPos()[0], cloud[i].x);
        EXPECT_EQ(points[i].getWorldPos()[2], cloud[i].z);
    }

    // Another initialization type gives nothing.
    engine.tables().initializers[3] = std::make_shared<testing::TestInitializer>("instant", 1);
    engine.run(factory.createGetPointCloudCommand(3, keep));
    EXPECT_TRUE(cloud.empty());

    // A tracker entry wins, even an empty one; of several trackers the last with a cloud.
    engine.tables().initializers[3] = std::make_shared<testing::TestInitializer>("generic", 5);
    engine.tables().trackers[3] = {};
    engine.run(factory.createGetPointCloudCommand(3, keep));
    EXPECT_TRUE(cloud.empty());
    const norvaso::sdk::Rectangle<int> none;
    engine.tables().trackers[3] = {
        std::make_shared<testing::BoxAndCloudTracker>("a", none, std::vector<PointXYZ>{{1, 1, 1}, {2, 2, 2}}),
        std::make_shared<testing::BoxAndCloudTracker>("b", none, std::vector<PointXYZ>{{3, 3, 3}}),
        std::make_shared<testing::BoxAndCloudTracker>("c", none)};
    engine.run(factory.createGetPointCloudCommand(3, keep));
    ASSERT_EQ(1u, cloud.size());
    EXPECT_EQ(3.0f, cloud[0].x);

    // An id the engine does not know, or a dataset that is not a map collection.
    engine.run(factory.createGetPointCloudCommand(77, keep));
    EXPECT_TRUE(cloud.empty());
    engine.run(factory.createSetDatasetCommand(4, testing::pictureCollection({"coins.png"})));
    engine.tables().initializers[4] = std::make_shared<testing::TestInitializer>("generic", 5);
    engine.run(factory.createGetPointCloudCommand(4, keep));
    EXPECT_TRUE(cloud.empty());
}

TEST(MapCommandTest, Point3dIsNullWithoutAHit) {
    CommandEngine engine;
    auto planes = std::make_shared<testing::HitPlaneDetection>();
    FalvinIr3dServiceAccess::setPlaneDetection(engine.service, planes);
    int reports = 0;
    bool wasNull = false;
    engine.run(engine.factory().createGetPoint3dCommand(2, 0.1f, 0.9f, [&](PointXYZ* point) {
        ++reports;
        wasNull = point == nullptr;
    }));
    EXPECT_EQ(1, reports);
    EXPECT_TRUE(wasNull);
    EXPECT_EQ(0.1f, planes->asked.first);

    // The real plane detection without a tracked instant target: no hit either.
    CommandEngine real;
    wasNull = false;
    real.run(real.factory().createGetPoint3dCommand(2, 0.5f, 0.5f, [&](PointXYZ* point) { wasNull = !point; }));
    EXPECT_TRUE(wasNull);
}

// A column-major matrix with rotation `rows` (row by row) times `scale` and translation `t`.
norvaso::sdk::Matrix4 alignmentMatrix(const TooN::Matrix<3, 3, float>& rotation, float scale,
                                      const TooN::Vector<3, float>& t) {
    norvaso::sdk::Matrix4 m;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) m(r, c) = scale * rotation(r, c);
        m(r, 3) = t[r];
    }
    return m;
}

TEST(MapCommandTest, AlignmentPoseLosesItsScaleAndKeepsItsTranslation) {
    CommandEngine engine;
    const TooN::SO3<float> turn(TooN::makeVector(0.3f, -0.5f, 1.1f));
    const TooN::Vector<3, float> t = TooN::makeVector(4.0f, -5.0f, 6.5f);
    int reports = 0;
    engine.run(engine.factory().createUpdateAlignmentPoseCommand(alignmentMatrix(turn.get_matrix(), 2.0f, t),
                                                                 [&] { ++reports; }));
    TooN::SE3<float> stored;
    engine.service.readAlignmentPose(stored);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(turn.get_matrix()(r, c), stored.get_rotation().get_matrix()(r, c), 1e-6f);
        EXPECT_EQ(t[r], stored.get_translation()[r]);
    }

    // A mirror, a flat and a non-finite matrix describe no rigid pose: the alignment stays.
    TooN::Matrix<3, 3, float> mirror = TooN::Identity;
    mirror(2, 2) = -1.0f;
    const TooN::Matrix<3, 3, float> flat = TooN::Zeros;
    TooN::Matrix<3, 3, float> broken = TooN::Identity;
    broken(0, 0) = std::numeric_limits<float>::quiet_NaN();
    for (const auto& rotation : {mirror, flat, broken}) {
        engine.run(engine.factory().createUpdateAlignmentPoseCommand(alignmentMatrix(rotation, 1.0f, t * 2.0f),
                                                                     [&] { ++reports; }));
        TooN::SE3<float> after;
        engine.service.readAlignmentPose(after);
        EXPECT_EQ(stored.get_translation(), after.get_translation());
    }
    EXPECT_EQ(4, reports);
}

TEST(MapCommandTest, ModeSettersReachTheEngine) {
    CommandEngine engine;
    FvBaseCommandFactory& factory = engine.factory();
    RecognizerService& recognizer = FalvinIr3dServiceAccess::recognizer(engine.service);
    recognizer.setHDRecognition(false, true);
    engine.run(factory.createSetHDRecognitionCommand(true));
    EXPECT_TRUE(recognizer.isHDRecognition());
    EXPECT_FALSE(recognizer.isHDRecognitionForMaps()) << "never for maps";

    int reports = 0;
    engine.run(factory.createSetHDTrackingCommand(true, [&] { ++reports; }));
    engine.run(factory.createSetRecognitionOnlyCommand(true, [&] { ++reports; }));
    EXPECT_EQ(2, reports);
    // Recognition only: trackers that recognition makes are not even built.
    engine.service.createPatchTracker({1, nullptr}, TooN::SE3<float>(), Model2d());
    EXPECT_EQ(0u, FalvinIr3dServiceAccess::pendingCount(engine.service));

    // Orientation commands: the plane's tilt sets plane detection's gravity; the device rotation
    // is moved on.
    auto planes = std::make_shared<testing::HitPlaneDetection>();
    FalvinIr3dServiceAccess::setPlaneDetection(engine.service, planes);
    engine.run(engine.factory().createSetInstantTrackingPlaneOrientationCommand(90.0));
    EXPECT_EQ(3u, planes->gravity.size());
    auto orientation = std::make_unique<float[]>(16);
    for (int i = 0; i < 16; i += 5) orientation[i] = 1.0f;
    auto initializer = std::make_shared<testing::TestInitializer>("instant", 1);
    engine.tables().initializers[2] = initializer;
    engine.run(engine.factory().createUpdateOrientationCommand(std::move(orientation)));
    EXPECT_EQ(16u, initializer->lastOrientation.size());
}

}  // namespace
}  // namespace ostrel
