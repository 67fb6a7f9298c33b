// The hybrid object tracker per frame against an OpenCV per-frame pipeline on the same frames:
// the rendered box sequence of vision/objecttracking/tracking/hybrid_sequence_testing.h (made at
// benchmark start with POV-Ray; its smooth, fast and blurred, tilted, far and close frames 0 to
// 139) and its object map. Ours: prepareForNextFrame + run of a tracker started at the true pose
// of frame 0 (type 3), with the edge renderer on the GPU layer (llvmpipe here); the key frames
// (ORB features and gradients, the engine's work before the tracker runs) are made beforehand and
// not timed. OpenCV: ORB (1000 features) on the frame, BFMatcher(NORM_HAMMING) k = 2 with ratio
// 0.8 against its own map (OpenCV's ORB features of the map views on the box, placed by the
// same ray cast), solvePnPRansac (SOLVEPNP_EPNP, 4 px) and
// solvePnPRefineLM on the inliers, all timed. Each side prints its frames within 1 % of the box's
// size and its mean error; the ratio is ours / OpenCV per frame (goal <= 1.5: ours tracks edges
// as well). Without OpenCV only our side runs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "bench/side_ratio_reporter.h"
#include "vision/base/free_image_test_user.h"
#include "vision/objecttracking/gpu/gpu_edge_model_renderer.h"
#include "vision/objecttracking/tracking/hybrid_sequence_testing.h"
#include "vision/objecttracking/tracking/hybrid_tracker.h"
#include "vision/slam/init_result.h"

#ifdef NORVASO_HAVE_OPENCV
#include <opencv2/calib3d.hpp>
#include <opencv2/features2d.hpp>
#endif

