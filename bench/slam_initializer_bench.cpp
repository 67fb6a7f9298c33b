// The descriptor initialiser per frame against OpenCV's two-view solve, in the same run, on the
// same trails: the POV-Ray room's sideways pan past the table (non-planar) and its approach to
// the poster on the back wall (planar), 640 x 480, 1000 ORB features per frame (the project's
// detector, extracted beforehand for both sides).
//  - Ours: process() of a SlamDescriptorInitializer (sequential, on one thread like the peer)
//    over frames 0, 1, ... until it succeeds: trail matching and the trails' sub-pixel
//    refinement, then on every frame with enough trails the homography and essential-matrix
//    attempts, the choice, triangulation and the two-view adjustment.
//  - OpenCV: on each of the same frames, the correspondences of the same trails (recorded from a
//    run of ours, sub-pixel where ours refined them): findHomography (RANSAC, 3 pixels), findEssentialMat (RANSAC, 0.999, 1 pixel)
//    and recoverPose with its triangulated points; it counts as initialised on the first frame
//    whose pose triangulates at least 40 points in front of both cameras with a median parallax
//    of at least 4 degrees (our rule).
// Both sides process the same frames, so the ratio of their times is the ratio per frame; the
// peer gets the trails for free (ours matches them). Each prints its frames-to-initialise and the
// error of its relative pose against the truth (distance between the unit translation
// directions, rotation angle). Goal: at most 1.0 of OpenCV.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/side_ratio_reporter.h"
#include "vision/base/free_image_test_user.h"
#include "vision/slam/points/room_material.h"
#include "vision/slam/slam_trail.h"
#include "vision/slam/tracking/slam_descriptor_initializer.h"

#ifdef NORVASO_HAVE_OPENCV
#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#endif

namespace {

using namespace ostrel;

constexpr int kFeatures = 1000;
// The frames an initialiser can read: the first, then its frame limit.
constexpr int kFrames = SlamDescriptorInitializer::kMaxFrames + 1;

struct PoseError {
    double translation = 0.0;
    double rotation = 0.0;  // radians
};

struct Sequence {
    CameraModel_<float> camera;
    std::vector<KeyFrame> frames;  // with features, no pose
    std::vector<TooN::SE3<float>> truth;
    // From a run of ours: per frame after the first, the correspondences of its trails.
    std::vector<SlamDescriptorInitializer::StereoInitData> trails;
    int success = -1;  // our frame of success
    bool ok = false;
};

// The first kFrames frames of `path` with `count` frames, of a rendering of `rendered` frames (the
// material the tests make).
Sequence makeSequence(const std::string& path, int count, int rendered) {
    Sequence s;
    static const testing::FreeImageUser library;
    const std::optional<testing::RoomSequence> room = testing::loadRoomSequence(path, count, rendered);
    if (!room || room->frames.size() < static_cast<std::size_t>(kFrames)) return s;
    s.camera = room->camera;
    s.truth = room->poses;
    for (int i = 0; i < kFrames; ++i) s.frames.push_back(testing::roomKeyFrame(*room, i, kFeatures));
    SlamDescriptorInitializer initializer("record", true);
    for (int i = 0; i < kFrames; ++i) {
        KeyFrame frame = s.frames[static_cast<std::size_t>(i)];
        const int outcome = initializer.process(frame, i);
        if (i > 0) s.trails.push_back(initializer.packTrails(640, 480));
        if (outcome == Initializer::kSucceeded) {
            s.success = i;
            break;
        }
        if (outcome == Initializer::kFailed) break;
    }
    s.ok = s.success > 0;
    return s;
}

Sequence& sequence(int which) {
    static Sequence pan = makeSequence("pan", 120, 120);
    static Sequence poster = makeSequence("poster", 40, kFrames);
    return which == 0 ? pan : poster;
}
const char* nameOf(int which) { return which == 0 ? "pan" : "poster"; }

Sequence* ready(benchmark::State& state) {
    Sequence& s = sequence(static_cast<int>(state.range(0)));
    if (s.ok) return &s;
    state.SkipWithError("the room renders could not be made (POV-Ray), or ours did not initialise");
    return nullptr;
}

PoseError poseError(const TooN::SE3<float>& estimate, const Sequence& s, int second) {
    const TooN::SE3<float> truth = s.truth[static_cast<std::size_t>(second)] * s.truth[0].inverse();
    TooN::Vector<3, float> a = estimate.get_translation(), b = truth.get_translation();
    a /= std::sqrt(a * a);
    b /= std::sqrt(b * b);
    const TooN::Vector<3, float> d = a - b;
    const TooN::Vector<3, float> w = (estimate.get_rotation() * truth.get_rotation().inverse()).ln();
    return {std::sqrt(static_cast<double>(d * d)), std::sqrt(static_cast<double>(w * w))};
}

void report(benchmark::State& state, const char* side, const char* path, int frame, const PoseError& e) {
    state.counters["framesToInitialise"] = frame;
    state.counters["translationError"] = e.translation;
    state.counters["rotationError"] = e.rotation;
    state.SetLabel(path);
    if (frame > 0)
        std::printf("%s %s: initialised at frame %d, translation direction error %.4f, rotation error %.4f rad\n",
                    side, path, frame, e.translation, e.rotation);
    else
        std::printf("%s %s: not initialised\n", side, path);
}

void BM_InitializerFrames_Ours(benchmark::State& state) {
    Sequence* s = ready(state);
    if (s == nullptr) return;
    int success = -1;
    TooN::SE3<float> pose;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<KeyFrame> frames;
        for (int i = 0; i <= s->success; ++i) frames.push_back(testing::trackerCopy(s->frames[static_cast<std::size_t>(i)], i));
        auto initializer = std::make_unique<SlamDescriptorInitializer>("bench", true);
        state.ResumeTiming();
        success = -1;
        for (int i = 0; i <= s->success; ++i) {
            if (initializer->process(frames[static_cast<std::size_t>(i)], i) == Initializer::kSucceeded) {
                success = i;
                break;
            }
        }
        state.PauseTiming();
        pose = initializer->getResult().pose;
        initializer.reset();
        state.ResumeTiming();
    }
    report(state, "ours", nameOf(static_cast<int>(state.range(0))), success,
           success > 0 ? poseError(pose, *s, success) : PoseError{});
}
BENCHMARK(BM_InitializerFrames_Ours)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);

