// Plane detection on synthetic clouds whose planes are known: a small room with a tilted board,
// noise and clutter, kept planes that grow with the cloud, merging of split patches, the
// selection keys, and degenerate and hostile clouds.
#include "vision/mapping/planes/plane_detector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "vision/mapping/plane.h"
#include "vision/mapping/planes/planes_testing.h"

namespace ostrel {
namespace {

using Eigen::Vector3f;
using testing::addClutter;
using testing::addPlanePoints;
using testing::angleDegrees;

const ReconstructionConfiguration& defaults() {
    static const ReconstructionConfiguration config(false);
    return config;
}

Vector3f eigen(const TooN::Vector<3, float>& v) { return {v[0], v[1], v[2]}; }

struct TruePlane {
    const char* name;
    Vector3f normal;  // facing the viewpoint
    float offset;     // n . x of its points
    int type;
};

// A room of the renders' conventions (y down, floor y = 0): floor, back wall, ceiling strip and a
// board tilted by 45 degrees, with 1 % of clutter; seen from (0, -1.5, -1).
struct SyntheticRoom {
    std::vector<Vector3f> cloud;
    std::vector<TruePlane> truth;

    explicit SyntheticRoom(float noise = 0.005f) {
        std::mt19937 rng(7);
        addPlanePoints(cloud, {0, 0, 2}, Vector3f::UnitX(), Vector3f::UnitZ(), 2.0f, 2.0f, 0.14f, noise, rng);
        addPlanePoints(cloud, {0, -1, 4}, Vector3f::UnitX(), Vector3f::UnitY(), 2.0f, 1.0f, 0.14f, noise, rng);
        addPlanePoints(cloud, {0, -3, 2}, Vector3f::UnitX(), Vector3f::UnitZ(), 1.0f, 1.0f, 0.14f, noise, rng);
        const Vector3f slope = Vector3f(0, -1, 1).normalized();
        addPlanePoints(cloud, {-3.5f, -1, 2}, slope, Vector3f::UnitX(), 0.7f, 0.4f, 0.05f, noise, rng);
        addClutter(cloud, {-2, -3, 0}, {2, 0, 4}, static_cast<int>(cloud.size() / 100), rng);
        truth = {
            {"floor", {0, -1, 0}, 0.0f, PlaneTypeHorizontalUpward},
            {"wall", {0, 0, -1}, -4.0f, PlaneTypeVertical},
            {"ceiling", {0, 1, 0}, -3.0f, PlaneTypeHorizontalDownward},
            // Facing the viewpoint: the board's normal points to +x, up and towards the camera.
            {"board", Vector3f(0, -1, -1).normalized(), Vector3f(0, -1, -1).normalized().dot(Vector3f(-3.5f, -1, 2)),
             PlaneTypeArbitrary},
        };
    }

