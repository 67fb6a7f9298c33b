// Dense template alignment against OpenCV in the same run: one TemplateOptimizer::optimize (10
// iterations, template level 1 against key-frame level 1) of a 640 x 480 target against
// findTransformECC with a homography (10 iterations) on the same level-1 images from the same
// start. The pair: a textured target warped by a known homography onto a textured background.
// Each side reports the largest error at the target's corners, in full-size frame pixels, as a
// counter. Without OpenCV only our side runs and no ratio is printed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "bench/side_ratio_reporter.h"
#include "vision/base/image_pyramid.h"
#include "vision/imagetracking/template_optimizer.h"

#ifdef NORVASO_HAVE_OPENCV
#include <opencv2/video/tracking.hpp>
#endif

namespace {

using Matrix3 = TooN::Matrix<3, 3, float>;

// Blurred random blobs: texture at several scales, as a photograph has.
ostrel::Image<unsigned char> texture(int width, int height, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    std::vector<float> values(std::size_t(width) * height, 128.0f);
    for (int blob = 0; blob < 400; ++blob) {
        const float cx = u(random) * width, cy = u(random) * height, r = 4 + 40 * u(random) * u(random);
        const float amplitude = 120 * (u(random) - 0.5f);
        for (int y = std::max(0, int(cy - 3 * r)); y < std::min(height, int(cy + 3 * r)); ++y)
            for (int x = std::max(0, int(cx - 3 * r)); x < std::min(width, int(cx + 3 * r)); ++x)
                values[std::size_t(y) * width + x] += amplitude * std::exp(-((x - cx) * (x - cx) + (y - cy) * (y - cy)) / (2 * r * r));
    }
    ostrel::Image<unsigned char> image(width, height, nullptr, ostrel::FrameColorSpaceGreyscale);
    for (std::size_t i = 0; i < values.size(); ++i) image.data[i] = static_cast<unsigned char>(std::clamp(values[i], 0.0f, 255.0f));
    return image;
}

const Matrix3 kCamera = TooN::Data(500.0f, 0.0f, 320.0f, 0.0f, 500.0f, 240.0f, 0.0f, 0.0f, 1.0f);

// Template continuous pixels (640 x 480) to full-size frame continuous pixels.
Matrix3 fullHomography(const TooN::SE3<float>& pose) {
    Matrix3 Hpose = pose.get_rotation().get_matrix();
    Hpose.T()[2] += pose.get_translation();
    const Matrix3 planeOfPixel = TooN::Data(1 / 640.0f, 0.0f, -0.5f, 0.0f, 1 / 640.0f, -0.375f, 0.0f, 0.0f, 1.0f);
    return kCamera * Hpose * planeOfPixel;
}

TooN::Vector<2, float> apply(const Matrix3& H, float x, float y) {
    const TooN::Vector<3, float> p = H * TooN::makeVector(x, y, 1.0f);
    return TooN::makeVector(p[0] / p[2], p[1] / p[2]);
}

// The inverse up to scale (the adjugate), which is all a homography needs.
Matrix3 adjugate(const Matrix3& m) {
    Matrix3 a;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            const int r1 = (c + 1) % 3, r2 = (c + 2) % 3, c1 = (r + 1) % 3, c2 = (r + 2) % 3;
            a(r, c) = m(r1, c1) * m(r2, c2) - m(r1, c2) * m(r2, c1);
        }
    return a;
}

const float kCorners[4][2] = {{0, 0}, {640, 0}, {640, 480}, {0, 480}};

float cornerError(const Matrix3& estimate, const Matrix3& truth) {
    float worst = 0.0f;
    for (const auto& c : kCorners) worst = std::max(worst, TooN::norm(apply(estimate, c[0], c[1]) - apply(truth, c[0], c[1])));
    return worst;
}

struct Scene {
    ostrel::Image<unsigned char> templ;
    ostrel::KeyFrame frame;
    TooN::SE3<float> truth, start;
};

