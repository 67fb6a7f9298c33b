#include "vision/mapping/planes/reconstruction_service.h"

#include <Eigen/LU>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "vision/base/thread_pool.h"
#include "vision/compute/engine/compute_engine.h"
#include "vision/config/instant_target_name.h"
#include "vision/config/reconstruction.h"
#include "vision/config/statistics/plane_statistics.h"
#include "vision/imagetracking/target_state.h"
#include "vision/map/key_frame.h"
#include "vision/mapping/planes/plane_confidence.h"
#include "vision/mapping/planes/plane_detector.h"
#include "vision/mapping/state.h"

namespace ostrel {
namespace {

using Matrix4f = Eigen::Matrix<float, 4, 4, Eigen::ColMajor>;

// Pool owner ids of plane-detection services start far above those of trackers, services and
// mappers, so that they meet no other owner's.
constexpr long kOwnerIdBase = 1L << 41;
std::atomic<long> g_nextOwnerId{0};

ThreadPool& pool() { return *cmp::ComputeEngine::get_instance()->getThreadPool(); }

Eigen::Vector3f eigenOf(const TooN::Vector<3, float>& v) { return {v[0], v[1], v[2]}; }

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

bool reports(int type, PlaneType filter) { return filter != 0 && (type == 0 || (type & filter) != 0); }

// The engine's record of a reported plane.
Plane statePlane(const recon::Plane& p, PlaneDetection::Mode mode, const ReconstructionConfiguration& config) {
    Plane out;
    out.id = p.id;
    out.type = static_cast<PlaneType>(p.type);
    out.position = {p.center[0], p.center[1], p.center[2]};
    const TooN::Vector<3, float>* axes[3] = {&p.axisX, &p.axisY, &p.normal};
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r) out.rotation[static_cast<std::size_t>(3 * c + r)] = (*axes[c])[r];
    out.confidence = recon::reportedConfidence(p.confidence, config);
    out.extentX = {p.extentX[0], p.extentX[1]};
    out.extentY = {p.extentY[0], p.extentY[1]};
    if ((mode & 2) != 0) {
        for (const auto& corner : p.hull.pointsUV) out.convexHull.push_back({corner[0], corner[1]});
    }
    if ((mode & 4) != 0 && p.hull.points3d.size() >= 3) {
        const auto& h = p.hull.points3d;
        out.points.reserve(3 * (h.size() - 2));
        for (std::size_t i = 1; i + 1 < h.size(); ++i)
            for (const auto* corner : {&h[0], &h[i], &h[i + 1]}) out.points.push_back({(*corner)[0], (*corner)[1], (*corner)[2]});
    }
    return out;
}

// The camera centre of a camera-from-target pose (column-major 4 x 4).
Eigen::Vector3f cameraCentre(const std::array<float, 16>& pose) {
    const Matrix4f m = Eigen::Map<const Matrix4f>(pose.data());
    return -(m.topLeftCorner<3, 3>().transpose() * m.topRightCorner<3, 1>());
}

}  // namespace

ReconstructionService::ReconstructionService(bool synchronous)
    : synchronous_(synchronous), ownerId_(kOwnerIdBase + g_nextOwnerId.fetch_add(1)) {}

ReconstructionService::~ReconstructionService() {
    if (!synchronous_) pool().stopForId(ownerId_);
}

void ReconstructionService::update(const TargetState& target, const float* projection) {
    std::lock_guard lock(mutex_);
    instantTracked_ = target.isTracked && target.targetName == INSTANT_TARGET_NAME && projection != nullptr;
    if (!instantTracked_) return;
    // The camera-from-target pose is the camera matrix times the target matrix: the tracker of
    // a growing instant map writes it into the camera matrix and leaves the target matrix the
    // identity, a tracker of a stored map the other way round.
    const Matrix4f pose = Eigen::Map<const Matrix4f>(target.cameraMatrix.data()) *
                          Eigen::Map<const Matrix4f>(target.targetMatrix.data());
    Eigen::Map<Matrix4f>(instantPose_.data()) = pose;
    std::copy(projection, projection + 16, instantProjection_.begin());
}

void ReconstructionService::updateState(State& state) {
    const auto config = recon::Reconstruction::_config.current();
    std::lock_guard lock(mutex_);
    if (mode_ == PlaneDetection::ModeOff) return;
    for (const recon::Plane& p : latestDetection_.planes)
        if (p.reported) state.planes.push_back(statePlane(p, mode_, *config));
}

void ReconstructionService::updateMapInfo(CachedMapInfo& info) {
    bool detecting = false;
    {
        std::lock_guard lock(mutex_);
        snapshot_ = info;
        hasSnapshot_ = true;
        ++snapshotVersion_;
        detecting = mode_ != PlaneDetection::ModeOff;
    }
    if (detecting) schedule();
}

