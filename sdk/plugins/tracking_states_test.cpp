// The tracking state records built from engine states: every pose formula against Eigen in
// double precision, the entries' conversions, and which entries and planes each record takes.
#include "sdk/plugins/tracking_states.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "sdk/plugins/tracking_testing.h"
#include "vision/mapping/state.h"

namespace norvaso::universal_sdk {
namespace {

using namespace testing;
using Eigen::Matrix4d;
using Eigen::Vector3d;

// The three records of one engine state, as the image, object and instant modules make them.
struct Records {
    ImageState image;
    ObjectState object;
    InstantState instant;
};

using Areas = std::map<std::string, sdk::Rectangle<int>>;

Records recordsOf(const ostrel::State& state, const Areas& areas = {}) {
    Records r;
    r.image.update(state, areas);
    r.object.update(state);
    r.instant.update(state);
    return r;
}

ostrel::State stateWith(std::int64_t datasetId, const std::string& key,
                        ostrel::TargetState target) {
    ostrel::State state;
    state.frameId = 17;
    state.timestampValue = 123456789;
    state.targets[datasetId][key] = std::move(target);
    return state;
}

// A plane at `position` turned about z, with a two-point hull.
ostrel::Plane plane(std::int32_t id, std::uint8_t type) {
    ostrel::Plane p;
    p.id = id;
    p.type = static_cast<ostrel::PlaneType>(type);
    const Eigen::Matrix3d r = Eigen::AngleAxisd(0.3, Vector3d::UnitZ()).toRotationMatrix();
    for (int c = 0; c < 3; ++c)
        for (int k = 0; k < 3; ++k)
            p.rotation[static_cast<std::size_t>(c * 3 + k)] = static_cast<float>(r(k, c));
    p.position = {0.5f, -0.25f, 2.0f};
    p.confidence = 0.75f;
    p.extentX = {-1.0f, 3.0f};
    p.extentY = {-1.5f, 2.0f};
    p.convexHull = {{0.5f, 0.25f}, {-1.0f, 2.0f}};
    return p;
}

Matrix4d planePose(const ostrel::Plane& p) {
    Matrix4d m = Matrix4d::Identity();
    for (int c = 0; c < 3; ++c)
        for (int k = 0; k < 3; ++k) m(k, c) = p.rotation[static_cast<std::size_t>(c * 3 + k)];
    m.topRightCorner<3, 1>() = Vector3d(p.position[0], p.position[1], p.position[2]);
    return m;
}

const Matrix4d kPose = pose(35.0, Vector3d(1.0, -2.0, 0.5), Vector3d(0.1, -0.2, 1.8));
// An external camera pose, as the platform's tracking gives one.
const Matrix4d kView = pose(-20.0, Vector3d(0.3, 1.0, 0.2), Vector3d(0.4, 0.05, -0.3));

// The formulas, written out in Eigen.
Matrix4d identityBranchModel(const Matrix4d& m) {
    return rx(180) * m * rx(90);
}
Matrix4d otherBranchModel(const Matrix4d& m) {
    return ry(-90) * rx(-90) * m * rx(90);
}
Matrix4d otherBranchView(const Matrix4d& w) {
    return (rx(-90) * rz(-90) * w.inverse() * rx(180)).inverse();
}

struct Case {
    const char* what;
    std::function<ostrel::State()> state;
    std::function<void(const Records&)> check;
    Areas areas = {};
};

TEST(TrackingStatesTest, ConversionsFromEngineStates) {
    const std::vector<Case> cases = {
        {"a view within 1e-5 of the identity takes the identity branch and is kept as it came",
         [] {
             Matrix4d view = Matrix4d::Identity();
             view(1, 2) = 1e-5;
             view(0, 0) = 1.0 - 1e-5;
             return stateWith(3, "a", targetState("a", kPose, view));
         },
         [](const Records& r) {
             ASSERT_EQ(1u, r.image.targets.size());
             EXPECT_TRUE(near(r.image.targets[0].modelMatrix, identityBranchModel(kPose)));
             Matrix4d view = Matrix4d::Identity();
             view(1, 2) = 1e-5;
             view(0, 0) = 1.0 - 1e-5;
             EXPECT_TRUE(near(r.image.targets[0].viewMatrix, view, 1e-7));
             EXPECT_NE(r.image.targets[0].viewMatrix, sdk::Matrix4());
         }},
        {"a view 1e-3 off the identity takes the other branch",
         [] {
             Matrix4d view = Matrix4d::Identity();
             view(2, 3) = 1e-3;
             return stateWith(3, "a", targetState("a", kPose, view));
         },
         [](const Records& r) {
             Matrix4d view = Matrix4d::Identity();
             view(2, 3) = 1e-3;
             EXPECT_TRUE(near(r.image.targets[0].modelMatrix, otherBranchModel(kPose)));
             EXPECT_TRUE(near(r.image.targets[0].viewMatrix, otherBranchView(view)));
         }},
        {"an external view: both formulas, and view * model is still Rx(180) * W * M * Rx(90)",
         [] { return stateWith(3, "a", targetState("a", kPose, kView)); },
         [](const Records& r) {
             const ImageTargetState& e = r.image.targets[0];
             EXPECT_TRUE(near(e.modelMatrix, otherBranchModel(kPose)));
             EXPECT_TRUE(near(e.viewMatrix, otherBranchView(kView)));
             EXPECT_TRUE(near(e.viewMatrix * e.modelMatrix, rx(180) * kView * kPose * rx(90)));
         }},
        {"an identity pose and view give the model Rx(180) * Rx(90), 270 degrees about X",
         [] { return stateWith(3, "a", targetState("a", Matrix4d::Identity())); },
         [](const Records& r) {
             EXPECT_TRUE(near(r.image.targets[0].modelMatrix, rx(270)));
             EXPECT_EQ(sdk::Matrix4(), r.image.targets[0].viewMatrix);
         }},
        {"image entry: ids, size, height, properties; type 2 reads 0; 100 x 0.333 gives 33",
         [] {
             ostrel::TargetState t = targetState("poster", kPose);
             t.serialNumber = 4;
             t.targetWidth = 100;
             t.targetHeight = 50;
             t.physicalHeight = 210;
             t.targetType = 2;
             t.baseCircumference = 0.333;
             t.topCircumference = -0.5;
             t.scale = 2.5f;
             t.extended = true;
             t.quality = 1;
             return stateWith(9, "poster_4", t);
         },
         [](const Records& r) {
             const ImageTargetState& e = r.image.targets[0];
             EXPECT_EQ(9, e.datasetId);
             EXPECT_EQ("poster", e.targetName);
             EXPECT_EQ(4, e.uniqueId);
             EXPECT_EQ(sdk::Size<int>(100, 50), e.targetSize);
             EXPECT_EQ(210, e.physicalTargetHeight.getValue());
             EXPECT_EQ(0, e.imageTargetType);
             EXPECT_EQ(33, e.circumferenceBase.getValue());
             EXPECT_EQ(-50, e.circumferenceTop.getValue());  // truncated toward zero
             EXPECT_EQ(2.5f, e.depthFactor);
             EXPECT_TRUE(e.extended);
             EXPECT_EQ(1, e.extendedTrackingQuality);
             EXPECT_EQ(17, r.image.frameId);
             EXPECT_EQ(sdk::Timestamp(123456789, 1000000000), r.image.timestamp);
         }},
        {"a cylinder keeps type 1; a circumference ratio that is not a number gives 0",
         [] {
             ostrel::TargetState t = targetState("can", kPose);
             t.targetType = 1;
             t.baseCircumference = std::nan("");
             t.topCircumference = 1e300;
             return stateWith(9, "can", t);
         },
         [](const Records& r) {
             EXPECT_EQ(1, r.image.targets[0].imageTargetType);
             EXPECT_EQ(0, r.image.targets[0].circumferenceBase.getValue());
             EXPECT_EQ(INT_MAX, r.image.targets[0].circumferenceTop.getValue());
         }},
        {"the area is looked up under the target's key; a target without one has a zero area",
         [] {
             ostrel::State s = stateWith(1, "poster_0", targetState("poster", kPose));
             s.targets[1]["poster_1"] = targetState("poster", kPose);
             return s;
         },
         [](const Records& r) {
             ASSERT_EQ(2u, r.image.targets.size());
             EXPECT_EQ(sdk::Rectangle<int>(), r.image.targets[0].targetAreaInCameraFrame);
             EXPECT_EQ(sdk::Rectangle<int>(5, 6, 70, 80),
                       r.image.targets[1].targetAreaInCameraFrame);
         },
         {{"poster_1", {5, 6, 70, 80}}, {"poster", {1, 1, 1, 1}}}},
        {"image and object records take every dataset, ascending, targets by key",
         [] {
             ostrel::State s = stateWith(20, "b", targetState("b", kPose));
             s.targets[20]["a"] = targetState("a", kPose);
             s.targets[-4]["z"] = targetState("z", kPose);
             return s;
         },
         [](const Records& r) {
             std::vector<std::pair<std::int64_t, std::string>> image, object;
             for (const auto& e : r.image.targets) image.emplace_back(e.datasetId, e.targetName);
             for (const auto& e : r.object.targets) object.emplace_back(e.datasetId, e.targetName);
             const std::vector<std::pair<std::int64_t, std::string>> expected = {
                 {-4, "z"}, {20, "a"}, {20, "b"}};
             EXPECT_EQ(expected, image);
             EXPECT_EQ(expected, object);
         }},
        {"object entry: id widened, tracking flag, bounds in order",
         [] {
             ostrel::TargetState t = targetState("mug", kPose);
             t.serialNumber = -7;
             t.isTracked = false;
             t.boundingBox = {TooN::makeVector(-1.0f, 0.0f, 2.0f),
                              TooN::makeVector(1.0f, 3.0f, 2.5f)};
             return stateWith(2, "mug", t);
         },
         [](const Records& r) {
             const ObjectTargetState& e = r.object.targets[0];
             EXPECT_EQ(-7, e.uniqueId);
             EXPECT_FALSE(e.tracking);
             EXPECT_EQ((std::array<float, 6>{-1.0f, 0.0f, 2.0f, 1.0f, 3.0f, 2.5f}), e.objectBounds);
             EXPECT_TRUE(near(e.modelMatrix, identityBranchModel(kPose)));
         }},
        {"instant record: the lowest dataset only",
         [] {
             ostrel::State s = stateWith(8, "instant", targetState("instant", kPose));
             s.targets[3]["instant"] = targetState("instant", Matrix4d::Identity());
             s.targets[3]["other"] = targetState("other", kPose);
             return s;
         },
         [](const Records& r) {
             ASSERT_EQ(2u, r.instant.targets.size());
             EXPECT_TRUE(near(r.instant.targets[0].modelMatrix, rx(270)));
             EXPECT_TRUE(r.instant.planes.empty());  // two entries: no planes
         }},
        {"planes with exactly one tracked entry: types, extents, hull, pose on the target",
         [] {
             ostrel::State s = stateWith(1, "instant", targetState("instant", kPose, kView));
             for (std::uint8_t type : {1, 2, 4, 8, 0, 3, 16})
                 s.planes.push_back(plane(type * 10, type));
             return s;
         },
         [](const Records& r) {
             ASSERT_EQ(1u, r.instant.targets.size());
             const InstantTargetState& t = r.instant.targets[0];
             EXPECT_TRUE(t.tracking);
             ASSERT_EQ(7u, r.instant.planes.size());
             std::vector<std::int32_t> types;
             for (const PlaneState& p : r.instant.planes) types.push_back(p.planeType);
             EXPECT_EQ((std::vector<std::int32_t>{0, 1, 2, 3, 0, 0, 0}), types);
             const PlaneState& p = r.instant.planes[0];
             EXPECT_EQ(10, p.uniqueId);
             EXPECT_EQ(0.75f, p.confidence);
             EXPECT_EQ((std::array<float, 2>{-1.0f, 3.0f}), p.extentX);
             EXPECT_EQ((std::array<float, 2>{-2.0f, 1.5f}), p.extentY);
             ASSERT_EQ(2u, p.convexHull.size());
             EXPECT_EQ(sdk::Point<float>(0.5f, -0.25f), p.convexHull[0]);
             EXPECT_EQ(sdk::Point<float>(-1.0f, -2.0f), p.convexHull[1]);
             EXPECT_TRUE(near(p.modelMatrix,
                              toEigen(t.modelMatrix) * rx(-90) * planePose(plane(10, 1)) * rx(90)));
             EXPECT_EQ(t.viewMatrix, p.viewMatrix);
         }},
        {"no planes with one untracked entry",
         [] {
             ostrel::TargetState t = targetState("instant", kPose);
             t.isTracked = false;
             ostrel::State s = stateWith(1, "instant", t);
             s.planes.push_back(plane(1, 1));
             return s;
         },
         [](const Records& r) {
             ASSERT_EQ(1u, r.instant.targets.size());
             EXPECT_FALSE(r.instant.targets[0].tracking);
             EXPECT_TRUE(r.instant.planes.empty());
         }},
        {"the instant plane: one untracked entry, Rx(90) and Rx(180) * Q, whatever the targets",
         [] {
             ostrel::State s = stateWith(1, "instant", targetState("instant", kPose));
             s.planes.push_back(plane(1, 1));
             const sdk::Matrix4 q =
                 fromEigen(pose(30.0, Vector3d(1.0, 0.0, 0.2), Vector3d(0.0, 0.0, 0.0)));
             std::copy(q.get(), q.get() + 16, s.instantPlaneMatrix.begin());
             s.instantPlaneValid = true;
             return s;
         },
         [](const Records& r) {
             ASSERT_EQ(1u, r.instant.targets.size());
             EXPECT_FALSE(r.instant.targets[0].tracking);
             EXPECT_TRUE(near(r.instant.targets[0].modelMatrix, rx(90)));
             EXPECT_TRUE(
                 near(r.instant.targets[0].viewMatrix,
                      rx(180) * pose(30.0, Vector3d(1.0, 0.0, 0.2), Vector3d(0.0, 0.0, 0.0))));
             EXPECT_TRUE(r.instant.planes.empty());
             EXPECT_EQ(1u, r.image.targets.size());  // the image record reads the targets still
         }},
        {"a state without targets empties every record",
         [] {
             ostrel::State s;
             s.planes.push_back(plane(1, 1));
             return s;
         },
         [](const Records& r) {
             EXPECT_EQ(-1, r.image.frameId);
             EXPECT_TRUE(r.image.targets.empty());
             EXPECT_TRUE(r.object.targets.empty());
             EXPECT_TRUE(r.instant.targets.empty());
             EXPECT_TRUE(r.instant.planes.empty());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.check(recordsOf(c.state(), c.areas));
    }
}

TEST(TrackingStatesTest, UpdateReplacesEveryEntry) {
    Records r = recordsOf(stateWith(1, "a", targetState("a", kPose)));
    ostrel::State next = stateWith(2, "b", targetState("b", kPose));
    next.frameId = 18;
    r.image.update(next, {});
    ASSERT_EQ(1u, r.image.targets.size());
    EXPECT_EQ("b", r.image.targets[0].targetName);
    EXPECT_EQ(18, r.image.frameId);
}

// In a world that also tracks images, the image module's dataset may come first: the instant
// module names its own datasets, and only those give the instant target and its planes.
TEST(TrackingStatesTest, InstantRecordOfTheInstantModulesDatasetsOnly) {
    ostrel::State s = stateWith(1, "poster", targetState("poster", kPose));  // an image
    s.targets[3]["instant_2"] = targetState("instant_2", kPose, kView);
    s.targets[5]["other_4"] = targetState("other_4", Matrix4d::Identity());
    s.planes.push_back(plane(10, 1));
    struct Case {
        std::vector<std::int64_t> datasets;
        std::size_t targets, planes;
    };
    for (const Case& c : {Case{{5, 3}, 1, 1}, Case{{5}, 1, 1}, Case{{}, 0, 0}, Case{{7}, 0, 0}}) {
        InstantState instant;
        instant.update(s, c.datasets);
        EXPECT_EQ(instant.targets.size(), c.targets) << ::testing::PrintToString(c.datasets);
        EXPECT_EQ(instant.planes.size(), c.planes) << ::testing::PrintToString(c.datasets);
        if (c.datasets.size() == 2) EXPECT_TRUE(near(instant.targets[0].viewMatrix, otherBranchView(kView)));
    }
}

TEST(TrackingStatesTest, DefaultRecords) {
    const ImageState image;
    const ObjectState object;
    const InstantState instant;
    EXPECT_EQ(-1, image.frameId);
    EXPECT_EQ(sdk::Timestamp(0, 0), image.timestamp);
    EXPECT_TRUE(image.targets.empty());
    EXPECT_EQ(-1, object.frameId);
    EXPECT_EQ(-1, instant.frameId);
    EXPECT_TRUE(instant.targets.empty() && instant.planes.empty());
}

TEST(TrackingStatesTest, PlatformTrackingKeepsItsPosesAndUpdateKeepsThePlanes) {
    const sdk::Matrix4 model = fromEigen(kPose), view = fromEigen(kView);
    InstantState state(42, {7, 600}, model, view, true);
    EXPECT_EQ(42, state.frameId);
    EXPECT_EQ(sdk::Timestamp(7, 600), state.timestamp);
    ASSERT_EQ(1u, state.targets.size());
    EXPECT_EQ(model, state.targets[0].modelMatrix);
    EXPECT_EQ(view, state.targets[0].viewMatrix);
    EXPECT_TRUE(state.targets[0].tracking);
    EXPECT_TRUE(state.planes.empty());

    // Planes from an engine state stay through the platform's update.
    state.update(stateWith(1, "instant", targetState("instant", kPose)));
    ostrel::State withPlane = stateWith(1, "instant", targetState("instant", kPose));
    withPlane.planes.push_back(plane(5, 4));
    state.update(withPlane);
    ASSERT_EQ(1u, state.planes.size());
    state.update(43, {8, 600}, view, model, false);
    EXPECT_EQ(43, state.frameId);
    ASSERT_EQ(1u, state.targets.size());
    EXPECT_EQ(view, state.targets[0].modelMatrix);
    EXPECT_FALSE(state.targets[0].tracking);
    ASSERT_EQ(1u, state.planes.size());
    EXPECT_EQ(5, state.planes[0].uniqueId);
}

}  // namespace
}  // namespace norvaso::universal_sdk
