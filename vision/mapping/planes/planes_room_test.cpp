// Plane detection on real material: the mapper's map of POV-Ray renders of a furnished room
// (testdata/slam), seen from above the table, whose planes are known: the floor (y = 0), the back wall (z = 4) and the table
// top (y = -0.8), with gravity along +y.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <string>

#include "vision/base/free_image_test_user.h"
#include "vision/mapping/mappers/travimo.h"
#include "vision/mapping/planes/planes_testing.h"
#include "vision/mapping/planes/reconstruction_service.h"
#include "vision/mapping/state.h"
#include "vision/slam/init_result.h"
#include "vision/slam/points/room_testing.h"

namespace ostrel {
namespace {

using Eigen::Vector3f;

// The renders of one camera path, made once per build.
const testing::RoomSequence& roomPath(const std::string& path) {
    static const testing::FreeImageUser library;
    static std::map<std::string, testing::RoomSequence> rooms;
    auto found = rooms.find(path);
    if (found == rooms.end()) found = rooms.emplace(path, testing::roomSequence(path, 9)).first;
    return found->second;
}

struct RoomPlane {
    const char* name;
    Vector3f normal;  // facing the cameras
    float offset;     // n . x on the plane
    PlaneType type;
};

const RoomPlane kRoomPlanes[] = {
    {"floor", {0, -1, 0}, 0.0f, PlaneTypeHorizontalUpward},
    {"table top", {0, -1, 0}, 0.8f, PlaneTypeHorizontalUpward},
    {"back wall", {0, 0, -1}, -4.0f, PlaneTypeVertical},
};
constexpr float kRoomSize = 8.0f;

// The reported plane nearest to a true one (normal within 10 degrees, then nearest offset).
const Plane* find(const State& state, const RoomPlane& truth) {
    const Plane* best = nullptr;
    float bestOffset = std::numeric_limits<float>::infinity();
    for (const Plane& p : state.planes) {
        const Vector3f n(p.rotation[6], p.rotation[7], p.rotation[8]);
        const Vector3f c(p.position[0], p.position[1], p.position[2]);
        if (testing::angleDegrees(n, truth.normal) > 10.0) continue;
        const float offset = std::abs(n.dot(c) - truth.offset);
        if (offset < bestOffset) {
            bestOffset = offset;
            best = &p;
        }
    }
    return best;
}

// The largest parallax of a point between the cameras of the key frames that measured it, in
// degrees, as the mapper keeps it for the points it makes.
void setParallax(Map& map) {
    MapWriter writer(map);
    for (MapPoint& point : writer.getPoints()) {
        const auto& measured = map.getMeasurements(point);
        float widest = 0.0f;
        for (auto a = measured.begin(); a != measured.end(); ++a)
            for (auto b = std::next(a); b != measured.end(); ++b) {
                const TooN::Vector<3, float> X = point.getWorldPos();
                const TooN::Vector<3, float> ra = X - cameraCentre(a->first.getCamFromWorld());
                const TooN::Vector<3, float> rb = X - cameraCentre(b->first.getCamFromWorld());
                const float c = (ra * rb) / std::sqrt((ra * ra) * (rb * rb));
                widest = std::max(widest, std::acos(std::clamp(c, -1.0f, 1.0f)) * 57.29578f);
            }
        point->maxParallax = std::max(point->maxParallax, widest);
    }
}

// Maps the key frames `a` and `b` of a path, reports the planes of that map into `first`, adds
// the key frames `more` and reports the planes of the grown map into `second`.
struct RoomDetection {
    ReconstructionService service{true};
    State first, second;

