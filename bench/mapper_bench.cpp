// The key-frame mapper: one local bundle adjustment of 10 key frames and 2,000 points against
// Ceres (DENSE_SCHUR, the same reprojection residuals, Cauchy loss and start) in the same run,
// both final costs evaluated by one function and printed; and the latency of a key-frame request
// on the tracker's thread with a 2,000-point map.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "bench/side_ratio_reporter.h"
#include "vision/base/thread_pool.h"
#include "vision/compute/engine/compute_engine.h"
#include "vision/map/container/map_access.h"
#include "vision/mapping/mappers/local_bundle_adjustment.h"
#include "vision/mapping/mappers/travimo.h"

#ifdef NORVASO_HAVE_CERES
#include <ceres/ceres.h>
#include <ceres/rotation.h>
#endif

namespace {

constexpr int kPoses = 10;
constexpr int kPoints = 2000;
constexpr int kIterations = 10;
constexpr float kSigma = 9.0f;

ostrel::CameraModel_<float> camera() {
    ostrel::CameraModel_<float> c;
    c.setupCameraWithParams(640, 480, {554.0f, 554.0f, 319.5f, 239.5f}, ostrel::DistortionMode::None);
    return c;
}

// Ten cameras along a line looking at a cloud 3 to 5 units ahead, every point seen by every
// camera; poses (but the first two) and points perturbed as a new key frame leaves them.
const ostrel::BundleProblem& startProblem() {
    static const ostrel::BundleProblem problem = [] {
        ostrel::BundleProblem p;
        std::mt19937 random(5);
        std::uniform_real_distribution<float> spread(-1.2f, 1.2f), depth(3.0f, 5.0f);
        std::normal_distribution<float> poseNoise(0.0f, 0.005f), pointNoise(0.0f, 0.02f), pixelNoise(0.0f, 0.5f);
        const ostrel::CameraModel_<float> c = camera();
        std::vector<TooN::SE3<float>> truth;
        for (int i = 0; i < kPoses; ++i) {
            truth.emplace_back(TooN::SO3<float>(TooN::makeVector(0.0f, 0.01f * i, 0.0f)),
                               TooN::makeVector(-0.1f * i, 0.0f, 0.0f));
            p.cameras.push_back(c);
            p.poseFixed.push_back(i < 2);
            p.poses.push_back(i < 2 ? truth.back()
                                    : TooN::SE3<float>(TooN::makeVector(poseNoise(random), poseNoise(random),
                                                                        poseNoise(random), poseNoise(random),
                                                                        poseNoise(random), poseNoise(random))) *
                                          truth.back());
        }
        for (int j = 0; j < kPoints; ++j) {
            const TooN::Vector<3, float> X = TooN::makeVector(spread(random) + 0.45f, spread(random), depth(random));
            p.points.push_back(X + TooN::makeVector(pointNoise(random), pointNoise(random), pointNoise(random)));
            p.pointFixed.push_back(false);
            for (int i = 0; i < kPoses; ++i) {
                const TooN::Vector<3, float> q = truth[i] * X;
                ostrel::BundleObservation o;
                o.pose = i;
                o.point = j;
                c.project(q[0], q[1], q[2], o.pixel[0], o.pixel[1]);
                o.pixel += TooN::makeVector(pixelNoise(random), pixelNoise(random));
                p.observations.push_back(o);
            }
        }
        return p;
    }();
    return problem;
}

// Half the sum of the Cauchy loss rho(s) = sigma^2 log(1 + s / sigma^2) over every residual, the
// cost both solvers minimise.
double cauchyCost(const ostrel::BundleProblem& p) {
    const double c = double{kSigma} * kSigma;
    double cost = 0.0;
    for (const auto& o : p.observations) {
        const TooN::Vector<3, float> q = p.poses[o.pose] * p.points[o.point];
        float u = 0.0f, v = 0.0f;
        p.cameras[o.pose].project(q[0], q[1], q[2], u, v);
        const double s = (u - o.pixel[0]) * (u - o.pixel[0]) + (v - o.pixel[1]) * (v - o.pixel[1]);
        cost += 0.5 * c * std::log1p(s / c);
    }
    return cost;
}

void BM_LocalBundleAdjustment_Ours(benchmark::State& state) {
    ostrel::BundleProblem p;
    for (auto _ : state) {
        p = startProblem();
        const auto outcome = ostrel::adjustBundle(p, ostrel::BundleLoss{ostrel::EstimatorCauchy, kSigma, 5.991f * 5.991f},
                                                  kIterations);
        benchmark::DoNotOptimize(outcome.finalCost);
    }
    state.counters["start_cost"] = cauchyCost(startProblem());
    state.counters["final_cost"] = cauchyCost(p);
    std::printf("ours: start cost %.1f, final cost %.1f\n", cauchyCost(startProblem()), cauchyCost(p));
}
BENCHMARK(BM_LocalBundleAdjustment_Ours)->Unit(benchmark::kMillisecond);

#ifdef NORVASO_HAVE_CERES
// The same residual: world point through the pose (angle-axis rotation, translation) and the
// pinhole camera, minus the measurement.
struct PeerReprojection {
    double fx, fy, cx, cy, u, v;
    template <typename T>
    bool operator()(const T* pose, const T* point, T* residuals) const {
        T q[3];
        ceres::AngleAxisRotatePoint(pose + 3, point, q);
        for (int i = 0; i < 3; ++i) q[i] += pose[i];
        residuals[0] = T(fx) * q[0] / q[2] + T(cx) - T(u);
        residuals[1] = T(fy) * q[1] / q[2] + T(cy) - T(v);
        return true;
    }
};

void BM_LocalBundleAdjustment_Ceres(benchmark::State& state) {
    const ostrel::BundleProblem& start = startProblem();
    const ostrel::CameraModel_<float> c = camera();
    std::vector<double> poses(kPoses * 6), points(kPoints * 3);
    for (auto _ : state) {
        for (int i = 0; i < kPoses; ++i) {
            const TooN::Vector<3, float> t = start.poses[i].get_translation(), w = start.poses[i].get_rotation().ln();
            for (int k = 0; k < 3; ++k) {
                poses[i * 6 + k] = t[k];
                poses[i * 6 + 3 + k] = w[k];
            }
        }
        for (int j = 0; j < kPoints; ++j)
            for (int k = 0; k < 3; ++k) points[j * 3 + k] = start.points[j][k];
        ceres::Problem problem;
        for (const auto& o : start.observations) {
            auto* cost = new ceres::AutoDiffCostFunction<PeerReprojection, 2, 6, 3>(new PeerReprojection{
                c.focalLength[0], c.focalLength[1], c.projCenter[0], c.projCenter[1], o.pixel[0], o.pixel[1]});
            problem.AddResidualBlock(cost, new ceres::CauchyLoss(kSigma), &poses[o.pose * 6], &points[o.point * 3]);
        }
        for (int i = 0; i < kPoses; ++i) {
            if (start.poseFixed[i]) problem.SetParameterBlockConstant(&poses[i * 6]);
        }
        ceres::Solver::Options options;
        options.linear_solver_type = ceres::DENSE_SCHUR;
        options.num_threads = 1;
        options.max_num_iterations = kIterations;
        options.logging_type = ceres::SILENT;
        ceres::Solver::Summary summary;
        ceres::Solve(options, &problem, &summary);
        benchmark::DoNotOptimize(summary.final_cost);
    }
    ostrel::BundleProblem result = start;
    for (int i = 0; i < kPoses; ++i) {
        result.poses[i] = TooN::SE3<float>(
            TooN::SO3<float>(TooN::makeVector(float(poses[i * 6 + 3]), float(poses[i * 6 + 4]), float(poses[i * 6 + 5]))),
            TooN::makeVector(float(poses[i * 6]), float(poses[i * 6 + 1]), float(poses[i * 6 + 2])));
    }
    for (int j = 0; j < kPoints; ++j)
        result.points[j] = TooN::makeVector(float(points[j * 3]), float(points[j * 3 + 1]), float(points[j * 3 + 2]));
    state.counters["final_cost"] = cauchyCost(result);
    std::printf("ceres: start cost %.1f, final cost %.1f\n", cauchyCost(start), cauchyCost(result));
}
BENCHMARK(BM_LocalBundleAdjustment_Ceres)->Unit(benchmark::kMillisecond);
#endif

// The tracker's side of a key-frame request on a map of 2,000 points: the check and the
// queuing; the addition itself runs on the pool and is waited for outside the timing.
void BM_RequestAddKeyFrame(benchmark::State& state) {
    ostrel::Map map;
    {
        ostrel::MapWriter writer(map);
        std::vector<ostrel::MapPoint> points(kPoints);
        for (int j = 0; j < kPoints; ++j) points[j].setWorldPos(startProblem().points[j]);
        writer.addPoints(points);
    }
    ostrel::Travimo mapper(map, nullptr, false, 1);
    ostrel::ThreadPool& pool = *cmp::ComputeEngine::get_instance()->getThreadPool();
    int i = 0;
    for (auto _ : state) {
        ostrel::KeyFrame keyFrame;
        keyFrame.setKfLevelsWithoutImg();
        keyFrame.setCameraModel(camera());
        keyFrame.setCamFromWorld(TooN::SE3<float>(TooN::makeVector(-1.0f * ++i, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f)));
        const auto begin = std::chrono::steady_clock::now();
        const bool queued = mapper.requestAddKeyFrame(keyFrame);
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - begin).count());
        benchmark::DoNotOptimize(queued);
        pool.stopForId(mapper.ownerId());
    }
}
BENCHMARK(BM_RequestAddKeyFrame)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
#ifndef NORVASO_HAVE_CERES
    std::printf("a peer was not found: install them with scripts/install-deps --bench\n");
#endif
    return norvaso::bench::runWithSideRatios(argc, argv, [](const std::string&) { return 1.5; });
}
