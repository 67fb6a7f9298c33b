// The initialisers: the trail records and their packing, and the three initialisers on POV-Ray
// renders of the furnished room (testdata/slam): the descriptor initialiser on a sideways pan
// (non-planar), the approach to a poster on the back wall (planar), a still camera and a pure
// rotation; the instant initialiser on a frame of the pan; the extended initialiser on the poster
// as an image target at its true pose.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <random>
#include <stdexcept>

#include <Eigen/Geometry>

#include "vision/base/binary_input_stream.h"
#include "vision/base/binary_output_stream.h"
#include "vision/base/serializer_cache.h"
#include "vision/config/statistics/internal_stats.h"
#include "vision/map/container/map_access.h"
#include "vision/slam/tracking/extended_initializer.h"
#include "vision/slam/tracking/instant_initializer.h"
#include "vision/slam/tracking/slam_descriptor_initializer.h"
#include "vision/slam/tracking/slam_initializer_testing.h"

namespace ostrel {
namespace initializer_test {

// ---- records ----

TEST(SlamTrail, DefaultsAndCopy) {
    const SlamTrail trail;
    EXPECT_EQ(trail.firstIndex, -1);
    EXPECT_EQ(trail.currentIndex, -1);
    EXPECT_EQ(trail.firstLevel, -1);
    EXPECT_EQ(trail.currentLevel, -1);
    EXPECT_EQ(trail.matchDistance, -1);
    EXPECT_EQ(trail.matchLevel, 0);
    EXPECT_FALSE(trail.active);
    EXPECT_FALSE(trail.worldPoint.has_value());
    EXPECT_FALSE(trail.angle.has_value());
    EXPECT_FALSE(trail.response.has_value());
    EXPECT_TRUE(trail.descriptor.empty());
    EXPECT_EQ(trail.firstPixel.x, 0);
    EXPECT_EQ(trail.currentNormalized.y, 0.0f);

    SlamTrail source;
    source.descriptor = {1, 2, 3};
    source.image = Image<unsigned char>(4, 2, nullptr, FrameColorSpaceGreyscale);
    SlamTrail copy(source);
    copy.descriptor[0] = 9;
    EXPECT_EQ(source.descriptor[0], 1);
    EXPECT_EQ(copy.image.data, source.image.data);  // the pixels are shared
    EXPECT_NE(copy.descriptor.data(), source.descriptor.data());
}

TEST(SlamTrail, StereoInitDataDefaults) {
    const SlamDescriptorInitializer::StereoInitData data;
    EXPECT_TRUE(data.firstPoints.empty() && data.currentPoints.empty() && data.pointWeights.empty() &&
                data.matchDistances.empty());
    const PoseConfig& c = data.poseConfig;
    EXPECT_EQ(c.maxIterations, 20);
    EXPECT_EQ(c.referenceWidth, 320);
    EXPECT_EQ(c.referenceHeight, 320);
    EXPECT_EQ(c.cameraWidth, 640);
    EXPECT_EQ(c.cameraHeight, 480);
    EXPECT_EQ(c.accuracy, 5.0);
    EXPECT_EQ(c.outlierWindow, 50.0);
    EXPECT_FALSE(c.prosac);
    EXPECT_FALSE(c.frontFacingOnly);
    EXPECT_EQ(data.metadata.getHorizontalFieldOfView(), -1.0f);
    EXPECT_EQ(data.metadata.getPixelSize().width, 0);
    EXPECT_EQ(data.metadata.getPixelSize().height, 0);
    EXPECT_EQ(static_cast<int>(data.metadata.getCameraPosition()), 1);
    EXPECT_EQ(static_cast<int>(data.metadata.getFrameColorSpace()), 4);
    EXPECT_EQ(data.metadata.getTimestampTimescale(), 1);
}

// Packing takes the active trails only, in order, each weighted by its match level.
TEST(SlamTrail, PackingTakesActiveTrailsWithLevelWeights) {
    const testing::RoomSequence& room = testing::initializerPan();
    SlamDescriptorInitializer initializer("pack", true);
    KeyFrame first = testing::trackerFrame(room, 0, 1, testing::kInitializerFeatures);
    ASSERT_TRUE(initializer.trackFirstFrame(first));
    auto& trails = initializer.getResult().trails;
    ASSERT_GE(trails.size(), 3u);
    for (auto& trail : trails) trail->active = false;
    trails[0]->active = true;
    trails[0]->currentPixel = {10, 20};
    trails[0]->matchLevel = 2;
    trails[0]->matchDistance = 7;
    trails[2]->active = true;
    trails[2]->matchLevel = 0;

    const auto data = initializer.packTrails(640, 480);
    ASSERT_EQ(data.firstPoints.size(), 2u);
    ASSERT_EQ(data.currentPoints.size(), 2u);
    ASSERT_EQ(data.matchDistances.size(), 2u);
    EXPECT_EQ(data.firstPoints[0].x, static_cast<float>(trails[0]->firstPixel.x));
    EXPECT_EQ(data.currentPoints[0].y, 20.0f);
    EXPECT_FLOAT_EQ(data.pointWeights[0].first, 1.0f / 3.0f);
    EXPECT_FLOAT_EQ(data.pointWeights[0].second, 1.0f / 3.0f);
    EXPECT_FLOAT_EQ(data.pointWeights[1].first, 1.0f);
    EXPECT_EQ(data.matchDistances[0], 7.0f);
    EXPECT_EQ(data.firstPoints[1].x, static_cast<float>(trails[2]->firstPixel.x));
    // The five integers follow the frame.
    EXPECT_EQ(data.poseConfig.referenceWidth, 640);
    EXPECT_EQ(data.poseConfig.cameraHeight, 480);
}

// A first-frame trail carries its interest point; the first frame needs enough of them.
TEST(SlamTrail, FirstFrameTrails) {
    const testing::RoomSequence& room = testing::initializerPan();
    SlamDescriptorInitializer initializer("first", true);
    KeyFrame first = testing::trackerFrame(room, 0, 1, testing::kInitializerFeatures);
    ASSERT_TRUE(initializer.trackFirstFrame(first));
    const auto& trails = initializer.getResult().trails;
    ASSERT_EQ(trails.size(), first->interestPoints.size());
    const SlamTrail& t = *trails[5];
    const InterestPoint& p = first->interestPoints[5];
    EXPECT_EQ(t.firstIndex, 5);
    EXPECT_EQ(t.firstLevel, p.level);
    EXPECT_EQ(t.firstPixel.x, static_cast<int>(p.coordsPixel[0]));
    EXPECT_EQ(t.descriptor.size(), static_cast<std::size_t>(first->descriptors.width));
    EXPECT_NEAR(t.firstNormalized.x, (t.firstPixel.x - room.camera.projCenter[0]) / room.camera.focalLength[0], 1e-5);
    EXPECT_FALSE(t.active);

    KeyFrame empty;
    empty.setKfLevelsWithLevel0ImgOnly(Image<unsigned char>(64, 48, nullptr, FrameColorSpaceGreyscale));
    SlamDescriptorInitializer other("empty", true);
    EXPECT_FALSE(other.trackFirstFrame(empty));
    EXPECT_EQ(other.process(empty, 1), SlamDescriptorInitializer::kWaitingForFirstFrame);
}

TEST(Point2dInt, RoundTripOnBothReadPathsAndMissingY) {
    const Point2d_<int> written(-7, 123456);
    std::stringstream bytes;
    {
        BinaryOutputStream out(bytes);
        out << written;
    }
    const std::string stored = bytes.str();
    {
        std::stringstream in(stored);
        BinaryInputStream stream(in);
        Point2d_<int> read(1, 1);
        stream >> read;  // from the composite
        EXPECT_TRUE(stream.good());
        EXPECT_EQ(read.x, -7);
        EXPECT_EQ(read.y, 123456);
    }
    {
        std::stringstream in(stored);
        BinaryInputStream stream(in);
        Point2d_<int> read(1, 1);
        read << stream;  // member by member
        EXPECT_TRUE(stream.good());
        EXPECT_EQ(read.x, -7);
        EXPECT_EQ(read.y, 123456);
    }
    Point2d_<int> point(3, 4);
    std::map<std::string, Variant> onlyX{{"x", Variant(std::int32_t{9})}};
    SerializerCache cache;
    EXPECT_THROW(point.fromCompositeData(onlyX, cache), std::out_of_range);
    EXPECT_EQ(point.x, 3);  // unchanged, not half-set
    EXPECT_EQ(point.y, 4);
    EXPECT_EQ(point.wrapMember("z", cache), nullptr);
}

// ---- the descriptor initialiser ----

// The statistics passes of a run: one 3-D record per pass, working until the last, which holds
// the result; the live trails as start and end points; the status lines.
void expectDescriptorStatistics(const testing::InitializerRun& run) {
    const InternalStats& stats = *run.stats;
    ASSERT_EQ(stats.frameData.size(), static_cast<std::size_t>(run.frames + 1));
    for (const auto& entry : stats.frameData) ASSERT_EQ(entry.targets3d.size(), 1u);
    const stats::TargetStats_3d& first = stats.frameData.front().targets3d[0];
    EXPECT_EQ(first.idString, "two-view");
    EXPECT_EQ(first.curValid, 0);
    EXPECT_EQ(first.curTrackingQuality3d, 1);  // the trails started
    EXPECT_EQ(first.curNumKeyFrames, 1);
    EXPECT_TRUE(std::isnan(first.curPose[0]));
    EXPECT_GT(first.curAttemptedLvl0, 0);
    EXPECT_EQ(first.curFoundLvl0 + first.curFoundLvl1 + first.curFoundLvl2 + first.curFoundLvl3, 0);

    const stats::TargetStats_3d& last = stats.frameData.back().targets3d[0];
    EXPECT_EQ(last.curValid, 1);
    EXPECT_EQ(last.curTrackingQuality3d, 2);
    EXPECT_EQ(last.curNumKeyFrames, 2);
    EXPECT_EQ(last.curNumPoints, testing::worldPointCount(run.result));
    EXPECT_GT(last.curTrackerRuntime, 0.0);
    ASSERT_EQ(last.curPose.size(), 7u);
    const TooN::Vector<3, float>& t = run.result.pose.get_translation();
    EXPECT_FLOAT_EQ(static_cast<float>(last.curPose[0]), t[0]);
    EXPECT_FLOAT_EQ(static_cast<float>(last.curPose[2]), t[2]);
    const int found = last.curFoundLvl0 + last.curFoundLvl1 + last.curFoundLvl2 + last.curFoundLvl3;
    const int inliers = last.curInlierLvl0 + last.curInlierLvl1 + last.curInlierLvl2 + last.curInlierLvl3;
    EXPECT_GE(inliers, last.curNumPoints / 2);
    EXPECT_LE(inliers, found);
    ASSERT_EQ(run.startPoints.size(), static_cast<std::size_t>(found));
    ASSERT_EQ(run.endPoints.size(), static_cast<std::size_t>(found));
    EXPECT_EQ(run.userMessage.rfind("Initializing..   Parallax: ", 0), 0u);
    EXPECT_NE(run.userMessage.find(", Inliers: " + std::to_string(inliers)), std::string::npos);
    EXPECT_EQ(run.localizerMessage.rfind(
                  "Alive: " + std::to_string(found) + " Triang.: " + std::to_string(last.curNumPoints) + " (", 0),
              0u)
        << run.localizerMessage;
    EXPECT_NE(run.localizerMessage.find("%) FS: " + std::to_string(run.frames)), std::string::npos);
}

// Non-planar (the pan past the table) and planar (the approach to the poster): success within 30
// frames, a two-view result whose relative pose matches the truth's up to scale.
TEST(SlamDescriptorInitializer, SolvesPlanarAndNonPlanarPaths) {
    struct Case {
        const char* name;
        const testing::RoomSequence& room;
        bool planar;
    };
    const Case cases[] = {{"pan", testing::initializerPan(), false}, {"poster", testing::initializerPoster(), true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const testing::InitializerRun& run = testing::descriptorRun(c.room, false);
        expectDescriptorStatistics(run);
        ASSERT_EQ(run.outcome, Initializer::kSucceeded) << "after " << run.frames << " frames";
        EXPECT_LE(run.frames, SlamDescriptorInitializer::kMaxFrames);
        EXPECT_EQ(run.result.type, 0);
        ASSERT_TRUE(run.result.keyFrame && run.result.secondKeyFrame);
        // A plane goes through the homography's decomposition; off a plane either start is
        // refined to the same free reconstruction.
        if (c.planar) EXPECT_TRUE(run.usedHomography);
        const testing::RelativePoseError error = testing::relativePoseError(run.result, c.room, run.secondFrame);
        // Translation directions within 2 % of each other, rotations within 0.005 rad.
        EXPECT_LT(error.translation, 0.02) << "frame " << run.secondFrame;
        EXPECT_LT(error.rotation, 0.005) << "frame " << run.secondFrame;
        // The triangulated points lie where the truth puts them, up to the same scale.
        EXPECT_LT(testing::medianPointDepthError(run.result, c.room, run.secondFrame), c.planar ? 0.05 : 0.25);
        std::printf("%s: frame %d, translation direction error %.4f, rotation error %.4f rad, %d points\n", c.name,
                    run.secondFrame, error.translation, error.rotation, testing::worldPointCount(run.result));
    }
}

TEST(SlamDescriptorInitializer, SequentialAndConcurrentAttemptsAgree) {
    const testing::InitializerRun& concurrent = testing::descriptorRun(testing::initializerPan(), false);
    const testing::InitializerRun& sequential = testing::descriptorRun(testing::initializerPan(), true);
    ASSERT_EQ(concurrent.outcome, Initializer::kSucceeded);
    ASSERT_EQ(sequential.outcome, Initializer::kSucceeded);
    EXPECT_EQ(concurrent.secondFrame, sequential.secondFrame);
    const TooN::SE3<float> a = concurrent.result.pose, b = sequential.result.pose;
    EXPECT_EQ(a.get_translation()[0], b.get_translation()[0]);
    EXPECT_EQ(a.get_translation()[2], b.get_translation()[2]);
    EXPECT_EQ(a.get_rotation().get_matrix()(0, 1), b.get_rotation().get_matrix()(0, 1));
    EXPECT_EQ(testing::worldPointCount(concurrent.result), testing::worldPointCount(sequential.result));
}

// A still camera has no parallax: the initialiser gives up at the frame limit. A pure rotation
// never initialises.
TEST(SlamDescriptorInitializer, StillCameraAndPureRotationDoNotInitialise) {
    const testing::RoomSequence& pan = testing::initializerPan();
    SlamDescriptorInitializer still("still", false);
    long long stamp = 0;
    int outcome = 0;
    int frames = 0;
    for (; frames <= SlamDescriptorInitializer::kMaxFrames + 1; ++frames) {
        KeyFrame frame = testing::trackerFrame(pan, 0, ++stamp, testing::kInitializerFeatures);
        outcome = still.process(frame, stamp);
        if (outcome == Initializer::kSucceeded || outcome == Initializer::kFailed) break;
    }
    EXPECT_EQ(outcome, Initializer::kFailed);
    EXPECT_EQ(frames, SlamDescriptorInitializer::kMaxFrames);  // the first frame, then the limit
    EXPECT_EQ(still.getState(), SlamDescriptorInitializer::kGaveUp);
    KeyFrame again = testing::trackerFrame(pan, 1, ++stamp, testing::kInitializerFeatures);
    EXPECT_EQ(still.process(again, stamp), Initializer::kFailed);  // stays given up until reset
    still.reset();
    EXPECT_EQ(still.getState(), SlamDescriptorInitializer::kWaitingForFirstFrame);
    EXPECT_TRUE(still.getResult().trails.empty());

    const testing::InitializerRun rotation = testing::runDescriptorInitializer(testing::initializerSweep(), false);
    EXPECT_NE(rotation.outcome, Initializer::kSucceeded);
    EXPECT_GT(rotation.attempts, 0) << "the rotation must have been tried, not skipped";
}

// ---- the one-frame initialisers ----

// The record of a one-frame initialiser after its success on `frame`: every interest point
// attempted, the placed ones found, the pose and points of its result. A container without a
// frame entry gets nothing.
void expectPlacedStatistics(Initializer& initializer, const KeyFrame& frame, int index) {
    InternalStats empty;
    initializer.updateInternalStats(empty);
    EXPECT_TRUE(empty.frameData.empty());

    InternalStats stats;
    stats.frameData.emplace_back();
    initializer.updateInternalStats(stats);
    ASSERT_EQ(stats.frameData.back().targets3d.size(), 1u);
    const stats::TargetStats_3d& record = stats.frameData.back().targets3d[0];
    const InitResult& result = initializer.getResult();
    EXPECT_EQ(record.idString, initializer.getUniqueTargetName());
    EXPECT_EQ(record.uniqueID, index);
    EXPECT_EQ(record.curValid, 1);
    EXPECT_EQ(record.curTrackingQuality3d, 2);
    EXPECT_EQ(record.curNumKeyFrames, 1);
    EXPECT_EQ(record.curNumPoints, static_cast<int>(result.trails.size()));
    EXPECT_EQ(record.curAttemptedLvl0 + record.curAttemptedLvl1 + record.curAttemptedLvl2 + record.curAttemptedLvl3,
              static_cast<int>(frame->interestPoints.size()));
    EXPECT_EQ(record.curFoundLvl0 + record.curFoundLvl1 + record.curFoundLvl2 + record.curFoundLvl3,
              static_cast<int>(result.trails.size()));
    ASSERT_EQ(record.curPose.size(), 7u);
    EXPECT_FLOAT_EQ(static_cast<float>(record.curPose[2]), result.pose.get_translation()[2]);
    const double w = record.curPose[3], x = record.curPose[4], y = record.curPose[5], z = record.curPose[6];
    EXPECT_NEAR(w * w + x * x + y * y + z * z, 1.0, 1e-5);
    EXPECT_GE(record.curTrackerRuntime, 0.0);
}

TEST(InstantInitializer, PlacesTheFrameOnTheOrientedPlane) {
    const testing::RoomSequence& pan = testing::initializerPan();
    InstantInitializer facing("");
    EXPECT_EQ(facing.getUniqueTargetName(), "instant");
    KeyFrame blank;
    blank.setKfLevelsWithLevel0ImgOnly(Image<unsigned char>(64, 48, nullptr, FrameColorSpaceGreyscale));
    EXPECT_NE(facing.process(blank, 1), Initializer::kSucceeded);

    // A camera looking 30 degrees down at the plane, as the engine's orientation gives it.
    const TooN::SO3<float> tilt = TooN::SO3<float>::exp(TooN::makeVector(static_cast<float>(-M_PI / 6), 0.0f, 0.0f));
    InstantInitializer tilted("ground");
    float orientation[16] = {};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) orientation[4 * r + c] = tilt.get_matrix()(r, c);
    orientation[15] = 1.0f;
    tilted.updateOrientation(orientation);

    for (InstantInitializer* initializer : {&facing, &tilted}) {
        KeyFrame frame = testing::trackerFrame(pan, 0, 2, testing::kInitializerFeatures);
        ASSERT_EQ(initializer->process(frame, 2), Initializer::kSucceeded);
        const InitResult& result = initializer->getResult();
        EXPECT_EQ(result.type, 1);
        ASSERT_TRUE(result.keyFrame);
        EXPECT_GE(static_cast<int>(result.trails.size()), InstantInitializer::kMinPoints);
        const TooN::SE3<float>& pose = result.keyFrame->getCamFromWorld();
        // The optical axis meets the plane's origin one unit ahead.
        const TooN::Vector<3, float> origin = pose * TooN::makeVector(0.0f, 0.0f, 0.0f);
        EXPECT_NEAR(origin[0], 0.0f, 1e-6);
        EXPECT_NEAR(origin[2], 1.0f, 1e-6);
        expectPlacedStatistics(*initializer, frame, -1);
        for (const auto& trail : result.trails) {
            ASSERT_TRUE(trail->worldPoint.has_value());
            EXPECT_NEAR((*trail->worldPoint)[2], 0.0f, 1e-6);
            // Each point sits on its interest point's viewing ray.
            const TooN::Vector<3, float> c = pose * *trail->worldPoint;
            ASSERT_GT(c[2], 0.0f);
            const auto& pixel = frame->interestPoints[static_cast<std::size_t>(trail->firstIndex)].coordsPixel;
            EXPECT_NEAR(testing::projectedX(pan.camera, c), pixel[0], 1e-2);
        }
    }
}

TEST(ExtendedInitializer, PlacesThePosterPointsOnTheTargetPlane) {
    const testing::RoomSequence& poster = testing::initializerPoster();
    const testing::PosterTarget target = testing::posterTarget(poster, 0);
    ExtendedInitializer initializer("chelsea", target.camFromTarget, 4);
    initializer.getResult().targetWidth = 2100;
    initializer.getResult().targetHeight = 1400;
    KeyFrame frame = testing::trackerFrame(poster, 0, 1, testing::kInitializerFeatures);
    ASSERT_EQ(initializer.process(frame, 1), Initializer::kSucceeded);
    const InitResult& result = initializer.getResult();
    EXPECT_EQ(result.type, 2);
    EXPECT_EQ(result.targetIndex, 4);
    EXPECT_GE(static_cast<int>(result.trails.size()), ExtendedInitializer::kMinPoints);
    expectPlacedStatistics(initializer, frame, 4);
    for (const auto& trail : result.trails) {
        ASSERT_TRUE(trail->worldPoint.has_value());
        const TooN::Vector<3, float>& X = *trail->worldPoint;
        EXPECT_EQ(X[2], 1.0f);
        EXPECT_LE(std::fabs(X[0]), 0.5f);
        EXPECT_LE(std::fabs(X[1]), 0.5f * 1400 / 2100 + 1e-6f);
        // In the room, on the poster.
        const TooN::Vector<3, float> W = target.worldOf(X);
        EXPECT_NEAR(W[2], 3.97f, 1e-3);
    }
}

}  // namespace initializer_test
}  // namespace ostrel

