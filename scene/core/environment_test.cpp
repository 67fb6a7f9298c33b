#include "scene/core/environment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <Eigen/Dense>

#include "scene/core/context_interface.h"
#include "scene/testing/location_fakes.h"
#include "scene/testing/scene_fakes.h"
#include "sdk/runtime/service_manager.h"

namespace norvaso::sdk_core {
namespace {

using testing::ReplayingLocationSource;
using testing::SceneHarness;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// An engine with its own environment over the context interface and a replaying location
// source behind the "location" service.
struct LocationFixture {
    LocationFixture() : harness(options()) { harness.engine().resume(); }
    testing::HarnessOptions options() {
        testing::HarnessOptions o;
        o.realEnvironment = true;
        o.location = source;
        return o;
    }
    Environment& environment() {
        return *dynamic_cast<Environment*>(harness.engine().getEnvironment());
    }
    std::string trigger(bool on) {
        return harness
            .request(std::string(R"({"is":"AR.i.contextInterface.setOnLocationChangedTriggerActive",)") +
                     R"("onLocationChangedTriggerActive":)" + (on ? "true" : "false") +
                     R"(,"callType":"async"})")
            .getText();
    }
    std::vector<std::string> locationScripts() {
        std::vector<std::string> found;
        for (const std::string& script : harness.platform.scripts()) {
            if (script.rfind("AR.context.onLocationChanged(", 0) == 0) {
                found.push_back(script);
            }
        }
        return found;
    }
    bool locationRegistered() {
        return harness.engine().getServiceManager().isServiceRegistered(
            universal_sdk::ServiceIdentifier::Location);
    }

