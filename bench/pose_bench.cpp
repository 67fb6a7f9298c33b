// Camera pose from correspondences against OpenCV in the same run: EPnP with its a-contrario
// search on 1000 3D-2D correspondences (30 % outliers) against solvePnPRansac(SOLVEPNP_EPNP), and
// the homography of calculatePose on 500 correspondences (30 % outliers) against
// findHomography(RANSAC). Both sides get the same inlier bound (2.45 px for the pose, 3 px for the
// homography) and confidence 0.99. Each benchmark reports its accuracy as counters: the rotation
// error in degrees and the translation error for the pose, the largest error at the reference's
// corners in pixels for the homography. Without OpenCV only our side runs and no ratio is printed.
#include <benchmark/benchmark.h>

#include <Eigen/Geometry>
#include <cmath>
#include <random>
#include <vector>

#include "bench/side_ratio_reporter.h"
#include "vision/slam/efficient_pnp.h"
#include "vision/slam/stereo_initializer.h"

#ifdef NORVASO_HAVE_OPENCV
#include <opencv2/calib3d.hpp>
#include <opencv2/core/eigen.hpp>
#endif

namespace {

constexpr double kOutliers = 0.3;

struct PnpInput {
    Eigen::Matrix3f K;
    Eigen::Matrix3d rotation;
    Eigen::Vector3d translation;
    std::vector<Eigen::Vector3f> world;
    std::vector<Eigen::Vector2f> image;
};

// Points in a 2-unit box 6 units in front of a 640 x 480 camera, 1 px noise, 30 % moved by 10 to
// 60 px.
PnpInput pnpInput(int count) {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> u(-1.0, 1.0), unit(0.0, 1.0);
    std::normal_distribution<double> noise(0.0, 1.0);
    PnpInput in;
    in.K << 800, 0, 320, 0, 780, 240, 0, 0, 1;
    in.rotation = Eigen::AngleAxisd(0.5, Eigen::Vector3d(0.3, 1.0, 0.2).normalized()).toRotationMatrix();
    in.translation = Eigen::Vector3d(0.1, -0.2, 6.0);
    for (int i = 0; i < count; ++i) {
        const Eigen::Vector3d p(u(random), u(random), u(random));
        const Eigen::Vector3d c = in.rotation * p + in.translation;
        Eigen::Vector2d q(800 * c.x() / c.z() + 320 + noise(random), 780 * c.y() / c.z() + 240 + noise(random));
        if (unit(random) < kOutliers) {
            const double angle = 2 * M_PI * unit(random);
            q += (10.0 + 50.0 * unit(random)) * Eigen::Vector2d(std::cos(angle), std::sin(angle));
        }
        in.world.push_back(p.cast<float>());
        in.image.push_back(q.cast<float>());
    }
    return in;
}

void poseAccuracy(benchmark::State& state, const PnpInput& in, const Eigen::Matrix3d& R, const Eigen::Vector3d& t) {
    state.counters["rot_err_deg"] = Eigen::AngleAxisd(R.transpose() * in.rotation).angle() * 180.0 / M_PI;
    state.counters["trans_err"] = (t - in.translation).norm();
}

void BM_EpnpRansac_Ours(benchmark::State& state) {
    const PnpInput in = pnpInput(static_cast<int>(state.range(0)));
    const std::vector<float> weights(in.world.size(), 1.0f);
    Eigen::Matrix4d pose;
    for (auto _ : state) {
        ostrel::efficientPnP solver(in.K, in.world, in.image, weights);
        solver.set_ransac_parameters(0.99f, 8, 300, 8, 0.02f, 5.991f, false, false);
        std::vector<bool> inliers;
        int count = 0;
        float error = -1.0f;
        pose = solver.iterateWithACRansac(inliers, count, error);
        benchmark::DoNotOptimize(pose);
    }
    poseAccuracy(state, in, pose.topLeftCorner<3, 3>().transpose(), pose.topRightCorner<3, 1>());
    state.SetLabel(std::to_string(state.range(0)) + " points");
}
BENCHMARK(BM_EpnpRansac_Ours)->Arg(1000)->Unit(benchmark::kMicrosecond);

struct HomographyInput {
    std::vector<TooN::Vector<2, float>> reference, frame;
    std::vector<float> weights;
    Eigen::Matrix3d truth;
};

// A 512 x 512 reference seen in perspective; 0.7 px noise, 30 % moved by 10 to 60 px.
HomographyInput homographyInput(int count) {
    std::mt19937 random(3);
    std::uniform_real_distribution<double> u(0.0, 512.0), unit(0.0, 1.0);
    std::normal_distribution<double> noise(0.0, 0.7);
    HomographyInput in;
    in.truth << 0.8, 0.1, 40.0, -0.05, 0.9, 30.0, 0.0002, -0.0001, 1.0;
    for (int i = 0; i < count; ++i) {
        const Eigen::Vector2d r(u(random), u(random));
        Eigen::Vector2d f = (in.truth * r.homogeneous()).hnormalized() + Eigen::Vector2d(noise(random), noise(random));
        const bool wrong = unit(random) < kOutliers;
        if (wrong) {
            const double angle = 2 * M_PI * unit(random);
            f += (10.0 + 50.0 * unit(random)) * Eigen::Vector2d(std::cos(angle), std::sin(angle));
        }
        in.reference.push_back(TooN::makeVector(float(r.x()), float(r.y())));
        in.frame.push_back(TooN::makeVector(float(f.x()), float(f.y())));
        in.weights.push_back(wrong ? 50.0f : 30.0f);
    }
    return in;
}

void homographyAccuracy(benchmark::State& state, const HomographyInput& in, const Eigen::Matrix3d& H) {
    double worst = 0.0;
    for (const auto& [x, y] : {std::pair{0.0, 0.0}, std::pair{512.0, 0.0}, std::pair{512.0, 512.0}, std::pair{0.0, 512.0}}) {
        const Eigen::Vector3d p(x, y, 1.0);
        worst = std::max(worst, ((H * p).hnormalized() - (in.truth * p).hnormalized()).norm());
    }
    state.counters["corner_err_px"] = worst;
}

void BM_Homography_Ours(benchmark::State& state) {
    const HomographyInput in = homographyInput(static_cast<int>(state.range(0)));
    ostrel::PoseConfig config;
    config.maxIterations = 300;
    config.referenceWidth = config.referenceHeight = 512;
    config.cameraWidth = config.cameraHeight = 512;
    config.accuracy = 3.0;
    Eigen::Matrix3d H = Eigen::Matrix3d::Zero();
    for (auto _ : state) {
        ostrel::StereoInitializer initializer;
        std::vector<int> flags;
        TooN::SE3<float> pose;
        benchmark::DoNotOptimize(initializer.calculatePose(in.reference, in.frame, in.weights, flags, pose, false, config));
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) H(r, c) = initializer.homography()[r][c];
    }
    homographyAccuracy(state, in, H);
    state.SetLabel(std::to_string(state.range(0)) + " points");
}
BENCHMARK(BM_Homography_Ours)->Arg(500)->Unit(benchmark::kMicrosecond);