void ReconstructionService::schedule() {
    if (synchronous_) {
        runPass(false);
        return;
    }
    auto task = std::make_shared<PoolTaskData>([this] { runPass(false); });
    task->name = "Plane Detection Task";
    task->ownerId = ownerId_;
    task->state = PoolTaskData::kQueued;
    task->waitTimer.start();
    try {
        pool().enqueue(task, TaskPriorityMedium);
    } catch (const std::runtime_error&) {
        // The pool is stopping with the process: the snapshot waits for a later one.
    }
}

bool ReconstructionService::detectNow() { return runPass(true); }

bool ReconstructionService::runPass(bool force) {
    std::lock_guard pass(passMutex_);
    const auto config = recon::Reconstruction::_config.current();
    recon::PlaneDetectionInput input;
    std::uint64_t generation = 0;
    int nextId = 0;
    {
        std::lock_guard lock(mutex_);
        if (!hasSnapshot_ || (!force && detectedVersion_ == snapshotVersion_)) return false;
        detectedVersion_ = snapshotVersion_;
        generation = generation_;
        nextId = nextPlaneId_;
        input.cloud.reserve(snapshot_.pointCloud.size());
        for (const PointXYZ& p : snapshot_.pointCloud) input.cloud.emplace_back(p.x, p.y, p.z);
        input.keyFrameCounts = snapshot_.pointKeyFrameCounts;
        input.maxParallax = snapshot_.pointMaxParallax;
        input.gravity = Eigen::Vector3f(gravity_[0], gravity_[1], gravity_[2]);
        input.keptPlanes = latestDetection_.planes;
        Eigen::Vector3f sum = Eigen::Vector3f::Zero();
        int cameras = 0;
        for (const auto& keyFrame : snapshot_.keyFrames) {
            if (!keyFrame || keyFrame->get() == nullptr) continue;
            const TooN::SE3<float>& pose = keyFrame->getCamFromWorld();
            const TooN::Vector<3, float> centre = -(pose.get_rotation().inverse() * pose.get_translation());
            if (!std::isfinite(centre[0]) || !std::isfinite(centre[1]) || !std::isfinite(centre[2])) continue;
            sum += eigenOf(centre);
            ++cameras;
        }
        if (cameras > 0) {
            input.hasViewpoint = true;
            input.viewpoint = sum / static_cast<float>(cameras);
        } else if (instantTracked_) {
            input.viewpoint = cameraCentre(instantPose_);
            input.hasViewpoint = input.viewpoint.allFinite();
        }
    }

    recon::PlaneDetectionResult result = recon::PlaneDetector(*config, nextId).detect(input);

    std::lock_guard lock(mutex_);
    if (generation != generation_) return false;  // a reset came in between
    nextPlaneId_ = nextId;
    markReported(result);
    latestDetection_ = std::move(result);
    return true;
}

void ReconstructionService::markReported(recon::PlaneDetectionResult& detection) const {
    std::vector<int> reportedPosition(detection.planes.size(), -1);
    int reported = 0;
    for (std::size_t i = 0; i < detection.planes.size(); ++i) {
        recon::Plane& p = detection.planes[i];
        p.reported = reports(p.type, filter_);
        if (p.reported) reportedPosition[i] = reported++;
    }
    detection.pointPlaneIndices.assign(detection.rawPlaneIndices.size(), -1);
    for (std::size_t i = 0; i < detection.rawPlaneIndices.size(); ++i) {
        const int raw = detection.rawPlaneIndices[i];
        if (raw >= 0 && static_cast<std::size_t>(raw) < reportedPosition.size())
            detection.pointPlaneIndices[i] = reportedPosition[static_cast<std::size_t>(raw)];
    }
}

void ReconstructionService::setGravity(const float* gravity) {
    if (gravity == nullptr) return;
    std::lock_guard lock(mutex_);
    std::copy(gravity, gravity + 3, gravity_.begin());
}

std::array<float, 3> ReconstructionService::getGravity() const {
    std::lock_guard lock(mutex_);
    return gravity_;
}

std::vector<PointXYZ> ReconstructionService::getLatestCloud() const {
    std::lock_guard lock(mutex_);
    return snapshot_.pointCloud;
}

recon::PlaneDetectionResult ReconstructionService::detection() const {
    std::lock_guard lock(mutex_);
    return latestDetection_;
}

void ReconstructionService::setEppConfiguration(bool externalPose) {
    recon::Reconstruction::_config.select(externalPose);
}