const Scene& scene() {
    static const Scene s = [] {
        Scene scene;
        scene.templ = texture(640, 480, 1);
        const ostrel::Image<unsigned char> background = texture(640, 480, 2);
        scene.truth = TooN::SE3<float>(TooN::SO3<float>(TooN::makeVector(0.12f, -0.15f, 0.05f)), TooN::makeVector(0.04f, -0.03f, 0.3f));
        scene.start = TooN::SE3<float>::exp(TooN::makeVector(0.005f, -0.004f, 0.006f, 0.0025f, 0.002f, -0.0035f)) * scene.truth;
        // The frame: bilinear samples of the template through the inverse homography.
        const Matrix3 inverse = adjugate(fullHomography(scene.truth));
        ostrel::Image<unsigned char> image(640, 480, nullptr, ostrel::FrameColorSpaceGreyscale);
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x) {
                const TooN::Vector<2, float> p = apply(inverse, x + 0.5f, y + 0.5f) - TooN::makeVector(0.5f, 0.5f);
                const int ix = int(std::floor(p[0])), iy = int(std::floor(p[1]));
                unsigned char value = *background.ptr(x, y);
                if (ix >= 0 && iy >= 0 && ix + 1 < 640 && iy + 1 < 480) {
                    const float fx = p[0] - ix, fy = p[1] - iy;
                    const auto at = [&](int u, int v) { return float(*scene.templ.ptr(u, v)); };
                    value = static_cast<unsigned char>(std::lround((1 - fy) * ((1 - fx) * at(ix, iy) + fx * at(ix + 1, iy)) +
                                                                   fy * ((1 - fx) * at(ix, iy + 1) + fx * at(ix + 1, iy + 1))));
                }
                *image.ptr(x, y) = value;
            }
        ostrel::ImagePyramid pyramid;
        pyramid.buildPyramid(image, 0.5f, 2, false);
        scene.frame->levels.resize(2);
        for (int l = 0; l < 2; ++l) scene.frame->levels[l].im = pyramid.levels[l];
        scene.frame->cameraModel.setupCameraWithParams(640, 480, {500.0f, 500.0f, 320.0f, 240.0f}, ostrel::DistortionMode::None);
        return scene;
    }();
    return s;
}

void BM_TemplateAlignment_Ours(benchmark::State& state) {
    const Scene& s = scene();
    ostrel::TemplateOptimizer optimizer;
    ostrel::Model2d model;
    model->image = s.templ;
    optimizer.initialize(model, s.start, false);
    optimizer.parameters.estimatorType = 3;
    optimizer.parameters.sigmaFactor = 1.0f;
    optimizer.parameters.maxIterations = 10;
    optimizer.parameters.initialRadius = 10000.0;
    TooN::SE3<float> pose = s.start;
    for (auto _ : state) {
        optimizer.reset();
        pose = s.start;
        benchmark::DoNotOptimize(optimizer.optimize(s.frame, pose, 0.0f, 1));
    }
    state.counters["corner_err_px"] = cornerError(fullHomography(pose), fullHomography(s.truth));
    state.counters["start_err_px"] = cornerError(fullHomography(s.start), fullHomography(s.truth));
}
BENCHMARK(BM_TemplateAlignment_Ours)->Unit(benchmark::kMillisecond);

#ifdef NORVASO_HAVE_OPENCV
// Level-1 template pixel indices (80 x 60) to frame level-1 pixel indices (320 x 240).
cv::Mat levelHomography(const TooN::SE3<float>& pose) {
    const Matrix3 toFull = TooN::Data(8.0f, 0.0f, 4.0f, 0.0f, 8.0f, 4.0f, 0.0f, 0.0f, 1.0f);
    const Matrix3 fromFull = TooN::Data(0.5f, 0.0f, -0.5f, 0.0f, 0.5f, -0.5f, 0.0f, 0.0f, 1.0f);
    const Matrix3 H = fromFull * fullHomography(pose) * toFull;
    cv::Mat m(3, 3, CV_32F);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) m.at<float>(r, c) = H(r, c) / H(2, 2);
    return m;
}

void BM_TemplateAlignment_OpenCV(benchmark::State& state) {
    const Scene& s = scene();
    // The same level-1 template as ours: the target at a quarter, then halved.
    ostrel::SBImage image(s.templ, ostrel::Image<unsigned char>(), 2);
    const auto& level = image.imagePyramid.levels[1];
    const cv::Mat templ(level.height, level.width, CV_8U, level.data, level.stride);
    const auto& frameLevel = s.frame->levels[1].im;
    const cv::Mat frame(frameLevel.height, frameLevel.width, CV_8U, frameLevel.data, frameLevel.stride);
    cv::Mat warp;
    for (auto _ : state) {
        warp = levelHomography(s.start);
        try {
            cv::findTransformECC(templ, frame, warp, cv::MOTION_HOMOGRAPHY,
                                 cv::TermCriteria(cv::TermCriteria::COUNT, 10, 0), cv::noArray(), 1);
        } catch (const cv::Exception&) {
        }
        benchmark::DoNotOptimize(warp.data);
    }
    Matrix3 H;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) H(r, c) = warp.at<float>(r, c);
    const Matrix3 fromLevel = TooN::Data(0.125f, 0.0f, -0.5f, 0.0f, 0.125f, -0.5f, 0.0f, 0.0f, 1.0f);
    const Matrix3 toFull = TooN::Data(2.0f, 0.0f, 1.0f, 0.0f, 2.0f, 1.0f, 0.0f, 0.0f, 1.0f);
    state.counters["corner_err_px"] = cornerError(toFull * H * fromLevel, fullHomography(s.truth));
}
BENCHMARK(BM_TemplateAlignment_OpenCV)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

int main(int argc, char** argv) {
    return norvaso::bench::runWithSideRatios(argc, argv, [](const std::string&) { return 0.5; });
}
