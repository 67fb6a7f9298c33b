#include "vision/config/inspector/map_inspector.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <limits>
#include <mutex>
#include <sstream>

#include "sdk/foundation/logger.h"
#include "vision/map/container/map_access.h"

namespace ostrel {

namespace {

constexpr int kResidualBins = 10;
constexpr int kLevels = 4;

// A bin position limited to 0..9; what is not a number (equal residuals give 0/0) goes to 0.
int limitedBin(double position) {
    if (!(position > 0)) return 0;
    if (position >= kResidualBins - 1) return kResidualBins - 1;
    return static_cast<int>(position);
}

// Adds 1 to histogram[index]; an index the histogram does not have is skipped.
void countInto(std::vector<int>& histogram, long long index) {
    if (index >= 0 && index < static_cast<long long>(histogram.size())) ++histogram[static_cast<std::size_t>(index)];
}

// The signed residual (px - mx, py - my).
TooN::Vector<2, float> signedResidual(const MapPoint& point, const KeyFrame& keyFrame,
                                      const Measurement& measurement) {
    const TooN::Vector<3, float> c = keyFrame.getCamFromWorld() * point.getWorldPos();
    const TooN::Vector<2, float> normalised = TooN::makeVector(c[0] / c[2], c[1] / c[2]);
    TooN::Vector<2, float> pixel;
    keyFrame->cameraModel.projectPt(normalised, pixel);
    return pixel - measurement.rootPos;
}

// Unit quaternion (w, x, y, z) of a rotation matrix; the largest of the four terms decides the
// branch, so that no division by a small number is made.
void appendQuaternion(const TooN::Matrix<3, 3, float>& r, std::vector<double>& out) {
    const double m00 = r(0, 0), m11 = r(1, 1), m22 = r(2, 2);
    const double trace = m00 + m11 + m22;
    double w, x, y, z;
    if (trace > 0) {
        const double s = 2.0 * std::sqrt(trace + 1.0);
        w = 0.25 * s;
        x = (r(2, 1) - r(1, 2)) / s;
        y = (r(0, 2) - r(2, 0)) / s;
        z = (r(1, 0) - r(0, 1)) / s;
    } else if (m00 > m11 && m00 > m22) {
        const double s = 2.0 * std::sqrt(1.0 + m00 - m11 - m22);
        w = (r(2, 1) - r(1, 2)) / s;
        x = 0.25 * s;
        y = (r(0, 1) + r(1, 0)) / s;
        z = (r(0, 2) + r(2, 0)) / s;
    } else if (m11 > m22) {
        const double s = 2.0 * std::sqrt(1.0 + m11 - m00 - m22);
        w = (r(0, 2) - r(2, 0)) / s;
        x = (r(0, 1) + r(1, 0)) / s;
        y = 0.25 * s;
        z = (r(1, 2) + r(2, 1)) / s;
    } else {
        const double s = 2.0 * std::sqrt(1.0 + m22 - m00 - m11);
        w = (r(1, 0) - r(0, 1)) / s;
        x = (r(0, 2) + r(2, 0)) / s;
        y = (r(1, 2) + r(2, 1)) / s;
        z = 0.25 * s;
    }
    out.insert(out.end(), {w, x, y, z});
}

// The colour recorded for a point: its own, or, when it has none, one told by how many key
// frames measure it.
std::vector<float> recordedColour(const TooN::Vector<4, float>& colour, std::size_t measurementCount) {
    if (colour[0] != 0 || colour[1] != 0 || colour[2] != 0 || colour[3] != 0)
        return {colour[0], colour[1], colour[2], colour[3]};
    if (measurementCount < 2) return {0, 0, 0, 1};
    if (measurementCount == 2) return {1, 0, 0, 1};
    if (measurementCount == 3) return {0, 1, 0, 1};
    return {0, 0, 1, 1};
}

stats::KeyFrameStat keyFrameStatOf(const KeyFrame& keyFrame, const std::vector<int>& keyFrameIds) {
    stats::KeyFrameStat stat;
    stat.index = keyFrame->frameId;
    stat.selected = keyFrameIds.empty() ||
                    std::find(keyFrameIds.begin(), keyFrameIds.end(), keyFrame.index) != keyFrameIds.end();
    const TooN::SE3<float>& pose = keyFrame.getCamFromWorld();
    stat.pose.reserve(7);
    for (int i = 0; i < 3; ++i) stat.pose.push_back(pose.get_translation()[i]);
    appendQuaternion(pose.get_rotation().get_matrix(), stat.pose);
    const CameraModel_<float>& camera = keyFrame->cameraModel;
    stat.fov = camera.angle;
    stat.projectionCenter = stats::Point_2d(camera.projCenter[0], camera.projCenter[1]);
    stat.histogramLevel.assign(kLevels, 0);
    stat.reprojError = 0;
    return stat;
}

}  // namespace

MapInspector::MapInspector(Map& inspected) : map(inspected) { calculateStats(); }

MapInspector::MapInspector(Map& inspected, InternalStats& stats, const std::vector<int>& keyFrameIds)
    : map(inspected) {
    updateInternalStats(stats, keyFrameIds);
}

TooN::Vector<2, float> MapInspector::calculateResidual(const MapPoint& point, const KeyFrame& keyFrame,
                                                       const Measurement& measurement) {
    const TooN::Vector<2, float> d = signedResidual(point, keyFrame, measurement);
    return TooN::makeVector(std::fabs(d[0]), std::fabs(d[1]));
}

void MapInspector::updateInternalStats(InternalStats& stats, const std::vector<int>& keyFrameIds) {
    stats::PointCloudEvolutionEntry entry;
    entry.numberOfPoints = static_cast<int>(map.getPoints().size());
    const auto append = [&stats, &entry] {
        std::lock_guard<std::mutex> lock(stats.statsMutex);
        stats.pointCloudEvolution.push_back(std::move(entry));
    };
    if (map.getKeyFrames().empty()) {
        append();
        return;
    }

    entry.histogramMeasurements.assign(map.getKeyFrames().size() + 1, 0);
    entry.histogramReprojError.assign(kResidualBins, 0);
    const std::size_t pointCount = map.getPoints().size();
    entry.pointColors.reserve(pointCount);
    entry.pointScales.reserve(pointCount);
    entry.pointMeasurementCounts.reserve(pointCount);
    entry.pointMaxParallax.reserve(pointCount);
    entry.pointInitialized.reserve(pointCount);

    for (const MapPoint& point : map.getPoints()) {
        if (point->bad || !map.hasMapPoint(point)) continue;
        const std::size_t n = map.getMeasurements(point).size();
        const TooN::Vector<3, float>& position = point.getWorldPos();
        stats::PointCloudEvolutionEntry::_points3d.emplace_back(position[0], position[1], position[2]);
        entry.pointColors.push_back(recordedColour(point.getColor(), n));
        entry.pointScales.push_back(point.getScale() < 3.0f ? 6.0f : point.getScale());
        countInto(entry.histogramMeasurements, static_cast<long long>(n));
        entry.pointMeasurementCounts.push_back(static_cast<std::uint16_t>(std::min<std::size_t>(n, UINT16_MAX)));
        entry.pointMaxParallax.push_back(point->maxParallax);
        entry.pointInitialized.push_back(point->isInitialized);
    }

    double sumSquares = 0;
    long long total = 0;
    std::vector<double> residuals;
    for (const KeyFrame& keyFrame : map.getKeyFrames()) {
        if (!map.hasKeyFrame(keyFrame)) continue;
        stats::KeyFrameStat stat = keyFrameStatOf(keyFrame, keyFrameIds);
        const auto& measurements = map.getMeasurements(keyFrame);
        for (const auto& [point, measurement] : measurements) {
            const TooN::Vector<2, float> d = signedResidual(point, keyFrame, measurement);
            stat.reprojError += std::fabs(d[0]) + std::fabs(d[1]);
            sumSquares += d[0] * d[0] + d[1] * d[1];
            residuals.push_back(std::fabs(d[0]));
            residuals.push_back(std::fabs(d[1]));
            countInto(stat.histogramLevel, measurement.level);
        }
        stat.nMeasurements = static_cast<int>(measurements.size());
        total += 2LL * stat.nMeasurements;
        entry.keyFrameStats.push_back(std::move(stat));
    }
    entry.rmse = total == 0 ? std::numeric_limits<double>::quiet_NaN()
                            : std::sqrt(sumSquares / static_cast<double>(total));

    if (!residuals.empty()) {
        const auto [lo, hi] = std::minmax_element(residuals.begin(), residuals.end());
        const double width = (*hi - *lo) / kResidualBins;
        for (double r : residuals) ++entry.histogramReprojError[limitedBin(std::floor((r - *lo) / width))];
    }
    append();
}

void MapInspector::calculateStats() {
    numMapPoints = static_cast<int>(map.getPoints().size());
    numKeyFrames = static_cast<int>(map.getKeyFrames().size());

    std::vector<double> residuals;
    for (const MapPoint& point : map.getPoints()) {
        if (!map.hasMapPoint(point)) continue;
        for (const auto& [keyFrame, measurement] : map.getMeasurements(point)) {
            const TooN::Vector<2, float> r = calculateResidual(point, keyFrame, measurement);
            residuals.push_back(r[0]);
            residuals.push_back(r[1]);
        }
    }
    std::sort(residuals.begin(), residuals.end());
    double sumSquares = 0;
    for (double r : residuals) sumSquares += r * r;
    rmse = residuals.empty() ? std::numeric_limits<double>::quiet_NaN()
                             : std::sqrt(sumSquares / static_cast<double>(residuals.size()));

    histogramOfReprojectionResiduals(residuals);
    histogramMeasurements();
    histogramLevels();

    keyFrameReports.clear();
    for (const KeyFrame& keyFrame : map.getKeyFrames()) {
        if (!map.hasKeyFrame(keyFrame)) continue;
        const CameraModel_<float>& camera = keyFrame->cameraModel;
        KeyFrameResidualReport report{keyFrame.index, -1, -1, -1, -1, camera.angle, camera.projCenter[0],
                                      camera.projCenter[1], 0};
        const auto measurements = map.getMeasurements(keyFrame);
        if (!measurements.empty()) {
            std::vector<double> values;
            values.reserve(2 * measurements.size());
            for (const auto& [point, measurement] : measurements) {
                const TooN::Vector<2, float> r = calculateResidual(point, keyFrame, measurement);
                values.push_back(r[0]);
                values.push_back(r[1]);
            }
            std::sort(values.begin(), values.end());
            const std::size_t n = values.size();
            report.max = values.back();
            report.min = values.front();
            report.median = (values[n / 2] + values[n / 2 - 1]) * 0.5;
            double sum = 0;
            for (double v : values) sum += v;
            report.mean = sum / static_cast<double>(n);
            report.nMeasurements = static_cast<int>(measurements.size());
        }
        keyFrameReports.push_back(report);
    }
}

void MapInspector::histogramOfReprojectionResiduals(const std::vector<double>& sortedResiduals) {
    residualHistogram.clear();
    if (sortedResiduals.empty()) return;
    const double lo = sortedResiduals.front();
    const double hi = sortedResiduals.back();
    const bool spread = hi > lo;
    const double k = spread ? kResidualBins / (hi - lo) : 0.0;
    const double w = spread ? 1.0 / k : 0.0;
    residualHistogram.reserve(kResidualBins);
    for (int i = 0; i < kResidualBins; ++i) residualHistogram.emplace_back(w * i, 0.0);
    for (double r : sortedResiduals) residualHistogram[static_cast<std::size_t>(limitedBin(std::trunc((r - lo) * k)))].y += 1;
}

void MapInspector::histogramMeasurements() {
    measurementHistogram.assign(map.getKeyFrames().size() + 1, 0);
    for (const MapPoint& point : map.getPoints()) {
        if (!map.hasMapPoint(point)) continue;
        countInto(measurementHistogram, static_cast<long long>(map.getMeasurements(point).size()));
    }
}

void MapInspector::histogramLevels() {
    levelHistogram.assign(kLevels, 0);
    for (const MapPoint& point : map.getPoints()) countInto(levelHistogram, point.getSourceLevel());
}

std::string MapInspector::printReport() const {
    std::ostringstream out;
    out << "KeyFrames : " << numKeyFrames << "\n\n";
    out << "MapPoints : " << numMapPoints << "\n\n";
    out << "Scene RMSE : " << rmse << "\n\n";
    out << "Index \t nMeasurements \t source points \t min \t\t\t median \t mean \t\t max \t\t fov \t\t cx \t\t cy\n";
    for (const KeyFrameResidualReport& r : keyFrameReports) {
        out << r.index << " \t\t " << r.nMeasurements << " \t\t\t " << r.min << " \t " << r.median << " \t "
            << r.mean << " \t " << r.max << " \t " << r.fov << " \t " << r.cx << " \t " << r.cy << "\n";
    }
    out << "\nHistogram of reprojection errors\n";
    {
        std::ostringstream fixed;
        fixed << std::fixed << std::setprecision(6);
        for (const auto& bin : residualHistogram) fixed << bin.x << " ";
        fixed << "\n";
        for (const auto& bin : residualHistogram) fixed << bin.y << " ";
        fixed << "\n";
        out << fixed.str();
    }
    out << "\n\n";
    out << "Histogram of measurements\n";
    for (std::size_t i = 0; i < measurementHistogram.size(); ++i) out << i << " : " << measurementHistogram[i] << "\n";
    out << "\n\n";
    out << "Histogram of levels\n";
    for (std::size_t i = 0; i < levelHistogram.size(); ++i) {
        const double percent =
            numMapPoints == 0 ? 0.0 : static_cast<double>(levelHistogram[i]) / numMapPoints * 100.0;
        out << i << " : " << percent << "\n";
    }
    norvaso::common_code::Logger::setParams(norvaso::common_code::Logger::getParams() |
                                            norvaso::common_code::Logger::kDecorated);
    return out.str();
}

double MapInspector::calculateGlobalErrorReproj(Map& map) {
    MapReader reader(map);
    double sum = 0;
    for (const MapPoint& point : reader.getPoints()) {
        if (point->bad || !map.hasMapPoint(point)) continue;
        for (const auto& [keyFrame, measurement] : map.getMeasurements(point)) {
            const TooN::Vector<2, float> d = signedResidual(point, keyFrame, measurement);
            sum += d[0] * d[0] + d[1] * d[1];
        }
    }
    return sum;
}

}  // namespace ostrel
