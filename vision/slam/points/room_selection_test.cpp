// The working set and the selection on real material: a map of two POV-Ray renders of a
// furnished room (testdata/slam), written and read back as a stored map, looked at from its key
// frames, from a third camera of the path, from a camera turned away and from one that sees the
// table 55 degrees off.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>
#include <set>
#include <sstream>

#include "vision/base/binary_input_stream.h"
#include "vision/base/binary_output_stream.h"
#include "vision/base/free_image_test_user.h"
#include "vision/recognition/spatial/spatial_knn_matcher.h"
#include "vision/slam/points/room_testing.h"
#include "vision/slam/points/sd_tracking_point_selector.h"
#include "vision/slam/points/selection_rules.h"

namespace ostrel {
namespace {

using Points = SDTrackingPointSelector::Points;

struct RoomMaterial {
    testing::RoomSequence room;
    Map map;  // read back from its stored form
};

// The arc's first and middle frames as key frames, the last one as a third view.
const RoomMaterial& material() {
    static const RoomMaterial* made = [] {
        static const testing::FreeImageUser library;
        auto* m = new RoomMaterial;
        m->room = testing::roomSequence("arc", 3);
        if (m->room.frames.size() != 3) return m;
        // In this order, so that the first key frame has the lower index.
        const KeyFrame first = testing::roomKeyFrame(m->room, 0);
        const KeyFrame middle = testing::roomKeyFrame(m->room, 1);
        Map built;
        testing::buildTwoViewMap(built, m->room.camera, first, middle);
        std::stringstream stored;
        BinaryOutputStream(stored) << built;
        BinaryInputStream in(stored);
        in >> m->map;
        EXPECT_TRUE(in.good());
        return m;
    }();
    return *made;
}

class Room : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(material().room.frames.size(), 3u);
        ASSERT_TRUE(map.good);
        ASSERT_GT(map.points.size(), 150u) << "points triangulated from the two renders";
        selector.setCameraModel(material().room.camera, 1.0f);
    }

    Map& map = const_cast<Map&>(material().map);
    const std::vector<TooN::SE3<float>>& poses = material().room.poses;
    SDTrackingPointManager manager{map};
    SDTrackingPointSelector selector{manager, nullptr, nullptr};
};

double degreesBetween(const TooN::Vector<3, float>& a, const TooN::Vector<3, float>& b) {
    const double c = (a * b) / (TooN::norm(a) * TooN::norm(b));
    return std::acos(std::clamp(c, -1.0, 1.0)) * 180.0 / M_PI;
}

TEST_F(Room, StoredMapIsListedWithTheTrueCameras) {
    manager.updateLocalTrackingPoints(poses[0]);
    ASSERT_EQ(manager.localKeyFrames.size(), 2u);
    const auto listed = manager.copyLocalTrackingPoints();
    EXPECT_EQ(listed.size(), map.points.size());
    const TooN::Vector<3, float> centres[] = {selection::cameraCentre(poses[0]), selection::cameraCentre(poses[1])};
    for (const auto& p : listed) {
        ASSERT_EQ(p->measDescriptors.size(), 2u);
        for (int k = 0; k < 2; ++k) EXPECT_LT(TooN::norm(p->measDescriptors[k].worldPos - centres[k]), 1e-4f);
        EXPECT_GE(p->sceneLevel, 0);
        EXPECT_LE(p->sceneLevel, 3);
        EXPECT_LE(p->scoreStrength, 1.0);
    }
}

TEST_F(Room, SelectionFromAKeyFrameProjectsOntoItsFeatures) {
    selector.updateSelection(poses[0], SDTrackingPointSelector::kRefreshAroundPose, false);
    ASSERT_GT(selector.selectedPoints.size(), 100u);
    EXPECT_LE(selector.selectedPoints.size(), 500u);
    const KeyFrame& first = *manager.localKeyFrames.begin();
    ASSERT_LT(TooN::norm(first.getCamFromWorld().get_translation() - poses[0].get_translation()), 1e-6f);
    for (const auto& p : selector.selectedPoints) {
        const MapPoint point = p->createAssociatedMapPoint();
        const Measurement& measured = MapReader(map).getMeasurement(point, first);
        EXPECT_LT(TooN::norm(p->pixProjected - measured.rootPos), 1.01f);
    }
    const auto& box = selector.boundingBox;
    EXPECT_GT(box.width, 100);
    EXPECT_GT(box.height, 50);
}

