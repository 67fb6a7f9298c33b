// How far points followed frame after frame by the map trackers' KLT drift from their true
// positions when the camera backs away, against OpenCV's pyramidal Lucas-Kanade on the same
// frames with the same window (12), iteration count and stopping length.
//
// Material: python3-skimage's astronaut photograph (greyscale) as a textured plane, rendered at
// 640 x 480 with 4 x 4 supersampling of a bicubic reading, so that the true position of every
// point is known in every frame. Sequences of 15 steps: zoom out by 3 % a step about the image
// centre (magnification 2.0 down to 1.27), the same plane turned by 30 degrees with the camera
// backing off 3 % a step, zoom in by 3 % a step (the sign check), a still frame and a pure
// translation of (1.37, -0.83) pixels a step (the controls). Points are ORB features of the first
// frame within 180 x 130 pixels of the centre and 40 pixels or more from it; each is followed
// from the last frame's estimate, never re-anchored, as the trackers do.
//
// Sides, for each level L on which a point ends:
//  - ours pyr L:        trackPointsByLK with the object tracker's settings (window 12, its step
//                       factor, iterations and epsilon, search radius 60), levels chosen by
//                       viewing distance for a point matched on L: L + 1 then L (level 3 alone);
//  - ours pyr grad L:   the same on frames that carry the engine's gradient pyramid;
//  - ours pyr step 1 L: the same with step factor 1, as OpenCV steps;
//  - ocv pyr L:         OpenCV on our halving level L and its own halving above it;
//  - ocv own pyr L:     OpenCV on its own Gaussian pyramid, levels L + 1 then L;
//  - ours L, ours step 1 L, ocv L: each point on level L alone (our level image for all three);
//  - ocv half L:        the same with the 2 x 2 average's half-pixel shift in the mapping of
//                       positions, (x + 0.5) / 2^L - 0.5 instead of x / 2^L;
//  - ocv own L:         OpenCV on level L of its own Gaussian pyramid alone.
// Printed per sequence after steps 5, 10 and 15: the mean signed radial error (level-0 pixels,
// negative = towards the centre), the same in % of the true distance from the centre, the mean
// error vector, the mean error length and the points kept. The benchmarks time one zoom-out
// sequence per side ending on level 0.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "vision/base/image_test_material.h"
#include "vision/config/model_based_tracker_configuration.h"
#include "vision/slam/points/lk_tracker.h"

namespace {

using ostrel::Image;
using ostrel::KeyFrame;
using ostrel::LKTracker;
using ostrel::SDTrackingPoint;
using Vec2 = TooN::Vector<2, float>;

constexpr int kWidth = 640, kHeight = 480, kSteps = 15, kLevels = 4;
constexpr float kCentreX = (kWidth - 1) * 0.5f, kCentreY = (kHeight - 1) * 0.5f;

// The photograph as floats, read bicubically (Keys, a = -0.5) with edges repeated.
struct Photo {
    int width = 0, height = 0;
    std::vector<float> v;

    float at(int x, int y) const {
        return v[static_cast<std::size_t>(std::clamp(y, 0, height - 1)) * width + std::clamp(x, 0, width - 1)];
    }
    static float keys(float t) {
        t = std::fabs(t);
        if (t < 1.0f) return (1.5f * t - 2.5f) * t * t + 1.0f;
        if (t < 2.0f) return ((-0.5f * t + 2.5f) * t - 4.0f) * t + 2.0f;
        return 0.0f;
    }
    float bicubic(float x, float y) const {
        const int ix = static_cast<int>(std::floor(x)), iy = static_cast<int>(std::floor(y));
        float sum = 0.0f;
        for (int j = -1; j <= 2; ++j) {
            const float wy = keys(y - static_cast<float>(iy + j));
            for (int i = -1; i <= 2; ++i) sum += wy * keys(x - static_cast<float>(ix + i)) * at(ix + i, iy + j);
        }
        return sum;
    }
};

const Photo& photo() {
    static const Photo p = [] {
        const auto png = ostrel::testing::skimagePng("astronaut.png", true);
        if (!png) {
            std::fprintf(stderr, "python3-skimage's astronaut.png is needed\n");
            std::exit(1);
        }
        Photo made;
        made.width = png->width;
        made.height = png->height;
        for (int y = 0; y < made.height; ++y)
            for (int x = 0; x < made.width; ++x) made.v.push_back(*png->ptr(x, y));
        return made;
    }();
    return p;
}

using Mat3 = std::array<double, 9>;

Mat3 product(const Mat3& a, const Mat3& b) {
    Mat3 c{};
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k)
            for (int j = 0; j < 3; ++j) c[r * 3 + j] += a[r * 3 + k] * b[k * 3 + j];
    return c;
}

