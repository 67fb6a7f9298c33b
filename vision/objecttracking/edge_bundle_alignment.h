#pragma once

// Refines the pose and scale of an object model against the image edges that several key frames
// observed, as one least-squares problem over seven parameters (object translation, object
// rotation as an angle-axis vector, scale) with three automatically differentiated residuals per
// matched edge point under a Tukey loss.
//
// Threads: an alignment is not shared; registerKeyFrame and operator() must not run at once on
// one object. Separate objects are independent.

#include <map>
#include <memory>
#include <utility>
#include <vector>

#include <TooN/TooN.h>
#include <TooN/se3.h>

#include "vision/compute/camera/camera_model.h"
#include "vision/objecttracking/edge_model.h"
#include "vision/optimization/jet.h"
#include "vision/optimization/rotation.h"

namespace ostrel {

// The residuals of one matched edge point in one key frame, on floats and on Jets. Parameter
// block (7): object translation t, object rotation w (angle-axis), scale s. The camera point of
// a model point X is R(w_k) (R(w) X + s t) + s t_k: the scale multiplies both translations, the
// model point is not scaled.
//
// Residuals 0 and 1: the pixel error e = project(P) - pixFound with its component along the
// edge tangent tau = (-n_y, n_x) forgiven up to the half tolerance L (only the excess beyond L
// counts). Residual 2: w_o (1 - |n x delta| / |delta|), delta the image of the model edge
// direction; it is 0 when the model edge projects to a single pixel (delta of length 0), since
// there is then no direction to compare. A point at or behind the camera gives 100000 for all
// three residuals with no derivatives.
class EdgeAlignmentCostFunction {
public:
    // The camera model is referenced, not copied: it must outlive the functor. keyFramePose is
    // (t_k, w_k).
    EdgeAlignmentCostFunction(const EdgeTrackingPoint& point, float orientationWeight, float tolerance,
                              const CameraModel_<float>& camera, const float keyFramePose[6]);

    template <typename T>
    bool operator()(T const* const* blocks, T* residuals) const;

private:
    template <typename T>
    void cameraPoint(const T* parameters, const T model[3], T out[3]) const;

    TooN::Vector<2, float> pixFound_;
    TooN::Vector<2, float> normal_;
    TooN::Vector<3, float> worldPos_;
    TooN::Vector<3, float> worldLineDirection_;
    float orientationWeight_;
    float halfTolerance_;
    const CameraModel_<float>* camera_;
    float keyFramePose_[6];
};

// The angle-axis vector of a pose's rotation, through its unit quaternion (w, v): 2 atan2(|v|, w)
// / |v| v with both arguments negated when w < 0, and 2 v when v is 0.
void rotationToAngleAxis(const TooN::SO3<float>& rotation, float angleAxis[3]);

class EdgeBundleAlignment {
public:
    // Key frame points per key-frame id.
    using EdgePointsPerKeyFrame = std::map<int, std::vector<std::shared_ptr<EdgeTrackingPoint>>>;

    // Stores (or replaces) the camera model and camera pose of a key frame under its id.
    void registerKeyFrame(int id, const CameraModel_<float>& camera, const TooN::SE3<float>& pose);

    // Refines pose (object pose, camera-from-object of the registry's world) and scale from the
    // points of every registered key frame: at most 20 Levenberg-Marquardt iterations, Tukey loss
    // with scale `tolerance`, half tolerance tolerance / 2 along the edges, orientation weight
    // orientationWeight. An id that is not registered writes one warning line to standard output
    // and adds nothing; with no point left, or when the minimiser fails, pose and scale stay as
    // they are. Points are only read; a null entry is skipped.
    void operator()(TooN::SE3<float>& pose, double& scale, const EdgePointsPerKeyFrame& points,
                    float orientationWeight, float tolerance) const;

    std::size_t keyFrameCount() const { return keyFrames_.size(); }

private:
    std::map<int, std::pair<CameraModel_<float>, TooN::SE3<float>>> keyFrames_;
};

// ---------------------------------------------------------------------------------------------

template <typename T>
void EdgeAlignmentCostFunction::cameraPoint(const T* parameters, const T model[3], T out[3]) const {
    const T& s = parameters[6];
    T objectRotated[3];
    AngleAxisRotatePoint(parameters + 3, model, objectRotated);
    T inKeyFrameWorld[3];
    for (int i = 0; i < 3; ++i) inKeyFrameWorld[i] = objectRotated[i] + s * parameters[i];
    const T keyRotation[3] = {T(keyFramePose_[3]), T(keyFramePose_[4]), T(keyFramePose_[5])};
    T rotated[3];
    AngleAxisRotatePoint(keyRotation, inKeyFrameWorld, rotated);
    for (int i = 0; i < 3; ++i) out[i] = rotated[i] + s * T(keyFramePose_[i]);
}

template <typename T>
bool EdgeAlignmentCostFunction::operator()(T const* const* blocks, T* residuals) const {
    using std::sqrt;
    const T* parameters = blocks[0];
    const T model[3] = {T(worldPos_[0]), T(worldPos_[1]), T(worldPos_[2])};
    T p[3];
    cameraPoint(parameters, model, p);
    if (scalarValue(p[2]) <= 0.0f) {
        for (int r = 0; r < 3; ++r) residuals[r] = T(100000.0f);
        return true;
    }
    T u1[2];
    camera_->project(p[0], p[1], p[2], u1[0], u1[1]);

    // Along the edge up to L is free; beyond it only the excess counts.
    const T e[2] = {u1[0] - T(pixFound_[0]), u1[1] - T(pixFound_[1])};
    const float tau[2] = {-normal_[1], normal_[0]};
    T c = e[0] * tau[0] + e[1] * tau[1];
    if (scalarValue(c) <= -halfTolerance_) {
        c = T(-halfTolerance_);
    } else if (scalarValue(c) >= halfTolerance_) {
        c = T(halfTolerance_);
    }
    residuals[0] = e[0] - c * tau[0];
    residuals[1] = e[1] - c * tau[1];

    const T end[3] = {T(worldPos_[0] + worldLineDirection_[0]), T(worldPos_[1] + worldLineDirection_[1]),
                      T(worldPos_[2] + worldLineDirection_[2])};
    T q[3];
    cameraPoint(parameters, end, q);
    T u2[2];
    camera_->project(q[0], q[1], q[2], u2[0], u2[1]);
    const T delta[2] = {u2[0] - u1[0], u2[1] - u1[1]};
    const T lengthSquared = delta[0] * delta[0] + delta[1] * delta[1];
    if (!(scalarValue(lengthSquared) > 0.0f)) {
        residuals[2] = T(0.0f);  // no projected direction to compare
        return true;
    }
    T across = delta[1] * normal_[0] - delta[0] * normal_[1];
    if (scalarValue(across) < 0.0f) across = -across;
    residuals[2] = orientationWeight_ * (T(1.0f) - across / sqrt(lengthSquared));
    return true;
}

}  // namespace ostrel
