#include <Eigen/Core>
#include <cmath>
#include <vector>

#include "vision/base/match.h"
#include "vision/compute/camera/camera_model.h"
#include "vision/recognition/bf_matcher.h"
#include "vision/recognition/classification/base_classification.h"
#include "vision/recognition/point_clusters.h"
#include "vision/slam/efficient_pnp.h"

namespace ostrel {
namespace {

// Fixed for cylinders: their matches feed a 3-D pose, which tolerates no loose match.
constexpr float kMaxDistanceWide = 100.0f;  // descriptors wider than 32 bytes
constexpr float kMaxDistanceNarrow = 80.0f;
constexpr double kMaxRatio = 0.8;
constexpr std::size_t kMinSelected = 20;

// The reliable best match of every frame row (distance and ratio test), indices exchanged:
// queryIdx into the entry's keypoints, trainIdx into the frame points. Matches whose indices
// fall outside the lists are dropped.
std::vector<Match> reliableMatches(const NVCEntry& entry, const std::vector<InterestPoint>& framePoints,
                                   const Layer<unsigned char>& frameDescriptors) {
    std::vector<std::vector<Match>> lists;
    BFMatcher().knnMatch(frameDescriptors, entry.descriptors, lists, 2);
    const float maxDistance = frameDescriptors.width > 32 ? kMaxDistanceWide : kMaxDistanceNarrow;
    std::vector<Match> selected;
    for (const std::vector<Match>& list : lists) {
        if (list.size() < 2) continue;
        Match best = list[0];
        std::swap(best.queryIdx, best.trainIdx);
        const float ratio = list[0].distance / list[1].distance;
        if (!(best.distance < maxDistance && static_cast<double>(ratio) < kMaxRatio)) continue;
        if (best.queryIdx < 0 || static_cast<std::size_t>(best.queryIdx) >= entry.cylinderPoints.size() ||
            best.trainIdx < 0 || static_cast<std::size_t>(best.trainIdx) >= framePoints.size()) {
            continue;
        }
        selected.push_back(best);
    }
    return selected;
}

Eigen::Matrix3f intrinsics(Size imageSize, const norvaso::sdk::ColorCameraFrameMetadata& metadata) {
    CameraModel_<float> camera;
    camera.setupCameraWithMetadata(imageSize.width, imageSize.height, metadata);
    Eigen::Matrix3f K = Eigen::Matrix3f::Identity();
    K(0, 0) = camera.focalLength[0];
    K(1, 1) = camera.focalLength[1];
    K(0, 2) = camera.projCenter[0];
    K(1, 2) = camera.projCenter[1];
    return K;
}

bool isIdentity(const Eigen::Matrix4d& P) {
    constexpr double kPrecision = 1e-12;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            const double d = P(r, c);
            if (r != c && std::abs(d) > kPrecision) return false;
            if (r == c && std::abs(d - 1.0) > kPrecision * std::min(std::abs(d), 1.0)) return false;
        }
    }
    return true;
}

// Gram-Schmidt in single precision on the rows of the solver's rotation.
TooN::Matrix<3, 3, float> orthonormalRows(const Eigen::Matrix3f& R) {
    Eigen::Vector3f u0 = R.row(0).transpose().normalized();
    Eigen::Vector3f u1 = R.row(1).transpose();
    u1 = (u1 - u0.dot(u1) * u0).normalized();
    Eigen::Vector3f u2 = R.row(2).transpose();
    u2 = u2 - u0.dot(u2) * u0;
    u2 = (u2 - u1.dot(u2) * u1).normalized();
    TooN::Matrix<3, 3, float> rows;
    for (int c = 0; c < 3; ++c) {
        rows(0, c) = u0[c];
        rows(1, c) = u1[c];
        rows(2, c) = u2[c];
    }
    return rows;
}

}  // namespace

