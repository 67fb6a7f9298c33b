#include "vision/slam/points/sd_tracking_point_selector.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <unordered_set>
#include <utility>

#include "vision/slam/points/selection_buffers.h"
#include "vision/slam/points/selection_rules.h"

namespace ostrel {

namespace {

constexpr float kNormalCosine = 0.34202015f;       // cos 70 degrees
constexpr float kMeasurementCosine = 0.76604444f;  // cos 40 degrees

bool isZero(const TooN::Vector<3, float>& v) { return v[0] == 0.0f && v[1] == 0.0f && v[2] == 0.0f; }

// The unit vector from `from` to `to`; false when the two coincide (or a coordinate is not a
// number), where no direction exists.
bool directionBetween(const TooN::Vector<3, float>& from, const TooN::Vector<3, float>& to,
                      TooN::Vector<3, float>& direction) {
    direction = to - from;
    const float length = std::sqrt(direction * direction);
    if (!(length > 0.0f) || !std::isfinite(length)) return false;
    direction /= length;
    return true;
}

// Whether the direction from `point` to `camera` lies within 40 degrees of the unit vector `v`:
// v.d > cos 40 |d| for d = camera - point, compared squared so that a point with many measured
// descriptors costs no root per descriptor. Coinciding positions have no direction and fail.
bool seenAlike(const TooN::Vector<3, float>& point, const TooN::Vector<3, float>& camera,
               const TooN::Vector<3, float>& v) {
    constexpr double kCosineSquared = static_cast<double>(kMeasurementCosine) * kMeasurementCosine;
    const double dx = static_cast<double>(camera[0]) - point[0];
    const double dy = static_cast<double>(camera[1]) - point[1];
    const double dz = static_cast<double>(camera[2]) - point[2];
    const double dot = v[0] * dx + v[1] * dy + v[2] * dz;
    return dot > 0.0 && dot * dot > kCosineSquared * (dx * dx + dy * dy + dz * dz);
}

// Removes the points for which `fails` holds, keeping the order of the others.
template <typename Fails>
void removeFailing(SDTrackingPointSelector::Points& points, Fails&& fails) {
    points.erase(std::remove_if(points.begin(), points.end(),
                                [&fails](const std::shared_ptr<SDTrackingPoint>& p) { return fails(*p); }),
                 points.end());
}

}  // namespace

SDTrackingPointSelector::SDTrackingPointSelector(SDTrackingPointManager& manager,
                                                 std::shared_ptr<Image<unsigned char>> maskImage,
                                                 std::shared_ptr<norvaso::sdk::Rectangle<int>> regionOfInterest)
    : manager(manager), regionOfInterest(std::move(regionOfInterest)), maskImage(std::move(maskImage)) {}

SDTrackingPointSelector::~SDTrackingPointSelector() = default;

SDTrackingPointSelector::Buffers& SDTrackingPointSelector::buffers() {
    if (!buffers_) buffers_ = std::make_unique<Buffers>();
    return *buffers_;
}

void SDTrackingPointSelector::setCameraModel(const CameraModel_<float>& model, float scale) {
    cameraModel = model;
    createDistributionAndNonMaxMaps(model.cameraWidth, model.cameraHeight);
    imageScale = scale;
}

void SDTrackingPointSelector::createDistributionAndNonMaxMaps(int width, int height) {
    if (width <= 0 || height <= 0) return;
    if (width == overlapMap.width && height == overlapMap.height) return;
    // 16 cells along the longer side; the other side gets as many as keep the cells about square.
    const std::int64_t w = width, h = height;
    const int columns = width > height ? 16 : static_cast<int>((16 * w + h - 1) / h);
    const int rows = width > height ? static_cast<int>((16 * h + w - 1) / w) : 16;
    cellWidth = static_cast<float>(width) / static_cast<float>(columns);
    cellHeight = static_cast<float>(height) / static_cast<float>(rows);
    for (int level = 0; level < 4; ++level) {
        distributionGrids[level] = Layer<int>(columns, rows, nullptr, FrameColorSpaceGreyscale);
        suppressionMaps[level] = Layer<unsigned char>(width, height, nullptr, FrameColorSpaceGreyscale);
    }
    overlapStamp = 0;
    overlapMap = Layer<std::int32_t>(width, height, nullptr, FrameColorSpaceGreyscale);
}

void SDTrackingPointSelector::updateTrackingScores(const Points& points) {
    for (const std::shared_ptr<SDTrackingPoint>& handle : points) {
        SDTrackingPoint& p = *handle;
        if (p.isInlier) {
            p.trackingRegressionCount = 0;
            // Counting stops at the largest int rather than wrapping into a long miss.
            if (p.trackingCount < 0)
                p.trackingCount = 1;
            else if (p.trackingCount < std::numeric_limits<std::int32_t>::max())
                ++p.trackingCount;
        } else {
            const std::int32_t misses = p.trackingRegressionCount < std::numeric_limits<std::int32_t>::max()
                                            ? p.trackingRegressionCount + 1
                                            : p.trackingRegressionCount;
            p.trackingRegressionCount = misses;
            p.trackingCount = -misses;
        }
        p.scoreTrackingCount = std::clamp(static_cast<double>(p.trackingCount) / 40.0, -1.0, 1.0);
    }
}

bool SDTrackingPointSelector::checkMeasViewAngle(SDTrackingPoint& point, const TooN::Vector<3, float>& cameraCentre) {
    TooN::Vector<3, float> v;
    bool passes = false;
    if (directionBetween(point.worldPos, cameraCentre, v)) {
        if (!isZero(point.normal)) {
            passes = point.normal * v > kNormalCosine;
        } else if (point.keepForMapping) {
            passes = seenAlike(point.worldPos, point.verificationCameraCentre, v);
        } else {
            const std::lock_guard<std::mutex> lock(point.descriptorMutex);
            for (const DescriptorWithWorldPos& measured : point.measDescriptors) {
                if (seenAlike(point.worldPos, measured.worldPos, v)) {
                    passes = true;
                    break;
                }
            }
        }
    }
    if (!passes) {
        point.isInlier = false;
        point.found = false;
        point.isVisible = false;
    }
    return passes;
}

void SDTrackingPointSelector::filterByMeasViewAngle(Points& points, const TooN::Vector<3, float>& cameraCentre) {
    removeFailing(points, [&cameraCentre](SDTrackingPoint& p) { return !checkMeasViewAngle(p, cameraCentre); });
}

bool SDTrackingPointSelector::checkVisibilityAndGoodness(SDTrackingPoint& point, const TooN::SE3<float>& pose) const {
    const bool passes = !point.isMapPointBad() && point.projectPoint(pose, cameraModel) && point.sceneLevel >= 0 &&
                        point.sceneLevel <= 3;
    if (!passes) reject(point);
    return passes;
}

void SDTrackingPointSelector::filterByVisibilityAndGoodness(Points& points, const TooN::SE3<float>& pose) const {
    removeFailing(points, [this, &pose](SDTrackingPoint& p) { return !checkVisibilityAndGoodness(p, pose); });
}

void SDTrackingPointSelector::updateSelection(const TooN::SE3<float>& pose, int flags, bool reset) {
    if (reset) {
        selectedPoints.clear();
        manager.resetAllTrackingPoints();
    }
    if (flags & kFullMap) manager.updateToTrackingPointsOfFullMap();
    if (flags & kRefreshAroundPose) manager.updateLocalTrackingPoints(pose);
    if (!reset) updateTrackingScores(selectedPoints);

    Points previousInliers;
    int previousCoarseInliers = 0;
    for (const std::shared_ptr<SDTrackingPoint>& p : selectedPoints) {
        if (!p->isInlier) continue;
        previousInliers.push_back(p);
        if (p->sceneLevel > 1) ++previousCoarseInliers;
    }

    if (flags & kEveryCandidate) {
        Points every;
        {
            const std::lock_guard<std::mutex> lock(manager.listMutex);
            std::unordered_set<const SDTrackingPoint*> listed;
            listed.reserve(manager.localTrackingPoints.size());
            for (const std::shared_ptr<SDTrackingPoint>& p : manager.localTrackingPoints) listed.insert(p.get());
            every.reserve(previousInliers.size() + manager.localTrackingPoints.size());
            for (const std::shared_ptr<SDTrackingPoint>& p : previousInliers)
                if (listed.count(p.get()) == 0) every.push_back(p);
            every.insert(every.end(), manager.localTrackingPoints.begin(), manager.localTrackingPoints.end());
        }
        filterByVisibilityAndGoodness(every, pose);
        selectedPoints = std::move(every);
    } else {
        // The candidates are the list's points that are not inliers now, ranked before the
        // previous inliers are tested (a test that fails clears isInlier), then those inliers
        // that pass; the list stays locked (and so unchanged) while they are chosen, so that no
        // handle needs copying.
        const std::lock_guard<std::mutex> lock(manager.listMutex);
        const Points& listed = manager.localTrackingPoints;
        if (flags & kCoarseFine) {
            rankCoarseAndFine(listed, true);
        } else {
            beginGrid();
            rankForGrid(listed, 0, true);
        }
        if (!(flags & kNoViewAngle)) filterByMeasViewAngle(previousInliers, selection::cameraCentre(pose));
        filterByVisibilityAndGoodness(previousInliers, pose);

        if (flags & kCoarseFine) {
            Points chosen;
            takeCoarseAndFine(chosen, listed, pose, flags, static_cast<int>(previousInliers.size()),
                              previousCoarseInliers);
            selectedPoints = std::move(previousInliers);
            selectedPoints.insert(selectedPoints.end(), chosen.begin(), chosen.end());
        } else {
            rankForGrid(previousInliers, listed.size(), false);
            selectedPoints.clear();
            fillGrid(selectedPoints, CandidateView{&listed, &previousInliers}, flags, pose);
        }
    }

    if (flags & kByInformation) selectPointsByInformation(pose);
    updateBoundingBox();
    if ((flags & kCoarseFine) && (flags & kDropOverlapping)) dumpOverlappingPoints(selectedPoints);
}

void SDTrackingPointSelector::separateFineAndCoarse(const Points& points, Points& fine, Points& coarse) {
    fine.clear();
    coarse.clear();
    for (const std::shared_ptr<SDTrackingPoint>& p : points) (p->sceneLevel < 2 ? fine : coarse).push_back(p);
}

void SDTrackingPointSelector::filterByBestScore(Points& points, int n) {
    std::stable_sort(points.begin(), points.end(),
                     [](const std::shared_ptr<SDTrackingPoint>& a, const std::shared_ptr<SDTrackingPoint>& b) {
                         return selection::beforeByTrackingScore(*a, *b);
                     });
    const std::size_t kept = static_cast<std::size_t>(std::max(n, 0));
    if (points.size() <= kept) return;
    for (std::size_t i = kept; i < points.size(); ++i) {
        points[i]->isInlier = false;
        points[i]->found = false;
        points[i]->keepForMapping = false;
    }
    points.resize(kept);
}

double SDTrackingPointSelector::getLonelinessScore(const SDTrackingPoint& point, const Points& others) {
    if (others.empty()) return 1.0;
    double nearest = std::numeric_limits<double>::infinity();
    for (const std::shared_ptr<SDTrackingPoint>& other : others) {
        const double dx = static_cast<double>(point.pixProjected[0]) - other->pixProjected[0];
        const double dy = static_cast<double>(point.pixProjected[1]) - other->pixProjected[1];
        nearest = std::min(nearest, dx * dx + dy * dy);
    }
    return 1.0 - 1.0 / (1.0 + 0.001 * nearest);
}

}  // namespace ostrel
