#include "vision/objecttracking/tracking/edge_terms.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "vision/objecttracking/tracking/pose_derivatives.h"
#include "vision/optimization/loss_scale.h"
#include "vision/optimization/robust_loss.h"

namespace ostrel {

namespace {

constexpr float kBehindCamera = 100000.0f;
constexpr float kBehindCameraSquaredError = 3.0e10f;

TooN::Vector<2, float> pixelOf(const CameraModel_<float>& camera, const TooN::Vector<3, float>& p) {
    TooN::Vector<2, float> pixel;
    camera.projectPt(TooN::makeVector(p[0] / p[2], p[1] / p[2]), pixel);
    return pixel;
}

template <typename T>
void growTo(std::vector<T>& values, std::size_t size) {
    if (values.size() < size) values.resize(size);
}

}  // namespace

void EdgeTerms::initialize(const CameraModel_<float>& cameraModel, const TooN::SE3<float>& initialPose) {
    camera = cameraModel;
    pose = TooN::SE3<float>(posederivatives::orthonormalisedRows(initialPose.get_rotation().get_matrix()),
                            initialPose.get_translation());
}

void EdgeTerms::setCurrentFrame(const GradientMatchImage& image,
                                const std::vector<std::shared_ptr<EdgeTrackingPoint>>& points) {
    gradientMatchImage = &image;
    allPoints = points;
}

bool EdgeTerms::evaluateResidualsAndJacobians(std::vector<float>& residuals,
                                              std::vector<TooN::Vector<6, float>>& jacobians,
                                              std::vector<float>& squaredErrors) const {
    return evaluateResidualsAndJacobians(activePoints, jacobians, residuals, squaredErrors, orientationWeight,
                                         tangentTolerance, incrementMode);
}

bool EdgeTerms::evaluateResidualsAndJacobians(const std::vector<std::shared_ptr<EdgeTrackingPoint>>& points,
                                              std::vector<TooN::Vector<6, float>>& jacobians,
                                              std::vector<float>& residuals, std::vector<float>& squaredErrors,
                                              float wo, float tau, bool increments) const {
    growTo(residuals, 3 * points.size());
    growTo(jacobians, 3 * points.size());
    growTo(squaredErrors, points.size());
    const TooN::Matrix<3, 3, float> R = pose.get_rotation().get_matrix();
    const TooN::Vector<3, float> t = pose.get_translation();
    const float sx = levelScale[0], sy = levelScale[1];
    const float h = tau / (sx + sy);
    for (std::size_t i = 0; i < points.size(); ++i) {
        float* r = residuals.data() + 3 * i;
        TooN::Vector<6, float>* rows = jacobians.data() + 3 * i;
        const EdgeTrackingPoint* point = points[i].get();
        const TooN::Vector<3, float> p = point ? TooN::Vector<3, float>(R * point->worldPos + t) : TooN::makeVector(0.0f, 0.0f, 0.0f);
        if (!(p[2] > 0.0f)) {
            r[0] = r[1] = r[2] = kBehindCamera;
            squaredErrors[i] = kBehindCameraSquaredError;
            rows[0] = rows[1] = rows[2] = TooN::Zeros;
            continue;
        }
        const TooN::Vector<3, float> endWorld = point->worldPos + point->worldLineDirection;
        const TooN::Vector<3, float> q = R * endWorld + t;
        const TooN::Vector<2, float> u = pixelOf(camera, p);
        const TooN::Vector<2, float> c = u - pixelOf(camera, q);
        const TooN::Vector<2, float> g = point->matchedGradientNormal;
        const TooN::Vector<2, float> n = TooN::makeVector(-g[1], g[0]);
        const TooN::Vector<2, float> D = u - point->pixFound;

        const float along = D * n;
        const float slide = std::clamp(along, -h, h);
        r[0] = sx * (slide * n[0] - D[0]);
        r[1] = sy * (slide * n[1] - D[1]);

        TooN::Vector<6, float> u0, u1, q0, q1;
        posederivatives::pixelRows(camera, p, increments, R, point->worldPos, rotationVector, u0, u1);
        // Inside the band the offset along the edge is free: only its normal part moves r1, r2.
        if (std::fabs(along) < h) {
            const TooN::Vector<6, float> normalPart = n[0] * u0 + n[1] * u1;
            rows[0] = sx * (u0 - n[0] * normalPart);
            rows[1] = sy * (u1 - n[1] * normalPart);
        } else {
            rows[0] = sx * u0;
            rows[1] = sy * u1;
        }

        // A model edge seen end-on has no image direction: no angle to measure.
        const float length = std::sqrt(c * c);
        if (length > 0.0f && std::isfinite(length)) {
            const TooN::Vector<2, float> ch = c / length;
            const float cosine = ch * n;
            r[2] = wo * (std::fabs(cosine) - 1.0f);
            posederivatives::pixelRows(camera, q, increments, R, endWorld, rotationVector, q0, q1);
            // n^T (I - ch ch^T) / |c|, applied to (J_u - J_u').
            const TooN::Vector<2, float> m = (n - cosine * ch) / length;
            const float sign = cosine < 0.0f ? -1.0f : 1.0f;
            rows[2] = -sign * wo * (m[0] * (u0 - q0) + m[1] * (u1 - q1));
        } else {
            r[2] = 0.0f;
            rows[2] = TooN::Zeros;
        }
        squaredErrors[i] = r[0] * r[0] + r[1] * r[1] + r[2] * r[2];
    }
    return true;
}

float EdgeTerms::calculateSigma(EstimatorType type, float parameter, const std::vector<float>& squaredErrors) const {
    if (squaredErrors.empty()) return 1.0f;
    std::vector<float> copy = squaredErrors;
    return calculateSigmaForLossFunction(type, copy, parameter);
}

float EdgeTerms::calculateCostAndWeight(EstimatorType type, const std::vector<float>& residuals, float sigmaSquared,
                                        std::vector<float>& weights) const {
    return calculateCostAndWeight(activePoints, type, residuals, sigmaSquared, weights);
}

float EdgeTerms::calculateCostAndWeight(const std::vector<std::shared_ptr<EdgeTrackingPoint>>& points,
                                        EstimatorType type, const std::vector<float>& residuals, float sigmaSquared,
                                        std::vector<float>& weights) const {
    if (residuals.empty()) return 0.0f;
    const std::size_t count = std::min(points.size(), residuals.size() / 3);
    growTo(weights, 3 * count);
    double cost = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        const float* r = residuals.data() + 3 * i;
        const float e = r[0] * r[0] + r[1] * r[1] + r[2] * r[2];
        const RobustLossValue loss = robustLoss(type, e, sigmaSquared);
        cost += static_cast<double>(pointWeight) * loss.rho;
        std::fill_n(weights.begin() + static_cast<std::ptrdiff_t>(3 * i), 3, pointWeight * loss.weight);
    }
    return static_cast<float>(0.5 * cost);
}