#ifdef NORVASO_HAVE_OPENCV
// The peer's solve of one frame's correspondences: the pose when its rule accepts it.
bool openCVSolve(const SlamDescriptorInitializer::StereoInitData& data, const cv::Matx33d& K, TooN::SE3<float>& pose) {
    if (data.firstPoints.size() < 8) return false;
    std::vector<cv::Point2f> a, b;
    for (std::size_t i = 0; i < data.firstPoints.size(); ++i) {
        a.emplace_back(data.firstPoints[i].x, data.firstPoints[i].y);
        b.emplace_back(data.currentPoints[i].x, data.currentPoints[i].y);
    }
    cv::Mat homographyMask;
    const cv::Mat H = cv::findHomography(a, b, cv::RANSAC, 3.0, homographyMask);
    benchmark::DoNotOptimize(H.data);
    cv::Mat mask;
    const cv::Mat E = cv::findEssentialMat(a, b, K, cv::RANSAC, 0.999, 1.0, mask);
    if (E.rows != 3 || E.cols != 3) return false;  // several solutions stacked: take none
    cv::Mat R, t, points;
    const int inFront = cv::recoverPose(E, a, b, K, R, t, 50.0, mask, points);
    if (inFront < SlamDescriptorInitializer::kMinTriangulated) return false;
    // Median parallax of the points in front of both cameras.
    const cv::Matx33d Rm = R;
    const cv::Vec3d tv(t.at<double>(0), t.at<double>(1), t.at<double>(2));
    const cv::Vec3d centre2 = -(Rm.t() * tv);
    std::vector<double> parallax;
    for (int i = 0; i < points.cols; ++i) {
        if (!mask.at<unsigned char>(i)) continue;
        const double w = points.at<double>(3, i);
        if (w == 0.0) continue;
        const cv::Vec3d X(points.at<double>(0, i) / w, points.at<double>(1, i) / w, points.at<double>(2, i) / w);
        const cv::Vec3d ray2 = X - centre2;
        const double c = X.dot(ray2) / (cv::norm(X) * cv::norm(ray2));
        parallax.push_back(std::acos(std::clamp(c, -1.0, 1.0)) * 180.0 / M_PI);
    }
    if (parallax.empty()) return false;
    auto middle = parallax.begin() + static_cast<std::ptrdiff_t>(parallax.size() / 2);
    std::nth_element(parallax.begin(), middle, parallax.end());
    if (*middle < SlamDescriptorInitializer::kMinParallaxDegrees) return false;
    TooN::Matrix<3, 3, float> rotation;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) rotation(r, c) = static_cast<float>(Rm(r, c));
    pose = TooN::SE3<float>(TooN::SO3<float>(rotation),
                            TooN::makeVector(static_cast<float>(tv[0]), static_cast<float>(tv[1]), static_cast<float>(tv[2])));
    return true;
}

void BM_InitializerFrames_OpenCV(benchmark::State& state) {
    Sequence* s = ready(state);
    if (s == nullptr) return;
    cv::setNumThreads(1);
    const cv::Matx33d K(s->camera.focalLength[0], 0, s->camera.projCenter[0], 0, s->camera.focalLength[1],
                        s->camera.projCenter[1], 0, 0, 1);
    int success = -1;
    TooN::SE3<float> pose;
    for (auto _ : state) {
        success = -1;
        // The same frames as ours: every frame after the first up to our success.
        for (int i = 1; i <= s->success; ++i) {
            TooN::SE3<float> solved;
            if (openCVSolve(s->trails[static_cast<std::size_t>(i - 1)], K, solved) && success < 0) {
                success = i;
                pose = solved;
            }
        }
    }
    report(state, "OpenCV", nameOf(static_cast<int>(state.range(0))), success,
           success > 0 ? poseError(pose, *s, success) : PoseError{});
}
BENCHMARK(BM_InitializerFrames_OpenCV)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);
#endif

}  // namespace

int main(int argc, char** argv) {
    return norvaso::bench::runWithSideRatios(argc, argv, [](const std::string&) { return 1.0; });
}
