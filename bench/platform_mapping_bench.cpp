// One "ADD KEYFRAME" of the external-pose mapper (EPTravimo::addKeyFrame) on a 2,000-point map:
// the new key frame is matched to the map's key frame among the features near each epipolar line
// (both poses are the platform's), the map's points it sees get measurements and the other
// matches become points. The peer, on the same key-frame pair in the same run: OpenCV's
// brute-force Hamming matcher with the ratio test, then triangulatePoints with the two poses.
// Goal: at most 1.5.
//
// The scene: 3,000 points 4 to 8 before the first camera, each a random ORB-sized descriptor
// seen by both key frames (the second 0.3 to the side, with 6 of 256 bits flipped and 0.3 pixels
// of noise), 2,000 of them already points of the map; the second key frame also holds 500
// features of clutter.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "bench/side_ratio_reporter.h"
#include "vision/map/container/map_access.h"
#include "vision/mapping/mappers/ep_travimo.h"
#include "vision/mapping/mappers/map_records.h"

#if defined(NORVASO_HAVE_OPENCV)
#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>
#endif

namespace {

using ostrel::FeaturePoint;
using ostrel::KeyFrame;

constexpr int kScenePoints = 3000;
constexpr int kMapPoints = 2000;
constexpr int kClutter = 500;

struct PlatformPair {
    ostrel::CameraModel_<float> camera;
    KeyFrame first, second;
    std::vector<ostrel::MapPoint> points;  // measured by `first` at its features 0 .. kMapPoints-1
};

std::shared_ptr<FeaturePoint> benchFeature(const TooN::Vector<2, float>& at, const std::vector<unsigned char>& d) {
    auto f = std::make_shared<FeaturePoint>(32);
    f->descriptor = d;
    f->descriptorSize = 32;
    f->coordsPixel = at;
    f->level = 0;
    return f;
}

KeyFrame benchKeyFrame(const ostrel::CameraModel_<float>& camera, const TooN::SE3<float>& pose) {
    KeyFrame k;
    k.setKfLevelsWithLevel0ImgOnly(ostrel::Image<unsigned char>(640, 480, nullptr, ostrel::FrameColorSpaceGreyscale));
    k.setCameraModel(camera);
    k.setCamFromWorld(pose);
    k.setExternalPose(pose);
    return k;
}

const PlatformPair& platformPair() {
    static const PlatformPair pair = [] {
        PlatformPair p;
        p.camera.setupCameraWithParams(640, 480, {554.0f, 554.0f, 319.5f, 239.5f}, ostrel::DistortionMode::None);
        const TooN::SE3<float> a, b(TooN::makeVector(-0.3f, 0.0f, 0.0f, 0.0f, 0.01f, 0.0f));
        p.first = benchKeyFrame(p.camera, a);
        p.second = benchKeyFrame(p.camera, b);
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        std::normal_distribution<float> noise(0.0f, 0.3f);
        const auto project = [&](const TooN::SE3<float>& pose, const TooN::Vector<3, float>& X) {
            const TooN::Vector<3, float> c = pose * X;
            return TooN::makeVector(554.0f * c[0] / c[2] + 319.5f, 554.0f * c[1] / c[2] + 239.5f);
        };
        const auto inside = [](const TooN::Vector<2, float>& x) { return x[0] >= 0 && x[0] < 640 && x[1] >= 0 && x[1] < 480; };
        while (static_cast<int>(p.first->featurePoints.size()) < kScenePoints) {
            const float z = 4.0f + 4.0f * unit(rng);
            const float x = (unit(rng) - 0.5f) * 1.1f * z, y = (unit(rng) - 0.5f) * 0.85f * z;
            const TooN::Vector<3, float> X = TooN::makeVector(x, y, z);
            const TooN::Vector<2, float> pa = project(a, X), pb = project(b, X);
            if (!inside(pa) || !inside(pb)) continue;
            std::vector<unsigned char> d(32);
            for (auto& byte : d) byte = static_cast<unsigned char>(rng() & 0xff);
            std::vector<unsigned char> seen = d;
            for (int bit = 0; bit < 6; ++bit) {
                const unsigned flip = rng() % 256;
                seen[flip / 8] ^= static_cast<unsigned char>(1u << (flip % 8));
            }
            p.first->featurePoints.push_back(benchFeature(pa, d));
            const float nx = noise(rng);
            const float ny = noise(rng);
            p.second->featurePoints.push_back(benchFeature(pb + TooN::makeVector(nx, ny), seen));
            if (static_cast<int>(p.points.size()) < kMapPoints) {
                ostrel::MapPoint point;
                point.setWorldPos(X);
                point.initialize(0, 1.0f);
                point->descriptor = d;
                p.points.push_back(point);
            }
        }
        for (int i = 0; i < kClutter; ++i) {
            std::vector<unsigned char> d(32);
            for (auto& byte : d) byte = static_cast<unsigned char>(rng() & 0xff);
            const float u = 640.0f * unit(rng);
            const float v = 480.0f * unit(rng);
            p.second->featurePoints.push_back(benchFeature(TooN::makeVector(u, v), d));
        }
        return p;
    }();
    return pair;
}

// A map holding the first key frame and its 2,000 measured points, as the mapper finds it.
void fillPlatformMap(ostrel::Map& map, const PlatformPair& p) {
    ostrel::MapWriter writer(map);
    KeyFrame first = p.first;
    writer.addKeyFrame(first);
    std::vector<ostrel::MeasurementTuple> measurements;
    std::vector<ostrel::MapPoint> points;
    for (std::size_t i = 0; i < p.points.size(); ++i) {
        ostrel::MapPoint point;
        point.setWorldPos(p.points[i].getWorldPos());
        point.initialize(0, 1.0f);
        point->descriptor = p.points[i]->descriptor;
        points.push_back(point);
        measurements.emplace_back(first, point, ostrel::featureMeasurement(*first->featurePoints[i]));
    }
    writer.addPoints(points);
    writer.addMeasurements(measurements);
    writer.updateMapScale();
}

void BM_AddPlatformKeyFrame_Ours(benchmark::State& state) {
    const PlatformPair& p = platformPair();
    std::size_t points = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto map = std::make_unique<ostrel::Map>();
        fillPlatformMap(*map, p);
        auto mapper = std::make_unique<ostrel::EPTravimo>(*map, nullptr, true, 1);
        mapper->setUseExternalPose();
        KeyFrame second;
        second << p.second;
        state.ResumeTiming();
        mapper->addKeyFrame(second);
        state.PauseTiming();
        points = map->points.size();
        mapper.reset();
        map.reset();
        state.ResumeTiming();
    }
    state.counters["new points"] = static_cast<double>(points - kMapPoints);
    state.SetLabel("2000-point map");
}
BENCHMARK(BM_AddPlatformKeyFrame_Ours)->Unit(benchmark::kMillisecond)->MinTime(1.0);