void EdgeTerms::updateState(const TooN::SE3<float>& newPose, const DemeterInterface::StateOptions* options) {
    const auto* own = dynamic_cast<const StateOptions*>(options);
    if (own) {
        orientationWeight = own->orientationWeight;
        tangentTolerance = own->tangentTolerance;
    }
    pose = newPose;
    translation = newPose.get_translation();
    rotationVector = posederivatives::rotationVector(newPose.get_rotation());
    if (!own) return;
    if (own->rematch) {
        // Through the logarithm and back, so that a pose carried through many increments is a
        // clean rigid motion again.
        const TooN::SE3<float> projectionPose = TooN::SE3<float>::exp(newPose.ln());
        for (const auto& point : allPoints)
            if (point) point->projectPoint(projectionPose, camera);
        matchAndActivate(own->level, own->searchDistance, own->subPixel);
    }
    setPointWeight(own->totalWeight);
}

void EdgeTerms::preprocessData(float distance, float wo, float tau, float totalWeight, bool skipMatching, int level) {
    orientationWeight = wo;
    searchDistance = distance;
    tangentTolerance = tau;
    maxMatchCost = 2.0f * distance * distance;
    if (!skipMatching) matchAndActivate(level, distance);
    setPointWeight(totalWeight);
}

void EdgeTerms::matchAndActivate(int level, float distance, bool subPixel) {
    activePoints.clear();
    levelScale = TooN::makeVector(1.0f, 1.0f);
    if (gradientMatchImage == nullptr) {
        for (const auto& point : allPoints)
            if (point) point->found = point->isInlier = false;
        return;
    }
    gradientMatchImage->matchEdgePoints(allPoints, distance, 2.0f * distance * distance, orientationWeight, level);
    for (const auto& point : allPoints)
        if (point && point->found) activePoints.push_back(point);
    if (subPixel && level == 0) refineMatchesToSubPixel();
    const auto& levels = gradientMatchImage->levels;
    if (level >= 0 && static_cast<std::size_t>(level) < levels.size() && levels[0].magnitude.width > 0 &&
        levels[0].magnitude.height > 0) {
        levelScale = TooN::makeVector(
            static_cast<float>(levels[level].magnitude.width) / static_cast<float>(levels[0].magnitude.width),
            static_cast<float>(levels[level].magnitude.height) / static_cast<float>(levels[0].magnitude.height));
    }
}

