#include "vision/imagetracking/tracking_point_manager.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "vision/imagetracking/isolation_scores.h"

namespace ostrel {

namespace {

using Current = ConfigurationStore::Current<TrackingPointManager>;

// Largest first; a value that is not a number after every number. A strict weak order even
// with NaN present, which std::sort needs.
bool beforeByValue(double a, double b) {
    if (std::isnan(a)) return false;
    if (std::isnan(b)) return true;
    return a > b;
}

// The camera's pixel derivative with respect to normalised coordinates, diag(fx, fy), as the lens
// model in use keeps it.
TooN::Matrix<2, 2, float> cameraDerivsOf(const CameraModel_<float>& camera) {
    switch (camera.distortionMode) {
        case DistortionMode::Equidistant: return camera.modelEquidistant.getCameraDerivs();
        case DistortionMode::RadialTangential: return camera.modelRadialTangential.getCameraDerivs();
        case DistortionMode::Atan: return camera.modelAtan.getCameraDerivs();
        default: return camera.model2D.getCameraDerivs();
    }
}

// Which ninth of a width x height target the pixel falls into: column + 3 row.
int ninthOf(const TooN::Vector<2, float>& pixel, int width, int height) {
    const double x = pixel[0], y = pixel[1];
    const int column = x > width * 2.0 / 3.0 ? 2 : (x > width / 3.0 ? 1 : 0);
    const int row = y > height * 2.0 / 3.0 ? 2 : (y > height / 3.0 ? 1 : 0);
    return column + 3 * row;
}

// Decays every cell's distribution scores by rank, relative to the cell's best.
void decayByRankWithinNinths(std::vector<TrackingPoint*>& points, int width, int height) {
    std::array<std::vector<TrackingPoint*>, 9> cells;
    for (TrackingPoint* p : points) cells[ninthOf(p->interestPoint.coordsPixel, width, height)].push_back(p);
    const float c = 20.0f / 9.0f;
    for (std::vector<TrackingPoint*>& cell : cells) {
        std::sort(cell.begin(), cell.end(), [](const TrackingPoint* a, const TrackingPoint* b) {
            return beforeByValue(a->scoreDistribution, b->scoreDistribution);
        });
        if (cell.empty()) continue;
        const double best = cell.front()->scoreDistribution;
        for (std::size_t k = 0; k < cell.size(); ++k) {
            const float decay = std::exp(-std::pow(static_cast<float>(k) / c, c / 2.0f));
            // A cell whose best point has no isolation holds only such points: they all rank as
            // the best one does.
            const double ratio = best == 0.0 ? 1.0 : cell[k]->scoreDistribution / best;
            cell[k]->scoreDistribution = static_cast<double>(decay) * ratio;
        }
    }
}

// A pixel coordinate as int, truncated, for coordinates far outside any image kept in range.
int truncatedPixel(float v) {
    constexpr float kLimit = 1.0e9f;
    return static_cast<int>(std::clamp(v, -kLimit, kLimit));
}

}  // namespace

TrackingPointManager::TrackingPointManager(CameraModel_<float>& cameraModel) : camera(&cameraModel) {}

TrackingPointManager::~TrackingPointManager() { clearPoints(); }

bool TrackingPointManager::planar() const { return model->targetType == 0; }

void TrackingPointManager::clearPoints() {
    for (TrackingPoint* p : coarsePoints) delete p;
    for (TrackingPoint* p : finePoints) delete p;
    coarsePoints.clear();
    finePoints.clear();
}

void TrackingPointManager::setupTracking(Model2d& newModel) {
    model = newModel;
    modelChanged = true;
    updateModelData();
}

void TrackingPointManager::updateModelData() {
    if (!modelChanged) return;
    modelChanged = false;
    clearPoints();

    const Model2dData& m = *model;
    const int cx = m.width / 2, cy = m.height / 2;
    const double boundary = 1.0 / std::sqrt(static_cast<double>(cx) * cx + static_cast<double>(cy) * cy);
    double strongest = 2.2250738585072014e-308;
    for (const InterestPoint& k : m.cornerPoints) strongest = std::max<double>(strongest, k.response);

    const std::vector<double> isolation = isolationScores(m.cornerPoints, 2);
    const TooN::Matrix<2, 2, float> derivs = cameraDerivsOf(*camera);
    const std::size_t count = std::min(m.cornerPoints.size(), m.points.size());
    for (std::size_t i = 0; i < count; ++i) {
        const InterestPoint& k = m.cornerPoints[i];
        if (k.level > 2) continue;
        const double dx = k.coordsPixel[0] - cx, dy = k.coordsPixel[1] - cy;
        for (const int sceneLevel : {2, 0}) {
            auto* p = new TrackingPoint;
            p->interestPoint = k;
            p->modelPointIndex = static_cast<std::int32_t>(i);
            p->worldPos = m.points[i];
            p->sceneLevel = sceneLevel;
            p->camDerivs = derivs;
            p->scoreDistribution = isolation[i];
            p->scoreCloseToBoundary = boundary * std::sqrt(dx * dx + dy * dy);
            p->scoreStrength = k.response / strongest;
            (sceneLevel == 2 ? coarsePoints : finePoints).push_back(p);
        }
    }
    decayByRankWithinNinths(coarsePoints, m.width, m.height);
    decayByRankWithinNinths(finePoints, m.width, m.height);
    // Any cell may come to hold every point; the grid then never allocates per frame.
    for (std::vector<TrackingPoint*>& cell : gridCells_) cell.reserve(finePoints.size());
}

void TrackingPointManager::startNewFrame(TooN::SE3<float>& newPose, TooN::Matrix<3, 3, float>& newHomography) {
    updateModelData();
    pose = newPose;
    homography = newHomography;

    projectedBounds = {camera->cameraWidth, camera->cameraHeight, 0, 0};
    const bool cylinder = model->targetType == 1;
    if (cylinder && !model->points.empty()) {
        TooN::Vector<3, float> low = model->points.front(), high = low;
        for (const TooN::Vector<3, float>& p : model->points) {
            for (int a = 0; a < 3; ++a) {
                low[a] = std::min(low[a], p[a]);
                high[a] = std::max(high[a], p[a]);
            }
        }
        for (int corner = 0; corner < 8; ++corner) {
            const TooN::Vector<3, float> world = TooN::makeVector(corner & 1 ? high[0] : low[0],
                                                                  corner & 2 ? high[1] : low[1],
                                                                  corner & 4 ? high[2] : low[2]);
            const TooN::Vector<3, float> c = pose * world;
            TooN::Vector<2, float> pixel;
            camera->projectPt(TooN::makeVector(c[0] / c[2], c[1] / c[2]), pixel);
            if (std::isnan(pixel[0]) || std::isnan(pixel[1])) continue;
            const int x = truncatedPixel(pixel[0]), y = truncatedPixel(pixel[1]);
            projectedBounds[0] = std::min(projectedBounds[0], x);
            projectedBounds[1] = std::min(projectedBounds[1], y);
            projectedBounds[2] = std::max(projectedBounds[2], x);
            projectedBounds[3] = std::max(projectedBounds[3], y);
        }
    }

    std::size_t invisible = 0;
    for (std::vector<TrackingPoint*>* list : {&coarsePoints, &finePoints}) {
        for (TrackingPoint* p : *list) {
            p->projectPoint(pose, *camera);
            p->isSelectedForTracking = false;
            p->foundLevel = -1;
            p->prevPos = p->pixFound;
            if (p->isVisible && cylinder) p->isVisible = checkVisibility(p->worldPos);
            if (!p->isVisible) ++invisible;
        }
    }
    const std::size_t all = coarsePoints.size() + finePoints.size();
    manyPointsInvisible = all > 0 && static_cast<double>(invisible) / static_cast<double>(all) > 0.05;
}

bool TrackingPointManager::checkVisibility(const TooN::Vector<3, float>& point) {
    const TooN::Vector<3, float> centre = pose.get_rotation().inverse() * pose.get_translation();
    const TooN::Vector<3, float> toCamera = -centre / std::sqrt(centre * centre);
    const TooN::Vector<3, float> normal = TooN::makeVector(point[0], point[1], 0.0f);
    const float facing = (normal * toCamera) / std::sqrt(normal * normal) * std::sqrt(toCamera * toCamera);
    return static_cast<double>(facing) > 0.17364817766693041;
}

int TrackingPointManager::getSceneLevelForTrackingPoint(TrackingPoint* point, bool forceCoarse) {
    if (forceCoarse) return 2;
    const float x = point->interestPoint.coordsPixel[0], y = point->interestPoint.coordsPixel[1];
    const double step = diagonalStep * std::ldexp(1.0, point->interestPoint.level);
    const TooN::Matrix<3, 3, float>& H = homography;
    const float w = H[2][0] * x + H[2][1] * y + H[2][2];
    const float u = (H[0][0] * x + H[0][1] * y + H[0][2]) / w;
    const float v = (H[1][0] * x + H[1][1] * y + H[1][2]) / w;
    const double sx = x + step, sy = y + step;
    const double sw = H[2][0] * sx + H[2][1] * sy + H[2][2];
    const float su = static_cast<float>((H[0][0] * sx + H[0][1] * sy + H[0][2]) / sw);
    const float sv = static_cast<float>((H[1][0] * sx + H[1][1] * sy + H[1][2]) / sw);
    const float distance = std::sqrt((su - u) * (su - u) + (sv - v) * (sv - v));
    return distance < 1.99f ? 1 : 2;
}

void TrackingPointManager::sortByTrackingScore(const KeyFrame& frame, std::vector<TrackingPoint*>& points,
                                               bool withBoundary) {
    const bool planarTarget = planar();
    const int levels = static_cast<int>(frame->levels.size());
    const double response = Current::RESPONSE_FACTOR.load(std::memory_order_relaxed);
    const double trackingCount = Current::TRACKING_COUNT_FACTOR.load(std::memory_order_relaxed);
    const double closeToBoundary = Current::CLOSE_TO_BOUNDARY_FACTOR.load(std::memory_order_relaxed);
    const double level = Current::LEVEL_FACTOR.load(std::memory_order_relaxed);
    const double distribution = Current::DISTRIBUTION_FACTOR.load(std::memory_order_relaxed);
    for (TrackingPoint* p : points) {
        // Raised search levels can lie beyond the frame's pyramid: they continue its factor 2.
        const double meanScale =
            p->sceneLevel >= 0 && p->sceneLevel < levels
                ? 0.5 * (frame.getLevel(p->sceneLevel).getScaleFactors()[0] +
                         frame.getLevel(p->sceneLevel).getScaleFactors()[1])
                : std::ldexp(1.0, std::clamp(p->sceneLevel, 0, 30));
        double score = response * p->scoreStrength + trackingCount * p->scoreTrackingCount + level / meanScale;
        if (planarTarget) {
            if (withBoundary) score += closeToBoundary * p->scoreCloseToBoundary;
            score += distribution * p->scoreDistribution;
        }
        p->scoreTracking = score;
    }
    std::sort(points.begin(), points.end(), [](const TrackingPoint* a, const TrackingPoint* b) {
        return beforeByValue(a->scoreTracking, b->scoreTracking);
    });
}

std::vector<TrackingPoint*> TrackingPointManager::getCoarseTrackingPoints(const KeyFrame& frame, int n,
                                                                          bool raiseLevels) {
    std::vector<TrackingPoint*> out;
    getCoarseTrackingPoints(frame, n, raiseLevels, out);
    return out;
}

void TrackingPointManager::getCoarseTrackingPoints(const KeyFrame& frame, int n, bool raiseLevels,
                                                   std::vector<TrackingPoint*>& out) {
    out.clear();
    updateModelData();
    sortByTrackingScore(frame, coarsePoints, !manyPointsInvisible);
    const int quota = static_cast<int>(0.6 * n);
    const bool planarTarget = planar();
    for (TrackingPoint* p : coarsePoints) {
        if (static_cast<int>(out.size()) >= n) break;
        if (!p->isVisible) continue;
        const bool first = static_cast<int>(out.size()) < quota;
        if (!raiseLevels) {
            p->sceneLevel = planarTarget && !first ? 3 : 2;
        } else {
            p->sceneLevel = !planarTarget ? 3 : (first ? 3 : 4);
        }
        out.push_back(p);
    }
}

std::vector<TrackingPoint*> TrackingPointManager::getFineTrackingPoints(const KeyFrame& frame, int n) {
    std::vector<TrackingPoint*> out;
    getFineTrackingPoints(frame, n, out);
    return out;
}

void TrackingPointManager::getFineTrackingPoints(const KeyFrame& frame, int n, std::vector<TrackingPoint*>& out) {
    out.clear();
    updateModelData();
    sortByTrackingScore(frame, finePoints, !manyPointsInvisible);
    for (TrackingPoint* p : finePoints) {
        if (static_cast<int>(out.size()) >= n) break;
        if (!p->isVisible) continue;
        p->sceneLevel = getSceneLevelForTrackingPoint(p, false);
        out.push_back(p);
    }
}

std::vector<TrackingPoint*> TrackingPointManager::getInitialTrackingPoints(int n) {
    updateModelData();
    std::sort(finePoints.begin(), finePoints.end(), [](const TrackingPoint* a, const TrackingPoint* b) {
        return beforeByValue(a->scoreDistribution, b->scoreDistribution);
    });
    std::vector<TrackingPoint*> out;
    for (TrackingPoint* p : finePoints) {
        if (static_cast<int>(out.size()) >= n) break;
        if (!p->isVisible) continue;
        p->sceneLevel = getSceneLevelForTrackingPoint(p, false);
        out.push_back(p);
    }
    return out;
}

void TrackingPointManager::distributeByGrid(int n, std::vector<TrackingPoint*>& out) {
    const int xmin = projectedBounds[0], ymin = projectedBounds[1];
    const int cw = (projectedBounds[2] - xmin) / 3, ch = (projectedBounds[3] - ymin) / 5;
    for (std::vector<TrackingPoint*>& cell : gridCells_) cell.clear();
    for (TrackingPoint* p : finePoints) {
        if (!p->isVisible) continue;
        p->sceneLevel = getSceneLevelForTrackingPoint(p, false);
        // Points outside the bounds go to the nearest cell.
        const int row = ch == 0 ? 0 : std::clamp((truncatedPixel(p->pixProjected[1]) - ymin) / ch, 0, 4);
        const int column = cw == 0 ? 0 : std::clamp((truncatedPixel(p->pixProjected[0]) - xmin) / cw, 0, 2);
        gridCells_[3 * row + column].push_back(p);
    }
    const std::size_t perCell = n > 0 ? static_cast<std::size_t>(n / 15) : 0;
    for (std::vector<TrackingPoint*>& cell : gridCells_) {
        std::sort(cell.begin(), cell.end(), [](const TrackingPoint* a, const TrackingPoint* b) {
            return beforeByValue(a->scoreTrackingCount, b->scoreTrackingCount);
        });
        out.insert(out.end(), cell.begin(), cell.begin() + static_cast<std::ptrdiff_t>(std::min(perCell, cell.size())));
    }
}

}  // namespace ostrel
