#pragma once

// The efficient perspective-n-point solve behind `efficientPnP`: camera pose from 3D-2D
// correspondences of a pinhole camera without lens distortion.
//
// The scene points are written as weights of control points, whose camera-frame positions span
// the null space of a linear system built from the observations; the combination of null-space
// vectors that keeps the control points' mutual distances, aligned rigidly with the scene points,
// gives the pose. A point set that spans three dimensions uses four control points; a planar one
// (smallest spread of its covariance below 1e-10 of the largest) uses three, in its plane. A
// nearly planar set (smallest spread below a tenth of the largest) is solved both ways and the
// pose with the smaller reprojection error wins, because the four-point form loses its grip on
// the thin axis once the observations are noisy. The chosen pose is then polished by
// Gauss-Newton steps on the reprojection error, kept only while they lower it.
//
// At least five correspondences are needed: four points spread in three dimensions leave a
// four-dimensional null space whose distance equations the linearisation cannot settle, and a
// pose from them is as often wrong as right, so four or fewer are refused. Collinear sets, sets
// whose points all coincide, and observations that leave no finite pose are refused too. A
// refused solve gives a pose and an error that are NaN.
//
// A solver keeps its scratch space between solves so that repeated solves of small samples do
// not allocate; one solver serves one thread at a time.

#include <Eigen/Core>
#include <array>
#include <cstddef>
#include <vector>

namespace ostrel {

struct PinholeIntrinsics {
    double fu = 1.0, fv = 1.0;  // focal lengths in pixels
    double uc = 0.0, vc = 0.0;  // principal point in pixels
};

// Maps scene points into the camera frame: x_camera = rotation * x_scene + translation.
struct PnpPose {
    Eigen::Matrix3d rotation;
    Eigen::Vector3d translation;
    double error;  // mean reprojection error in pixels over the points solved with; NaN if refused

    bool valid() const { return error == error; }
};

class EpnpSolver {
public:
    static constexpr std::size_t kMinimumPoints = 5;

    explicit EpnpSolver(const PinholeIntrinsics& intrinsics) : k_(intrinsics) {}

    // Solves with the correspondences listed in `subset` (indices into both lists), or with all
    // of them when `subset` is null. `polish` runs the final Gauss-Newton steps.
    PnpPose solve(const std::vector<Eigen::Vector3d>& world, const std::vector<Eigen::Vector2d>& image,
                  const std::vector<int>* subset, bool polish);

    // The Gauss-Newton polish alone, from `start`, over the listed correspondences (all when
    // `subset` is null); a start that is not valid, or fewer than three correspondences, give
    // `start` back.
    PnpPose polish(const PnpPose& start, const std::vector<Eigen::Vector3d>& world,
                   const std::vector<Eigen::Vector2d>& image, const std::vector<int>* subset);

    // Squared reprojection error in pixels of one correspondence under a pose; +infinity for a
    // point on or behind the camera.
    double squaredError(const PnpPose& pose, const Eigen::Vector3d& world, const Eigen::Vector2d& image) const;

    const PinholeIntrinsics& intrinsics() const { return k_; }

private:
    void gather(const std::vector<Eigen::Vector3d>& world, const std::vector<Eigen::Vector2d>& image,
                const std::vector<int>* subset);
    template <int Controls>
    PnpPose solveWithControls(const Eigen::Matrix3d& axes, const Eigen::Vector3d& spreads);
    void polishPose(PnpPose& pose) const;
    double meanError(const PnpPose& pose) const;

    PinholeIntrinsics k_;
    // The correspondences of the current solve.
    std::vector<Eigen::Vector3d> world_;
    std::vector<Eigen::Vector2d> image_;
    Eigen::Vector3d centroid_;
    std::vector<std::array<double, 4>> alphas_;
    std::vector<Eigen::Vector3d> camera_;
};

}  // namespace ostrel