void EdgeTerms::refineMatchesToSubPixel() const {
    if (gradientMatchImage == nullptr || gradientMatchImage->levels.empty()) return;
    const Layer<std::int32_t>& squared = gradientMatchImage->levels[0].squaredMagnitude;
    // The extractor writes the squared magnitudes only inside a border of four pixels.
    constexpr int kBorder = 5;
    const int width = squared.width, height = squared.height;
    if (squared.data == nullptr || width <= 2 * kBorder || height <= 2 * kBorder) return;
    const auto magnitudeAt = [&squared](int x, int y) {
        return std::sqrt(static_cast<float>(squared.data[static_cast<std::ptrdiff_t>(y) * squared.stride + x]));
    };
    // x, y lie within the border, so the four pixels around them exist.
    const auto sample = [&magnitudeAt](float x, float y) {
        const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
        const float fx = x - static_cast<float>(x0), fy = y - static_cast<float>(y0);
        const float top = (1.0f - fx) * magnitudeAt(x0, y0) + fx * magnitudeAt(x0 + 1, y0);
        const float bottom = (1.0f - fx) * magnitudeAt(x0, y0 + 1) + fx * magnitudeAt(x0 + 1, y0 + 1);
        return (1.0f - fy) * top + fy * bottom;
    };
    for (const auto& point : activePoints) {
        const TooN::Vector<2, float> at = point->pixFound, n = point->matchedGradientNormal;
        const float x = at[0], y = at[1];
        if (!(x >= kBorder && y >= kBorder && x < static_cast<float>(width - kBorder) &&
              y < static_cast<float>(height - kBorder)))
            continue;
        const float nn = n * n;
        if (!(nn > 0.25f && nn < 4.0f)) continue;
        const TooN::Vector<2, float> u = n / std::sqrt(nn);
        const float before = sample(x - u[0], y - u[1]);
        const float centre = magnitudeAt(static_cast<int>(x), static_cast<int>(y));
        const float after = sample(x + u[0], y + u[1]);
        const float bend = before - 2.0f * centre + after;
        if (!(bend < 0.0f)) continue;
        const float offset = std::clamp(0.5f * (before - after) / bend, -0.5f, 0.5f);
        point->pixFound = at + offset * u;
    }
}