    std::shared_ptr<ReplayingLocationSource> source = std::make_shared<ReplayingLocationSource>();
    SceneHarness harness;
};

sdk::HeadingEvent heading(double h0, double h1, double h2, double h3, double h4) {
    sdk::HeadingData data;
    data.values = {h0, h1, h2, h3, h4};
    return sdk::HeadingEvent(data);
}

sdk::AccelerationEvent acceleration(double x, double y, double z) {
    sdk::AccelerationData data;
    data.values = {x, y, z};
    return sdk::AccelerationEvent(data);
}

Eigen::Matrix4f eigen(const sdk::Matrix4& m) {
    return Eigen::Map<const Eigen::Matrix4f>(m.get());
}

Eigen::Matrix4f correction(float degrees) {
    Eigen::Matrix4f r = Eigen::Matrix4f::Identity();
    // Ry as the renderer expects it: (0,2) = -sin, (2,0) = sin.
    r.topLeftCorner<3, 3>() =
        Eigen::AngleAxisf(-degrees * static_cast<float>(M_PI) / 180.0f, Eigen::Vector3f::UnitY())
            .toRotationMatrix();
    return r;
}

TEST(EnvironmentTest, AccuracyClassesAndCompassWrap) {
    const std::pair<float, int> accuracies[] = {
        {10.0f, 3}, {10.5f, 2}, {35.0f, 2}, {35.01f, 1}, {kNaN, 1}, {0.0f, 3}, {kInf, 1}};
    for (const auto& [accuracy, expected] : accuracies) {
        EXPECT_EQ(Environment::accuracyClass(accuracy), expected) << accuracy;
    }
    const std::pair<float, float> compass[] = {
        {-30.0f, 330.0f}, {725.0f, 5.0f}, {360.0f, 360.0f}, {0.0f, 0.0f}, {-720.0f, 0.0f},
        {1e30f, std::fmod(1e30f, 360.0f)}};
    for (const auto& [in, out] : compass) {
        EXPECT_FLOAT_EQ(Environment::wrapCompass(in), out) << in;
    }
}

TEST(EnvironmentTest, HeadingSmoothingSwitchesOnTheSixthLargeChangeAndBackOnTheSixthSmall) {
    LocationFixture f;
    Environment& environment = f.environment();
    // Alternating far apart: every event is a large change.
    for (int i = 1; i <= 6; ++i) {
        environment.sensorEvent(heading(i % 2 == 0 ? 50.0 : -50.0, 0, 0, 10, 0));
        EXPECT_FLOAT_EQ(environment.getHeadingSmoothing(), i < 6 ? 0.07f : 0.2f) << i;
    }
    const float settled = environment.getHeadingVector()[0];
    for (int i = 1; i <= 6; ++i) {
        environment.sensorEvent(heading(settled, 0, 0, 10, 0));
        EXPECT_FLOAT_EQ(environment.getHeadingSmoothing(), i < 6 ? 0.2f : 0.07f) << i;
    }
}

TEST(EnvironmentTest, BrokenSensorSamplesAreDroppedAndCompassJitterStaysInRange) {
    LocationFixture f;
    Environment& environment = f.environment();
    environment.sensorEvent(heading(0.5, 0.5, 0.5, 10, 0));
    EXPECT_FLOAT_EQ(environment.getCompassHeading(), 10.0f);
    // A NaN or infinite heading would loop for ever in a subtract-while-above wrap.
    for (double bad : {static_cast<double>(kNaN), static_cast<double>(kInf), -static_cast<double>(kInf)}) {
        environment.sensorEvent(heading(0.5, 0.5, 0.5, bad, 0));
        environment.sensorEvent(heading(bad, 0.5, 0.5, 20, 0));
        environment.sensorEvent(acceleration(bad, 0, -9.81));
    }
    EXPECT_FLOAT_EQ(environment.getCompassHeading(), 10.0f);
    EXPECT_TRUE(std::isfinite(environment.getHeadingVector()[0]));
    for (int i = 0; i < 200; ++i) {
        environment.sensorEvent(heading(0.5, 0.5, 0.5, i % 2 == 0 ? 170.0 : -170.0, 0));
        ASSERT_GE(environment.getCompassHeading(), 0.0f);
        ASSERT_LE(environment.getCompassHeading(), 360.0f);
    }
}

TEST(EnvironmentTest, DeviceOrientationTimesTheCorrectionRotation) {
    LocationFixture f;
    Environment& environment = f.environment();
    float input[16];
    for (int i = 0; i < 16; ++i) {
        input[i] = static_cast<float>(i) * 0.25f - 1.0f;
    }
    for (const bool mirrored : {false, true}) {
        for (const float angle : {0.0f, 90.0f, 33.0f}) {
            environment.setCompassCorrectionAngle(angle);
            float m[16];
            std::copy(input, input + 16, m);
            environment.setOrientationMatrix(m, mirrored);
            Eigen::Matrix4f given = Eigen::Map<Eigen::Matrix4f>(input);
            if (mirrored) {
                given.row(2) *= -1.0f;
                EXPECT_EQ(m[6], -input[6]) << "negated in the caller's array";
            }
            const Eigen::Matrix4f expected = given * correction(angle);
            EXPECT_TRUE(eigen(environment.calculateOrientationMatrix()).isApprox(expected, 1e-5f))
                << "angle " << angle << " mirrored " << mirrored;
        }
    }
}

// The fused orientation from gravity and heading, composed with Eigen.
Eigen::Matrix4f fusedOracle(const Eigen::Vector3f& gravity, const Eigen::Vector3f& headingVector,
                            float compassDegrees, float correctionDegrees) {
    const Eigen::Vector3f u = -gravity.normalized();
    const Eigen::Matrix3f r =
        Eigen::AngleAxisf(compassDegrees / 180.0f * static_cast<float>(M_PI), u).toRotationMatrix();
    Eigen::Vector3f m = headingVector * r(0, 0) + Eigen::Vector3f::Constant(r(0, 1) + r(0, 2));
    m.normalize();
    m -= u.dot(m) * u;
    const Eigen::Vector3f n = -m.normalized();
    Eigen::Matrix4f o = Eigen::Matrix4f::Identity();
    o.block<3, 1>(0, 0) = u.cross(n);
    o.block<3, 1>(0, 1) = u;
    o.block<3, 1>(0, 2) = n;
    return o * correction(correctionDegrees);
}

TEST(EnvironmentTest, FusedOrientationIsOrthonormalAndMatchesEigen) {
    struct Case {
        Eigen::Vector3f gravity;
        Eigen::Vector3f heading;
        float compass;
        float correction;
    };
    const Case cases[] = {
        {{0.0f, -9.81f, 0.0f}, {0.3f, 0.1f, 0.9f}, 0.0f, 0.0f},
        {{1.0f, -9.0f, 2.0f}, {0.7f, -0.2f, 0.4f}, 359.0f, 12.5f},
        {{-3.0f, -8.0f, -1.0f}, {0.1f, 0.9f, -0.3f}, 181.0f, 90.0f},
    };
    for (const Case& c : cases) {
        LocationFixture f;
        Environment& environment = f.environment();
        environment.setCompassCorrectionAngle(c.correction);
        EXPECT_TRUE(eigen(environment.calculateOrientationMatrix()).isIdentity())
            << "nothing fused before both sensors spoke";
        environment.sensorEvent(acceleration(c.gravity.x(), c.gravity.y(), c.gravity.z()));
        environment.sensorEvent(heading(c.heading.x(), c.heading.y(), c.heading.z(), c.compass, 0));
        const Eigen::Matrix4f fused = eigen(environment.calculateOrientationMatrix());
        const Eigen::Matrix3f rotation = fused.topLeftCorner(3, 3);
        EXPECT_TRUE((rotation.transpose() * rotation).isIdentity(1e-4f)) << rotation;
        EXPECT_NEAR(rotation.determinant(), 1.0f, 1e-4f);
        const Eigen::Vector3f h(environment.getHeadingVector()[0], environment.getHeadingVector()[1],
                                environment.getHeadingVector()[2]);
        EXPECT_TRUE(fused.isApprox(fusedOracle(c.gravity, h, environment.getCompassHeading(),
                                               c.correction),
                                   1e-4f))
            << fused;
    }
}

TEST(EnvironmentTest, RotationMatrixAboutAnAxisMatchesEigen) {
    const std::array<float, 4> cases[] = {
        {0.7f, 0.0f, 0.0f, 0.0f}, {1.2f, 0.0f, 2.0f, 0.0f}, {-2.5f, 1.0f, 1.0f, -1.0f}};
    for (const auto& [angle, x, y, z] : cases) {
        sdk::Matrix4 m;
        Environment::getRotationMatrix(m, angle, x, y, z);
        const Eigen::Vector3f axis =
            (x == 0 && y == 0 && z == 0) ? Eigen::Vector3f::UnitX() : Eigen::Vector3f(x, y, z).normalized();
        Eigen::Matrix4f expected = Eigen::Matrix4f::Identity();
        expected.topLeftCorner<3, 3>() = Eigen::AngleAxisf(angle, axis).toRotationMatrix();
        EXPECT_TRUE(eigen(m).isApprox(expected, 1e-5f)) << angle;
    }
}

TEST(LocationServiceTest, TriggerDrivesTheServiceAndTheFirstFixReachesThePage) {
    LocationFixture f;
    EXPECT_EQ(f.trigger(false), "");
    EXPECT_FALSE(f.locationRegistered()) << "false without a service does nothing";
    EXPECT_EQ(f.trigger(true), "");
    ASSERT_TRUE(f.locationRegistered());
    EXPECT_EQ(f.source->lifecycle(), (std::vector<std::string>{"setup", "start"}));
    EXPECT_FALSE(f.environment().hasLocation());
    EXPECT_TRUE(f.locationScripts().empty()) << "no fix yet: nothing to send";

    f.source->queue({48.5f, 9.0f, 400.0f, 10.5f});
    f.source->waitUntilDelivered();
    {
        EngineLockGuard guard(f.harness.engine());
        EXPECT_TRUE(f.environment().hasLocation());
        EXPECT_TRUE(f.environment().isLocationChanged());
        EXPECT_EQ(f.environment().getUserLocation().accuracy, 2);
    }
    ASSERT_EQ(f.locationScripts().size(), 1u);
    EXPECT_EQ(f.locationScripts()[0].rfind("AR.context.onLocationChanged(48.5,9,400,2)", 0), 0u)
        << f.locationScripts()[0];

    // While the change is pending the frame reports it; once cleared, true again reports at once.
    f.trigger(true);
    EXPECT_EQ(f.locationScripts().size(), 1u);
    {
        EngineLockGuard guard(f.harness.engine());
        f.environment().clearLocationChanged();
    }
    f.trigger(true);
    EXPECT_EQ(f.locationScripts().size(), 2u);

    f.harness.engine().pause();
    f.harness.engine().resume();
    f.trigger(false);
    EXPECT_FALSE(f.locationRegistered());
    EXPECT_EQ(f.source->lifecycle(),
              (std::vector<std::string>{"setup", "start", "stop", "start", "teardown"}));
    EXPECT_TRUE(f.environment().hasLocation()) << "the last location outlives the service";
}

// Fixes arrive on the platform thread (which takes the engine lock) while the bridge thread
// flips the trigger (which holds the engine lock while the service is unregistered and the
// environment unhooks itself from the service's observer list). Holding the list while taking
// the engine lock deadlocked the two.
TEST(LocationServiceTest, FixesWhileTheTriggerFlipsNeitherDeadlockNorReachAGoneService) {
    LocationFixture f;
    std::atomic<bool> done{false};
    std::thread feeder([&] {
        float latitude = 0.0f;
        while (!done.load()) {
            f.source->queue({latitude, 1.0f, 2.0f, 5.0f});
            latitude += 0.001f;
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    });
    for (int i = 0; i < 60; ++i) {
        f.trigger(i % 2 == 0);
    }
    done = true;
    feeder.join();
    f.trigger(false);
    EXPECT_FALSE(f.locationRegistered());
    for (const std::string& script : f.locationScripts()) {
        EXPECT_EQ(script.rfind("AR.context.onLocationChanged(", 0), 0u);
    }
}

}  // namespace
}  // namespace norvaso::sdk_core