    recon::PlaneDetectionInput input() const {
        recon::PlaneDetectionInput in;
        in.cloud = cloud;
        in.gravity = {0, 1, 0};
        in.hasViewpoint = true;
        in.viewpoint = {0, -1.5f, -1};
        return in;
    }
};

// The detected plane that matches a true one best (nearest normal, then offset), or null.
const recon::Plane* matching(const recon::PlaneDetectionResult& result, const TruePlane& truth) {
    const recon::Plane* best = nullptr;
    double bestScore = std::numeric_limits<double>::infinity();
    for (const recon::Plane& p : result.planes) {
        const Vector3f n = eigen(p.normal);
        const double score = angleDegrees(n, truth.normal) + 100.0 * std::abs(n.dot(eigen(p.center)) - truth.offset);
        if (score < bestScore) {
            bestScore = score;
            best = &p;
        }
    }
    return best;
}

TEST(PlaneDetectorTest, FindsEveryPlaneOfANoisyRoomWithItsTypeNormalAndOffset) {
    const SyntheticRoom room;
    int nextId = 1;
    const recon::PlaneDetectionResult result = recon::PlaneDetector(defaults(), nextId).detect(room.input());
    ASSERT_EQ(result.planes.size(), room.truth.size());
    for (const TruePlane& truth : room.truth) {
        const recon::Plane* p = matching(result, truth);
        ASSERT_NE(p, nullptr) << truth.name;
        const Vector3f n = eigen(p->normal);
        EXPECT_LT(angleDegrees(n, truth.normal), 2.0) << truth.name;
        EXPECT_GT(n.dot(truth.normal), 0.0f) << truth.name << " faces the viewpoint";
        EXPECT_LT(std::abs(n.dot(eigen(p->center)) - truth.offset), 0.01f * 4.0f) << truth.name;
        EXPECT_EQ(p->type, truth.type) << truth.name;
        EXPECT_GE(p->confidence, defaults().planeConfidenceThreshFinal) << truth.name;
        EXPECT_GE(p->hull.pointsUV.size(), 4u) << truth.name;
        EXPECT_EQ(p->hull.pointsUV.size(), p->hull.points3d.size());
        // Right-handed axes: x cross y is the normal.
        EXPECT_LT((eigen(p->axisX).cross(eigen(p->axisY)) - n).norm(), 1e-4f) << truth.name;
    }
    const recon::Plane* floor = matching(result, room.truth[0]);
    EXPECT_NEAR(floor->extentX[1] - floor->extentX[0], 4.0f, 0.3f);
    EXPECT_NEAR(floor->extentY[1] - floor->extentY[0], 4.0f, 0.3f);
    // The ids count from the given one; the per-point indices name planes of the result.
    EXPECT_EQ(nextId, 1 + static_cast<int>(result.planes.size()));
    ASSERT_EQ(result.rawPlaneIndices.size(), room.cloud.size());
    int onPlanes = 0;
    for (int index : result.rawPlaneIndices) {
        ASSERT_LT(index, static_cast<int>(result.planes.size()));
        onPlanes += index >= 0 ? 1 : 0;
    }
    EXPECT_GT(onPlanes, static_cast<int>(room.cloud.size() * 95 / 100));
    EXPECT_EQ(result.counts.total, static_cast<int>(room.cloud.size()));
    EXPECT_EQ(result.counts.validInBoundingBox, result.counts.valid);
    EXPECT_GT(result.knnDistMean, 0.03);
    EXPECT_LT(result.knnDistMean, 0.15);

    // The same input gives the same planes.
    int againId = 1;
    const recon::PlaneDetectionResult again = recon::PlaneDetector(defaults(), againId).detect(room.input());
    ASSERT_EQ(again.planes.size(), result.planes.size());
    for (std::size_t i = 0; i < again.planes.size(); ++i) EXPECT_EQ(again.planes[i].inlierCount, result.planes[i].inlierCount);
}

// Uniform noise over the room's box, as many points as the room's planes hold and more: the
// room's planes are found as without it, and noise of that density makes no plane of its own.
// Noise alone makes none.
TEST(PlaneDetectorTest, NoiseAsDenseAsThePlanesMakesNoPlane) {
    struct Case {
        const char* name;
        bool room;
        float noisePerRoomPoint;
    };
    const Case cases[] = {
        {"room and as much noise", true, 1.0f},
        {"room and twice as much noise", true, 2.0f},
        {"noise alone", false, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SyntheticRoom room;
        recon::PlaneDetectionInput input = room.input();
        if (!c.room) input.cloud.clear();
        std::mt19937 rng(11);
        addClutter(input.cloud, {-4, -3.2f, -0.5f}, {2.5f, 0.2f, 4.5f},
                   static_cast<int>(c.noisePerRoomPoint * static_cast<float>(room.cloud.size())), rng);
        int nextId = 1;
        const recon::PlaneDetectionResult result = recon::PlaneDetector(defaults(), nextId).detect(input);
        if (!c.room) {
            EXPECT_TRUE(result.planes.empty()) << result.planes.size() << " planes";
            continue;
        }
        EXPECT_EQ(result.planes.size(), room.truth.size());
        for (const TruePlane& truth : room.truth) {
            const recon::Plane* p = matching(result, truth);
            ASSERT_NE(p, nullptr) << truth.name;
            EXPECT_LT(angleDegrees(eigen(p->normal), truth.normal), 3.0) << truth.name;
            EXPECT_LT(std::abs(eigen(p->normal).dot(eigen(p->center)) - truth.offset), 0.05f) << truth.name;
        }
    }
}

// A plane in as many random points around it, at densities from a sparse map's to a dense
// sensor's: the one true plane, whole. Slabs through the noise that cross the plane meet its
// points along a strip in their band, and the widest bands (those of the sparse noise's cells)
// held the most points: the true plane was lost to them, and one of them reported instead (16 to
// 22 degrees off), or none at all; with a million points of each in a box of 2 x 2 x 2 two planes
// came out (a pass takes a seeded selection of 100,000), in a box of 10 x 10 x 10 four.
TEST(PlaneDetectorTest, NoiseAroundADensePlaneGivesTheOneTruePlane) {
    const struct {
        int points;  // on the plane, and as many in the box around it
        float half;  // the plane is the square |x|, |z| <= half of y = 0, the box the cube around it
    } cases[] = {{1000, 1.0f}, {4000, 0.5f}, {4000, 2.0f}, {1000, 10.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.points) + " + " + ::testing::PrintToString(c.points) + " in " +
                     ::testing::PrintToString(2.0f * c.half));
        std::mt19937 rng(5);
        std::uniform_real_distribution<float> across(-c.half, c.half);
        recon::PlaneDetectionInput input;
        for (int i = 0; i < c.points; ++i) input.cloud.emplace_back(across(rng), 0.0f, across(rng));
        addClutter(input.cloud, Vector3f::Constant(-c.half), Vector3f::Constant(c.half), c.points, rng);
        input.gravity = {0, 1, 0};
        int nextId = 1;
        const recon::PlaneDetectionResult result = recon::PlaneDetector(defaults(), nextId).detect(input);
        ASSERT_EQ(result.planes.size(), 1u);
        const recon::Plane& p = result.planes[0];
        EXPECT_LT(angleDegrees(eigen(p.normal), Vector3f::UnitY()), 1.0);
        EXPECT_LT(std::abs(p.center[1]), 0.01f * c.half);
        EXPECT_EQ(p.type, PlaneTypeHorizontalUpward);
        double twiceArea = 0.0;
        for (std::size_t i = 0, n = p.hull.pointsUV.size(); i < n; ++i) {
            const auto& a = p.hull.pointsUV[i];
            const auto& b = p.hull.pointsUV[(i + 1) % n];
            twiceArea += static_cast<double>(a[0]) * b[1] - static_cast<double>(b[0]) * a[1];
        }
        EXPECT_GT(std::abs(twiceArea) / 2.0, 0.9 * 4.0 * c.half * c.half) << "the plane whole";
    }
}

TEST(PlaneDetectorTest, WithoutGravityEveryPlaneIsOfTypeZeroAndWithoutViewpointNormalsPointUp) {
    const SyntheticRoom room;
    recon::PlaneDetectionInput input = room.input();
    input.gravity = Vector3f::Zero();
    int nextId = 1;
    const recon::PlaneDetectionResult result = recon::PlaneDetector(defaults(), nextId).detect(input);
    ASSERT_FALSE(result.planes.empty());
    for (const recon::Plane& p : result.planes) EXPECT_EQ(p.type, 0);

    input = room.input();
    input.hasViewpoint = false;
    const recon::PlaneDetectionResult up = recon::PlaneDetector(defaults(), nextId).detect(input);
    for (const recon::Plane& p : up.planes) EXPECT_LE(eigen(p.normal).dot(Vector3f(0, 1, 0)), 1e-6f);
}

TEST(PlaneDetectorTest, PlaneTypeCutsLieAtTheExactCosines) {
    const Vector3f g(0, 0, -1);
    // d = n . g for a unit normal whose z component is -d.
    const auto typeAt = [&](float d) {
        const Vector3f n(std::sqrt(std::max(0.0f, 1.0f - d * d)), 0.0f, -d);
        return recon::planeTypeOf(n, g);
    };
    const struct {
        float d;
        int type;
    } cases[] = {
        {1.0f, 2},           {0.9396926f, 2},  {std::nextafter(0.9396926f, 0.0f), 8}, {0.5f, 8},
        {0.34202015f, 4},    {std::nextafter(0.34202015f, 1.0f), 8},                  {0.0f, 4},
        {-0.34202015f, 4},   {-0.5f, 8},       {-0.9396926f, 1},                      {-1.0f, 1},
    };
    for (const auto& c : cases) {
        // Build the normal so that n . g is exactly d.
        const Vector3f n(0.0f, std::sqrt(std::max(0.0f, 1.0f - c.d * c.d)), -c.d);
        EXPECT_EQ(n.dot(g), c.d);
        EXPECT_EQ(recon::planeTypeOf(n, g), c.type) << "d = " << c.d;
    }
    EXPECT_EQ(typeAt(0.2f), 4);
    EXPECT_EQ(recon::planeTypeOf(Vector3f(0, 0, 1), Vector3f::Zero()), 0) << "no gravity";
}

TEST(PlaneDetectorTest, KeptPlanesKeepTheirIdsAndGrowWithTheCloud) {
    std::mt19937 rng(3);
    std::vector<Vector3f> part;
    addPlanePoints(part, {0, 0, 1}, Vector3f::UnitX(), Vector3f::UnitZ(), 0.5f, 0.5f, 0.1f, 0.004f, rng);
    recon::PlaneDetectionInput input;
    input.cloud = part;
    input.gravity = {0, 1, 0};
    input.hasViewpoint = true;
    input.viewpoint = {0, -1.5f, 0};
    int nextId = 10;
    const recon::PlaneDetectionResult first = recon::PlaneDetector(defaults(), nextId).detect(input);
    ASSERT_EQ(first.planes.size(), 1u);
    EXPECT_EQ(first.planes[0].id, 10);

    // The map grows: the floor goes on to z = 3.
    std::vector<Vector3f> more = part;
    addPlanePoints(more, {0, 0, 2.2f}, Vector3f::UnitX(), Vector3f::UnitZ(), 0.5f, 0.65f, 0.1f, 0.004f, rng);
    input.cloud = more;
    input.keptPlanes = first.planes;
    const recon::PlaneDetectionResult second = recon::PlaneDetector(defaults(), nextId).detect(input);
    ASSERT_EQ(second.planes.size(), 1u);
    EXPECT_EQ(second.planes[0].id, 10) << "the kept plane, grown";
    EXPECT_GT(second.planes[0].inlierCount, first.planes[0].inlierCount * 19 / 10);
    // The hull's area (the extents depend on the axes the fit chose): 1 x 1, then about 1 x 2.3.
    const auto hullArea = [](const recon::Plane& p) {
        const auto& h = p.hull.pointsUV;
        float area = 0;
        for (std::size_t i = 0; i < h.size(); ++i)
            area += h[i][0] * h[(i + 1) % h.size()][1] - h[(i + 1) % h.size()][0] * h[i][1];
        return 0.5f * area;
    };
    EXPECT_GT(hullArea(second.planes[0]), 1.8f * hullArea(first.planes[0]));
    EXPECT_GT(hullArea(first.planes[0]), 0.8f);
    EXPECT_EQ(nextId, 11) << "no new plane was made";
}

// Each pass grows the planes of the one before; on the same cloud the floor must stay where its
// points are. A box stands on the floor, so points rise from the floor all the way to the box's
// top: a kept plane whose inlier band widened from pass to pass took them in and tilted.
TEST(PlaneDetectorTest, AKeptFloorStaysOnItsPointsPassAfterPass) {
    std::mt19937 rng(11);
    std::vector<Vector3f> cloud;
    addPlanePoints(cloud, {0, 0, 2}, Vector3f::UnitX(), Vector3f::UnitZ(), 2.0f, 2.0f, 0.1f, 0.005f, rng);
    // The box: 0.8 wide, 0.6 deep, 0.5 high, its sides from the floor to its top (y up is -y).
    const Vector3f box(1.0f, 0.0f, 2.5f);
    addPlanePoints(cloud, box + Vector3f(0, -0.25f, -0.3f), Vector3f::UnitX(), Vector3f::UnitY(), 0.4f, 0.25f, 0.05f,
                   0.003f, rng);
    addPlanePoints(cloud, box + Vector3f(-0.4f, -0.25f, 0), Vector3f::UnitZ(), Vector3f::UnitY(), 0.3f, 0.25f, 0.05f,
                   0.003f, rng);
    addPlanePoints(cloud, box + Vector3f(0, -0.5f, 0), Vector3f::UnitX(), Vector3f::UnitZ(), 0.4f, 0.3f, 0.05f, 0.003f,
                   rng);
    addClutter(cloud, {-2, -1, 0}, {2, 0, 4}, static_cast<int>(cloud.size() / 100), rng);
    recon::PlaneDetectionInput input;
    input.cloud = cloud;
    input.gravity = {0, 1, 0};
    input.hasViewpoint = true;
    input.viewpoint = {0, -1.5f, 0};
    int nextId = 1;
    const TruePlane floor{"floor", {0, -1, 0}, 0.0f, PlaneTypeHorizontalUpward};
    float firstBand = 0.0f;
    for (int pass = 0; pass < 6; ++pass) {
        SCOPED_TRACE(::testing::Message() << "pass " << pass);
        const recon::PlaneDetectionResult result = recon::PlaneDetector(defaults(), nextId).detect(input);
        const recon::Plane* p = matching(result, floor);
        ASSERT_NE(p, nullptr);
        const Vector3f n = eigen(p->normal);
        EXPECT_LT(angleDegrees(n, floor.normal), 1.0);
        EXPECT_LT(std::abs(n.dot(eigen(p->center)) - floor.offset), 0.01f);
        if (pass == 0) firstBand = p->distMaxVert;
        EXPECT_LE(p->distMaxVert, 2.0f * firstBand) << "the floor's inlier band widened";
        if (pass > 0) EXPECT_EQ(p->id, 1) << "the kept floor";
        input.keptPlanes = result.planes;
    }
}

TEST(PlaneDetectorTest, CoplanarPatchesAcrossAGapMergeButParallelOrTiltedOnesDoNot) {
    const struct {
        const char* name;
        float offset;       // of the second patch along the normal
        float tiltDegrees;  // of the second patch
        std::size_t planes;
    } cases[] = {
        {"coplanar across a gap", 0.0f, 0.0f, 1},
        {"parallel, 0.5 apart", 0.5f, 0.0f, 2},
        {"tilted by 30 degrees", 0.0f, 30.0f, 2},
    };
    for (const auto& c : cases) {
        std::mt19937 rng(11);
        std::vector<Vector3f> cloud;
        addPlanePoints(cloud, {-1.2f, 0, 2}, Vector3f::UnitX(), Vector3f::UnitZ(), 0.8f, 0.8f, 0.08f, 0.003f, rng);
        const float a = c.tiltDegrees * 3.14159265f / 180.0f;
        addPlanePoints(cloud, {1.2f, -c.offset, 2}, Vector3f(std::cos(a), -std::sin(a), 0), Vector3f::UnitZ(), 0.8f,
                       0.8f, 0.08f, 0.003f, rng);
        recon::PlaneDetectionInput input;
        input.cloud = cloud;
        input.gravity = {0, 1, 0};
        int nextId = 1;
        const recon::PlaneDetectionResult result = recon::PlaneDetector(defaults(), nextId).detect(input);
        EXPECT_EQ(result.planes.size(), c.planes) << c.name;
    }
    // A piece inside a frame of the same plane with a gap all round it: its centre lies within
    // the frame's extent rectangle, which a merge hardly grows; they are one plane (a dense plane
    // in noise came out as a large plane and such a piece).
    std::mt19937 rng(11);
    std::vector<Vector3f> square, cloud;
    addPlanePoints(square, {0, 0, 2}, Vector3f::UnitX(), Vector3f::UnitZ(), 1.25f, 1.25f, 0.08f, 0.003f, rng);
    for (const Vector3f& p : square)
        if (std::max(std::abs(p.x()), std::abs(p.z() - 2.0f)) > 0.75f) cloud.push_back(p);
    addPlanePoints(cloud, {0, 0, 2}, Vector3f::UnitX(), Vector3f::UnitZ(), 0.25f, 0.25f, 0.08f, 0.003f, rng);
    recon::PlaneDetectionInput input;
    input.cloud = cloud;
    input.gravity = {0, 1, 0};
    int nextId = 1;
    EXPECT_EQ(recon::PlaneDetector(defaults(), nextId).detect(input).planes.size(), 1u) << "a piece inside a frame";
}

TEST(PlaneDetectorTest, SelectionKeysApplyOnlyWithAValuePerPoint) {
    std::mt19937 rng(5);
    std::vector<Vector3f> cloud;
    addPlanePoints(cloud, {0, 0, 2}, Vector3f::UnitX(), Vector3f::UnitZ(), 0.6f, 0.6f, 0.1f, 0.003f, rng);
    const auto detect = [&](std::vector<std::int32_t> counts, std::vector<float> parallax) {
        recon::PlaneDetectionInput input;
        input.cloud = cloud;
        input.keyFrameCounts = std::move(counts);
        input.maxParallax = std::move(parallax);
        int nextId = 1;
        return recon::PlaneDetector(defaults(), nextId).detect(input);
    };
    const std::size_t n = cloud.size();
    const struct {
        const char* name;
        std::vector<std::int32_t> counts;
        std::vector<float> parallax;
        std::size_t planes;
        int valid;
    } cases[] = {
        {"no lists", {}, {}, 1, static_cast<int>(n)},
        {"one key frame each", std::vector<std::int32_t>(n, 1), {}, 0, 0},
        {"two key frames each", std::vector<std::int32_t>(n, 2), {}, 1, static_cast<int>(n)},
        {"parallax just below 3", {}, std::vector<float>(n, std::nextafter(3.0f, 0.0f)), 0, 0},
        {"parallax 3", {}, std::vector<float>(n, 3.0f), 1, static_cast<int>(n)},
        {"lists of another length", std::vector<std::int32_t>(n - 1, 0), std::vector<float>(n + 1, 0.0f), 1,
         static_cast<int>(n)},
    };
    for (const auto& c : cases) {
        const recon::PlaneDetectionResult result = detect(c.counts, c.parallax);
        EXPECT_EQ(result.planes.size(), c.planes) << c.name;
        EXPECT_EQ(result.counts.valid, c.valid) << c.name;
    }
}

TEST(PlaneDetectorTest, APlaneNeedsTheLeastInlierCount) {
    // Seven and eight points of a plane (the default least count is 8), alone in the cloud.
    for (int count : {7, 8, 40}) {
        std::vector<Vector3f> cloud;
        for (int i = 0; i < count; ++i)
            cloud.emplace_back(0.02f * static_cast<float>(i % 4), 0.0f, 0.02f * static_cast<float>(i / 4));
        recon::PlaneDetectionInput input;
        input.cloud = cloud;
        input.gravity = {0, 1, 0};
        int nextId = 1;
        const recon::PlaneDetectionResult result = recon::PlaneDetector(defaults(), nextId).detect(input);
        for (const recon::Plane& p : result.planes) EXPECT_GE(p.inlierCount, 8) << count << " points";
        if (count < 8) {
            EXPECT_TRUE(result.planes.empty()) << count << " points";
        }
    }
}

TEST(PlaneDetectorTest, DegenerateAndHostileCloudsGiveNoPlaneAndNoFault) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    std::mt19937 rng(9);
    std::vector<Vector3f> line, same, scattered, broken;
    for (int i = 0; i < 500; ++i) line.emplace_back(0.01f * i, 0.02f * i, 0.0f);
    same.assign(1000, Vector3f(1, 2, 3));
    addClutter(scattered, {-1, -1, -1}, {1, 1, 1}, 150, rng);
    addPlanePoints(broken, {0, 0, 2}, Vector3f::UnitX(), Vector3f::UnitZ(), 0.5f, 0.5f, 0.1f, 0.003f, rng);
    const std::size_t finite = broken.size();
    for (int i = 0; i < 50; ++i) {
        broken.emplace_back(nan, 0, 0);
        broken.emplace_back(0, inf, 0);
        broken.emplace_back(-inf, nan, inf);
        broken.emplace_back(1e30f, -1e30f, 1e30f);
        broken.emplace_back(std::numeric_limits<float>::max(), 0, std::numeric_limits<float>::lowest());
    }
    std::vector<Vector3f> far = broken;  // a few finite points very far away
    far.resize(finite);
    for (int i = 0; i < 2; ++i) far.emplace_back(1e12f * static_cast<float>(i + 1), 0, 0);

