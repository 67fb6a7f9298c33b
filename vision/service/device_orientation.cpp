// Device orientation into the engine: the instant-tracking plane pose and the gravity that plane
// detection classifies planes by.
#include <TooN/so3.h>

#include <algorithm>
#include <cmath>

#include "sdk/foundation/logger.h"
#include "vision/imagetracking/tracker_base.h"
#include "vision/service/falvin_ir3d_service.h"
#include "vision/service/row_major_matrix.h"
#include "vision/slam/initializer.h"

namespace ostrel {

namespace logging = norvaso::common_code;

namespace {

// How far a sensor's rotation may stray from an exact one (dot products of its columns) and
// still be taken for one.
constexpr double kRotationTolerance = 1e-2;

bool allFinite(const float* values, int count) {
    for (int i = 0; i < count; ++i)
        if (!std::isfinite(values[i])) return false;
    return true;
}

// Whether the transform (column-major) is finite and its upper 3 x 3 block a rotation: columns
// of unit length at right angles to each other, right-handed. A mirrored, scaled, sheared or
// empty block is none: the plane made of it would be no rigid pose.
bool isDeviceOrientation(const float* values) {
    if (!allFinite(values, 16)) return false;
    const auto at = [values](int row, int column) { return static_cast<double>(values[4 * column + row]); };
    for (int a = 0; a < 3; ++a) {
        for (int b = a; b < 3; ++b) {
            double dot = 0.0;
            for (int k = 0; k < 3; ++k) dot += at(k, a) * at(k, b);
            if (std::fabs(dot - (a == b ? 1.0 : 0.0)) > kRotationTolerance) return false;
        }
    }
    const double determinant = at(0, 0) * (at(1, 1) * at(2, 2) - at(1, 2) * at(2, 1)) -
                               at(0, 1) * (at(1, 0) * at(2, 2) - at(1, 2) * at(2, 0)) +
                               at(0, 2) * (at(1, 0) * at(2, 1) - at(1, 1) * at(2, 0));
    return determinant > 0.0;
}

}  // namespace

void FalvinIr3dService::updateOrientation(std::unique_ptr<float[]> orientation) {
    using namespace orientation;
    // A first value of exactly 0 marks a device that has no orientation to give.
    if (!orientation || orientation[0] == 0.0f) return;
    float* const values = orientation.get();
    // A command's array comes from any client: one that is no rotation (or not finite) would
    // put a plane pose that is no rigid pose, or one of values that are not numbers, into every
    // tracker, initializer and state. It is ignored like an orientation the device has not got:
    // the last good one stays.
    if (!isDeviceOrientation(values)) {
        logging::Logger::log(logging::LoggerLevelWarning, logging::category::Service,
                             "device orientation ignored: not a finite right-handed rotation");
        return;
    }

    Matrix4 pose = fromColumnMajor(values);
    const float height = pose[2][3];
    pose[2][3] = 0.0f;
    pose[3][2] = 0.0f;
    Matrix4 stored = fromRowMajor(values);
    stored[2][3] = 0.0f;
    stored[3][2] = 0.0f;

    // Which way is down on the screen decides whether the device is held in landscape.
    const bool landscape = std::fabs(pose[0][2]) > std::fabs(pose[1][2]);
    if (landscape) stored = stored * quarterTurnZ();
    const float roll = std::atan2(stored[2][1], stored[2][2]);
    const float pitch = std::atan2(-stored[2][0], std::sqrt(stored[2][1] * stored[2][1] + stored[2][2] * stored[2][2]));
    float yaw = std::atan2(stored[1][0], stored[0][0]);

    bool frontCamera = false;
    {
        std::lock_guard lock(frameMutex_);
        frontCamera = latestFrame_.getColorMetadata().getCameraPosition() == norvaso::sdk::CameraPosition::Front;
    }
    if (frontCamera) {
        // The front camera sees the world mirrored: the plane is turned over about its tilt axis.
        if (landscape) pose = pose * rotationY(pitch);
        const float tiltAxisAngle = landscape ? roll : pitch;
        pose = pose * rotationX(2.0 * static_cast<double>(tiltAxisAngle) + kPi);
        yaw = -yaw;
    }
    pose = pose * rotationZ(yaw);
    const double tilt = radians(planeOrientationAngle_);
    pose = pose * rotationX(tilt);
    pose[2][3] = static_cast<float>(height / std::fabs(std::cos(tilt - static_cast<double>(roll))));
    float plane[16];
    toRowMajor(pose, plane);
    // A plane tilted to stand on edge to the device has no height (its cosine is 0).
    if (!allFinite(plane, 16)) {
        logging::Logger::log(logging::LoggerLevelWarning, logging::category::Service,
                             "device orientation ignored: the plane it gives has no finite pose");
        return;
    }
    std::copy(plane, plane + 16, values);
    for (auto& [id, trackers] : tables_.trackers) {
        for (const std::shared_ptr<TrackerBase>& tracker : trackers) tracker->updateOrientation(values);
    }
    for (auto& [id, initializer] : tables_.initializers) initializer->updateOrientation(values);

    TooN::Matrix<3, 3, float> rotation;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) rotation[r][c] = pose[r][c];
    }
    instantPlanePose_ = TooN::SE3<float>(TooN::SO3<float>(rotation), TooN::makeVector(pose[0][3], pose[1][3], pose[2][3]));
    instantPlanePoseValid_ = true;
}

void FalvinIr3dService::setInstantTrackingPlaneOrientation(double degrees) {
    planeOrientationAngle_ = degrees;
    const float angle = static_cast<float>(orientation::radians(degrees));
    // Down is -z of the untilted plane; the tilt turns it about x.
    const TooN::SO3<float> tilt(TooN::makeVector(angle, 0.0f, 0.0f));
    const TooN::Vector<3, float> gravity = tilt * TooN::makeVector(0.0f, 0.0f, -1.0f);
    const float values[3] = {gravity[0], gravity[1], gravity[2]};
    if (planeDetection_) planeDetection_->setGravity(values);
}

}  // namespace ostrel
