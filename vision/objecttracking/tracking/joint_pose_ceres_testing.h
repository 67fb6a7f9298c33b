#pragma once

// The residuals of the joint pose optimiser written for Ceres, as the oracle of its minimum and
// the peer of its benchmark: the same feature and edge residuals (plain squares, each point with
// its weight), the matches the optimiser made, the pose as angle-axis and translation.

#include <ceres/ceres.h>
#include <ceres/rotation.h>

#include <TooN/TooN.h>
#include <TooN/se3.h>

#include <cmath>
#include <memory>
#include <vector>

#include "vision/objecttracking/tracking/joint_feature_edge_optimizer.h"

namespace ostrel::testing {

struct Pinhole {
    double fx, fy, cx, cy;
};

template <typename T>
void projectWithPose(const T* pose, const double* world, const Pinhole& k, T* pixel) {
    const T P[3] = {T(world[0]), T(world[1]), T(world[2])};
    T p[3];
    ceres::AngleAxisRotatePoint(pose, P, p);
    for (int i = 0; i < 3; ++i) p[i] += pose[3 + i];
    pixel[0] = T(k.fx) * p[0] / p[2] + T(k.cx);
    pixel[1] = T(k.fy) * p[1] / p[2] + T(k.cy);
}

// f^2 (found - projection): half its square is the feature term's cost a rho(e) / 2 with a = f^2.
struct FeatureResidual {
    double world[3], found[2], factor;
    Pinhole k;
    template <typename T>
    bool operator()(const T* pose, T* r) const {
        T u[2];
        projectWithPose(pose, world, k, u);
        r[0] = T(factor) * (T(found[0]) - u[0]);
        r[1] = T(factor) * (T(found[1]) - u[1]);
        return true;
    }
};

// sqrt(a) (r1, r2, r3) of the edge term.
struct EdgeResidual {
    double world[3], end[3], found[2], tangent[2], scale[2], band, orientationWeight, weight;
    Pinhole k;
    template <typename T>
    bool operator()(const T* pose, T* r) const {
        T u[2], v[2];
        projectWithPose(pose, world, k, u);
        projectWithPose(pose, end, k, v);
        const T D[2] = {u[0] - T(found[0]), u[1] - T(found[1])};
        T along = D[0] * T(tangent[0]) + D[1] * T(tangent[1]);
        if (along > T(band)) along = T(band);
        if (along < T(-band)) along = T(-band);
        r[0] = T(weight) * T(scale[0]) * (along * T(tangent[0]) - D[0]);
        r[1] = T(weight) * T(scale[1]) * (along * T(tangent[1]) - D[1]);
        const T c[2] = {u[0] - v[0], u[1] - v[1]};
        const T length = sqrt(c[0] * c[0] + c[1] * c[1]);
        const T cosine = (c[0] * T(tangent[0]) + c[1] * T(tangent[1])) / length;
        r[2] = T(weight) * T(orientationWeight) * ((cosine < T(0) ? -cosine : cosine) - T(1));
        return true;
    }
};

inline std::vector<double> ceresPose(const TooN::SE3<float>& pose) {
    const TooN::Vector<3, float> w = pose.get_rotation().ln();
    const TooN::Vector<3, float> t = pose.get_translation();
    return {w[0], w[1], w[2], t[0], t[1], t[2]};
}

inline TooN::SE3<float> poseOfCeres(const std::vector<double>& p) {
    return TooN::SE3<float>(TooN::SO3<float>(TooN::makeVector(float(p[0]), float(p[1]), float(p[2]))),
                            TooN::makeVector(float(p[3]), float(p[4]), float(p[5])));
}

// The optimiser's active features and edges, with the matches and settings they hold now, as
// residual blocks on `pose`.
inline void addJointResiduals(ceres::Problem& problem, const JointFeatureEdgeOptimizer& optimizer,
                              const CameraModel_<float>& camera, float orientationWeight, float tangentTolerance,
                              double* pose) {
    const Pinhole k{camera.focalLength[0], camera.focalLength[1], camera.projCenter[0], camera.projCenter[1]};
    for (const auto& point : optimizer.featureTerms.activePoints) {
        const double f = std::ldexp(1.0, -point->sceneLevel);
        auto* residual = new FeatureResidual{{point->worldPos[0], point->worldPos[1], point->worldPos[2]},
                                             {point->pixFound[0], point->pixFound[1]}, f * f, k};
        problem.AddResidualBlock(new ceres::AutoDiffCostFunction<FeatureResidual, 2, 6>(residual), nullptr, pose);
    }
    const EdgeTerms& edges = optimizer.edgeTerms;
    const double sx = edges.levelScale[0], sy = edges.levelScale[1];
    for (const auto& point : edges.activePoints) {
        const TooN::Vector<3, float> end = point->worldPos + point->worldLineDirection;
        const TooN::Vector<2, float> g = point->matchedGradientNormal;
        auto* residual = new EdgeResidual{{point->worldPos[0], point->worldPos[1], point->worldPos[2]},
                                          {end[0], end[1], end[2]},
                                          {point->pixFound[0], point->pixFound[1]},
                                          {-g[1], g[0]},
                                          {sx, sy},
                                          tangentTolerance / (sx + sy),
                                          orientationWeight,
                                          std::sqrt(static_cast<double>(edges.pointWeight)),
                                          k};
        problem.AddResidualBlock(new ceres::AutoDiffCostFunction<EdgeResidual, 3, 6>(residual), nullptr, pose);
    }
}

}  // namespace ostrel::testing