void EdgeTerms::setPointWeight(float totalWeight) {
    // W is shared by the active points; without any, there is nothing to share it among.
    if (totalWeight == 0.0f || activePoints.empty())
        pointWeight = 1.0f;
    else
        pointWeight = totalWeight / static_cast<float>(activePoints.size());
}

void EdgeTerms::recalculateInliersAndCost(const std::vector<float>& residuals, float maxDistance, float wo,
                                          float maxAngleDegrees) {
    const float kappa = static_cast<float>(std::cos(static_cast<double>(maxAngleDegrees) * M_PI / 180.0) - 1.0);
    const float maxDistanceSquared = maxDistance * maxDistance;
    inlierCount = 0;
    inlierCost = 0.0f;
    const std::size_t count = std::min(activePoints.size(), residuals.size() / 3);
    for (std::size_t i = 0; i < count; ++i) {
        const float* r = residuals.data() + 3 * i;
        const float distanceSquared = r[0] * r[0] + r[1] * r[1];
        // Without an orientation weight r3 is 0 and carries no angle.
        const bool aligned = wo == 0.0f || r[2] / wo >= kappa;
        const bool inlier = distanceSquared <= maxDistanceSquared && aligned;
        if (activePoints[i]) activePoints[i]->isInlier = inlier;
        if (inlier) {
            ++inlierCount;
            inlierCost += distanceSquared;
        }
    }
}

std::vector<float> EdgeTerms::calcInlier2AttGrid(int minCellSize, int cellsPerSide) const {
    if (cellsPerSide < 1) return {};
    // Bounds in whole pixels, from the image size down and from 0 up, as doubles: a stored or
    // far-off projection may lie beyond any int.
    double minX = camera.cameraWidth, minY = camera.cameraHeight, maxX = 0.0, maxY = 0.0;
    const auto usable = [](const EdgeTrackingPoint* point) {
        return point && std::isfinite(point->pixProjected[0]) && std::isfinite(point->pixProjected[1]);
    };
    for (const auto& handle : allPoints) {
        if (!usable(handle.get())) continue;
        const double x = handle->pixProjected[0], y = handle->pixProjected[1];
        minX = std::min(minX, std::floor(x));
        minY = std::min(minY, std::floor(y));
        maxX = std::max(maxX, std::ceil(x));
        maxY = std::max(maxY, std::ceil(y));
    }
    const double extentX = maxX - minX, extentY = maxY - minY;
    if (!(extentX > 0.0) || !(extentY > 0.0)) return {};
    const double cell = std::max(std::ceil(std::max(extentX, extentY) / cellsPerSide), static_cast<double>(minCellSize));
    // cell >= the longer extent / cellsPerSide, so a side has at most cellsPerSide + 1 cells.
    const auto columns = static_cast<std::int64_t>(std::ceil(extentX / cell));
    const auto rows = static_cast<std::int64_t>(std::ceil(extentY / cell));
    std::vector<int> attempts(static_cast<std::size_t>(columns * rows), 0), inliers(attempts.size(), 0);
    for (const auto& handle : allPoints) {
        if (!usable(handle.get())) continue;
        const double column = std::floor(std::trunc(handle->pixProjected[0] - minX) / cell);
        const double row = std::floor(std::trunc(handle->pixProjected[1] - minY) / cell);
        const auto cx = static_cast<std::int64_t>(std::clamp(column, 0.0, static_cast<double>(columns - 1)));
        const auto cy = static_cast<std::int64_t>(std::clamp(row, 0.0, static_cast<double>(rows - 1)));
        const auto at = static_cast<std::size_t>(cy * columns + cx);
        ++attempts[at];
        if (handle->isInlier) ++inliers[at];
    }
    std::vector<float> grid(attempts.size());
    for (std::size_t i = 0; i < grid.size(); ++i)
        grid[i] = attempts[i] < 8 ? -1.0f : static_cast<float>(inliers[i]) / static_cast<float>(attempts[i]);
    return grid;
}

}  // namespace ostrel
