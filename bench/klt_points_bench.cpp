// The map trackers' KLT step against OpenCV's pyramidal Lucas-Kanade on the same input in the
// same run, on one thread:
//  - trackPointsByLK on 500 ORB features of python3-skimage's motorcycle photograph (640 x 480,
//    on all four levels), the frame moved by (1.3, -0.7) pixels, window 12 as the trackers pass
//    it, levels chosen by viewing distance (each point from one level above its own down to it),
//    gradients of the previous frame computed per window as for frames without a gradient
//    pyramid; against calcOpticalFlowPyrLK with the same window, 4 levels (3 down to 0 for every
//    point) and points, its pyramids with derivatives built beforehand (the strict floor) and,
//    shown beside it, from the two images as a caller without pyramids would run it;
//  - verifyKLTPoints on the same 500 points, timed alone.
// Both print the mean error against the known shift. Goal: tracking at most 1.0 of OpenCV.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "bench/side_ratio_reporter.h"
#include "vision/base/image_test_material.h"
#include "vision/slam/points/lk_tracker.h"

#ifdef NORVASO_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/video/tracking.hpp>
#endif

namespace {

using ostrel::Image;
using ostrel::KeyFrame;
using ostrel::LKTracker;
using ostrel::SDTrackingPoint;

constexpr float kShiftX = 1.3f, kShiftY = -0.7f;
constexpr int kWidth = 640, kHeight = 480, kPoints = 500;
constexpr float kFocal = 512.0f, kDepth = 2.0f;

ostrel::CameraModel_<float> camera() {
    ostrel::CameraModel_<float> c;
    c.setupCameraWithParams(kWidth, kHeight, {kFocal, kFocal, kWidth * 0.5f - 0.5f, kHeight * 0.5f - 0.5f},
                            ostrel::DistortionMode::None);
    return c;
}

struct Material {
    Image<unsigned char> previousImage, currentImage;
    KeyFrame previous, current;
    std::vector<std::shared_ptr<SDTrackingPoint>> points;
    std::vector<TooN::Vector<2, float>> from;
    std::vector<int> levels;
    // The camera moved sideways so that the plane at kDepth moves by the shift.
    TooN::SE3<float> pose;
};

const Material& material() {
    static const Material m = [] {
        Material made;
        const auto photo = ostrel::testing::skimagePng("motorcycle_left.png", true);
        if (!photo || photo->width < kWidth || photo->height < kHeight) {
            std::fprintf(stderr, "python3-skimage's motorcycle_left.png is needed\n");
            std::exit(1);
        }
        made.previousImage = Image<unsigned char>(kWidth, kHeight, nullptr, ostrel::FrameColorSpaceGreyscale);
        made.currentImage = Image<unsigned char>(kWidth, kHeight, nullptr, ostrel::FrameColorSpaceGreyscale);
        for (int y = 0; y < kHeight; ++y) {
            std::copy_n(photo->ptr(0, y), kWidth, made.previousImage.ptr(0, y));
            // The photograph moved by the shift, bilinearly; edges repeated.
            for (int x = 0; x < kWidth; ++x) {
                const float sx = std::clamp(x - kShiftX, 0.0f, photo->width - 1.001f);
                const float sy = std::clamp(y - kShiftY, 0.0f, photo->height - 1.001f);
                const int ix = static_cast<int>(sx), iy = static_cast<int>(sy);
                const float ax = sx - ix, ay = sy - iy;
                const unsigned char* p = photo->ptr(ix, iy);
                const int w = photo->stride;
                const float v = (1 - ax) * (1 - ay) * p[0] + ax * (1 - ay) * p[1] + (1 - ax) * ay * p[w] + ax * ay * p[w + 1];
                *made.currentImage.ptr(x, y) = static_cast<unsigned char>(std::lround(v));
            }
        }
        std::vector<int> thresholds = {10, 10, 10, 10};
        made.previous.setKfLevelsWithLevel0ImgOnly(made.previousImage);
        made.previous.calculateDescriptorsWithPyramid(true, 4, 2000, true, thresholds, ostrel::SubSampling::Half, nullptr,
                                                      nullptr, false, 0.0);
        made.previous.setCameraModel(camera());
        made.current.setKfLevelsWithLevel0ImgOnly(made.currentImage);
        made.current.preparePyramid(ostrel::SubSampling::Half);
        made.current.setCameraModel(camera());
        made.pose = TooN::SE3<float>(TooN::SO3<float>(),
                                     TooN::makeVector(kShiftX * kDepth / kFocal, kShiftY * kDepth / kFocal, 0.0f));

        // Features well inside their level, with a share of the coarse levels as ORB finds them
        // (30, 60 and 110 on levels 3, 2 and 1), the rest on level 0.
        const std::size_t quota[4] = {kPoints, 110, 60, 30};
        std::vector<std::shared_ptr<ostrel::FeaturePoint>> features;
        for (int level = 3; level >= 0; --level) {
            std::size_t taken = 0;
            for (const auto& f : made.previous->featurePoints) {
                if (f->level != level || taken == quota[level] || features.size() == kPoints) continue;
                const TooN::Vector<2, float>& s = made.previous.getLevel(level).getScaleFactors();
                const auto& im = made.previous.getLevel(level).im;
                const float x = f->coordsPixel[0] / s[0], y = f->coordsPixel[1] / s[1];
                if (x < 12 || y < 12 || x > im.width - 13 || y > im.height - 13) continue;
                features.push_back(f);
                ++taken;
            }
        }
        for (const auto& f : features) {
            auto p = std::make_shared<SDTrackingPoint>();
            p->pixFound = f->coordsPixel;
            p->sceneLevel = p->matchLevel = f->level;
            p->worldPos = kDepth * TooN::makeVector((f->coordsPixel[0] - (kWidth * 0.5f - 0.5f)) / kFocal,
                                                    (f->coordsPixel[1] - (kHeight * 0.5f - 0.5f)) / kFocal, 1.0f);
            // Matched from where the camera stands now: each point ends on its own level.
            p->matchCameraCentre = -made.pose.get_translation();
            p->isInlier = true;
            made.points.push_back(p);
            made.from.push_back(f->coordsPixel);
            made.levels.push_back(f->level);
        }
        LKTracker::createKLTVerificationPatches(made.points, made.previous, TooN::SE3<float>(), 8);
        return made;
    }();
    return m;
}

ostrel::LKConfiguration trackersConfiguration() {
    ostrel::LKConfiguration c;
    c.klt.windowSize = 12;
    c.klt.maxIterations = 20;
    c.klt.epsilon = 0.01f * 0.01f;
    c.klt.minEigExp = -4.0f;
    c.klt.minDetExp = -7.0f;
    c.selectLevelByDistance = true;
    return c;
}

// Puts every point back where the previous frame has it.
void reset(const Material& m) {
    for (std::size_t i = 0; i < m.points.size(); ++i) {
        SDTrackingPoint& p = *m.points[i];
        p.pixFound = m.from[i];
        p.sceneLevel = m.levels[i];
        p.found = p.isInlier = true;
        p.trackedByKLT = false;
    }
}

// Over every tracked point, or only over those of level 0 (which both sides end on level 0).
double meanError(const Material& m, bool levelZero) {
    double sum = 0.0;
    int tracked = 0;
    for (std::size_t i = 0; i < m.points.size(); ++i) {
        if (!m.points[i]->found || (levelZero && m.levels[i] != 0)) continue;
        sum += std::hypot(m.points[i]->pixFound[0] - m.from[i][0] - kShiftX, m.points[i]->pixFound[1] - m.from[i][1] - kShiftY);
        ++tracked;
    }
    return tracked > 0 ? sum / tracked : 0.0;
}

void BM_TrackPointsByLK_Ours(benchmark::State& state) {
    const Material& m = material();
    const ostrel::LKConfiguration config = trackersConfiguration();
    int counts[4] = {0, 0, 0, 0};
    for (auto _ : state) {
        reset(m);
        LKTracker::trackPointsByLK(counts, m.points, m.previous, m.current, m.pose, config);
        benchmark::ClobberMemory();
    }
    int tracked = 0;
    for (const auto& p : m.points) tracked += p->found;
    state.counters["points"] = static_cast<double>(m.points.size());
    state.counters["tracked"] = tracked;
    state.counters["mean_error_px"] = meanError(m, false);
    state.counters["level0_error_px"] = meanError(m, true);
}
BENCHMARK(BM_TrackPointsByLK_Ours)->Unit(benchmark::kMicrosecond);

void BM_VerifyKLTPoints_Ours(benchmark::State& state) {
    const Material& m = material();
    reset(m);
    int counts[4] = {0, 0, 0, 0};
    LKTracker::trackPointsByLK(counts, m.points, m.previous, m.current, m.pose, trackersConfiguration());
    std::vector<TooN::Vector<2, float>> tracked;
    std::vector<int> levels;
    for (const auto& p : m.points) {
        tracked.push_back(p->pixFound);
        levels.push_back(p->sceneLevel);
    }
    ostrel::LKVerificationConfiguration config;
    config.nccThreshold = 0.95;
    auto points = m.points;
    for (auto _ : state) {
        for (std::size_t i = 0; i < points.size(); ++i) {
            points[i]->pixFound = tracked[i];
            points[i]->sceneLevel = levels[i];
            points[i]->found = points[i]->trackedByKLT = points[i]->isInlier = true;
        }
        LKTracker::verifyKLTPoints(counts, points, m.current, m.pose, config);
        benchmark::ClobberMemory();
    }
    int passed = 0;
    for (const auto& p : points) passed += p->found;
    state.counters["points"] = static_cast<double>(points.size());
    state.counters["passed"] = passed;
}
BENCHMARK(BM_VerifyKLTPoints_Ours)->Unit(benchmark::kMicrosecond);

#ifdef NORVASO_HAVE_OPENCV
struct OpenCvRun {
    std::vector<cv::Point2f> from, to;
    std::vector<unsigned char> status;
    std::vector<float> err;
    const cv::Size window{12, 12};
    const cv::TermCriteria criteria{cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 20, 0.01};

