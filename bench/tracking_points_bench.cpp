// The map-based trackers' per-frame start against the floor of the same work in OpenCV, in the
// same run on one thread:
//  - a selection pass (updateSelection) over 5,000 local points at 640 x 480: view-angle and
//    visibility tests, the score order and the grid and level quotas of the 500-point budget,
//    the box and the mask marks, with half of each selection made inliers for the next pass as a
//    tracker would; flags 0 (score and distribution) and 68 (coarse/fine with overlap removal);
//  - the floor: cv::projectPoints of the same 5,000 points and KeyPointsFilter::retainBest of
//    them to 500 by score;
//  - a rebuild of the working set on a 100-key-frame, 20k-point map (bench/map_generator.h, each
//    point in 5 key frames): the manager's refresh around a pose whose nearby key frames differ
//    from the previous pose's, and the rebuild over every key frame of the map.
// Goal: the selection pass at most 3.0 times the floor. Times per frame are printed.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include "bench/map_generator.h"
#include "bench/side_ratio_reporter.h"
#include "vision/slam/points/sd_tracking_point_selector.h"

#ifdef NORVASO_HAVE_OPENCV
#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>
#endif

namespace {

using ostrel::SDTrackingPoint;
using ostrel::SDTrackingPointSelector;

constexpr int kLocalPoints = 5000;

ostrel::CameraModel_<float> camera640() {
    ostrel::CameraModel_<float> camera;
    camera.setupCameraFOV(640, 480, 60.0f);
    return camera;
}

// 5,000 points in front of the identity camera at depths 1.5 to 4, most of them on level 0 as
// ORB finds them, each measured from two cameras near the origin, with random strengths.
struct SelectionMaterial {
    ostrel::Map map;
    std::vector<ostrel::MapPoint> mapPoints;
    std::vector<std::shared_ptr<SDTrackingPoint>> points;
    std::vector<float> strengths;

