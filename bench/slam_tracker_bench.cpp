// The descriptor SLAM tracker per frame against an OpenCV tracking chain, in the same run, on the
// same frames: 45 frames of the POV-Ray room's slow pan (testdata/slam, 640 x 480) with 500 ORB
// features each (the project's detector, extracted beforehand for both sides), tracked against a
// fixed map of two views (frames 0 and 15, points triangulated with the true cameras).
//  - Ours: prepareForNextFrame + run of a SlamDescriptorTracker (instant mode 10, the map fixed,
//    so no mapping work runs beside it), one pass over the frames per iteration;
//  - OpenCV: per frame BFMatcher (Hamming, two nearest, ratio 0.8) of the frame's descriptors
//    against the map points' descriptors, solvePnPRansac (EPnP, 100 iterations, 4 pixels), then
//    solvePnPRefineLM on the inliers.
// Each prints its worst camera-centre error against the truth and the time per frame. Goal: at
// most 1.0 of OpenCV.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <vector>

#include "bench/side_ratio_reporter.h"
#include "sdk/foundation/camera_frame.h"
#include "vision/base/free_image_test_user.h"
#include "vision/map/container/map_access.h"
#include "vision/slam/points/room_material.h"
#include "vision/slam/init_result.h"
#include "vision/slam/tracking/slam_descriptor_tracker.h"

#ifdef NORVASO_HAVE_OPENCV
#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>

#include "bench/opencv_map_peer.h"
#endif

namespace {

using namespace ostrel;

constexpr int kPathFrames = 120, kFirst = 16, kLast = 60, kFeatures = 500;

struct Room {
    CameraModel_<float> camera;
    std::vector<KeyFrame> frames;  // kFirst to kLast, with features, no pose
    std::vector<TooN::SE3<float>> truth;
    KeyFrame a, b;  // the two views of the map, at their true poses
    Map map;        // of the two views; only read
    bool ok = false;
};

Room& room() {
    static Room* made = [] {
        auto* r = new Room;
        static const testing::FreeImageUser library;
        const std::optional<testing::RoomSequence> sequence = testing::loadRoomSequence("pan", kPathFrames);
        if (!sequence || sequence->frames.size() != static_cast<std::size_t>(kPathFrames)) return r;
        r->camera = sequence->camera;
        r->truth = sequence->poses;
        for (int i = kFirst; i <= kLast; ++i) r->frames.push_back(testing::roomKeyFrame(*sequence, i, kFeatures));
        r->a = testing::roomKeyFrame(*sequence, 0, kFeatures);
        r->b = testing::roomKeyFrame(*sequence, 15, kFeatures);
        testing::buildTwoViewMap(r->map, r->camera, r->a, r->b);
        r->ok = true;
        return r;
    }();
    return *made;
}

// The room, or nothing with the benchmark skipped.
Room* readyRoom(benchmark::State& state) {
    Room& r = room();
    if (r.ok) return &r;
    state.SkipWithError("the room renders could not be made (POV-Ray)");
    return nullptr;
}

double centreError(const TooN::SE3<float>& a, const TooN::SE3<float>& b) {
    const TooN::Vector<3, float> d =
        a.get_rotation().inverse() * a.get_translation() - b.get_rotation().inverse() * b.get_translation();
    return std::sqrt(static_cast<double>(d * d));
}

void BM_TrackFrames_Ours(benchmark::State& state) {
    Room* ready = readyRoom(state);
    if (ready == nullptr) return;
    Room& r = *ready;
    const norvaso::sdk::ColorCameraFrameMetadata metadata(60.0f, norvaso::sdk::Size<int>(640, 480),
                                                          norvaso::sdk::CameraPosition::Back,
                                                          norvaso::sdk::ColorSpace::YUV_420_NV21, 1);
    const Layer<unsigned char> mask;
    double worst = 0.0;
    int tracked = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<KeyFrame> frames;
        for (int i = kFirst; i <= kLast; ++i) frames.push_back(testing::trackerCopy(r.frames[static_cast<std::size_t>(i - kFirst)], i));
        auto tracker = std::make_unique<SlamDescriptorTracker>(r.map, r.camera, true, false, false, 10, 1, nullptr,
                                                               nullptr, false);
        tracker->init(640, 480, metadata);
        InitResult start;
        start.type = 0;
        start.keyFrame = std::make_shared<KeyFrame>(r.a);
        start.secondKeyFrame = std::make_shared<KeyFrame>(r.b);
        tracker->initTracking(start);
        state.ResumeTiming();
        worst = 0.0;
        tracked = 0;
        for (int i = kFirst; i <= kLast; ++i) {
            tracker->prepareForNextFrame(mask);
            if (!tracker->run(frames[static_cast<std::size_t>(i - kFirst)])) break;
            ++tracked;
            worst = std::max(worst, centreError(tracker->currentPose, r.truth[static_cast<std::size_t>(i)]));
        }
        state.PauseTiming();
        tracker.reset();
        state.ResumeTiming();
    }
    state.counters["frames"] = kLast - kFirst + 1;
    state.counters["tracked"] = tracked;
    state.counters["worstCentreError"] = worst;
    std::printf("ours: %d of %d frames tracked, worst centre error %.4f\n", tracked, kLast - kFirst + 1, worst);
}
BENCHMARK(BM_TrackFrames_Ours)->Unit(benchmark::kMillisecond)->MinTime(2.0);

