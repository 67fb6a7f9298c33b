// The environment's per-event and per-frame path against the same rotations composed with
// Eigen, in the same run on the same samples: a heading and an acceleration sample go through
// Environment::sensorEvent (under the engine lock, as they arrive from the device-motion
// thread) and the frame's Environment::calculateOrientationMatrix fuses them; the peer blends
// the same samples and builds the same orientation with Eigen's axis-angle, cross product and
// matrix product (goal <= 1.5).
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>

#include <Eigen/Geometry>

#include "bench/side_ratio_reporter.h"
#include "scene/core/environment.h"
#include "scene/testing/scene_fakes.h"

namespace {

using norvaso::sdk_core::Environment;
using norvaso::sdk_core::testing::SceneHarness;

constexpr int kSamples = 64;

// A device turning slowly through north while it sways: headings, heading vectors, gravity.
struct Samples {
    Samples() {
        for (int i = 0; i < kSamples; ++i) {
            const double t = i / static_cast<double>(kSamples);
            heading[i].values = {0.3 + 0.1 * std::sin(6.28 * t), 0.1, 0.9, 350.0 + 20.0 * t, 0.0};
            gravity[i].values = {0.5 * std::sin(6.28 * t), -9.7, 0.5 * std::cos(6.28 * t)};
        }
    }
    std::array<norvaso::sdk::HeadingData, kSamples> heading;
    std::array<norvaso::sdk::AccelerationData, kSamples> gravity;
};

const Samples kSamplesSet;

void BM_OrientationStep_Ours(benchmark::State& state) {
    norvaso::sdk_core::testing::HarnessOptions options;
    options.realEnvironment = true;
    SceneHarness harness(options);
    auto& environment = *dynamic_cast<Environment*>(harness.engine().getEnvironment());
    environment.setCompassCorrectionAngle(12.5f);
    int i = 0;
    for (auto _ : state) {
        environment.sensorEvent(norvaso::sdk::AccelerationEvent(kSamplesSet.gravity[i]));
        environment.sensorEvent(norvaso::sdk::HeadingEvent(kSamplesSet.heading[i]));
        benchmark::DoNotOptimize(environment.calculateOrientationMatrix().get());
        i = (i + 1) % kSamples;
    }
}

void BM_OrientationStep_Eigen(benchmark::State& state) {
    Eigen::Vector3f gravity = Eigen::Vector3f::Zero();
    Eigen::Vector3f headingVector = Eigen::Vector3f::Zero();
    float compass = 0.0f;
    bool started = false;
    Eigen::Matrix4f correction = Eigen::Matrix4f::Identity();
    correction.topLeftCorner<3, 3>() =
        Eigen::AngleAxisf(-12.5f * 0.017453292f, Eigen::Vector3f::UnitY()).toRotationMatrix();
    Eigen::Matrix4f orientation;
    int i = 0;
    for (auto _ : state) {
        const auto& a = kSamplesSet.gravity[i].values;
        const auto& h = kSamplesSet.heading[i].values;
        const Eigen::Vector3f sample(static_cast<float>(a[0]), static_cast<float>(a[1]),
                                     static_cast<float>(a[2]));
        gravity = started ? Eigen::Vector3f(0.2f * sample + 0.8f * gravity) : sample;
        const Eigen::Vector3f hv(static_cast<float>(h[0]), static_cast<float>(h[1]),
                                 static_cast<float>(h[2]));
        headingVector = 0.07f * hv + 0.93f * headingVector;
        float c = std::fmod(static_cast<float>(h[3] - h[4]), 360.0f);
        if (c < 0.0f) c += 360.0f;
        compass = started ? 0.07f * c + 0.93f * compass : c;
        started = true;

        const Eigen::Vector3f u = -gravity.normalized();
        const Eigen::Matrix3f r = Eigen::AngleAxisf(compass / 180.0f * 3.1415927f, u).toRotationMatrix();
        Eigen::Vector3f m = headingVector * r(0, 0) + Eigen::Vector3f::Constant(r(0, 1) + r(0, 2));
        m.normalize();
        m -= u.dot(m) * u;
        const Eigen::Vector3f n = -m.normalized();
        Eigen::Matrix4f o = Eigen::Matrix4f::Identity();
        o.block<3, 1>(0, 0) = u.cross(n);
        o.block<3, 1>(0, 1) = u;
        o.block<3, 1>(0, 2) = n;
        orientation.noalias() = o * correction;
        benchmark::DoNotOptimize(orientation.data());
        i = (i + 1) % kSamples;
    }
}

BENCHMARK(BM_OrientationStep_Ours);
BENCHMARK(BM_OrientationStep_Eigen);

}  // namespace

int main(int argc, char** argv) {
    return norvaso::bench::runWithSideRatios(argc, argv, [](const std::string&) { return 1.5; });
}