Mat3 inverse(const Mat3& m) {
    const double a = m[0], b = m[1], c = m[2], d = m[3], e = m[4], f = m[5], g = m[6], h = m[7], i = m[8];
    const double det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
    return {(e * i - f * h) / det, (c * h - b * i) / det, (b * f - c * e) / det,
            (f * g - d * i) / det, (a * i - c * g) / det, (c * d - a * f) / det,
            (d * h - e * g) / det, (b * g - a * h) / det, (a * e - b * d) / det};
}

Vec2 apply(const Mat3& h, double x, double y) {
    const double w = h[6] * x + h[7] * y + h[8];
    return TooN::makeVector(static_cast<float>((h[0] * x + h[1] * y + h[2]) / w),
                            static_cast<float>((h[3] * x + h[4] * y + h[5]) / w));
}

// A view of the photograph's plane: the homography from photograph pixels to frame pixels (pixel
// centres at integer positions in both).
struct View {
    Mat3 fromPhoto;

    // The photograph's centre at the frame centre plus `shift`, magnified by `magnification`.
    static View facing(double magnification, double shiftX = 0.0, double shiftY = 0.0) {
        const Photo& ph = photo();
        const double cx = (ph.width - 1) * 0.5, cy = (ph.height - 1) * 0.5;
        return {{magnification, 0.0, kCentreX + shiftX - magnification * cx,
                 0.0, magnification, kCentreY + shiftY - magnification * cy, 0.0, 0.0, 1.0}};
    }
    // The photograph as a plane turned by `degrees` about its vertical axis through its centre,
    // at `distance` along the optical axis of a camera of focal length 800 pixels; the
    // photograph's pixel is 1 / 400 of the unit, so that it is magnified about 2 at distance 1.
    static View tilted(double degrees, double distance) {
        const Photo& ph = photo();
        const double cx = (ph.width - 1) * 0.5, cy = (ph.height - 1) * 0.5, unit = 1.0 / 400.0, f = 800.0;
        const double c = std::cos(degrees * std::numbers::pi / 180.0), s = std::sin(degrees * std::numbers::pi / 180.0);
        // Camera point of photograph pixel (u, v): (c X, Y, distance - s X) with X = (u - cx) unit,
        // Y = (v - cy) unit; K times [r1 r2 t] after the centring of (u, v).
        const Mat3 plane = {c * unit, 0.0, -c * unit * cx, 0.0, unit, -unit * cy, -s * unit, 0.0, distance + s * unit * cx};
        const Mat3 k = {f, 0.0, kCentreX, 0.0, f, kCentreY, 0.0, 0.0, 1.0};
        return {product(k, plane)};
    }

    // Where a point seen at `p` in view `from` is seen in this view.
    Vec2 moved(const View& from, const Vec2& p) const {
        return apply(product(fromPhoto, inverse(from.fromPhoto)), p[0], p[1]);
    }
};

Image<unsigned char> render(const View& view) {
    const Photo& ph = photo();
    const Mat3 toPhoto = inverse(view.fromPhoto);
    Image<unsigned char> out(kWidth, kHeight, nullptr, ostrel::FrameColorSpaceGreyscale);
    constexpr int kSub = 4;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            float sum = 0.0f;
            for (int j = 0; j < kSub; ++j) {
                for (int i = 0; i < kSub; ++i) {
                    const Vec2 q = apply(toPhoto, x + (i + 0.5) / kSub - 0.5, y + (j + 0.5) / kSub - 0.5);
                    sum += ph.bicubic(q[0], q[1]);
                }
            }
            *out.ptr(x, y) = static_cast<unsigned char>(std::clamp(std::lround(sum / (kSub * kSub)), 0L, 255L));
        }
    }
    return out;
}