#ifdef NORVASO_HAVE_OPENCV
void BM_EpnpRansac_OpenCV(benchmark::State& state) {
    const PnpInput in = pnpInput(static_cast<int>(state.range(0)));
    std::vector<cv::Point3f> object;
    std::vector<cv::Point2f> image;
    for (std::size_t i = 0; i < in.world.size(); ++i) {
        object.emplace_back(in.world[i].x(), in.world[i].y(), in.world[i].z());
        image.emplace_back(in.image[i].x(), in.image[i].y());
    }
    cv::Mat K;
    cv::eigen2cv(Eigen::Matrix3d(in.K.cast<double>()), K);
    cv::Mat rvec, tvec;
    for (auto _ : state) {
        std::vector<int> inliers;
        cv::solvePnPRansac(object, image, K, cv::noArray(), rvec, tvec, false, 300, std::sqrt(5.991f), 0.99, inliers,
                           cv::SOLVEPNP_EPNP);
        benchmark::DoNotOptimize(tvec);
    }
    cv::Mat rotation;
    cv::Rodrigues(rvec, rotation);
    Eigen::Matrix3d R;
    Eigen::Vector3d t;
    cv::cv2eigen(rotation, R);
    cv::cv2eigen(tvec, t);
    poseAccuracy(state, in, R, t);
    state.SetLabel(std::to_string(state.range(0)) + " points");
}
BENCHMARK(BM_EpnpRansac_OpenCV)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_Homography_OpenCV(benchmark::State& state) {
    const HomographyInput in = homographyInput(static_cast<int>(state.range(0)));
    std::vector<cv::Point2f> reference, frame;
    for (std::size_t i = 0; i < in.reference.size(); ++i) {
        reference.emplace_back(in.reference[i][0], in.reference[i][1]);
        frame.emplace_back(in.frame[i][0], in.frame[i][1]);
    }
    cv::Mat H;
    for (auto _ : state) {
        H = cv::findHomography(reference, frame, cv::RANSAC, 3.0, cv::noArray(), 2000, 0.99);
        benchmark::DoNotOptimize(H);
    }
    Eigen::Matrix3d h;
    cv::cv2eigen(H, h);
    homographyAccuracy(state, in, h);
    state.SetLabel(std::to_string(state.range(0)) + " points");
}
BENCHMARK(BM_Homography_OpenCV)->Arg(500)->Unit(benchmark::kMicrosecond);
#endif

}  // namespace

int main(int argc, char** argv) { return norvaso::bench::runWithSideRatios(argc, argv); }
