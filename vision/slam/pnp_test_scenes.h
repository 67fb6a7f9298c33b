#pragma once

// Synthetic scenes for the pose tests: scene points of a chosen shape seen by a known camera,
// projected exactly, plus noise, outliers and an independent least-squares pose (OpenCV's
// Levenberg-Marquardt refinement) to compare with.

#include <opencv2/calib3d.hpp>
#include <opencv2/core/eigen.hpp>

#include <Eigen/Core>
#include <Eigen/Geometry>
#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace ostrel::testing {

enum class SceneShape { Spread, Flat, TiltedFlat, Thin };

inline std::string shapeName(SceneShape shape) {
    switch (shape) {
        case SceneShape::Spread: return "spread";
        case SceneShape::Flat: return "flat";
        case SceneShape::TiltedFlat: return "tilted flat";
        case SceneShape::Thin: return "thin";
    }
    return "?";
}

struct PnpScene {
    Eigen::Matrix3f K;
    Eigen::Matrix4d pose = Eigen::Matrix4d::Identity();  // scene to camera
    std::vector<Eigen::Vector3f> points3D;
    std::vector<Eigen::Vector2f> points2D;
};

inline Eigen::Vector2d project(const PnpScene& s, const Eigen::Matrix4d& pose, const Eigen::Vector3d& p) {
    const Eigen::Vector3d c = pose.topLeftCorner<3, 3>() * p + pose.topRightCorner<3, 1>();
    return {s.K(0, 0) * c.x() / c.z() + s.K(0, 2), s.K(1, 1) * c.y() / c.z() + s.K(1, 2)};
}

// Points in [-1, 1]^3 (Spread), on z = 0 (Flat), on a plane through (0.3, -0.2, 0.5) with normal
// (1, 1, 1) (TiltedFlat) or within 0.02 of z = 0 (Thin), seen from 4 to 8 units away under a
// rotation of up to 46 degrees about a random axis.
inline PnpScene makePnpScene(int count, std::uint32_t seed, SceneShape shape) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    PnpScene s;
    s.K << 800.0f, 0.0f, 320.0f, 0.0f, 780.0f, 240.0f, 0.0f, 0.0f, 1.0f;
    // Draws are named one by one: the order of a call's arguments is unspecified, and GCC and
    // clang take them in opposite orders. Each vector is drawn last coordinate first, the order
    // in which these scenes were first made (and their bounds set).
    const double axisZ = uniform(random), axisY = uniform(random), axisX = uniform(random);
    const Eigen::Vector3d axis = Eigen::Vector3d(axisX, axisY, axisZ).normalized();
    s.pose.topLeftCorner<3, 3>() = Eigen::AngleAxisd(0.8 * uniform(random), axis).toRotationMatrix();
    const double tZ = uniform(random), tY = uniform(random), tX = uniform(random);
    s.pose.topRightCorner<3, 1>() = Eigen::Vector3d(0.3 * tX, 0.3 * tY, 6.0 + 2.0 * tZ);
    const Eigen::Vector3d normal = Eigen::Vector3d(1, 1, 1).normalized();
    const Eigen::Vector3d inPlaneA = Eigen::Vector3d(1, -1, 0).normalized();
    const Eigen::Vector3d inPlaneB = normal.cross(inPlaneA);
    for (int i = 0; i < count; ++i) {
        const double x = uniform(random), y = uniform(random), z = uniform(random);
        Eigen::Vector3d p = Eigen::Vector3d::Zero();
        switch (shape) {
            case SceneShape::Spread: p = {x, y, z}; break;
            case SceneShape::Flat: p = {x, y, 0.0}; break;
            case SceneShape::TiltedFlat: p = Eigen::Vector3d(0.3, -0.2, 0.5) + x * inPlaneA + y * inPlaneB; break;
            case SceneShape::Thin: p = {x, y, 0.02 * z}; break;
        }
        s.points3D.push_back(p.cast<float>());
        s.points2D.push_back(project(s, s.pose, p).cast<float>());
    }
    return s;
}

// Gaussian noise of the given sigma on both image coordinates.
inline void addNoise(PnpScene& s, double sigma, std::uint32_t seed) {
    std::mt19937 random(seed * 7919u + 1u);
    std::normal_distribution<double> noise(0.0, sigma);
    for (auto& p : s.points2D) {
        const double dy = noise(random), dx = noise(random);  // y first, as the bounds were set
        p += Eigen::Vector2d(dx, dy).cast<float>();
    }
}

// Moves a random share of the image points by `distance` pixels in random directions; returns
// which ones.
inline std::vector<bool> addOutliers(PnpScene& s, double share, double distance, std::uint32_t seed) {
    std::mt19937 random(seed * 104729u + 3u);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<bool> outlier(s.points2D.size(), false);
    const std::size_t wanted = static_cast<std::size_t>(std::lround(share * static_cast<double>(s.points2D.size())));
    std::vector<std::size_t> order(s.points2D.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), random);
    for (std::size_t k = 0; k < wanted; ++k) {
        const double angle = 2.0 * M_PI * unit(random);
        s.points2D[order[k]] += Eigen::Vector2d(distance * std::cos(angle), distance * std::sin(angle)).cast<float>();
        outlier[order[k]] = true;
    }
    return outlier;
}

inline double rmsError(const PnpScene& s, const Eigen::Matrix4d& pose) {
    double sum = 0.0;
    for (std::size_t i = 0; i < s.points3D.size(); ++i) {
        sum += (project(s, pose, s.points3D[i].cast<double>()) - s.points2D[i].cast<double>()).squaredNorm();
    }
    return std::sqrt(sum / static_cast<double>(s.points3D.size()));
}

// OpenCV's Levenberg-Marquardt refinement of the reprojection error, started from `pose`.
inline Eigen::Matrix4d levenbergMarquardtOracle(const PnpScene& s, const Eigen::Matrix4d& start) {
    std::vector<cv::Point3d> object;
    std::vector<cv::Point2d> image;
    for (std::size_t i = 0; i < s.points3D.size(); ++i) {
        object.emplace_back(s.points3D[i].x(), s.points3D[i].y(), s.points3D[i].z());
        image.emplace_back(s.points2D[i].x(), s.points2D[i].y());
    }
    cv::Mat K, rotation, rvec, tvec;
    cv::eigen2cv(Eigen::Matrix3d(s.K.cast<double>()), K);
    cv::eigen2cv(Eigen::Matrix3d(start.topLeftCorner<3, 3>()), rotation);
    cv::Rodrigues(rotation, rvec);
    cv::eigen2cv(Eigen::Vector3d(start.topRightCorner<3, 1>()), tvec);
    cv::solvePnPRefineLM(object, image, K, cv::noArray(), rvec, tvec,
                         cv::TermCriteria(cv::TermCriteria::EPS + cv::TermCriteria::COUNT, 100, 1e-12));
    cv::Rodrigues(rvec, rotation);
    Eigen::Matrix3d r;
    Eigen::Vector3d t;
    cv::cv2eigen(rotation, r);
    cv::cv2eigen(tvec, t);
    Eigen::Matrix4d pose = Eigen::Matrix4d::Identity();
    pose.topLeftCorner<3, 3>() = r;
    pose.topRightCorner<3, 1>() = t;
    return pose;
}

}  // namespace ostrel::testing