KeyFrame frameOf(const Image<unsigned char>& image) {
    ostrel::CameraModel_<float> camera;
    camera.setupCameraWithParams(kWidth, kHeight, {512.0f, 512.0f, kCentreX, kCentreY}, ostrel::DistortionMode::None);
    KeyFrame frame;
    frame.setKfLevelsWithLevel0ImgOnly(image);
    frame.preparePyramid(ostrel::SubSampling::Half);
    frame.setCameraModel(camera);
    return frame;
}

struct Sequence {
    std::string name;
    std::vector<View> views;
    std::vector<Image<unsigned char>> images;
    std::vector<KeyFrame> frames;
    // The same frames with the gradient pyramid the engine computes for the object tracker.
    std::vector<KeyFrame> framesWithGradients;
};

Sequence makeSequence(const std::string& name, const std::function<View(int)>& viewAt) {
    Sequence s;
    s.name = name;
    for (int k = 0; k <= kSteps; ++k) {
        s.views.push_back(viewAt(k));
        s.images.push_back(render(s.views.back()));
        s.frames.push_back(frameOf(s.images.back()));
        s.framesWithGradients.push_back(frameOf(s.images.back()));
        s.framesWithGradients.back().computeGradientImage();
    }
    return s;
}

const std::vector<Sequence>& sequences() {
    static const std::vector<Sequence> all = [] {
        std::vector<Sequence> made;
        made.push_back(makeSequence("zoom out 3 %", [](int k) { return View::facing(2.0 * std::pow(0.97, k)); }));
        made.push_back(makeSequence("zoom in 3 %", [](int k) {
            return View::facing(2.0 * std::pow(0.97, kSteps) * std::pow(1.0 / 0.97, k));
        }));
        made.push_back(makeSequence("tilted 30 deg, backing off 3 %",
                                    [](int k) { return View::tilted(30.0, 1.0 / std::pow(0.97, k)); }));
        made.push_back(makeSequence("still", [](int) { return View::facing(1.6); }));
        made.push_back(makeSequence("translation (1.37, -0.83)",
                                    [](int k) { return View::facing(1.6, 1.37 * k, -0.83 * k); }));
        return made;
    }();
    return all;
}

// ORB features of the first zoom-out frame in the middle region, away from the centre.
const std::vector<Vec2>& startPoints() {
    static const std::vector<Vec2> points = [] {
        KeyFrame frame;
        frame.setKfLevelsWithLevel0ImgOnly(sequences()[0].images[0]);
        std::vector<int> thresholds = {10, 10, 10, 10};
        frame.calculateDescriptorsWithPyramid(true, 4, 2000, true, thresholds, ostrel::SubSampling::Half, nullptr,
                                              nullptr, false, 0.0);
        std::vector<Vec2> made;
        for (const auto& f : frame->featurePoints) {
            const float dx = f->coordsPixel[0] - kCentreX, dy = f->coordsPixel[1] - kCentreY;
            if (std::fabs(dx) > 180.0f || std::fabs(dy) > 130.0f || std::hypot(dx, dy) < 40.0f) continue;
            made.push_back(f->coordsPixel);
        }
        return made;
    }();
    return points;
}

// One side: follows every point from the estimates of the last frame into the next; lost
// points stay lost.
struct Track {
    std::vector<Vec2> at;
    std::vector<bool> alive;
};
using Follow = std::function<void(const Sequence&, int step, Track&)>;

ostrel::LKConfiguration objectTrackerKlt(float stepSize) {
    const ostrel::ModelBasedTrackerConfiguration c;
    ostrel::LKConfiguration o;
    o.klt.windowSize = 12;
    o.klt.maxIterations = c.KLT_MAX_ITERATIONS;
    o.klt.epsilon = c.KLT_EPSILON;
    o.klt.minEigExp = c.KLT_MIN_EIG_EXP;
    o.klt.minDetExp = c.KLT_MIN_DET_EXP;
    o.klt.stepSize = stepSize;
    o.searchRadius = 60;
    o.minBorder = 1;
    o.margin = 3;
    return o;
}