    const std::vector<int>& levels;

    explicit OpenCvRun(const Material& m) : levels(m.levels) {
        for (const auto& p : m.from) from.emplace_back(p[0], p[1]);
    }
    double meanError(bool levelZero) const {
        double sum = 0.0;
        int tracked = 0;
        for (std::size_t i = 0; i < to.size(); ++i) {
            if (!status[i] || (levelZero && levels[i] != 0)) continue;
            sum += std::hypot(to[i].x - from[i].x - kShiftX, to[i].y - from[i].y - kShiftY);
            ++tracked;
        }
        return tracked > 0 ? sum / tracked : 0.0;
    }
    void report(benchmark::State& state) const {
        int tracked = 0;
        for (const unsigned char s : status) tracked += s != 0;
        state.counters["points"] = static_cast<double>(from.size());
        state.counters["tracked"] = tracked;
        state.counters["mean_error_px"] = meanError(false);
        state.counters["level0_error_px"] = meanError(true);
    }
};

void BM_CalcOpticalFlowPyrLK_Pyramids(benchmark::State& state) {
    const Material& m = material();
    OpenCvRun run(m);
    const cv::Mat previous(kHeight, kWidth, CV_8UC1, m.previousImage.data);
    const cv::Mat current(kHeight, kWidth, CV_8UC1, m.currentImage.data);
    std::vector<cv::Mat> previousPyramid, currentPyramid;
    cv::buildOpticalFlowPyramid(previous, previousPyramid, run.window, 3, true);
    cv::buildOpticalFlowPyramid(current, currentPyramid, run.window, 3, true);
    for (auto _ : state) {
        cv::calcOpticalFlowPyrLK(previousPyramid, currentPyramid, run.from, run.to, run.status, run.err, run.window, 3,
                                 run.criteria, 0, 1e-4);
        benchmark::ClobberMemory();
    }
    run.report(state);
}
BENCHMARK(BM_CalcOpticalFlowPyrLK_Pyramids)->Unit(benchmark::kMicrosecond);

void BM_CalcOpticalFlowPyrLK_Images(benchmark::State& state) {
    const Material& m = material();
    OpenCvRun run(m);
    const cv::Mat previous(kHeight, kWidth, CV_8UC1, m.previousImage.data);
    const cv::Mat current(kHeight, kWidth, CV_8UC1, m.currentImage.data);
    for (auto _ : state) {
        cv::calcOpticalFlowPyrLK(previous, current, run.from, run.to, run.status, run.err, run.window, 3, run.criteria,
                                 0, 1e-4);
        benchmark::ClobberMemory();
    }
    run.report(state);
}
BENCHMARK(BM_CalcOpticalFlowPyrLK_Images)->Unit(benchmark::kMicrosecond);
#endif

}  // namespace