namespace ostrel {
namespace initializer_test {

// ---- the two-view solve on exact geometry ----

struct SyntheticTwoView {
    Eigen::Matrix3d R;
    Eigen::Vector3d t;
    std::vector<TwoViewMatch> matches;
};

// Points spread over depths 2 to 4 (or on the plane z = 3), seen from a second camera moved
// sideways and turned, with Gaussian pixel noise of `noise` at focal 500.
SyntheticTwoView syntheticTwoView(bool planar, double noise) {
    SyntheticTwoView scene;
    scene.R = Eigen::AngleAxisd(0.05, Eigen::Vector3d(0.2, 1.0, 0.1).normalized()).toRotationMatrix();
    scene.t = Eigen::Vector3d(-0.3, 0.05, 0.02);
    std::mt19937 random(7);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::normal_distribution<double> n(0.0, noise / 500.0);
    for (int i = 0; i < 300; ++i) {
        const double x = u(random), y = u(random);
        const double z = planar ? 3.0 + 0.3 * x : 3.0 + u(random);
        const Eigen::Vector3d X(x * z * 0.5, y * z * 0.4, z);
        const Eigen::Vector3d X2 = scene.R * X + scene.t;
        TwoViewMatch m;
        const double n1 = n(random);
        const double n2 = n(random);
        const double n3 = n(random);
        const double n4 = n(random);
        m.first = X.hnormalized() + Eigen::Vector2d(n1, n2);
        m.current = X2.hnormalized() + Eigen::Vector2d(n3, n4);
        scene.matches.push_back(m);
    }
    return scene;
}

// A volume through the essential matrix, refined by the adjustment; a plane through its
// homography's decomposition (the adjustment would drift along the plane's weak direction).
TEST(TwoViewGeometry, RecoversTheRelativePoseFromBothHypotheses) {
    TwoViewSettings settings;
    settings.focal = 500.0;
    const auto error = [](const TwoViewReconstruction& r, const SyntheticTwoView& scene) {
        return std::make_pair((r.t.normalized() - scene.t.normalized()).norm(),
                              Eigen::AngleAxisd(r.R * scene.R.transpose()).angle());
    };

    const SyntheticTwoView volume = syntheticTwoView(false, 0.5);
    const TwoViewHypothesis essential = findEssential(volume.matches, settings);
    ASSERT_TRUE(essential.valid);
    EXPECT_GT(essential.inlierCount, 270);
    TwoViewReconstruction fromEssential;
    ASSERT_TRUE(reconstruct(essentialPoses(essential.model), volume.matches, essential.inliers, settings, fromEssential));
    const auto before = error(fromEssential, volume);
    adjustTwoView(fromEssential, volume.matches, essential.inliers, settings, 30);
    const auto after = error(fromEssential, volume);
    EXPECT_LT(after.first, 0.01);
    EXPECT_LT(after.second, 0.002);
    EXPECT_LE(after.first, before.first);
    EXPECT_GT(fromEssential.triangulatedCount, 270);
    EXPECT_GT(planeThickness(fromEssential), 0.15);

    const SyntheticTwoView plane = syntheticTwoView(true, 0.5);
    const Eigen::Matrix3d H = plane.R + plane.t * (Eigen::Vector3d(-0.1, 0.0, 1.0) / 3.0).transpose();
    const TwoViewHypothesis homography = scoreHomography(H, plane.matches, settings);
    ASSERT_TRUE(homography.valid);
    TwoViewReconstruction fromHomography;
    ASSERT_TRUE(reconstruct(homographyPoses(H), plane.matches, homography.inliers, settings, fromHomography));
    EXPECT_LT(error(fromHomography, plane).first, 1e-6);
    EXPECT_LT(error(fromHomography, plane).second, 1e-6);
    EXPECT_LT(planeThickness(fromHomography), 0.1);
    // A rival with the parallax still makes the reconstruction ambiguous.
    const std::vector<std::pair<Eigen::Matrix3d, Eigen::Vector3d>> twice = {{plane.R, plane.t.normalized()},
                                                                            {plane.R, plane.t.normalized()}};
    TwoViewReconstruction ambiguous;
    EXPECT_FALSE(reconstruct(twice, plane.matches, homography.inliers, settings, ambiguous));

    // Degenerate input: too few correspondences, a homography with equal singular values.
    std::vector<TwoViewMatch> few(volume.matches.begin(), volume.matches.begin() + 7);
    EXPECT_FALSE(findEssential(few, settings).valid);
    EXPECT_TRUE(homographyPoses(Eigen::Matrix3d::Identity()).empty());
    EXPECT_TRUE(homographyPoses(Eigen::Matrix3d::Constant(std::nan(""))).empty());
}

}  // namespace initializer_test
}  // namespace ostrel

