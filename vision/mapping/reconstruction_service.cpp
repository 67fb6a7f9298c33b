#include "vision/mapping/reconstruction_service.h"

#include <Eigen/LU>

#include <algorithm>
#include <cmath>
#include <limits>

#include "vision/config/instant_target_name.h"
#include "vision/config/reconstruction.h"
#include "vision/config/statistics/plane_statistics.h"
#include "vision/imagetracking/target_state.h"
#include "vision/mapping/cached_map_info.h"

namespace ostrel {
namespace {

using Matrix4f = Eigen::Matrix<float, 4, 4, Eigen::ColMajor>;

// The viewing ray of a normalised screen point in camera coordinates: its origin and unit
// direction, from the projection's inverse at the near and the far plane. False when the
// projection cannot be inverted.
bool viewingRay(const std::array<float, 16>& projection, float x, float y, Eigen::Vector3f& origin,
                Eigen::Vector3f& direction) {
    const Matrix4f clipFromCamera = Eigen::Map<const Matrix4f>(projection.data());
    Matrix4f cameraFromClip;
    bool invertible = false;
    clipFromCamera.computeInverseWithCheck(cameraFromClip, invertible);
    if (!invertible) return false;
    // Screen rows grow downwards, clip coordinates upwards.
    const float ndcX = 2.0f * x - 1.0f, ndcY = 1.0f - 2.0f * y;
    const Eigen::Vector4f nearPoint = cameraFromClip * Eigen::Vector4f(ndcX, ndcY, -1.0f, 1.0f);
    const Eigen::Vector4f farPoint = cameraFromClip * Eigen::Vector4f(ndcX, ndcY, 1.0f, 1.0f);
    if (nearPoint.w() == 0.0f || farPoint.w() == 0.0f) return false;
    origin = nearPoint.head<3>() / nearPoint.w();
    direction = farPoint.head<3>() / farPoint.w() - origin;
    const float length = direction.norm();
    if (!(length > 0.0f) || !std::isfinite(length)) return false;
    direction /= length;
    return origin.allFinite();
}

}  // namespace

ReconstructionService::ReconstructionService(bool synchronous) : synchronous_(synchronous) {}

void ReconstructionService::update(const TargetState& target, const float* projection) {
    std::lock_guard lock(mutex_);
    instantTracked_ = target.isTracked && target.targetName == INSTANT_TARGET_NAME;
    if (!instantTracked_) return;
    instantPose_ = target.targetMatrix;
    std::copy(projection, projection + 16, instantProjection_.begin());
}

void ReconstructionService::updateState(State&) {}

void ReconstructionService::updateMapInfo(CachedMapInfo& info) {
    std::lock_guard lock(mutex_);
    latestCloud_ = info.pointCloud;
}

void ReconstructionService::setGravity(const float* gravity) {
    std::lock_guard lock(mutex_);
    std::copy(gravity, gravity + 3, gravity_.begin());
}

std::array<float, 3> ReconstructionService::getGravity() const {
    std::lock_guard lock(mutex_);
    return gravity_;
}

std::vector<PointXYZ> ReconstructionService::getLatestCloud() const {
    std::lock_guard lock(mutex_);
    return latestCloud_;
}

void ReconstructionService::setEppConfiguration(bool externalPose) {
    recon::Reconstruction::_config.select(externalPose);
}

void ReconstructionService::reset() {
    std::lock_guard lock(mutex_);
    latestDetection_ = recon::PlaneDetectionResult();
}

void ReconstructionService::setPlaneDetectionMode(PlaneDetection::Mode mode) {
    std::lock_guard lock(mutex_);
    mode_ = mode;
}

PlaneDetection::Mode ReconstructionService::getPlaneDetectionMode() const {
    std::lock_guard lock(mutex_);
    return mode_;
}

void ReconstructionService::setPlaneFilter(PlaneType filter) {
    std::lock_guard lock(mutex_);
    filter_ = filter;
}

PlaneType ReconstructionService::getPlaneFilter() const {
    std::lock_guard lock(mutex_);
    return filter_;
}

bool ReconstructionService::getSceneHitPoint(float x, float y, std::vector<PointXYZ>& cloud, Eigen::Vector3f& hit) {
    std::array<float, 16> pose, projection;
    {
        std::lock_guard lock(mutex_);
        if (!instantTracked_) return false;
        pose = instantPose_;
        projection = instantProjection_;
    }
    Eigen::Vector3f origin, direction;
    if (!viewingRay(projection, x, y, origin, direction)) return false;
    const Matrix4f cameraFromTarget = Eigen::Map<const Matrix4f>(pose.data());
    // The point nearest to the ray among those in front of the camera.
    float nearest = std::numeric_limits<float>::infinity();
    const PointXYZ* chosen = nullptr;
    for (const PointXYZ& point : cloud) {
        const Eigen::Vector3f inCamera =
            (cameraFromTarget * Eigen::Vector4f(point.x, point.y, point.z, 1.0f)).head<3>() - origin;
        const float along = inCamera.dot(direction);
        if (!(along > 0.0f)) continue;
        const float distance = (inCamera - along * direction).squaredNorm();
        if (distance < nearest) {
            nearest = distance;
            chosen = &point;
        }
    }
    if (chosen == nullptr) return false;
    hit = Eigen::Vector3f(chosen->x, chosen->y, chosen->z);
    return true;
}

void ReconstructionService::updateInternalStats(InternalStats& container, int index) const {
    updatePlanesStatistics(container, index, latestDetection_);
}

void ReconstructionService::clearInternalStatsPlaneStatistics(InternalStats& container, int index) const {
    clearPlanesStatistics(container, index);
}

void ReconstructionService::updateInternalStatsPlanes(stats::PlanesStat& planesStat) const {
    rebuildPlaneStats(planesStat, latestDetection_);
}

void ReconstructionService::updateInternalStatsPlaneStatistics(InternalStats& container, int index) const {
    updatePlanePointStatistics(container, index);
}

}  // namespace ostrel