    const struct {
        const char* name;
        std::vector<Vector3f> cloud;
        std::size_t planes;
    } cases[] = {
        {"empty", {}, 0},
        {"one point", {Vector3f(1, 1, 1)}, 0},
        {"three points", {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 0, 1)}, 0},
        {"collinear", line, 0},
        {"one position many times", same, 0},
        {"scattered in a volume", scattered, 0},
        {"a plane among non-finite and huge points", broken, 1},
        {"a plane and a few far points", far, 1},
    };
    for (const auto& c : cases) {
        recon::PlaneDetectionInput input;
        input.cloud = c.cloud;
        input.gravity = {nan, 0, 0};  // broken gravity counts as unknown
        int nextId = 1;
        const recon::PlaneDetectionResult result = recon::PlaneDetector(defaults(), nextId).detect(input);
        EXPECT_EQ(result.planes.size(), c.planes) << c.name;
        EXPECT_EQ(result.rawPlaneIndices.size(), c.cloud.size()) << c.name;
        for (const recon::Plane& p : result.planes) {
            EXPECT_EQ(p.type, 0) << c.name;
            EXPECT_TRUE(eigen(p.normal).allFinite() && eigen(p.center).allFinite()) << c.name;
        }
    }
}

TEST(PlaneDetectorTest, HostileConfigurationValuesNeitherOverflowNorRunEndlessly) {
    std::mt19937 rng(13);
    std::vector<Vector3f> cloud;
    addPlanePoints(cloud, {0, 0, 2}, Vector3f::UnitX(), Vector3f::UnitZ(), 0.5f, 0.5f, 0.1f, 0.003f, rng);
    addClutter(cloud, {-1, -1, 1}, {1, 0, 3}, 50, rng);
    cloud.emplace_back(9e14f, -9e14f, 9e14f);
    recon::PlaneDetectionInput input;
    input.cloud = cloud;
    input.gravity = {0, 1, 0};
    const struct {
        const char* name;
        void (*apply)(ReconstructionConfiguration&);
    } cases[] = {
        {"tiny clustering distance", [](ReconstructionConfiguration& c) { c.pointClusteringDistThresh = 1e-300; }},
        {"endless iteration budgets",
         [](ReconstructionConfiguration& c) {
             c.ransacHypothesisFindingIterationsMaxRelativeToPoints = 1e300;
             c.ransacHypothesisFindingIterationsTotalMaxRelativeToPoints = 1e300;
         }},
        {"negative and NaN factors",
         [](ReconstructionConfiguration& c) {
             c.planePointsInliersMin = -5;
             c.ransacHypothesisFindingIterationsTotalMaxRelativeToPoints = -1.0;
             c.pointDensityEstimationkNNScaleEnd = std::numeric_limits<double>::quiet_NaN();
             c.regionGrowingPointsDistMaxRelativeToPlanePointsDistMeanInit = -3.0;
         }},
    };
    for (const auto& c : cases) {
        ReconstructionConfiguration config = defaults();
        c.apply(config);
        int nextId = 1;
        const recon::PlaneDetectionResult result = recon::PlaneDetector(config, nextId).detect(input);
        EXPECT_LE(result.planes.size(), 2u) << c.name;
    }
}

}  // namespace
}  // namespace ostrel