    SelectionMaterial() {
        std::mt19937 random(7);
        std::uniform_real_distribution<float> u(-0.6f, 0.6f), v(-0.45f, 0.45f), depth(1.5f, 4.0f), unit(0.0f, 1.0f);
        const int levels[] = {0, 0, 0, 0, 0, 1, 1, 2, 2, 3};
        for (int i = 0; i < kLocalPoints; ++i) {
            const float z = depth(random);
            ostrel::MapPoint mapPoint;
            mapPoint.setWorldPos(TooN::makeVector(u(random) * z, v(random) * z, z));
            mapPoints.push_back(mapPoint);
            auto p = std::make_shared<SDTrackingPoint>(mapPoint);
            p->worldPos = mapPoint.getWorldPos();
            p->sceneLevel = levels[i % 10];
            p->scoreStrength = unit(random);
            for (const float x : {-0.1f, 0.1f}) {
                ostrel::DescriptorWithWorldPos measured;
                measured.descriptor.assign(32, static_cast<unsigned char>(i));
                measured.worldPos = TooN::makeVector(x, 0.0f, 0.0f);
                p->addMeasDescriptor(measured);
            }
            points.push_back(p);
            strengths.push_back(static_cast<float>(p->scoreStrength));
        }
    }
};

SelectionMaterial& selectionMaterial() {
    static SelectionMaterial material;
    return material;
}

void BM_SelectionPass_Ours(benchmark::State& state) {
    SelectionMaterial& m = selectionMaterial();
    // Every run starts from points that no tracker has touched yet.
    for (const auto& p : m.points) {
        p->isInlier = p->found = p->trackedByKLT = false;
        p->trackingCount = p->trackingRegressionCount = 0;
        p->scoreTrackingCount = 0.0;
    }
    ostrel::SDTrackingPointManager manager(m.map);
    manager.localTrackingPoints = m.points;
    auto mask = std::make_shared<ostrel::Image<unsigned char>>(640, 480, nullptr, ostrel::FrameColorSpaceGreyscale);
    auto region = std::make_shared<norvaso::sdk::Rectangle<int>>();
    SDTrackingPointSelector selector(manager, mask, region);
    selector.setCameraModel(camera640(), 1.0f);
    const int flags = static_cast<int>(state.range(0));
    const TooN::SE3<float> pose;
    for (auto _ : state) {
        selector.updateSelection(pose, flags, false);
        // The tracker's pose estimate: every other selected point an inlier.
        for (std::size_t i = 0; i < selector.selectedPoints.size(); ++i) selector.selectedPoints[i]->isInlier = i % 2 == 0;
        benchmark::DoNotOptimize(selector.boundingBox);
    }
    state.counters["selected"] = static_cast<double>(selector.selectedPoints.size());
    state.SetLabel(flags == 0 ? "score and distribution" : "coarse/fine, overlap");
}
BENCHMARK(BM_SelectionPass_Ours)->Arg(0)->Arg(68)->Unit(benchmark::kMicrosecond);

#ifdef NORVASO_HAVE_OPENCV
void BM_SelectionFloor_OpenCV(benchmark::State& state) {
    SelectionMaterial& m = selectionMaterial();
    const ostrel::CameraModel_<float> camera = camera640();
    const cv::Matx33d K(camera.focalLength[0], 0, camera.projCenter[0], 0, camera.focalLength[1], camera.projCenter[1],
                        0, 0, 1);
    const cv::Vec3d rvec(0, 0, 0), tvec(0, 0, 0);
    std::vector<cv::Point3f> objectPoints;
    for (const auto& p : m.points) objectPoints.emplace_back(p->worldPos[0], p->worldPos[1], p->worldPos[2]);
    std::vector<cv::Point2f> projected;
    std::vector<cv::KeyPoint> keyPoints;
    for (auto _ : state) {
        cv::projectPoints(objectPoints, rvec, tvec, K, cv::noArray(), projected);
        keyPoints.clear();
        for (std::size_t i = 0; i < projected.size(); ++i) keyPoints.emplace_back(projected[i], 7.0f, -1.0f, m.strengths[i]);
        cv::KeyPointsFilter::retainBest(keyPoints, 500);
        benchmark::DoNotOptimize(keyPoints.data());
    }
}
BENCHMARK(BM_SelectionFloor_OpenCV)->Unit(benchmark::kMicrosecond);
#endif

// The map of the rebuild benchmarks, made once.
ostrel::Map& rebuildMap() {
    static ostrel::Map* map = [] {
        auto* made = new ostrel::Map;
        norvaso::bench::buildMap(*made, 100, 20000, 5);
        return made;
    }();
    return *map;
}

void BM_LocalRebuild_Ours(benchmark::State& state) {
    ostrel::Map& map = rebuildMap();
    ostrel::SDTrackingPointManager manager(map);
    // Two poses whose nearby key frames differ, so that every refresh rebuilds.
    const TooN::SE3<float> poses[2] = {map.keyFrames[10].getCamFromWorld(), map.keyFrames[60].getCamFromWorld()};
    int next = 0;
    for (auto _ : state) {
        manager.updateLocalTrackingPoints(poses[next]);
        next = 1 - next;
    }
    state.counters["listed"] = static_cast<double>(manager.copyLocalTrackingPoints().size());
}
BENCHMARK(BM_LocalRebuild_Ours)->Unit(benchmark::kMicrosecond);

void BM_FullMapRebuild_Ours(benchmark::State& state) {
    ostrel::Map& map = rebuildMap();
    ostrel::SDTrackingPointManager manager(map);
    manager.updateToTrackingPointsOfFullMap();
    for (auto _ : state) {
        const std::lock_guard<std::mutex> lock(manager.updateMutex);
        manager.updateLocalTrackingPointsInternal();
    }
    state.counters["listed"] = static_cast<double>(manager.copyLocalTrackingPoints().size());
}
BENCHMARK(BM_FullMapRebuild_Ours)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
#ifdef NORVASO_HAVE_OPENCV
    cv::setNumThreads(1);
#else
    std::printf("OpenCV not found: the selection runs without its floor\n");
#endif
    return norvaso::bench::runWithSideRatios(argc, argv, nullptr, [](norvaso::bench::SideRatioReporter& r) {
        const double floor = r.time("BM_SelectionFloor_OpenCV");
        r.ratio("selection pass (flags 0) / projectPoints + retainBest", r.time("BM_SelectionPass_Ours/0"), floor, 3.0);
        r.ratio("selection pass (flags 68) / projectPoints + retainBest", r.time("BM_SelectionPass_Ours/68"), floor, 0);
        r.ratio("local rebuild / projectPoints + retainBest", r.time("BM_LocalRebuild_Ours"), floor, 0);
        char line[160];
        std::snprintf(line, sizeof line,
                      "per frame: selection %.1f us (flags 0), %.1f us (flags 68); local rebuild %.1f us; "
                      "floor %.1f us",
                      r.time("BM_SelectionPass_Ours/0"), r.time("BM_SelectionPass_Ours/68"),
                      r.time("BM_LocalRebuild_Ours"), floor);
        r.note(line);
    });
}
