#pragma once

// The computation behind CalibrationCalculcator, in double precision where it handles
// matrices: an initial eye pose by EPnP from the ten correspondences of the two alignments,
// a least-squares refinement of that pose, then a refinement of the display intrinsics whose
// changes become a shift of the eye.

#include <Eigen/Core>
#include <cstdint>
#include <memory>
#include <vector>

#include "sdk/runtime/calibration_data.h"

namespace ostrel {

class CalibrationCalculcatorInternal {
public:
    CalibrationCalculcatorInternal(float deviceFov, std::int32_t deviceWidth,
                                   std::int32_t deviceHeight, std::int32_t calibrationTargetSize);
    virtual ~CalibrationCalculcatorInternal();

    // See CalibrationCalculcator::calculateEye.
    bool calculateEye(const std::unique_ptr<CalibrationData>& sampleA,
                      const std::unique_ptr<CalibrationData>& sampleB, float* eyePose,
                      float* eyeProjection);

    // The display's nominal intrinsics: the field of view spans the diagonal, the principal
    // point is the centre.
    Eigen::Matrix3d initialIntrinsics() const;
    // The five target points of each sample, carried one unit along the target's z axis into
    // the device camera's frame, and the rectangle points they were aligned with on the display
    // (A's five first). False when a sample is unusable: no rectangle height or a matrix that
    // is not finite (the points are listed all the same).
    bool correspondences(const CalibrationData& sampleA, const CalibrationData& sampleB,
                         std::vector<Eigen::Vector3f>& points3D,
                         std::vector<Eigen::Vector2f>& points2D) const;

    void solveEPnP(const Eigen::Matrix3d& K, const std::vector<Eigen::Vector3f>& points3D,
                   const std::vector<Eigen::Vector2f>& points2D, Eigen::Matrix4d& pose) const;
    // The frustum of the camera model's projection matrix with one focal length (near 0.05,
    // far 5000, looking along +z with image y down).
    void calculateProjection(double width, double height, double cx, double cy, double f,
                             Eigen::Matrix4d& projection) const;
    // [R | t] to [R^T | -R^T t].
    void calculateInverseTransformationMatrix(const Eigen::Matrix4d& m, Eigen::Matrix4d& inverse) const;

    float deviceFov;
    std::int32_t deviceWidth;
    std::int32_t deviceHeight;
    std::int32_t calibrationTargetSize;
};

// A column-major perspective matrix looking along -z: vertical field of view in degrees.
void OpenGlPerspective(float fovy, float aspect, float near, float far, float* out);

}  // namespace ostrel
