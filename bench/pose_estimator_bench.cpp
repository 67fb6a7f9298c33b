// Robust pose refinement of 500 points (1 pixel of noise, 20 % outliers 30 pixels off, a lens
// with radial and tangential distortion) from a start 3 cm and 0.4 degrees away, 30 iterations:
// the bundle-adjustment estimator and the M-estimator against OpenCV's solvePnPRefineLM and
// against Ceres on the same residuals and the same Tukey loss (dense normal Cholesky, one
// thread), each building its problem and solving it per run. OpenCV's refinement has no robust
// loss, so the outliers pull its pose. Each side prints its final RMS reprojection error over
// the true inliers ("rms_inliers_px") and its pose error as a share of the scene depth.
// Goal: ours / peer at most 1.0.
#include <benchmark/benchmark.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/side_ratio_reporter.h"
#include "vision/slam/bundle_baal.h"
#include "vision/slam/m_estimator.h"
#include "vision/slam/testing/pose_scene.h"

#ifdef NORVASO_HAVE_OPENCV
#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#endif
#ifdef NORVASO_HAVE_CERES
#include <ceres/ceres.h>
#include <ceres/rotation.h>
#endif

namespace {

using ostrel::testing::PoseScene;

constexpr int kIterations = 30;
constexpr double kSigma = 4.4478;  // the SLAM tracker's Tukey sigma, threshold 1.2 sigma

const PoseScene& scene(int count) {
    static std::map<int, PoseScene> cache;
    auto found = cache.find(count);
    if (found == cache.end()) found = cache.emplace(count, ostrel::testing::makePoseScene(count, 0.2f, 1.0f, 30.0f, 29)).first;
    return found->second;
}

TooN::SE3<float> startPose(const PoseScene& s) { return ostrel::testing::perturbedPose(s.truePose, 0.03f, 0.007f); }

void report(benchmark::State& state, const PoseScene& s, const TooN::SE3<float>& pose) {
    double sum = 0;
    int count = 0;
    for (std::size_t i = 0; i < s.points.size(); ++i) {
        if (s.outlier[i]) continue;
        TooN::Vector<2, float> pixel;
        if (!ostrel::projectWorldPoint(s.camera, pose, s.points[i]->worldPos, pixel, nullptr)) continue;
        const TooN::Vector<2, float> e = pixel - s.points[i]->pixFound;
        sum += e * e;
        ++count;
    }
    state.counters["rms_inliers_px"] = std::sqrt(sum / count);
    state.counters["pose_error_depth"] = ostrel::testing::poseDistance(pose, s.truePose) / ostrel::testing::kSceneDepth;
    state.SetLabel(std::to_string(s.points.size()) + " points");
}

template <typename Estimator>
void runOurs(benchmark::State& state) {
    const PoseScene& s = scene(static_cast<int>(state.range(0)));
    std::vector<ostrel::EstimatorPoint*> points = s.pointers();
    Estimator estimator;
    estimator.setIterations(kIterations);
    estimator.setLossType(ostrel::EstimatorTukey);
    estimator.setLossSigma(kSigma);
    estimator.setOutlierThresholdSquared(5.991 * 5.991);
    TooN::SE3<float> pose;
    for (auto _ : state) {
        pose = startPose(s);
        ostrel::PoseResult result;
        estimator.estimatePose(s.camera, points, pose, result);
        benchmark::DoNotOptimize(result.inlierCount);
    }
    report(state, s, pose);
}

void BM_BundleBaal_Ours(benchmark::State& state) { runOurs<ostrel::BundleBaal>(state); }
void BM_MEstimator_Ours(benchmark::State& state) { runOurs<ostrel::MEstimator>(state); }
BENCHMARK(BM_BundleBaal_Ours)->Arg(500)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MEstimator_Ours)->Arg(500)->Unit(benchmark::kMicrosecond);

TooN::SE3<float> poseFrom(const double* rotation, const double* translation) {
    return TooN::SE3<float>(
        TooN::SO3<float>(TooN::makeVector(float(rotation[0]), float(rotation[1]), float(rotation[2]))),
        TooN::makeVector(float(translation[0]), float(translation[1]), float(translation[2])));
}

