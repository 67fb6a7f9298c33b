#include "vision/config/statistics/plane_statistics.h"

#include <cmath>
#include <cstddef>
#include <set>

namespace ostrel {

namespace {

using stats::PlanesStat;
using stats::PlaneStat;
using stats::Point_2d;
using stats::Point_3d;

stats::PointCloudEvolutionEntry* selectEntry(InternalStats& container, int index) {
    auto& entries = container.pointCloudEvolution;
    if (entries.empty()) return nullptr;
    if (index < 0) return &entries.back();
    if (static_cast<std::size_t>(index) >= entries.size()) return nullptr;
    return &entries[static_cast<std::size_t>(index)];
}

Point_3d point3d(const TooN::Vector<3, float>& v) { return Point_3d(v[0], v[1], v[2]); }

PlaneStat planeStat(const recon::Plane& plane, const recon::PlaneHull& hull) {
    PlaneStat stat;
    stat.center = point3d(plane.center);
    stat.axisX = point3d(plane.axisX);
    stat.axisY = point3d(plane.axisY);
    stat.axisZ = point3d(plane.normal);
    stat.extensionX = {plane.extentX[0], plane.extentX[1]};
    stat.extensionY = {plane.extentY[0], plane.extentY[1]};
    stat.hullPoints.reserve(hull.points3d.size());
    for (const auto& corner : hull.points3d) stat.hullPoints.push_back(point3d(corner));
    stat.hullPointsUVs.reserve(hull.pointsUV.size());
    for (const auto& corner : hull.pointsUV) stat.hullPointsUVs.emplace_back(corner[0], corner[1], 0);
    stat.id = plane.id;
    stat.type = plane.type;
    stat.confidence = plane.confidence;
    stat.distMaxVert = plane.distMaxVert;
    stat.distMaxHoriz = plane.distMaxHoriz;
    return stat;
}

template <typename List>
void copyPerPoint(const List& source, std::size_t pointCount, List& target) {
    if (source.size() == pointCount) {
        target = source;
    } else {
        target.clear();
    }
}

int distinctPlaneIds(const recon::PlaneDetectionResult& detection) {
    std::set<int> ids;
    for (const recon::Plane& plane : detection.planes) ids.insert(plane.id);
    return static_cast<int>(ids.size());
}

void computePlanePointStatistics(PlanesStat& s) {
    const std::size_t pointCount = s.cloudPoints.size() / 3;
    s.inlierRatio = 0;
    s.distMeanInliers = 0;
    if (s.cloudPoints.empty() || s.planes.empty() || s.cloudPointPlaneIndices.empty() ||
        s.cloudPointPlaneIndices.size() != pointCount) {
        return;
    }
    const bool parallaxPerPoint = s.cloudPointMaxParallax.size() == pointCount;
    auto isValid = [&](std::size_t i) { return !parallaxPerPoint || s.cloudPointMaxParallax[i] > 0; };

    double sum = 0;
    std::size_t counted = 0;
    for (std::size_t k = 0; k < s.planes.size(); ++k) {
        const Point_3d& n = s.planes[k].axisZ;
        const Point_3d& c = s.planes[k].center;
        for (std::size_t i = 0; i < pointCount; ++i) {
            if (s.cloudPointPlaneIndices[i] < 0 || static_cast<std::size_t>(s.cloudPointPlaneIndices[i]) != k ||
                !isValid(i)) {
                continue;
            }
            const float* p = &s.cloudPoints[3 * i];
            const float distance = std::fabs(n.x * (p[0] - c.x) + n.y * (p[1] - c.y) + n.z * (p[2] - c.z));
            sum += distance;
            ++counted;
        }
    }
    s.distMeanInliers = counted > 0 ? sum / static_cast<double>(counted) : 0.0;

    std::size_t valid = 0;
    std::size_t onPlane = 0;
    for (std::size_t i = 0; i < pointCount; ++i) {
        if (!isValid(i)) continue;
        ++valid;
        if (s.cloudPointPlaneIndices[i] >= 0) ++onPlane;
    }
    s.inlierRatio = valid > 0 ? static_cast<double>(onPlane) / static_cast<double>(valid) : 0.0;
}

}  // namespace

void rebuildPlaneStats(PlanesStat& planesStat, const recon::PlaneDetectionResult& detection) {
    planesStat.planes.clear();
    const bool hullsApart = detection.hulls.size() == detection.planes.size();
    for (std::size_t k = 0; k < detection.planes.size(); ++k) {
        const recon::Plane& plane = detection.planes[k];
        if (!plane.reported) continue;
        planesStat.planes.push_back(planeStat(plane, hullsApart ? detection.hulls[k] : plane.hull));
    }
}

void updatePlanesStatistics(InternalStats& container, int index, const recon::PlaneDetectionResult& detection) {
    stats::PointCloudEvolutionEntry* entry = selectEntry(container, index);
    if (entry == nullptr) return;
    PlanesStat& s = entry->planesStats;

    s.time = detection.detectionTime;
    s.gravity = {detection.gravity[0], detection.gravity[1], detection.gravity[2]};
    s.cloudPoints.clear();
    s.cloudPoints.reserve(3 * detection.cloud.size());
    for (const auto& point : detection.cloud) s.cloudPoints.insert(s.cloudPoints.end(), {point[0], point[1], point[2]});
    copyPerPoint(detection.pointPlaneIndices, detection.cloud.size(), s.cloudPointPlaneIndices);
    copyPerPoint(detection.pointMaxParallax, detection.cloud.size(), s.cloudPointMaxParallax);
    s.knnDistMean = detection.knnDistMean;
    s.inlierRatio = 0;
    s.distMeanInliers = 0;

    rebuildPlaneStats(s, detection);

    s.cntPlaneIds = distinctPlaneIds(detection);
    s.cntPointsValid = detection.counts.valid;
    s.cntPointsInitialized = detection.counts.initialized;
    s.cntPointsValidParallax = detection.counts.validParallax;
    s.cntPointsValidMeasurements = detection.counts.validMeasurements;
    s.cntPointsValidInBB = detection.counts.validInBoundingBox;
    s.cntPointsTotal = detection.counts.total;

    s.testValid = false;
    s.groundTruthDist = 0;
    s.groundTruthCoverage = 0;
    s.groundTruthDistThresh = 0;
    s.groundTruthCoverageThresh = 0;

    computePlanePointStatistics(s);
}

void clearPlanesStatistics(InternalStats& container, int index) {
    recon::PlaneDetectionResult nothing;
    nothing.detectionTime = -1;
    updatePlanesStatistics(container, index, nothing);
}

void updatePlanePointStatistics(InternalStats& container, int index) {
    stats::PointCloudEvolutionEntry* entry = selectEntry(container, index);
    if (entry != nullptr) computePlanePointStatistics(entry->planesStats);
}

}  // namespace ostrel