// trackPointsByLK on the level the point sits on alone, or (byDistance) with the levels the
// object tracker chooses by viewing distance for a point matched on that level at the camera's
// distance: one level above it, then it (level 3 alone).
Follow ours(int level, float stepSize, bool byDistance, bool gradientPyramid = false) {
    return [=](const Sequence& s, int step, Track& t) {
        ostrel::LKConfiguration o = objectTrackerKlt(stepSize);
        o.selectLevelByDistance = byDistance;
        std::vector<std::shared_ptr<SDTrackingPoint>> points;
        for (std::size_t i = 0; i < t.at.size(); ++i) {
            auto p = std::make_shared<SDTrackingPoint>();
            p->pixFound = t.at[i];
            p->found = t.alive[i];
            p->sceneLevel = p->matchLevel = level;
            p->worldPos = TooN::makeVector(0.0f, 0.0f, 1.0f);
            p->matchCameraCentre = TooN::makeVector(0.0f, 0.0f, 0.0f);
            points.push_back(p);
        }
        int counts[4] = {0, 0, 0, 0};
        const std::vector<KeyFrame>& frames = gradientPyramid ? s.framesWithGradients : s.frames;
        LKTracker::trackPointsByLK(counts, points, frames[step - 1], frames[step], TooN::SE3<float>(), o);
        for (std::size_t i = 0; i < t.at.size(); ++i) {
            t.alive[i] = t.alive[i] && points[i]->found;
            t.at[i] = points[i]->pixFound;
        }
    };
}

cv::TermCriteria objectTrackerCriteria() {
    const ostrel::ModelBasedTrackerConfiguration c;
    // OpenCV compares the step length with epsilon; ours its square.
    return {cv::TermCriteria::COUNT | cv::TermCriteria::EPS, c.KLT_MAX_ITERATIONS, std::sqrt(c.KLT_EPSILON)};
}

void opencvOn(const cv::Mat& before, const cv::Mat& after, int maxLevel, Track& t,
              const std::function<cv::Point2f(const Vec2&)>& toLevel,
              const std::function<Vec2(const cv::Point2f&)>& fromLevel) {
    std::vector<cv::Point2f> from, to;
    for (const Vec2& p : t.at) from.push_back(toLevel(p));
    std::vector<unsigned char> status;
    std::vector<float> err;
    cv::calcOpticalFlowPyrLK(before, after, from, to, status, err, cv::Size(12, 12), maxLevel, objectTrackerCriteria());
    for (std::size_t i = 0; i < t.at.size(); ++i) {
        t.alive[i] = t.alive[i] && status[i];
        if (t.alive[i]) t.at[i] = fromLevel(to[i]);
    }
}

cv::Mat matOf(const Image<unsigned char>& im) {
    return cv::Mat(im.height, im.width, CV_8UC1, const_cast<unsigned char*>(im.data), static_cast<std::size_t>(im.stride));
}

// OpenCV ending on our halving level L, from maxLevel levels above it (OpenCV's own halvings of
// that level), mapped as ours maps (half = false) or with the 2 x 2 average's half-pixel shift
// (half = true).
Follow opencvOnOurLevel(int level, bool half, int maxLevel = 0) {
    return [=](const Sequence& s, int step, Track& t) {
        const float f = static_cast<float>(1 << level), o = half ? 0.5f * (f - 1.0f) : 0.0f;
        opencvOn(matOf(s.frames[step - 1].getLevel(level).im), matOf(s.frames[step].getLevel(level).im), maxLevel, t,
                 [=](const Vec2& p) { return cv::Point2f((p[0] - o) / f, (p[1] - o) / f); },
                 [=](const cv::Point2f& p) { return TooN::makeVector(p.x * f + o, p.y * f + o); });
    };
}

// OpenCV ending on level L of its own Gaussian pyramid, from maxLevel levels above it.
Follow opencvOnOwnLevel(int level, int maxLevel = 0) {
    return [=](const Sequence& s, int step, Track& t) {
        std::vector<cv::Mat> before, after;
        cv::Mat a = matOf(s.images[step - 1]).clone(), b = matOf(s.images[step]).clone();
        for (int i = 0; i < level; ++i) {
            cv::pyrDown(a, a);
            cv::pyrDown(b, b);
        }
        const float f = static_cast<float>(1 << level);
        opencvOn(a, b, maxLevel, t, [=](const Vec2& p) { return cv::Point2f(p[0] / f, p[1] / f); },
                 [=](const cv::Point2f& p) { return TooN::makeVector(p.x * f, p.y * f); });
    };
}

struct Errors {
    double radial = 0.0, relative = 0.0, x = 0.0, y = 0.0, length = 0.0;
    int count = 0;
};