#if defined(NORVASO_HAVE_OPENCV)
cv::Mat descriptorsOf(const KeyFrame& k) {
    cv::Mat rows(static_cast<int>(k->featurePoints.size()), 32, CV_8U);
    for (int i = 0; i < rows.rows; ++i) std::copy_n(k->featurePoints[i]->descriptor.data(), 32, rows.ptr<unsigned char>(i));
    return rows;
}

cv::Mat projectionOf(const TooN::SE3<float>& pose) {
    cv::Mat P(3, 4, CV_64F);
    const TooN::Matrix<3, 3, float> R = pose.get_rotation().get_matrix();
    const TooN::Vector<3, float>& t = pose.get_translation();
    const double K[3][3] = {{554.0, 0.0, 319.5}, {0.0, 554.0, 239.5}, {0.0, 0.0, 1.0}};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 4; ++c) {
            double v = 0.0;
            for (int k = 0; k < 3; ++k) v += K[r][k] * (c < 3 ? R(k, c) : t[k]);
            P.at<double>(r, c) = v;
        }
    }
    return P;
}

void BM_AddPlatformKeyFrame_OpenCV(benchmark::State& state) {
    const PlatformPair& p = platformPair();
    const cv::Mat first = descriptorsOf(p.first), second = descriptorsOf(p.second);
    const cv::Mat P1 = projectionOf(p.first.getCamFromWorld()), P2 = projectionOf(p.second.getCamFromWorld());
    const cv::BFMatcher matcher(cv::NORM_HAMMING);
    std::size_t kept = 0;
    for (auto _ : state) {
        std::vector<std::vector<cv::DMatch>> knn;
        matcher.knnMatch(second, first, knn, 2);
        std::vector<cv::Point2f> a, b;
        for (const auto& m : knn) {
            if (m.size() < 2 || m[0].distance > 64 || m[0].distance > 0.8f * m[1].distance) continue;
            const auto& fa = p.first->featurePoints[static_cast<std::size_t>(m[0].trainIdx)]->coordsPixel;
            const auto& fb = p.second->featurePoints[static_cast<std::size_t>(m[0].queryIdx)]->coordsPixel;
            a.emplace_back(fa[0], fa[1]);
            b.emplace_back(fb[0], fb[1]);
        }
        cv::Mat X;
        cv::triangulatePoints(P1, P2, a, b, X);
        benchmark::DoNotOptimize(X.data);
        kept = a.size();
    }
    state.counters["matches"] = static_cast<double>(kept);
    state.SetLabel("2000-point map");
}
BENCHMARK(BM_AddPlatformKeyFrame_OpenCV)->Unit(benchmark::kMillisecond)->MinTime(1.0);
#endif

}  // namespace

int main(int argc, char** argv) {
    return norvaso::bench::runWithSideRatios(argc, argv, [](const std::string&) { return 1.5; });
}