#ifdef NORVASO_HAVE_OPENCV
void runOpenCv(benchmark::State& state) {
    const PoseScene& s = scene(static_cast<int>(state.range(0)));
    cv::Mat world(static_cast<int>(s.points.size()), 3, CV_32F), image(static_cast<int>(s.points.size()), 2, CV_32F);
    for (int i = 0; i < world.rows; ++i) {
        for (int k = 0; k < 3; ++k) world.at<float>(i, k) = s.points[static_cast<std::size_t>(i)]->worldPos[k];
        for (int k = 0; k < 2; ++k) image.at<float>(i, k) = s.points[static_cast<std::size_t>(i)]->pixFound[k];
    }
    const std::vector<float>& p = s.camera.cameraParams;  // fx, fy, cx, cy, k1, k2, p1, p2
    const cv::Mat k = (cv::Mat_<double>(3, 3) << p[0], 0, p[2], 0, p[1], p[3], 0, 0, 1);
    const cv::Mat distortion = (cv::Mat_<double>(4, 1) << p[4], p[5], p[6], p[7]);
    const TooN::SE3<float> start = startPose(s);
    const TooN::Vector<3, float> w = start.get_rotation().ln(), t = start.get_translation();
    cv::Mat rvec(3, 1, CV_64F), tvec(3, 1, CV_64F);
    const cv::TermCriteria criteria(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, kIterations, FLT_EPSILON);
    for (auto _ : state) {
        for (int i = 0; i < 3; ++i) {
            rvec.at<double>(i) = w[i];
            tvec.at<double>(i) = t[i];
        }
        cv::solvePnPRefineLM(world, image, k, distortion, rvec, tvec, criteria);
        benchmark::DoNotOptimize(rvec.data);
    }
    report(state, s, poseFrom(rvec.ptr<double>(), tvec.ptr<double>()));
}
void BM_BundleBaal_OpenCV(benchmark::State& state) { runOpenCv(state); }
void BM_MEstimator_OpenCV(benchmark::State& state) { runOpenCv(state); }
BENCHMARK(BM_BundleBaal_OpenCV)->Arg(500)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MEstimator_OpenCV)->Arg(500)->Unit(benchmark::kMicrosecond);
#endif

#ifdef NORVASO_HAVE_CERES
// The estimators' residual: projection through the radial-tangential lens minus the found pixel.
struct PeerReprojection {
    double world[3];
    double found[2];
    const double* lens;  // fx, fy, cx, cy, k1, k2, p1, p2

    template <typename T>
    bool operator()(const T* rotation, const T* translation, T* residuals) const {
        const T x[3] = {T(world[0]), T(world[1]), T(world[2])};
        T c[3];
        ceres::AngleAxisRotatePoint(rotation, x, c);
        for (int i = 0; i < 3; ++i) c[i] += translation[i];
        const T u = c[0] / c[2], v = c[1] / c[2];
        const T r2 = u * u + v * v;
        const T radial = 1.0 + lens[4] * r2 + lens[5] * r2 * r2;
        const T du = u * radial + 2.0 * lens[6] * u * v + lens[7] * (r2 + 2.0 * u * u);
        const T dv = v * radial + lens[6] * (r2 + 2.0 * v * v) + 2.0 * lens[7] * u * v;
        residuals[0] = lens[2] + lens[0] * du - found[0];
        residuals[1] = lens[3] + lens[1] * dv - found[1];
        return true;
    }
};

// The estimators' Tukey loss with constant c = (1.2 sigma)^2: rho = c/3 (1 - (1 - s/c)^3).
class PeerTukey final : public ceres::LossFunction {
public:
    explicit PeerTukey(double c) : c_(c) {}
    void Evaluate(double s, double rho[3]) const override {
        if (s > c_) {
            rho[0] = c_ / 3.0;
            rho[1] = rho[2] = 0.0;
            return;
        }
        const double u = 1.0 - s / c_;
        rho[0] = c_ / 3.0 * (1.0 - u * u * u);
        rho[1] = u * u;
        rho[2] = -2.0 * u / c_;
    }

private:
    double c_;
};

void runCeres(benchmark::State& state) {
    const PoseScene& s = scene(static_cast<int>(state.range(0)));
    std::vector<double> lens(s.camera.cameraParams.begin(), s.camera.cameraParams.end());
    const TooN::SE3<float> start = startPose(s);
    const TooN::Vector<3, float> w = start.get_rotation().ln(), t = start.get_translation();
    const double threshold = 1.2 * kSigma;
    double rotation[3], translation[3];
    for (auto _ : state) {
        for (int i = 0; i < 3; ++i) {
            rotation[i] = w[i];
            translation[i] = t[i];
        }
        ceres::Problem problem;
        for (const auto& point : s.points) {
            auto* residual = new PeerReprojection{{point->worldPos[0], point->worldPos[1], point->worldPos[2]},
                                                  {point->pixFound[0], point->pixFound[1]},
                                                  lens.data()};
            problem.AddResidualBlock(new ceres::AutoDiffCostFunction<PeerReprojection, 2, 3, 3>(residual),
                                     new PeerTukey(threshold * threshold), rotation, translation);
        }
        ceres::Solver::Options options;
        options.linear_solver_type = ceres::DENSE_NORMAL_CHOLESKY;
        options.num_threads = 1;
        options.max_num_iterations = kIterations;
        options.logging_type = ceres::SILENT;
        ceres::Solver::Summary summary;
        ceres::Solve(options, &problem, &summary);
        benchmark::DoNotOptimize(rotation);
    }
    report(state, s, poseFrom(rotation, translation));
}
void BM_BundleBaal_Ceres(benchmark::State& state) { runCeres(state); }
void BM_MEstimator_Ceres(benchmark::State& state) { runCeres(state); }
BENCHMARK(BM_BundleBaal_Ceres)->Arg(500)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MEstimator_Ceres)->Arg(500)->Unit(benchmark::kMicrosecond);
#endif

}  // namespace

int main(int argc, char** argv) {
#if !defined(NORVASO_HAVE_OPENCV) || !defined(NORVASO_HAVE_CERES)
    std::printf("a peer was not found: install them with scripts/install-deps --bench\n");
#endif
    return norvaso::bench::runWithSideRatios(argc, argv);
}