namespace {

using namespace ostrel;

constexpr int kBenchFrames = testing::kPartlyHiddenFrom;

struct Frames {
    std::vector<KeyFrame> keyFrames;
    std::vector<TooN::SE3<float>> truth;
};

const Frames& frames() {
    static const Frames* made = [] {
        auto* f = new Frames;
        const testing::SequenceMaterial& material = testing::sequenceMaterialAndMap();
        if (!material.collection) return f;
        for (int i = 0; i < kBenchFrames; ++i) {
            f->keyFrames.push_back(testing::sequenceKeyFrame(testing::sequenceFile(material.frames, i)));
            f->truth.push_back(testing::sequenceFrame(i).pose);
        }
        return f;
    }();
    return *made;
}

// Frames with a pose, frames within 1 % of the box's size, and the mean error of the posed ones.
struct Score {
    int posed = 0;
    int good = 0;
    double errorSum = 0.0;
    void add(const TooN::SE3<float>& estimate, const TooN::SE3<float>& truth) {
        const float e = testing::sequencePoseError(estimate, truth);
        ++posed;
        if (e < 0.01f) ++good;
        errorSum += e;
    }
    void report(benchmark::State& state, int count) const {
        state.counters["posed"] = posed;
        state.counters["within_1pct"] = good;
        state.counters["mean_error_pct"] = posed > 0 ? 100.0 * errorSum / posed : 0.0;
        state.counters["frames"] = count;
    }
};

void BM_HybridTracker(benchmark::State& state) {
    const Frames& f = frames();
    if (f.keyFrames.empty()) {
        state.SkipWithError("the sequence could not be rendered and mapped");
        return;
    }
    installGpuEdgeModelRenderer();
    Map& map = (*testing::sequenceMaterialAndMap().collection)[0];
    const auto start = [&](std::size_t i) {
        auto tracker = std::make_unique<HybridTracker>(map, true, 1, nullptr, nullptr);
        tracker->init(640, 480, testing::sequenceMetadata());
        InitResult result;
        result.type = 3;
        result.pose = f.truth[i];
        tracker->initTracking(result);
        return tracker;
    };
    Score score;
    int restarts = 0;
    for (auto _ : state) {
        // Descriptor matching marks the features it takes: every pass starts from unmarked frames.
        for (const KeyFrame& frame : f.keyFrames)
            for (const std::shared_ptr<FeaturePoint>& feature : frame->featurePoints) feature->flag = false;
        std::unique_ptr<HybridTracker> tracker = start(0);
        score = Score();
        restarts = 0;
        double seconds = 0.0;
        for (std::size_t i = 0; i < f.keyFrames.size(); ++i) {
            if (tracker == nullptr) {
                // Lost: started again at the true pose, as a relocalisation would (not timed).
                tracker = start(i);
                ++restarts;
            }
            KeyFrame frame = f.keyFrames[i];
            const auto begin = std::chrono::steady_clock::now();
            tracker->prepareForNextFrame(Layer<unsigned char>());
            tracker->run(frame);
            seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
            if (tracker->getTargetState().isTracked) score.add(tracker->currentPose, f.truth[i]);
            if (!tracker->isTrackerActive()) tracker.reset();
        }
        state.SetIterationTime(seconds);
    }
    state.counters["restarts"] = restarts;
    score.report(state, static_cast<int>(f.keyFrames.size()));
    setEdgeModelRendererFactory(nullptr);
}

#ifdef NORVASO_HAVE_OPENCV
void BM_OpenCV(benchmark::State& state) {
    const Frames& f = frames();
    if (f.keyFrames.empty()) {
        state.SkipWithError("the sequence could not be rendered and mapped");
        return;
    }
    // The peer's own map (its ORB descriptors are not ours): OpenCV's features of the map views
    // that lie on the box, placed by the same ray cast as the object map's points.
    cv::Ptr<cv::ORB> orb = cv::ORB::create(1000);
    std::vector<cv::Point3f> mapPositions;
    std::vector<std::vector<unsigned char>> rows;
    const std::vector<TooN::SE3<float>> views = testing::sequenceMapViews();
    for (std::size_t v = 0; v < views.size(); ++v) {
        const KeyFrame view = testing::sequenceKeyFrame(
            testing::sequenceFile(testing::sequenceMaterialAndMap().frames, testing::kSequenceFrames + static_cast<int>(v)));
        const Layer<unsigned char>& level = view.getLevel(0).im;
        const cv::Mat image(level.height, level.width, CV_8UC1, level.data, static_cast<std::size_t>(level.stride));
        std::vector<cv::KeyPoint> keyPoints;
        cv::Mat descriptors;
        orb->detectAndCompute(image, cv::noArray(), keyPoints, descriptors);
        for (std::size_t k = 0; k < keyPoints.size(); ++k) {
            const std::optional<testing::SequenceVec3> at =
                testing::sequenceBoxPoint(views[v], TooN::makeVector(keyPoints[k].pt.x, keyPoints[k].pt.y));
            if (!at) continue;
            const unsigned char* row = descriptors.ptr<unsigned char>(static_cast<int>(k));
            rows.emplace_back(row, row + 32);
            mapPositions.emplace_back((*at)[0], (*at)[1], (*at)[2]);
        }
    }
    cv::Mat mapDescriptors(static_cast<int>(rows.size()), 32, CV_8UC1);
    for (std::size_t r = 0; r < rows.size(); ++r)
        std::copy(rows[r].begin(), rows[r].end(), mapDescriptors.ptr<unsigned char>(static_cast<int>(r)));
    const CameraModel_<float> camera = testing::sequenceCamera();
    const cv::Mat K = (cv::Mat_<double>(3, 3) << camera.cameraParams[0], 0, camera.cameraParams[2], 0,
                       camera.cameraParams[1], camera.cameraParams[3], 0, 0, 1);
    cv::BFMatcher matcher(cv::NORM_HAMMING);
    Score score;
    for (auto _ : state) {
        score = Score();
        double seconds = 0.0;
        for (std::size_t i = 0; i < f.keyFrames.size(); ++i) {
            const Layer<unsigned char>& level = f.keyFrames[i].getLevel(0).im;
            const cv::Mat image(level.height, level.width, CV_8UC1, level.data, static_cast<std::size_t>(level.stride));
            const auto start = std::chrono::steady_clock::now();
            std::vector<cv::KeyPoint> keyPoints;
            cv::Mat descriptors;
            orb->detectAndCompute(image, cv::noArray(), keyPoints, descriptors);
            std::vector<std::vector<cv::DMatch>> knn;
            if (!descriptors.empty()) matcher.knnMatch(descriptors, mapDescriptors, knn, 2);
            std::vector<cv::Point3f> objectPoints;
            std::vector<cv::Point2f> imagePoints;
            for (const std::vector<cv::DMatch>& m : knn)
                // Views of one spot are several rows: the second match there does not count.
                if (m.size() == 2 && (m[0].distance < 0.8f * m[1].distance ||
                                      cv::norm(mapPositions[static_cast<std::size_t>(m[0].trainIdx)] -
                                               mapPositions[static_cast<std::size_t>(m[1].trainIdx)]) < 0.01)) {
                    objectPoints.push_back(mapPositions[static_cast<std::size_t>(m[0].trainIdx)]);
                    imagePoints.push_back(keyPoints[static_cast<std::size_t>(m[0].queryIdx)].pt);
                }
            cv::Mat rvec, tvec;
            std::vector<int> inliers;
            bool found = objectPoints.size() >= 6 &&
                         cv::solvePnPRansac(objectPoints, imagePoints, K, cv::noArray(), rvec, tvec, false, 100, 4.0f,
                                            0.99, inliers, cv::SOLVEPNP_EPNP) &&
                         inliers.size() >= 6;
            if (found) {
                std::vector<cv::Point3f> o;
                std::vector<cv::Point2f> p;
                for (const int k : inliers) {
                    o.push_back(objectPoints[static_cast<std::size_t>(k)]);
                    p.push_back(imagePoints[static_cast<std::size_t>(k)]);
                }
                cv::solvePnPRefineLM(o, p, K, cv::noArray(), rvec, tvec);
            }
            seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (!found) continue;
            cv::Mat R;
            cv::Rodrigues(rvec, R);
            TooN::Matrix<3, 3, float> rotation;
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c) rotation(r, c) = static_cast<float>(R.at<double>(r, c));
            score.add(TooN::SE3<float>(TooN::SO3<float>(rotation),
                                       TooN::makeVector(static_cast<float>(tvec.at<double>(0)), static_cast<float>(tvec.at<double>(1)),
                                                        static_cast<float>(tvec.at<double>(2)))),
                      f.truth[i]);
        }
        state.SetIterationTime(seconds);
    }
    score.report(state, static_cast<int>(f.keyFrames.size()));
}
BENCHMARK(BM_OpenCV)->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(3);
#endif