TEST_F(Room, ThirdCameraFindsMostSelectedPointsWhereTheyProject) {
    static const testing::FreeImageUser library;
    const KeyFrame third = testing::roomKeyFrame(material().room, 2, 1500);
    selector.updateSelection(poses[2], SDTrackingPointSelector::kRefreshAroundPose | SDTrackingPointSelector::kCoarseFine,
                             false);
    ASSERT_GT(selector.selectedPoints.size(), 100u);
    // What the tracker does next: spatial descriptor matching around the projections, with the
    // settings of a stored map (radius 8, distance below 80, ratio 0.82).
    Points points = selector.selectedPoints;
    for (const auto& p : points) p->pixFound = TooN::makeVector(-1.0f, -1.0f);
    int counts[4] = {0, 0, 0, 0};
    SpatialKNNMatcher().matchSpatially(counts, third, points, true, 8, 80, 0.82f, true, false, nullptr);
    // Found features lie where the points project: the offsets, in pixels of the level they
    // were found on, are those of re-detection, not of the search radius (about 9 pixels).
    std::vector<float> offsets;
    for (const auto& p : points)
        if (p->found) offsets.push_back(TooN::norm(p->pixFound - p->pixProjected) / static_cast<float>(1 << p->sceneLevel));
    EXPECT_GT(offsets.size(), static_cast<std::size_t>(0.6 * static_cast<double>(points.size())))
        << offsets.size() << " of " << points.size() << " found";
    ASSERT_FALSE(offsets.empty());
    std::nth_element(offsets.begin(), offsets.begin() + offsets.size() / 2, offsets.end());
    EXPECT_LT(offsets[offsets.size() / 2], 1.5f);
}

TEST_F(Room, CameraTurnedAwaySelectsNothing) {
    const TooN::SO3<float> halfTurn(TooN::makeVector(0.0f, static_cast<float>(M_PI), 0.0f));
    const TooN::SO3<float> R = halfTurn * poses[0].get_rotation();
    const TooN::SE3<float> away(R, -(R * selection::cameraCentre(poses[0])));
    manager.updateToTrackingPointsOfFullMap();
    for (const int flags : {0, SDTrackingPointSelector::kCoarseFine, SDTrackingPointSelector::kEveryCandidate}) {
        selector.updateSelection(away, flags, false);
        EXPECT_TRUE(selector.selectedPoints.empty()) << flags;
        EXPECT_LT(selector.boundingBox.width, 0) << "inverted";
    }
}

TEST_F(Room, TiltedViewKeepsThePointsSeenAlike) {
    // 55 degrees around the table from the first key frame, still looking at the table.
    const TooN::Vector<3, float> table = TooN::makeVector(0.0f, -0.8f, 1.1f);
    const TooN::SO3<float> orbit(TooN::makeVector(0.0f, static_cast<float>(55.0 * M_PI / 180.0), 0.0f));
    const TooN::Vector<3, float> centre = table + orbit * (selection::cameraCentre(poses[0]) - table);
    const TooN::SO3<float> R = poses[0].get_rotation() * orbit.inverse();
    const TooN::SE3<float> tilted(R, -(R * centre));
    const TooN::Vector<3, float> keyFrameCentres[] = {selection::cameraCentre(poses[0]),
                                                      selection::cameraCentre(poses[1])};
    const auto angleToKeyFrames = [&](const SDTrackingPoint& p) {
        return std::min(degreesBetween(centre - p.worldPos, keyFrameCentres[0] - p.worldPos),
                        degreesBetween(centre - p.worldPos, keyFrameCentres[1] - p.worldPos));
    };
    manager.updateToTrackingPointsOfFullMap();

    selector.updateSelection(tilted, SDTrackingPointSelector::kNoViewAngle, false);
    const Points seen = selector.selectedPoints;
    int seenAskew = 0;
    for (const auto& p : seen) seenAskew += angleToKeyFrames(*p) > 40.5;
    ASSERT_GT(seenAskew, 5) << "points in view that the key frames saw more than 40 degrees off";

    for (const auto& p : seen) p->isInlier = false;
    selector.selectedPoints.clear();
    selector.updateSelection(tilted, 0, false);
    ASSERT_FALSE(selector.selectedPoints.empty());
    for (const auto& p : selector.selectedPoints) EXPECT_LE(angleToKeyFrames(*p), 40.0 + 1e-3);
}

}  // namespace
}  // namespace ostrel
