// The device orientation into the instant-tracking plane pose, against the formula written out
// with Eigen in double precision and device rotations whose angles scipy read
// (testdata/service/orientation_cases.py).
#include <gtest/gtest.h>

#include <Eigen/Geometry>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

#include "testsupport/material.h"
#include "testsupport/temp_dir.h"
#include "vision/service/service_testing.h"

namespace ostrel {
namespace {

using testing::ReportingTracker;
using testing::StateRecorder;
using testing::TestInitializer;

struct OrientationCase {
    std::string name;
    bool landscape = false;
    int cameraPosition = 1;
    double planeDegrees = 0.0;
    std::array<double, 16> transform{};  // column-major
    double yaw = 0.0, pitch = 0.0, roll = 0.0;
};

std::vector<OrientationCase> orientationCases() {
    norvaso::testing::TempDir dir;
    const std::string path = (dir / "cases.txt").string();
    EXPECT_EQ(0, norvaso::testing::runCommand(
                     "/usr/bin/python3 '" + norvaso::testing::testData("service/orientation_cases.py").string() + "' '" +
                     path + "'"));
    std::vector<OrientationCase> cases;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        OrientationCase c;
        fields >> c.name >> c.landscape >> c.cameraPosition >> c.planeDegrees;
        for (double& value : c.transform) fields >> value;
        fields >> c.yaw >> c.pitch >> c.roll;
        if (fields) cases.push_back(c);
    }
    return cases;
}

Eigen::Matrix4d rotation(const Eigen::Vector3d& axis, double angle) {
    Eigen::Matrix4d m = Eigen::Matrix4d::Identity();
    m.topLeftCorner<3, 3>() = Eigen::AngleAxisd(angle, axis).toRotationMatrix();
    return m;
}

// The plane pose the formula gives, from scipy's angles.
Eigen::Matrix4d expectedPlane(const OrientationCase& c) {
    Eigen::Matrix4d m = Eigen::Map<const Eigen::Matrix4d>(c.transform.data());
    const double height = m(2, 3);
    m(2, 3) = 0.0;
    m(3, 2) = 0.0;
    double yaw = c.yaw;
    if (c.cameraPosition == 2) {
        if (c.landscape) m = m * rotation(Eigen::Vector3d::UnitY(), c.pitch);
        m = m * rotation(Eigen::Vector3d::UnitX(), 2.0 * (c.landscape ? c.roll : c.pitch) + M_PI);
        yaw = -yaw;
    }
    const double tilt = c.planeDegrees * M_PI / 180.0;
    m = m * rotation(Eigen::Vector3d::UnitZ(), yaw) * rotation(Eigen::Vector3d::UnitX(), tilt);
    m(2, 3) = height / std::abs(std::cos(tilt - c.roll));
    return m;
}

norvaso::sdk::ManagedCameraFrame frameFrom(norvaso::sdk::CameraPosition position) {
    const std::vector<unsigned char> luma(64 * 48, 128);
    return testing::requestedFrame({60.0f, {64, 48}, position, norvaso::sdk::ColorSpace::YUV_420_NV21, 1},
                                   {norvaso::sdk::CameraFramePlane(luma.data(), 64 * 48, 1, 64)});
}

TEST(DeviceOrientationTest, PlanePoseFollowsTheFormula) {
    const std::vector<OrientationCase> cases = orientationCases();
    ASSERT_EQ(cases.size(), 6u);
    for (const OrientationCase& c : cases) {
        SCOPED_TRACE(c.name);
        FalvinIr3dService service(true);
        auto tracker = std::make_shared<ReportingTracker>("instant_0", true, "instant");
        auto initializer = std::make_shared<TestInitializer>("instant", 0);
        service.trackingTables().trackers[1].push_back(tracker);
        service.trackingTables().initializers[1] = initializer;
        norvaso::sdk::ManagedCameraFrame frame = frameFrom(static_cast<norvaso::sdk::CameraPosition>(c.cameraPosition));
        service.newCameraFrameAvailable(frame);
        service.processSync();
        service.setInstantTrackingPlaneOrientation(c.planeDegrees);

        auto orientation = std::make_unique<float[]>(16);
        for (int i = 0; i < 16; ++i) orientation[i] = static_cast<float>(c.transform[i]);
        service.updateOrientation(std::move(orientation));

        const Eigen::Matrix4d expected = expectedPlane(c);
        ASSERT_EQ(tracker->lastOrientation.size(), 16u);
        for (int r = 0; r < 4; ++r) {
            for (int col = 0; col < 4; ++col)
                EXPECT_NEAR(tracker->lastOrientation[r * 4 + col], expected(r, col), 2e-5) << r << "," << col;
        }
        EXPECT_EQ(initializer->lastOrientation, tracker->lastOrientation) << "the same array, row by row";

        StateRecorder states;
        service.registerCallback(&states);
        service.updateState(1000, -1);
        const State state = states.last();
        ASSERT_TRUE(state.instantPlaneValid);
        for (int r = 0; r < 3; ++r) {
            for (int col = 0; col < 4; ++col)
                EXPECT_NEAR(state.instantPlaneMatrix[col * 4 + r], expected(r, col), 2e-5) << r << "," << col;
        }
        if (c.name == "identity") {
            EXPECT_EQ(state.instantPlaneMatrix, (std::array<float, 16>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));
        }
    }
}

TEST(DeviceOrientationTest, AFirstValueOfZeroIsIgnored) {
    FalvinIr3dService service(true);
    auto tracker = std::make_shared<ReportingTracker>("instant_0", true, "instant");
    service.trackingTables().trackers[1].push_back(tracker);
    auto orientation = std::make_unique<float[]>(16);
    const float values[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 2, 1};
    std::copy(values, values + 16, orientation.get());
    service.updateOrientation(std::move(orientation));
    service.updateOrientation(nullptr);
    EXPECT_TRUE(tracker->lastOrientation.empty());
    StateRecorder states;
    service.registerCallback(&states);
    service.updateState(1000, -1);
    EXPECT_FALSE(states.last().instantPlaneValid);
}

// An orientation command comes from any client: one whose rotation is not a finite right-handed
// rotation, or whose plane would have no finite pose, is ignored like one without orientation.
// The trackers, the initializers and the plane pose keep the last good one, and the next good
// one is taken.
TEST(DeviceOrientationTest, OrientationsThatAreNoFiniteRotationAreIgnored) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float c = std::cos(0.3f), s = std::sin(0.3f);
    const float steepC = std::cos(1.2f), steepS = std::sin(1.2f);
    using Values = std::array<float, 16>;
    const struct {
        const char* name;
        Values values;  // column-major, height at 14
    } refused[] = {
        {"not a number", {nan, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 1.5f, 1}},
        {"a rotation value not a number", {1, 0, 0, 0, 0, nan, 0, 0, 0, 0, 1, 0, 0, 0, 1.5f, 1}},
        {"height not a number", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, nan, 1}},
        {"infinite height", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, inf, 1}},
        {"zero but its first value", {1e-3f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1.5f, 1}},
        {"mirrored", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 1.5f, 1}},
        {"scaled", {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 1.5f, 1}},
        {"sheared", {1, 0, 0, 0, 0.5f, 1, 0, 0, 0, 0, 1, 0, 0, 0, 1.5f, 1}},
        // A height that no division keeps finite on the way to the plane.
        {"plane too far", {1, 0, 0, 0, 0, steepC, steepS, 0, 0, -steepS, steepC, 0, 0, 0, 3e38f, 1}},
    };
    const Values good = {1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 1.5f, 1};
    const Values other = {1, 0, 0, 0, 0, c, -s, 0, 0, s, c, 0, 0, 0, 2.0f, 1};
    const auto send = [](FalvinIr3dService& service, const Values& values) {
        auto orientation = std::make_unique<float[]>(16);
        std::copy(values.begin(), values.end(), orientation.get());
        service.updateOrientation(std::move(orientation));
    };
    const auto planeOf = [](FalvinIr3dService& service) {
        StateRecorder states;
        service.registerCallback(&states);
        service.updateState(1000, -1);
        service.registerCallback(nullptr);
        return states.last();
    };
    for (const auto& row : refused) {
        SCOPED_TRACE(row.name);
        FalvinIr3dService service(true);
        auto tracker = std::make_shared<ReportingTracker>("instant_0", true, "instant");
        auto initializer = std::make_shared<TestInitializer>("instant", 0);
        service.trackingTables().trackers[1].push_back(tracker);
        service.trackingTables().initializers[1] = initializer;
        send(service, good);
        const std::vector<float> kept = tracker->lastOrientation;
        const State before = planeOf(service);
        ASSERT_EQ(kept.size(), 16u);
        ASSERT_TRUE(before.instantPlaneValid);

        send(service, row.values);
        EXPECT_EQ(tracker->lastOrientation, kept);
        EXPECT_EQ(initializer->lastOrientation, kept);
        const State after = planeOf(service);
        EXPECT_TRUE(after.instantPlaneValid);
        EXPECT_EQ(after.instantPlaneMatrix, before.instantPlaneMatrix);
        for (const float v : after.instantPlaneMatrix) EXPECT_TRUE(std::isfinite(v));

        send(service, other);
        EXPECT_NE(tracker->lastOrientation, kept) << "the next good orientation is taken";
        EXPECT_NE(planeOf(service).instantPlaneMatrix, before.instantPlaneMatrix);
    }
}

}  // namespace
}  // namespace ostrel