    RoomDetection(const std::string& path, int a, int b, std::initializer_list<int> more) {
        const testing::RoomSequence& room = roomPath(path);
        EXPECT_EQ(room.frames.size(), 9u);
        if (room.frames.size() != 9u) return;
        std::vector<KeyFrame> frames;
        for (int i = 0; i < 9; ++i) frames.push_back(testing::roomKeyFrame(room, i));
        Map map;
        testing::buildTwoViewMap(map, room.camera, frames[a], frames[b]);
        setParallax(map);
        Travimo mapper(map, nullptr, true, 1);
        InitResult init;
        init.type = 0;
        init.keyFrame = std::make_shared<KeyFrame>(frames[a]);
        init.secondKeyFrame = std::make_shared<KeyFrame>(frames[b]);

        const float gravity[3] = {0.0f, 1.0f, 0.0f};
        service.setGravity(gravity);
        service.setPlaneFilter(static_cast<PlaneType>(15));
        service.setPlaneDetectionMode(PlaneDetection::ModeConvexHullAndTriangulation);
        mapper.mapInfoCallback = [this](CachedMapInfo& info) { service.updateMapInfo(info); };
        mapper.initActiveMap(init);
        service.updateState(first);
        const std::size_t firstPoints = service.getLatestCloud().size();
        for (int i : more) EXPECT_EQ(mapper.addKeyFrame(frames[i]), Travimo::AddOutcome::Added) << path << " " << i;
        service.updateState(second);
        std::printf("room %s: %zu points, %zu planes; then %zu points, %zu planes\n", path.c_str(), firstPoints,
                    first.planes.size(), service.getLatestCloud().size(), second.planes.size());
        for (const recon::Plane& p : service.detection().planes)
            std::printf("  plane %d type %d normal (%.4f %.4f %.4f) offset %.4f inliers %d confidence %.3f\n", p.id,
                        p.type, p.normal[0], p.normal[1], p.normal[2], p.normal * p.center, p.inlierCount, p.confidence);
    }
};

// The true plane is found in `second`, with its type, normal within 2 degrees and offset within
// 1 % of the room's size; if `first` had it too, it kept its id and grew.
void expectFound(const RoomDetection& detection, const RoomPlane& truth) {
    const Plane* p = find(detection.second, truth);
    ASSERT_NE(p, nullptr) << truth.name;
    const Vector3f n(p->rotation[6], p->rotation[7], p->rotation[8]);
    const Vector3f c(p->position[0], p->position[1], p->position[2]);
    EXPECT_LT(testing::angleDegrees(n, truth.normal), 2.0) << truth.name;
    EXPECT_GT(n.dot(truth.normal), 0.0f) << truth.name << " faces the cameras";
    EXPECT_LT(std::abs(n.dot(c) - truth.offset), 0.01f * kRoomSize) << truth.name;
    EXPECT_EQ(p->type, truth.type) << truth.name;
    EXPECT_GE(p->convexHull.size(), 3u) << truth.name;
    EXPECT_FALSE(p->points.empty()) << truth.name << ": triangulation";
    EXPECT_GT(p->confidence, 0.0f) << truth.name;
    const Plane* before = find(detection.first, truth);
    if (before == nullptr) return;
    const Vector3f nb(before->rotation[6], before->rotation[7], before->rotation[8]);
    if (std::abs(nb.dot(Vector3f(before->position[0], before->position[1], before->position[2])) - truth.offset) >=
        0.01f * kRoomSize)
        return;
    EXPECT_EQ(before->id, p->id) << truth.name << " kept";
    EXPECT_GT(p->points.size() + p->convexHull.size(), 0u);
    EXPECT_GE((p->extentX[1] - p->extentX[0]) * (p->extentY[1] - p->extentY[0]),
              (before->extentX[1] - before->extentX[0]) * (before->extentY[1] - before->extentY[0]))
        << truth.name << " grew";
}

std::size_t reportedWith(ReconstructionService& service, PlaneType filter, int type) {
    service.setPlaneFilter(filter);
    State state;
    service.updateState(state);
    std::size_t count = 0;
    for (const Plane& p : state.planes) count += p.type == type ? 1 : 0;
    EXPECT_EQ(count, state.planes.size()) << "only planes of the filter's types";
    return count;
}

TEST(PlanesRoomTest, FloorAndTableSeenFromAboveAreHorizontalAndGrowWithTheMap) {
    RoomDetection room("overview", 0, 4, {8});
    expectFound(room, kRoomPlanes[0]);
    expectFound(room, kRoomPlanes[1]);
    EXPECT_GE(room.first.planes.size(), 1u) << "planes on the first map already";
    EXPECT_EQ(reportedWith(room.service, PlaneTypeVertical, PlaneTypeVertical), 0u) << "the filter drops them";
    EXPECT_GE(reportedWith(room.service, PlaneTypeHorizontalUpward, PlaneTypeHorizontalUpward), 2u);
}

TEST(PlanesRoomTest, TheBackWallAlongTheArcIsVertical) {
    RoomDetection room("arc", 0, 8, {});
    expectFound(room, kRoomPlanes[2]);
    EXPECT_GE(reportedWith(room.service, PlaneTypeVertical, PlaneTypeVertical), 1u);
    EXPECT_EQ(reportedWith(room.service, PlaneTypeHorizontalDownward, PlaneTypeHorizontalDownward), 0u);
}

}  // namespace
}  // namespace ostrel
