#include <algorithm>
#include <cmath>
#include <vector>

#include "vision/base/configuration_store.h"
#include "vision/base/geometry.h"
#include "vision/config/image_recognition_configuration.h"
#include "vision/recognition/classification/base_classification.h"
#include "vision/recognition/point_clusters.h"
#include "vision/recognition/target_forest.h"
#include "vision/slam/stereo_initializer.h"

namespace ostrel {
namespace {

using Config = ConfigurationStore::Defaults<ImageRecognitionConfiguration>;

// Cylinders need more matches than a planar group before their 3-D pose is tried.
constexpr std::size_t kMinCylinderMatches = 15;

float cross(const TooN::Vector<2, float>& a, const TooN::Vector<2, float>& b) { return a[0] * b[1] - a[1] * b[0]; }
float dot(const TooN::Vector<2, float>& a, const TooN::Vector<2, float>& b) { return a[0] * b[0] + a[1] * b[1]; }

// Whether the projected outline p0..p3 turns the same way at every corner and every corner's
// angle lies within 60 to 120 degrees (a mirrored outline has negative angles and fails).
bool plausibleOutline(const std::vector<TooN::Vector<2, float>>& p) {
    // Corner k's two edges: towards the next and towards the previous corner, k = 3, 2, 1, 0.
    struct Corner {
        int at, next, previous;
    };
    constexpr Corner corners[] = {{3, 2, 0}, {2, 1, 3}, {1, 0, 2}, {0, 3, 1}};
    float c[4], d[4];
    for (int k = 0; k < 4; ++k) {
        const TooN::Vector<2, float> a = p[corners[k].next] - p[corners[k].at];
        const TooN::Vector<2, float> b = p[corners[k].previous] - p[corners[k].at];
        c[k] = cross(a, b);
        d[k] = dot(a, b);
    }
    const bool positive = c[0] > 0.0f;
    for (int k = 1; k < 4; ++k) {
        if ((c[k] > 0.0f) != positive) return false;
    }
    for (int k = 0; k < 4; ++k) {
        const int degrees = static_cast<int>(std::atan2(c[k], d[k]) * 180.0f / 3.141592f + 0.5f);
        if (degrees < 60 || degrees > 120) return false;
    }
    return true;
}

}  // namespace

void BaseClassification::classifyMultiTarget(const NVMTClassification& dataset, const RandomForestNVMT_HE& forest,
                                             const std::vector<InterestPoint>& points,
                                             const Layer<unsigned char>& descriptors, Size imageSize,
                                             int maxResults, std::vector<ClassifyResult>& results,
                                             const norvaso::sdk::ColorCameraFrameMetadata& metadata) const {
    const std::vector<NVCEntry>& entries = dataset.entries;
    std::vector<std::vector<InterestPoint>> targetPoints, framePoints;
    std::vector<std::vector<int>> distances;
    forest.classify(descriptors.data, descriptors.height, descriptors.width, points, targetPoints, framePoints,
                    distances, entries, false);

    const int numInliers = Config::NUM_INLIERS.effectiveValue();
    const float needed = Config::INLIER_FACTOR.effectiveValue() * static_cast<float>(numInliers);
    const Layer<unsigned char> noMask(0, 0, nullptr, FrameColorSpaceGreyscale);
    const std::size_t targets = std::min({entries.size(), targetPoints.size(), framePoints.size(), distances.size()});
    for (std::size_t t = 0; t < targets; ++t) {
        const NVCEntry& entry = entries[t];
        const std::vector<InterestPoint>& reference = targetPoints[t];
        const std::vector<InterestPoint>& frame = framePoints[t];
        if (entry.model->targetType != 0) {
            if (frame.size() >= kMinCylinderMatches) {
                verifyCylinder(results, entry, imageSize, points, descriptors, noMask, metadata, maxResults);
            }
            continue;
        }
        if (frame.size() < static_cast<std::size_t>(std::max(numInliers, 0)) || reference.size() != frame.size() ||
            distances[t].size() != frame.size()) {
            continue;
        }
        const auto groups = computePointClusters(
            frame, reference, [](const InterestPoint& a, const InterestPoint& b) { return squaredPixelDistance(a, b); });
        for (const std::vector<std::int32_t>& group : groups) {
            // A group cannot give more inliers than it has members.
            if (needed > static_cast<float>(group.size())) continue;
            std::vector<TooN::Vector<2, float>> groupReference, groupFrame;
            std::vector<float> weights;
            for (const std::int32_t member : group) {
                const auto i = static_cast<std::size_t>(member);
                groupReference.push_back(reference[i].coordsPixel);
                groupFrame.push_back(frame[i].coordsPixel);
                weights.push_back(static_cast<float>(distances[t][i]));
            }
            PoseConfig config;
            config.maxIterations = 10;
            config.referenceWidth = entry.model->width;
            config.referenceHeight = entry.model->height;
            config.cameraWidth = 2 * imageSize.width;
            config.cameraHeight = 2 * imageSize.height;
            config.accuracy = 3.0;
            config.metadata = metadata;
            config.prosac = false;
            StereoInitializer initializer;
            std::vector<int> inlierFlags;
            TooN::SE3<float> pose;
            if (!initializer.calculatePose(groupReference, groupFrame, weights, inlierFlags, pose, false, config)) {
                continue;
            }
            const auto inliers = static_cast<std::uint32_t>(std::count(inlierFlags.begin(), inlierFlags.end(), 1));
            if (needed > static_cast<float>(inliers)) continue;

            const float w = static_cast<float>(entry.model->width), h = static_cast<float>(entry.model->height);
            std::vector<TooN::Vector<2, float>> outline = {
                TooN::makeVector(0.0f, 0.0f), TooN::makeVector(0.0f, h - 1.0f), TooN::makeVector(w - 1.0f, h - 1.0f),
                TooN::makeVector(w - 1.0f, 0.0f), TooN::makeVector(w * 0.5f, h * 0.5f)};
            std::vector<TooN::Vector<2, float>> projected;
            TooN::Matrix<3, 3, float> homography = initializer.homography();
            transformPerspective(outline, projected, homography);
            if (!plausibleOutline(projected)) continue;

            ClassifyResult result;
            result.recognized = true;
            result.model = entry.model;
            result.pose = pose;
            result.inlierCount = inliers;
            results.push_back(std::move(result));
        }
    }
    std::stable_sort(results.begin(), results.end(),
                     [](const ClassifyResult& a, const ClassifyResult& b) { return a.inlierCount > b.inlierCount; });
}

}  // namespace ostrel