namespace ostrel {
namespace initializer_test {

// ---- from an initialiser's result to a tracker ----

struct Started {
    std::size_t keyFrames = 0;
    std::size_t points = 0;
    std::size_t firstMeasurements = 0;
    std::size_t secondMeasurements = 0;
    int tracked = 0;
    double worstRotationDegrees = 0.0;
};

// A tracker of `mode` started from `result` on `room` (synchronous mapping), the map checked,
// then `frames` frames after `from` followed; each tracked pose's rotation is compared with the
// truth's relative to `reference` (the frame whose camera is the map's world frame) composed
// with `worldFromReference`.
Started startTracker(InitResult result, const testing::RoomSequence& room, TrackMode mode, int from, int frames,
                     const TooN::SO3<float>& mapFromReferenceCamera, int reference) {
    Started started;
    Map map;
    SlamDescriptorTracker tracker(map, room.camera, true, true, false, mode, 7, nullptr, nullptr, false);
    tracker.init(640, 480, testing::roomMetadata());
    tracker.initTracking(result);
    {
        const MapReader reader(map);
        started.keyFrames = reader.getKeyFrames().size();
        started.points = reader.getPoints().size();
        if (result.keyFrame) started.firstMeasurements = reader.getMeasurements(*result.keyFrame).size();
        if (result.secondKeyFrame && map.hasKeyFrame(*result.secondKeyFrame))
            started.secondMeasurements = reader.getMeasurements(*result.secondKeyFrame).size();
    }
    long long stamp = 1000;
    const Layer<unsigned char> mask;
    for (int i = from + 1; i <= from + frames && i < static_cast<int>(room.frames.size()); ++i) {
        KeyFrame frame = testing::trackerFrame(room, i, ++stamp);
        tracker.prepareForNextFrame(mask);
        if (!tracker.run(frame)) break;
        ++started.tracked;
        // The camera's rotation relative to the reference camera, against the truth's.
        const TooN::SO3<float> estimated = tracker.currentPose.get_rotation() * mapFromReferenceCamera;
        const TooN::SO3<float> truth =
            room.poses[static_cast<std::size_t>(i)].get_rotation() * room.poses[static_cast<std::size_t>(reference)].get_rotation().inverse();
        const TooN::Vector<3, float> w = (estimated * truth.inverse()).ln();
        started.worstRotationDegrees = std::max(started.worstRotationDegrees, std::sqrt(static_cast<double>(w * w)) * 180.0 / M_PI);
    }
    return started;
}

TEST(SlamInitializerTracking, EachResultBuildsTheMapAndStartsTheTracker) {
    constexpr int kFollowed = 8;
    // Two views (mode 10): both key frames, one point per triangulated trail, measured in both.
    {
        SCOPED_TRACE("two-view");
        const testing::RoomSequence& pan = testing::initializerPan();
        const testing::InitializerRun& run = testing::descriptorRun(pan, true);
        ASSERT_EQ(run.outcome, Initializer::kSucceeded);
        const std::size_t points = static_cast<std::size_t>(testing::worldPointCount(run.result));
        const Started s = startTracker(run.result, pan, SlamDescriptorTracker::kInstantExtendedMode, run.secondFrame,
                                       kFollowed, TooN::SO3<float>(), 0);
        EXPECT_EQ(s.keyFrames, 2u);
        EXPECT_EQ(s.points, points);
        EXPECT_EQ(s.firstMeasurements, points);
        EXPECT_EQ(s.secondMeasurements, points);
        EXPECT_EQ(s.tracked, kFollowed);
        EXPECT_LT(s.worstRotationDegrees, 2.0);
    }
    // One frame on a plane (mode 2): the first key frame and its placed points.
    {
        SCOPED_TRACE("instant");
        const testing::RoomSequence& pan = testing::initializerPan();
        InstantInitializer instant("");
        KeyFrame frame = testing::trackerFrame(pan, 0, 1, testing::kInitializerFeatures);
        ASSERT_EQ(instant.process(frame, 0), Initializer::kSucceeded);
        const std::size_t points = instant.getResult().trails.size();
        const Started s = startTracker(instant.getResult(), pan, SlamDescriptorTracker::kInstantMode, 0, 3,
                                       TooN::SO3<float>(), 0);
        EXPECT_EQ(s.keyFrames, 1u);
        EXPECT_EQ(s.points, points);
        EXPECT_EQ(s.firstMeasurements, points);
        // The plane is a guess: the pan's first frames are still tracked against it.
        EXPECT_GE(s.tracked, 1);
    }
    // An image target's pose (mode 15): the poster's points in the target's frame.
    {
        SCOPED_TRACE("extended");
        const testing::RoomSequence& poster = testing::initializerPoster();
        const testing::PosterTarget target = testing::posterTarget(poster, 0);
        ExtendedInitializer extended("chelsea", target.camFromTarget, 3);
        extended.getResult().targetWidth = 2100;
        extended.getResult().targetHeight = 1400;
        KeyFrame frame = testing::trackerFrame(poster, 0, 1, testing::kInitializerFeatures);
        ASSERT_EQ(extended.process(frame, 0), Initializer::kSucceeded);
        const std::size_t points = extended.getResult().trails.size();
        // The target's frame has the world's axes: the map's rotation is the reference camera's.
        const Started s = startTracker(extended.getResult(), poster, SlamDescriptorTracker::kFixedOffsetMode, 0,
                                       kFollowed, poster.poses[0].get_rotation(), 0);
        EXPECT_EQ(s.keyFrames, 1u);
        EXPECT_EQ(s.points, points);
        EXPECT_EQ(s.tracked, kFollowed);
        EXPECT_LT(s.worstRotationDegrees, 1.0);
    }
}

// A result handed to the mapper twice adds its points once.
TEST(SlamInitializerTracking, AResultHandedOverTwiceAddsNoPointsAgain) {
    const testing::RoomSequence& pan = testing::initializerPan();
    InstantInitializer instant("");
    KeyFrame frame = testing::trackerFrame(pan, 0, 1, testing::kInitializerFeatures);
    ASSERT_EQ(instant.process(frame, 0), Initializer::kSucceeded);
    Map map;
    Travimo mapper(map, nullptr, true, 1);
    mapper.initActiveMap(instant.getResult());
    mapper.initActiveMap(instant.getResult());
    const MapReader reader(map);
    EXPECT_EQ(reader.getKeyFrames().size(), 1u);
    EXPECT_EQ(reader.getPoints().size(), instant.getResult().trails.size());
}

}  // namespace initializer_test
}  // namespace ostrel

