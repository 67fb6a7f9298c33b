// One plane-detection pass over a 20k-point cloud of a furnished room (floor, three walls, a
// table top, clutter and noise) against PCL's SACSegmentation (plane model, RANSAC) extracting
// the same number of planes in a loop, on the same cloud, in the same run. Goal: at most 2.0.
#include <benchmark/benchmark.h>

#include <Eigen/Core>
#include <Eigen/Geometry>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "bench/side_ratio_reporter.h"
#include "vision/config/reconstruction_configuration.h"
#include "vision/mapping/planes/plane_detector.h"

#ifdef NORVASO_HAVE_PCL
#include <pcl/ModelCoefficients.h>
#include <pcl/filters/extract_indices.h>
#include <pcl/point_types.h>
#include <pcl/sample_consensus/method_types.h>
#include <pcl/sample_consensus/model_types.h>
#include <pcl/segmentation/sac_segmentation.h>
#endif

namespace {

using Eigen::Vector3f;

// About 20000 points: y points down, the floor at y = 0, the table top at y = -0.8.
const std::vector<Vector3f>& roomCloud() {
    static const std::vector<Vector3f> cloud = [] {
        std::vector<Vector3f> points;
        std::mt19937 rng(1);
        std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
        const auto plane = [&](const Vector3f& centre, const Vector3f& u, const Vector3f& v, float hu, float hv,
                               float spacing) {
            const Vector3f n = u.cross(v);
            for (float s = -hu; s <= hu; s += spacing)
                for (float t = -hv; t <= hv; t += spacing)
                    points.push_back(centre + (s + 0.3f * spacing * unit(rng)) * u + (t + 0.3f * spacing * unit(rng)) * v +
                                     0.004f * unit(rng) * n);
        };
        plane({0, 0, 2}, Vector3f::UnitX(), Vector3f::UnitZ(), 3.0f, 2.0f, 0.05f);
        plane({0, -1.2f, 4}, Vector3f::UnitX(), Vector3f::UnitY(), 3.0f, 1.2f, 0.065f);
        plane({-3, -1.2f, 2}, Vector3f::UnitZ(), Vector3f::UnitY(), 2.0f, 1.2f, 0.065f);
        plane({3, -1.2f, 2}, Vector3f::UnitZ(), Vector3f::UnitY(), 2.0f, 1.2f, 0.065f);
        plane({0, -0.8f, 2}, Vector3f::UnitX(), Vector3f::UnitZ(), 1.0f, 0.6f, 0.04f);
        const std::size_t clutter = points.size() / 20;
        std::uniform_real_distribution<float> box(0.0f, 1.0f);
        for (std::size_t i = 0; i < clutter; ++i) points.emplace_back(6 * box(rng) - 3, -2.4f * box(rng), 4 * box(rng));
        return points;
    }();
    return cloud;
}

const ostrel::ReconstructionConfiguration& configuration() {
    static const ostrel::ReconstructionConfiguration config(false);
    return config;
}

recon::PlaneDetectionInput input() {
    recon::PlaneDetectionInput in;
    in.cloud = roomCloud();
    in.gravity = {0, 1, 0};
    in.hasViewpoint = true;
    in.viewpoint = {0, -1.5f, -1};
    return in;
}

void BM_PlaneDetection_Ours(benchmark::State& state) {
    const recon::PlaneDetectionInput in = input();
    int planes = 0;
    for (auto _ : state) {
        int id = 1;
        const recon::PlaneDetectionResult result = recon::PlaneDetector(configuration(), id).detect(in);
        planes = static_cast<int>(result.planes.size());
        benchmark::DoNotOptimize(result.planes.data());
    }
    state.counters["points"] = static_cast<double>(in.cloud.size());
    state.counters["planes"] = planes;
}
BENCHMARK(BM_PlaneDetection_Ours)->Unit(benchmark::kMillisecond);

// The cloud of a large plane, side x side points on a grid over 6 x 6 (1M on 1000 x 1000), and
// as many uniform points in the 6 x 6 x 6 cube around it: the pass takes a bounded selection of it,
// so its time and memory do not grow with the input beyond the selection's linear steps. Reports
// the planes found and how many of them are not the true one (y = 0 within 2 degrees and 0.05).
void BM_PlaneDetection_LargeNoisyCloud(benchmark::State& state) {
    const int side = static_cast<int>(state.range(0));
    const float step = 6.0f / static_cast<float>(side);
    recon::PlaneDetectionInput in;
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    in.cloud.reserve(2 * static_cast<std::size_t>(side) * static_cast<std::size_t>(side));
    for (int i = 0; i < side; ++i)
        for (int j = 0; j < side; ++j)
            in.cloud.emplace_back(-3.0f + step * static_cast<float>(i), 0.003f * unit(rng), step * static_cast<float>(j));
    for (int i = 0; i < side * side; ++i)
        in.cloud.emplace_back(3.0f * unit(rng), 3.0f * unit(rng), 3.0f + 3.0f * unit(rng));
    in.gravity = {0, 1, 0};
    in.hasViewpoint = true;
    in.viewpoint = {0, -1.5f, -1};
    int planes = 0, wrong = 0;
    for (auto _ : state) {
        int id = 1;
        const recon::PlaneDetectionResult result = recon::PlaneDetector(configuration(), id).detect(in);
        planes = static_cast<int>(result.planes.size());
        wrong = 0;
        for (const recon::Plane& p : result.planes) {
            const float up = std::abs(p.normal[1]) / std::sqrt(p.normal[0] * p.normal[0] + p.normal[1] * p.normal[1] +
                                                              p.normal[2] * p.normal[2]);
            if (!(up > std::cos(2.0f * 3.14159265f / 180.0f) && std::abs(p.center[1]) < 0.05f)) ++wrong;
        }
        benchmark::DoNotOptimize(result.planes.data());
    }
    state.counters["points"] = static_cast<double>(in.cloud.size());
    state.counters["planes"] = planes;
    state.counters["false"] = wrong;
}
BENCHMARK(BM_PlaneDetection_LargeNoisyCloud)->Arg(1000)->Arg(448)->Unit(benchmark::kMillisecond)->Iterations(1);

#ifdef NORVASO_HAVE_PCL
// The planes one pass finds: the peer extracts as many.
int planesFound() {
    static const int found = [] {
        int id = 1;
        return static_cast<int>(recon::PlaneDetector(configuration(), id).detect(input()).planes.size());
    }();
    return found;
}

void BM_PlaneDetection_PCL(benchmark::State& state) {
    pcl::PointCloud<pcl::PointXYZ>::Ptr cloud(new pcl::PointCloud<pcl::PointXYZ>);
    for (const Vector3f& p : roomCloud()) cloud->push_back(pcl::PointXYZ(p.x(), p.y(), p.z()));
    const int planes = planesFound();
    int extracted = 0;
    for (auto _ : state) {
        pcl::PointCloud<pcl::PointXYZ>::Ptr rest(new pcl::PointCloud<pcl::PointXYZ>(*cloud));
        pcl::SACSegmentation<pcl::PointXYZ> segmentation;
        segmentation.setOptimizeCoefficients(true);
        segmentation.setModelType(pcl::SACMODEL_PLANE);
        segmentation.setMethodType(pcl::SAC_RANSAC);
        segmentation.setMaxIterations(1000);
        segmentation.setDistanceThreshold(0.02);
        extracted = 0;
        for (int i = 0; i < planes && rest->size() >= 3; ++i) {
            pcl::PointIndices::Ptr inliers(new pcl::PointIndices);
            pcl::ModelCoefficients coefficients;
            segmentation.setInputCloud(rest);
            segmentation.segment(*inliers, coefficients);
            if (inliers->indices.empty()) break;
            pcl::ExtractIndices<pcl::PointXYZ> extract;
            pcl::PointCloud<pcl::PointXYZ>::Ptr next(new pcl::PointCloud<pcl::PointXYZ>);
            extract.setInputCloud(rest);
            extract.setIndices(inliers);
            extract.setNegative(true);
            extract.filter(*next);
            rest = next;
            ++extracted;
        }
        benchmark::DoNotOptimize(rest->size());
    }
    state.counters["planes"] = extracted;
}
BENCHMARK(BM_PlaneDetection_PCL)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

int main(int argc, char** argv) {
#ifndef NORVASO_HAVE_PCL
    std::printf("a peer was not found: install them with scripts/install-deps --bench\n");
#endif
    return norvaso::bench::runWithSideRatios(argc, argv, [](const std::string&) { return 2.0; });
}