BENCHMARK(BM_HybridTracker)->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(3);

}  // namespace

int main(int argc, char** argv) {
    const ostrel::testing::FreeImageUser images;
    return norvaso::bench::runWithSideRatios(argc, argv, nullptr, [](norvaso::bench::SideRatioReporter& r) {
        const double count = r.counter("BM_HybridTracker", "frames");
        if (count <= 0) return;
        const double ours = r.time("BM_HybridTracker") / count;
        r.note("hybrid tracker: " + std::to_string(static_cast<int>(r.counter("BM_HybridTracker", "within_1pct"))) + " of " +
               std::to_string(static_cast<int>(count)) + " frames within 1 % of the size, mean error " +
               std::to_string(r.counter("BM_HybridTracker", "mean_error_pct")) + " %; ms per frame " + std::to_string(ours));
#ifdef NORVASO_HAVE_OPENCV
        const double peer = r.time("BM_OpenCV") / count;
        r.note("OpenCV ORB + BFMatcher + solvePnPRansac(EPNP) + solvePnPRefineLM: " +
               std::to_string(static_cast<int>(r.counter("BM_OpenCV", "within_1pct"))) + " of " +
               std::to_string(static_cast<int>(count)) + " frames within 1 % of the size, mean error " +
               std::to_string(r.counter("BM_OpenCV", "mean_error_pct")) + " %; ms per frame " + std::to_string(peer));
        r.ratio("HybridTracker prepareForNextFrame + run / OpenCV per-frame pipeline", ours, peer, 1.5);
#endif
    });
}
