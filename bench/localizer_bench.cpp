// The relocaliser against OpenCV in the same run, on the same synthetic map and query: the
// histogram stage's matching of 6 x 700 descriptor rows against 700 frame features against
// BFMatcher(NORM_HAMMING).knnMatch(k = 2), and a whole localize against BFMatcher (frame against
// every map point, ratio 0.7) followed by solvePnPRansac(SOLVEPNP_EPNP). The map: 1500 points in a
// box, 8 key frames of 700 measurements each; the query: 500 features at the projections of points
// (descriptors 5 bits off) and 200 strangers. OpenCV runs on one thread, as the relocaliser does.
// Without OpenCV only our side runs.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "bench/side_ratio_reporter.h"
#include "vision/compute/engine/random_generator.h"
#include "vision/recognition/spatial/spatial_knn_matcher.h"
#include "vision/slam/localization/localizer.h"
#include "vision/slam/localization/localizer_testing.h"

#ifdef NORVASO_HAVE_OPENCV
#include <opencv2/calib3d.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/features2d.hpp>

#include "bench/opencv_map_peer.h"
#endif

namespace {

using namespace ostrel;

constexpr int kPoints = 1500, kKeyFrames = 8, kMeasured = 700, kFeatures = 700, kSeen = 500;

struct Scene {
    testing::TestMap map;
    KeyFrame query;
    TooN::SE3<float> truth;
    Layer<unsigned char> rows;  // 6 key frames' measurements, as the histogram stage gathers them
};

TooN::Vector<3, float> scenePoint(std::mt19937& rng) {
    std::uniform_real_distribution<float> u(-0.5f, 0.5f);
    return TooN::makeVector(u(rng), u(rng), 4.0f + u(rng));
}

const Scene& scene() {
    static const Scene* made = [] {
        auto* s = new Scene;
        std::mt19937 rng(11);
        std::vector<std::vector<unsigned char>> descriptors;
        for (int i = 0; i < kPoints; ++i) {
            descriptors.push_back(testing::randomDescriptor(rng));
            s->map.addPoint(scenePoint(rng), descriptors.back(), static_cast<float>(i % 360));
        }
        for (int k = 0; k < kKeyFrames; ++k) {
            const KeyFrame frame = s->map.addKeyFrame(testing::viewFrom(0.1f * static_cast<float>(k - 4), 0.05f));
            for (int j = 0; j < kMeasured; ++j) {
                const std::size_t i = static_cast<std::size_t>((k * 100 + j) % kPoints);
                s->map.measure(frame, s->map.points[i], testing::flipBits(descriptors[i], 3, rng),
                               static_cast<float>(i % 360));
            }
        }
        s->map.finish();

        s->truth = testing::viewFrom(0.05f, 0.02f);
        Localizer::Features features;
        std::uniform_real_distribution<float> x(0.0f, 640.0f), y(0.0f, 480.0f);
        for (int j = 0; j < kFeatures; ++j) {
            if (j < kSeen) {
                const std::size_t i = static_cast<std::size_t>(200 + j);
                const TooN::Vector<2, float> p =
                    testing::project(testing::testCamera(), s->truth, s->map.points[i].getWorldPos());
                features.push_back(testing::feature(p[0], p[1], testing::flipBits(descriptors[i], 5, rng),
                                                    static_cast<double>(i % 360)));
            } else {
                features.push_back(testing::feature(x(rng), y(rng), testing::randomDescriptor(rng), 0.0));
            }
        }
        s->query = testing::frameWithFeatures(features);

        s->rows = Layer<unsigned char>(32, 6 * kMeasured, nullptr, FrameColorSpaceGreyscale);
        MapReader reader(s->map.map());
        int row = 0;
        for (int k = 0; k < 6; ++k)
            for (const auto& [point, measurement] : reader.getMeasurements(s->map.keyFrames[static_cast<std::size_t>(k)]))
                std::copy(measurement.desc.begin(), measurement.desc.end(), s->rows.ptr(0, row++));
        return s;
    }();
    return *made;
}

void BM_CandidateMatch_Ours(benchmark::State& state) {
    const Scene& s = scene();
    const SpatialKNNMatcher matcher;
    std::vector<Match> matches;
    for (auto _ : state) {
        matches.clear();
        matcher.candidateMatch(s.rows, s.query->featurePoints, matches, 80.0f, 0.9f, {});
        benchmark::DoNotOptimize(matches.data());
    }
    state.counters["matches"] = static_cast<double>(matches.size());
}
BENCHMARK(BM_CandidateMatch_Ours)->Unit(benchmark::kMicrosecond);

void BM_Localize_Ours(benchmark::State& state) {
    const Scene& s = scene();
    Localizer localizer(false);
    Result3D result;
    for (auto _ : state) {
        NVRandGen::configure(NVRandGen::SeedFixed);
        result = localizer.localize(s.query, s.map.collection, {}, false, std::nullopt);
        benchmark::DoNotOptimize(result.found);
    }
    state.counters["found"] = result.found ? 1.0 : 0.0;
    const TooN::Vector<3, float> centre = -(result.pose.get_rotation().inverse() * result.pose.get_translation());
    const TooN::Vector<3, float> truth = -(s.truth.get_rotation().inverse() * s.truth.get_translation());
    state.counters["centre_error"] = TooN::norm(centre - truth);
}
BENCHMARK(BM_Localize_Ours)->Unit(benchmark::kMicrosecond);

#ifdef NORVASO_HAVE_OPENCV
cv::Mat descriptorMat(const Localizer::Features& features) {
    cv::Mat m(static_cast<int>(features.size()), 32, CV_8U);
    for (int i = 0; i < m.rows; ++i) std::copy_n(features[static_cast<std::size_t>(i)]->descriptor.data(), 32, m.ptr(i));
    return m;
}

void BM_CandidateMatch_OpenCV(benchmark::State& state) {
    // One thread, as ours: the benchmark's CPU clock does not see OpenCV's worker threads.
    cv::setNumThreads(1);
    const Scene& s = scene();
    const cv::Mat rows(s.rows.height, 32, CV_8U, const_cast<unsigned char*>(s.rows.ptr(0, 0)),
                       static_cast<std::size_t>(s.rows.stride));
    const cv::Mat features = descriptorMat(s.query->featurePoints);
    const cv::BFMatcher matcher(cv::NORM_HAMMING);
    std::vector<std::vector<cv::DMatch>> knn;
    for (auto _ : state) {
        matcher.knnMatch(rows, features, knn, 2);
        benchmark::DoNotOptimize(knn.data());
    }
}
BENCHMARK(BM_CandidateMatch_OpenCV)->Unit(benchmark::kMicrosecond);

void BM_Localize_OpenCV(benchmark::State& state) {
    cv::setNumThreads(1);
    const Scene& s = scene();
    const norvaso::bench::OpenCVMap peerMap = norvaso::bench::openCVMap(s.map.map());
    const cv::Mat& mapDescriptors = peerMap.descriptors;
    const std::vector<cv::Point3f>& world = peerMap.world;
    const CameraModel_<float> camera = testing::testCamera();
    const cv::Matx33d K(camera.cameraParams[0], 0, camera.cameraParams[2], 0, camera.cameraParams[1],
                        camera.cameraParams[3], 0, 0, 1);
    const cv::BFMatcher matcher(cv::NORM_HAMMING);
    cv::Mat rvec, tvec;
    bool found = false;
    for (auto _ : state) {
        const cv::Mat frameDescriptors = descriptorMat(s.query->featurePoints);
        std::vector<std::vector<cv::DMatch>> knn;
        matcher.knnMatch(frameDescriptors, mapDescriptors, knn, 2);
        std::vector<cv::Point3f> objectPoints;
        std::vector<cv::Point2f> imagePoints;
        for (const auto& pair : knn) {
            if (pair.size() < 2 || pair[0].distance > 60.0f || pair[0].distance > 0.7f * pair[1].distance) continue;
            objectPoints.push_back(world[static_cast<std::size_t>(pair[0].trainIdx)]);
            const auto& f = s.query->featurePoints[static_cast<std::size_t>(pair[0].queryIdx)];
            imagePoints.emplace_back(f->coordsPixel[0], f->coordsPixel[1]);
        }
        std::vector<int> inliers;
        found = objectPoints.size() >= 6 &&
                cv::solvePnPRansac(objectPoints, imagePoints, K, cv::noArray(), rvec, tvec, false, 100, 4.0f, 0.99,
                                   inliers, cv::SOLVEPNP_EPNP) &&
                inliers.size() > 15;
        benchmark::DoNotOptimize(found);
    }
    state.counters["found"] = found ? 1.0 : 0.0;
}
BENCHMARK(BM_Localize_OpenCV)->Unit(benchmark::kMicrosecond);
#endif

}  // namespace

int main(int argc, char** argv) {
    return norvaso::bench::runWithSideRatios(argc, argv, [](const std::string&) { return 1.0; });
}