void BaseClassification::verifyCylinder(std::vector<ClassifyResult>& results, const NVCEntry& entry, Size imageSize,
                                        const std::vector<InterestPoint>& framePoints,
                                        const Layer<unsigned char>& frameDescriptors, const BaseLayer<unsigned char>&,
                                        const norvaso::sdk::ColorCameraFrameMetadata& metadata, int maxResults) const {
    if (entry.keypoints.empty() || static_cast<std::size_t>(entry.descriptors.height) != entry.keypoints.size() ||
        framePoints.empty() || static_cast<std::size_t>(frameDescriptors.height) != framePoints.size()) {
        return;
    }
    const std::vector<Match> selected = reliableMatches(entry, framePoints, frameDescriptors);
    if (selected.size() < kMinSelected) return;

    Eigen::Matrix3f K = intrinsics(imageSize, metadata);
    std::vector<Eigen::Vector2f> imagePoints;
    std::vector<Eigen::Vector3f> objectPoints;
    imagePoints.reserve(selected.size());
    objectPoints.reserve(selected.size());
    for (const Match& match : selected) {
        const auto& object = entry.cylinderPoints[static_cast<std::size_t>(match.queryIdx)];
        const auto& pixel = framePoints[static_cast<std::size_t>(match.trainIdx)].coordsPixel;
        objectPoints.emplace_back(object[0], object[1], object[2]);
        imagePoints.emplace_back(pixel[0], pixel[1]);
    }
    std::vector<float> weights(selected.size(), 1.0f);

    auto appendWhenPosed = [&](std::vector<Eigen::Vector2f>& image, const std::vector<Eigen::Vector3f>& object,
                               std::size_t matchCount) {
        ClassifyResult result;
        calculatePoseCylinder(K, image, object, weights, result);
        if (!result.recognized) return;
        result.model = entry.model;
        result.matchCount = static_cast<std::uint32_t>(matchCount);
        results.push_back(std::move(result));
    };

    if (maxResults <= 1) {
        appendWhenPosed(imagePoints, objectPoints, selected.size());
        return;
    }
    const auto clusters = computePointClusters(
        imagePoints, std::vector<Eigen::Vector2f>{}, [](const Eigen::Vector2f& a, const Eigen::Vector2f& b) {
            const double dx = static_cast<double>(a.x()) - b.x(), dy = static_cast<double>(a.y()) - b.y();
            return static_cast<int>(std::min(dx * dx + dy * dy, 2147483646.0));
        });
    std::vector<Eigen::Vector2f> clusterImage;
    std::vector<Eigen::Vector3f> clusterObject;
    for (const std::vector<std::int32_t>& cluster : clusters) {
        clusterImage.clear();
        clusterObject.clear();
        for (const std::int32_t member : cluster) {
            clusterImage.push_back(imagePoints[static_cast<std::size_t>(member)]);
            clusterObject.push_back(objectPoints[static_cast<std::size_t>(member)]);
        }
        appendWhenPosed(clusterImage, clusterObject, cluster.size());
    }
}

void BaseClassification::calculatePoseCylinder(Eigen::Matrix3f& K, std::vector<Eigen::Vector2f>& imagePoints,
                                               const std::vector<Eigen::Vector3f>& objectPoints,
                                               std::vector<float>& weights, ClassifyResult& result) const {
    efficientPnP solver(K, objectPoints, imagePoints, weights);
    solver.set_ransac_parameters(0.99f, 8, 300, 8, 0.02f, 5.991f, false, false);
    std::vector<bool> inliers;
    int inlierCount = 0;
    float error = -1.0f;
    const Eigen::Matrix4d P = solver.iterateWithACRansac(inliers, inlierCount, error);
    const bool success = inlierCount != 0 && !isIdentity(P);
    if (success) {
        // The solver stores the rotation transposed: P's columns are the rotation's rows.
        const Eigen::Matrix3f R = P.block<3, 3>(0, 0).transpose().cast<float>();
        const TooN::Vector<3, float> t =
            TooN::makeVector(static_cast<float>(P(0, 3)), static_cast<float>(P(1, 3)), static_cast<float>(P(2, 3)));
        result.pose = TooN::SE3<float>(TooN::SO3<float>(orthonormalRows(R)), t);
        result.inlierCount = static_cast<std::uint32_t>(inlierCount);
    }
    result.recognized = success;
}

}  // namespace ostrel