int main(int argc, char** argv) {
#ifdef NORVASO_HAVE_OPENCV
    cv::setNumThreads(1);
#else
    std::printf("OpenCV not found: KLT runs without its peer\n");
#endif
    return norvaso::bench::runWithSideRatios(argc, argv, nullptr, [](norvaso::bench::SideRatioReporter& r) {
        const double ours = r.time("BM_TrackPointsByLK_Ours");
        r.ratio("trackPointsByLK / calcOpticalFlowPyrLK (pyramids built beforehand)", ours,
                r.time("BM_CalcOpticalFlowPyrLK_Pyramids"), 1.0);
        r.ratio("trackPointsByLK / calcOpticalFlowPyrLK (from the images)", ours, r.time("BM_CalcOpticalFlowPyrLK_Images"), 0);
        char line[320];
        std::snprintf(line, sizeof line,
                      "per frame: tracking %.1f us, verification %.1f us; mean error ours %.4f px (points of level 0: "
                      "%.4f px; coarser points end on their own level), OpenCV %.4f px (level 0: %.4f px)",
                      ours, r.time("BM_VerifyKLTPoints_Ours"), r.counter("BM_TrackPointsByLK_Ours", "mean_error_px"),
                      r.counter("BM_TrackPointsByLK_Ours", "level0_error_px"),
                      r.counter("BM_CalcOpticalFlowPyrLK_Pyramids", "mean_error_px"),
                      r.counter("BM_CalcOpticalFlowPyrLK_Pyramids", "level0_error_px"));
        r.note(line);
    });
}
