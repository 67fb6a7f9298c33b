#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

#include "vision/compute/camera/camera_model.h"

namespace ostrel {
namespace {

// Trackers and mappers share one camera model across threads through its const operations; they
// must give every thread the answers a single thread gets.
TEST(CameraModelStressTest, ConstMappingFromSeveralThreadsAtOnce) {
    for (int mode = 0; mode < 4; ++mode) {
        const std::vector<std::vector<float>> coefficients = {
            {}, {0.1f, -0.05f, 0.01f, 0}, {-0.28f, 0.07f, 0.001f, -0.0015f}, {0.93f}};
        std::vector<float> params = {520, 510, 318, 243};
        params.insert(params.end(), coefficients[mode].begin(), coefficients[mode].end());
        CameraModel_<float> camera;
        camera.setupCameraWithParams(640, 480, params, static_cast<DistortionMode>(mode));
        const CameraModel_<float>& shared = camera;

        auto run = [&shared](std::vector<float>& out) {
            for (int u = 0; u < 640; u += 8) {
                for (int v = 0; v < 480; v += 8) {
                    TooN::Vector<2, float> n, p;
                    shared.unprojectPt(TooN::makeVector(float(u), float(v)), n);
                    shared.projectPt(n, p);
                    const TooN::Matrix<2, 2, float> J = shared.getCameraJacobians(n[0], n[1]);
                    out.insert(out.end(), {n[0], n[1], p[0], p[1], J[0][0], J[1][1]});
                }
            }
        };
        std::vector<float> expected;
        run(expected);
        std::vector<std::vector<float>> results(4);
        std::vector<std::thread> threads;
        for (auto& result : results) threads.emplace_back(run, std::ref(result));
        for (auto& thread : threads) thread.join();
        for (const auto& result : results) EXPECT_EQ(result, expected) << "mode " << mode;
    }
}

}  // namespace
}  // namespace ostrel