#ifdef NORVASO_HAVE_OPENCV
void BM_TrackFrames_OpenCV(benchmark::State& state) {
    const Room* ready = readyRoom(state);
    if (ready == nullptr) return;
    const Room& r = *ready;
    const norvaso::bench::OpenCVMap peerMap = norvaso::bench::openCVMap(r.map);
    const cv::Mat& mapDescriptors = peerMap.descriptors;
    const std::vector<cv::Point3f>& world = peerMap.world;
    std::vector<cv::Mat> frameDescriptors;
    for (int i = kFirst; i <= kLast; ++i) {
        const auto& features = r.frames[static_cast<std::size_t>(i - kFirst)]->featurePoints;
        cv::Mat d(static_cast<int>(features.size()), 32, CV_8U);
        for (std::size_t f = 0; f < features.size(); ++f)
            std::copy_n(features[f]->descriptor.data(), 32, d.ptr(static_cast<int>(f)));
        frameDescriptors.push_back(d);
    }
    const cv::Matx33d K(r.camera.focalLength[0], 0, r.camera.projCenter[0], 0, r.camera.focalLength[1],
                        r.camera.projCenter[1], 0, 0, 1);
    const cv::BFMatcher matcher(cv::NORM_HAMMING);
    double worst = 0.0;
    int tracked = 0;
    for (auto _ : state) {
        worst = 0.0;
        tracked = 0;
        for (int i = kFirst; i <= kLast; ++i) {
            const auto& features = r.frames[static_cast<std::size_t>(i - kFirst)]->featurePoints;
            std::vector<std::vector<cv::DMatch>> knn;
            matcher.knnMatch(frameDescriptors[static_cast<std::size_t>(i - kFirst)], mapDescriptors, knn, 2);
            std::vector<cv::Point3f> objectPoints;
            std::vector<cv::Point2f> imagePoints;
            for (const auto& pair : knn) {
                if (pair.size() < 2 || pair[0].distance > 0.8f * pair[1].distance) continue;
                objectPoints.push_back(world[static_cast<std::size_t>(pair[0].trainIdx)]);
                const auto& f = features[static_cast<std::size_t>(pair[0].queryIdx)];
                imagePoints.emplace_back(f->coordsPixel[0], f->coordsPixel[1]);
            }
            cv::Mat rvec, tvec;
            std::vector<int> inliers;
            if (objectPoints.size() < 6 ||
                !cv::solvePnPRansac(objectPoints, imagePoints, K, cv::noArray(), rvec, tvec, false, 100, 4.0f, 0.99,
                                    inliers, cv::SOLVEPNP_EPNP) ||
                inliers.size() < 6)
                break;
            std::vector<cv::Point3f> inlierObjects;
            std::vector<cv::Point2f> inlierImages;
            for (const int k : inliers) {
                inlierObjects.push_back(objectPoints[static_cast<std::size_t>(k)]);
                inlierImages.push_back(imagePoints[static_cast<std::size_t>(k)]);
            }
            cv::solvePnPRefineLM(inlierObjects, inlierImages, K, cv::noArray(), rvec, tvec);
            cv::Matx33d R;
            cv::Rodrigues(rvec, R);
            TooN::Matrix<3, 3, float> Rt;
            for (int row = 0; row < 3; ++row)
                for (int col = 0; col < 3; ++col) Rt(row, col) = static_cast<float>(R(row, col));
            const TooN::SE3<float> pose(TooN::SO3<float>(Rt),
                                        TooN::makeVector(static_cast<float>(tvec.at<double>(0)),
                                                         static_cast<float>(tvec.at<double>(1)),
                                                         static_cast<float>(tvec.at<double>(2))));
            ++tracked;
            worst = std::max(worst, centreError(pose, r.truth[static_cast<std::size_t>(i)]));
        }
    }
    state.counters["frames"] = kLast - kFirst + 1;
    state.counters["tracked"] = tracked;
    state.counters["worstCentreError"] = worst;
    std::printf("OpenCV: %d of %d frames tracked, worst centre error %.4f\n", tracked, kLast - kFirst + 1, worst);
}
BENCHMARK(BM_TrackFrames_OpenCV)->Unit(benchmark::kMillisecond)->MinTime(2.0);
#endif

}  // namespace

int main(int argc, char** argv) {
    return norvaso::bench::runWithSideRatios(argc, argv, [](const std::string&) { return 1.0; });
}