void ReconstructionService::reset() {
    // Waiting for a running pass must happen outside the mutex: the pass takes it to publish.
    if (!synchronous_) pool().stopForId(ownerId_);
    std::lock_guard lock(mutex_);
    ++generation_;
    latestDetection_ = recon::PlaneDetectionResult();
    detectedVersion_ = 0;
}

void ReconstructionService::setPlaneDetectionMode(PlaneDetection::Mode mode) {
    bool start = false;
    {
        std::lock_guard lock(mutex_);
        start = mode_ == PlaneDetection::ModeOff && mode != PlaneDetection::ModeOff && hasSnapshot_;
        mode_ = mode;
    }
    if (start) schedule();
}

PlaneDetection::Mode ReconstructionService::getPlaneDetectionMode() const {
    std::lock_guard lock(mutex_);
    return mode_;
}

void ReconstructionService::setPlaneFilter(PlaneType filter) {
    std::lock_guard lock(mutex_);
    filter_ = filter;
    markReported(latestDetection_);
}

PlaneType ReconstructionService::getPlaneFilter() const {
    std::lock_guard lock(mutex_);
    return filter_;
}

bool ReconstructionService::getSceneHitPoint(float x, float y, std::vector<PointXYZ>& cloud, Eigen::Vector3f& hit) {
    std::lock_guard lock(mutex_);
    if (!instantTracked_) return false;
    Eigen::Vector3f origin, direction;
    if (!viewingRay(instantProjection_, x, y, origin, direction)) return false;
    const Matrix4f cameraFromTarget = Eigen::Map<const Matrix4f>(instantPose_.data());
    if (!cameraFromTarget.allFinite()) return false;
    const Eigen::Matrix3f R = cameraFromTarget.topLeftCorner<3, 3>();
    const Eigen::Vector3f t = cameraFromTarget.topRightCorner<3, 1>();

    // The nearest crossing of a reported plane's hull, in front of the camera.
    float nearestCrossing = std::numeric_limits<float>::infinity();
    Eigen::Vector3f crossing = Eigen::Vector3f::Zero();
    for (const recon::Plane& p : latestDetection_.planes) {
        if (!p.reported || p.hull.pointsUV.size() < 3) continue;
        // The plane in camera coordinates.
        const Eigen::Vector3f normal = R * eigenOf(p.normal);
        const Eigen::Vector3f centre = R * eigenOf(p.center) + t;
        const float facing = normal.dot(direction);
        if (!(std::abs(facing) > 0.0f)) continue;
        const float along = normal.dot(centre - origin) / facing;
        if (!(along > 0.0f) || !(along < nearestCrossing)) continue;
        const Eigen::Vector3f inCamera = origin + along * direction;
        const Eigen::Vector3f offset = R.transpose() * (inCamera - centre);  // in the target's axes
        const Eigen::Vector2f uv(offset.dot(eigenOf(p.axisX)), offset.dot(eigenOf(p.axisY)));
        if (!recon::insideConvexPolygon(p.hull.pointsUV, uv)) continue;
        nearestCrossing = along;
        crossing = R.transpose() * (inCamera - t);
    }
    if (std::isfinite(nearestCrossing) && crossing.allFinite()) {
        hit = crossing;
        return true;
    }

    // Else the cloud point nearest to the ray as the camera sees it (the smallest angle between
    // the ray and the point's direction), among those in front of the camera. Measured across the
    // ray a point near the camera wins over one far along it that the picture shows right at the
    // asked pixel: with the points of a map grown from a turning camera, whose depths spread
    // widely, such an answer lay hundreds of pixels from the pixel asked.
    float nearest = std::numeric_limits<float>::infinity();
    const PointXYZ* chosen = nullptr;
    for (const PointXYZ& point : cloud) {
        const Eigen::Vector3f inCamera = R * Eigen::Vector3f(point.x, point.y, point.z) + t - origin;
        const float along = inCamera.dot(direction);
        if (!(along > 0.0f)) continue;
        // The squared tangent of the angle.
        const float distance = (inCamera - along * direction).squaredNorm() / (along * along);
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
    std::lock_guard lock(mutex_);
    updatePlanesStatistics(container, index, latestDetection_);
}

void ReconstructionService::clearInternalStatsPlaneStatistics(InternalStats& container, int index) const {
    clearPlanesStatistics(container, index);
}

void ReconstructionService::updateInternalStatsPlanes(stats::PlanesStat& planesStat) const {
    std::lock_guard lock(mutex_);
    rebuildPlaneStats(planesStat, latestDetection_);
}

void ReconstructionService::updateInternalStatsPlaneStatistics(InternalStats& container, int index) const {
    updatePlanePointStatistics(container, index);
}

}  // namespace ostrel