Errors errorsAt(const Sequence& s, int step, const Track& t) {
    Errors e;
    const std::vector<Vec2>& start = startPoints();
    for (std::size_t i = 0; i < t.at.size(); ++i) {
        if (!t.alive[i]) continue;
        const Vec2 truth = s.views[step].moved(sequences()[0].views[0], start[i]);
        const double r = std::hypot(truth[0] - kCentreX, truth[1] - kCentreY);
        const double d = std::hypot(t.at[i][0] - kCentreX, t.at[i][1] - kCentreY) - r;
        e.radial += d;
        e.relative += 100.0 * d / r;
        e.x += t.at[i][0] - truth[0];
        e.y += t.at[i][1] - truth[1];
        e.length += std::hypot(t.at[i][0] - truth[0], t.at[i][1] - truth[1]);
        ++e.count;
    }
    if (e.count > 0) {
        e.radial /= e.count;
        e.relative /= e.count;
        e.x /= e.count;
        e.y /= e.count;
        e.length /= e.count;
    }
    return e;
}

// The errors after every step of a sequence.
std::vector<Errors> run(const Sequence& s, const Follow& follow) {
    Track t{startPoints(), std::vector<bool>(startPoints().size(), true)};
    // The start points were found in the first zoom-out frame; other sequences begin elsewhere.
    for (Vec2& p : t.at) p = s.views[0].moved(sequences()[0].views[0], p);
    std::vector<Errors> out{errorsAt(s, 0, t)};
    for (int step = 1; step <= kSteps; ++step) {
        follow(s, step, t);
        out.push_back(errorsAt(s, step, t));
    }
    return out;
}

struct Side {
    std::string name;
    Follow follow;
};

std::vector<Side> sides() {
    const float productStep = ostrel::ModelBasedTrackerConfiguration().KLT_STEP_SIZE;
    std::vector<Side> all;
    for (int level = 0; level < kLevels; ++level) {
        const std::string l = " L" + std::to_string(level);
        const int above = level < 3 ? 1 : 0;
        all.push_back({"ours pyr" + l, ours(level, productStep, true)});
        all.push_back({"ours pyr grad" + l, ours(level, productStep, true, true)});
        all.push_back({"ours pyr step 1" + l, ours(level, 1.0f, true)});
        all.push_back({"ocv pyr" + l, opencvOnOurLevel(level, false, above)});
        all.push_back({"ocv own pyr" + l, opencvOnOwnLevel(level, above)});
    }
    for (int level = 0; level < kLevels; ++level) {
        const std::string l = " L" + std::to_string(level);
        all.push_back({"ours" + l, ours(level, productStep, false)});
        all.push_back({"ours step 1" + l, ours(level, 1.0f, false)});
        all.push_back({"ocv" + l, opencvOnOurLevel(level, false)});
        all.push_back({"ocv half" + l, opencvOnOurLevel(level, true)});
        all.push_back({"ocv own" + l, opencvOnOwnLevel(level)});
    }
    return all;
}

// The per-step table, printed before the benchmarks.
void printTable() {
    std::printf("%zu points; after steps 5, 10, 15: mean radial error px, the same in %% of the radius, mean error "
                "(x, y) px, mean |error| px, points kept\n",
                startPoints().size());
    for (const Sequence& s : sequences()) {
        std::printf("\n== %s\n", s.name.c_str());
        for (const Side& side : sides()) {
            const std::vector<Errors> e = run(s, side.follow);
            std::printf("%-19s", side.name.c_str());
            for (int step = 5; step <= kSteps; step += 5)
                std::printf(" |%+6.2f %+6.2f (%+5.2f %+5.2f) %5.2f %3d", e[step].radial, e[step].relative, e[step].x,
                            e[step].y, e[step].length, e[step].count);
            std::printf("\n");
        }
    }
    std::fflush(stdout);
}

void BM_ZoomOut(benchmark::State& state, Side side) {
    const Sequence& s = sequences()[0];
    std::vector<Errors> e;
    for (auto _ : state) e = run(s, side.follow);
    state.counters["radial_px"] = e.back().radial;
    state.counters["radial_pct"] = e.back().relative;
    state.counters["tracked"] = e.back().count;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    printTable();
    for (const Side& side : sides())
        if (side.name.find(" pyr") != std::string::npos && side.name.ends_with(" L0"))
            benchmark::RegisterBenchmark(("BM_ZoomOut/" + side.name).c_str(), BM_ZoomOut, side)
                ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
