#include <algorithm>
#include <cmath>
#include <vector>

#include "vision/base/configuration_store.h"
#include "vision/base/geometry.h"
#include "vision/base/layer_views.h"
#include "vision/base/level.h"
#include "vision/compute/engine/compute_engine.h"
#include "vision/compute/kernels/frame_processor.h"
#include "vision/config/image_recognition_configuration.h"
#include "vision/recognition/classification/base_classification.h"
#include "vision/recognition/classification/planar_fit.h"
#include "vision/slam/homography_fit.h"
#include "vision/recognition/classification/target_outline.h"
#include "vision/recognition/point_clusters.h"
#include "vision/recognition/target_forest.h"
#include "vision/slam/stereo_initializer.h"

namespace ostrel {
namespace {

using Config = ConfigurationStore::Defaults<ImageRecognitionConfiguration>;

float neededInliers() {
    return Config::INLIER_FACTOR.effectiveValue() * static_cast<float>(Config::NUM_INLIERS.effectiveValue());
}

// Cylinders need more matches than a planar group before their 3-D pose is tried.
constexpr std::size_t kMinCylinderMatches = 15;
// Robust search iterations: the whole target's matches get as many as the single-target path
// gives its candidates, a group as many as a refinement (ten left a group of half outliers
// unposed every other time).
constexpr int kWholeTargetIterations = 300;
constexpr int kGroupIterations = 100;

// Inlier bound of a group's homography, in frame pixels.
constexpr double kGroupAccuracy = 3.0;

// The Hamming bound of matches between 32-byte descriptors.
float zipHammingBelow() { return static_cast<float>(Config::ZIP_RECO_THRES.effectiveValue()); }

Eigen::Matrix3d homographyOf(const TooN::Matrix<3, 3, float>& m) {
    Eigen::Matrix3d out;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) out(r, c) = m[r][c];
    }
    return out;
}

// The part of level 0 that the projected outline's bounding rectangle covers, one column and row
// short of the frame's far edges; false when nothing of it lies inside the frame (an outline
// beside or beyond the frame).
bool refinementRegion(std::vector<TooN::Vector<2, float>>& projected, int frameWidth, int frameHeight, int& x,
                      int& y, int& width, int& height) {
    float fx, fy, fw, fh;
    getBoundingRect(projected, fx, fy, fw, fh);
    // Anything beyond the frame is cut off below; keep the numbers where an int holds them.
    const auto toInt = [](float v) { return static_cast<int>(std::clamp(v, -1.0e9f, 1.0e9f)); };
    if (!std::isfinite(fx) || !std::isfinite(fy) || !std::isfinite(fw) || !std::isfinite(fh)) return false;
    x = std::max(toInt(fx), 0);
    y = std::max(toInt(fy), 0);
    width = toInt(fw);
    height = toInt(fh);
    if (x + width >= frameWidth) width = frameWidth - (x + 1);
    if (y + height >= frameHeight) height = frameHeight - (y + 1);
    return width > 0 && height > 0;
}

}  // namespace

bool BaseClassification::refineMultiTargetPose(const NVCEntry& entry, const BaseLayer<unsigned char>& level0,
                                               std::vector<TooN::Vector<2, float>>& projected,
                                               const norvaso::sdk::ColorCameraFrameMetadata& metadata,
                                               TooN::SE3<float>& pose, std::uint32_t& inlierCount) const {
    if (!entry.forest || projected.size() < 4) return false;
    int x, y, width, height;
    if (!refinementRegion(projected, level0.width, level0.height, x, y, width, height)) return false;

    // The region's pixels, and a mask of the outline inside it.
    Image<unsigned char> region(width, height, nullptr, FrameColorSpaceGreyscale);
    for (int row = 0; row < height; ++row) std::copy_n(level0.ptr(x, y + row), width, region.ptr(0, row));
    Image<unsigned char> outlineMask(width, height, nullptr, FrameColorSpaceGreyscale);
    for (int row = 0; row < height; ++row) std::fill_n(outlineMask.ptr(0, row), width, static_cast<unsigned char>(0));
    const TooN::Vector<2, float> origin = TooN::makeVector(static_cast<float>(x), static_cast<float>(y));
    const std::vector<TooN::Vector<2, float>> corners = {projected[0] - origin, projected[1] - origin,
                                                         projected[2] - origin, projected[3] - origin};
    FrameProcessor::drawFilledConvexPolygon<unsigned char>(outlineMask, corners, 255);

    // Denser features of the region, matched against the target's own forest.
    std::vector<Level> levels(2);
    levels[1].subSampling = SubSampling::Half;
    std::vector<InterestPoint> points;
    Layer<unsigned char> descriptors(0, 0, nullptr, FrameColorSpaceGreyscale);
    std::vector<int> thresholds = {6, 6};
    const ScaledSubImage<unsigned char> maskView(outlineMask, 1.0f);
    cmp::ComputeEngine::get_instance()->orb_recognition(false, region, levels, points, descriptors, {2, 2}, thresholds,
                                                        1024, nullptr, &maskView, cmp::FunctionType::ANY, true, false);
    if (points.empty() || static_cast<std::size_t>(descriptors.height) != points.size()) return false;
    const std::vector<NVCEntry> target = {entry};
    std::vector<std::vector<InterestPoint>> targetPoints, framePoints;
    std::vector<std::vector<int>> distances;
    entry.forest->classify(descriptors.data, descriptors.height, descriptors.width, points, targetPoints, framePoints,
                           distances, target, true);
    if (targetPoints.empty() || framePoints.empty() || distances.empty() ||
        targetPoints[0].size() != framePoints[0].size() || distances[0].size() != framePoints[0].size()) {
        return false;
    }

    std::vector<TooN::Vector<2, float>> reference, frame;
    std::vector<float> weights;
    for (std::size_t i = 0; i < framePoints[0].size(); ++i) {
        reference.push_back(targetPoints[0][i].coordsPixel);
        frame.push_back(framePoints[0][i].coordsPixel + origin);
        weights.push_back(static_cast<float>(distances[0][i]));
    }
    // The region's features are level-0 pixels: the camera is level 0's.
    PoseConfig config;
    config.maxIterations = 100;
    config.referenceWidth = entry.model->width;
    config.referenceHeight = entry.model->height;
    config.cameraWidth = level0.width;
    config.cameraHeight = level0.height;
    config.accuracy = kGroupAccuracy;
    config.metadata = metadata;
    std::vector<InterestPoint> shifted = points;
    for (InterestPoint& p : shifted) p.coordsPixel += origin;
    const PlanarVerdict refined =
        verifyPlanarCandidate(reference, frame, weights, entry.keypoints, entry.descriptors, shifted, descriptors, 0.0f,
                              0.0f, zipHammingBelow(), neededInliers(), true, config);
    // The refined pose replaces the group's only when it is at least as well supported: denser
    // features can still give a worse fit (fewer inliers, a pose its evidence does not pin down).
    if (!refined.accepted || refined.inliers < inlierCount) return false;
    pose = refined.pose;
    inlierCount = refined.inliers;
    return true;
}

void BaseClassification::classifyMultiTarget(const NVMTClassification& dataset, const RandomForestNVMT_HE& forest,
                                             const std::vector<InterestPoint>& points,
                                             const Layer<unsigned char>& descriptors,
                                             const BaseLayer<unsigned char>& level0, bool refine, int maxResults,
                                             std::vector<ClassifyResult>& results,
                                             const norvaso::sdk::ColorCameraFrameMetadata& metadata) const {
    const std::vector<NVCEntry>& entries = dataset.entries;
    std::vector<std::vector<InterestPoint>> targetPoints, framePoints;
    std::vector<std::vector<int>> distances;
    forest.classify(descriptors.data, descriptors.height, descriptors.width, points, targetPoints, framePoints,
                    distances, entries, false);

    const int numInliers = Config::NUM_INLIERS.effectiveValue();
    const float needed = neededInliers();
    const Size imageSize{level0.width, level0.height};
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
        // Matches that an accepted pose already explains.
        std::vector<bool> explained(frame.size(), false);
        // Poses the matches `members` of target t; an accepted pose is appended (refined on a full
        // frame) and marks the members it explains.
        const auto tryPose = [&](const std::vector<std::int32_t>& members, int iterations) {
            // A set cannot give more inliers than it has members.
            if (needed > static_cast<float>(members.size())) return;
            std::vector<TooN::Vector<2, float>> setReference, setFrame;
            std::vector<float> weights;
            std::vector<std::size_t> indices;
            for (const std::int32_t member : members) {
                const auto i = static_cast<std::size_t>(member);
                if (i >= frame.size()) continue;
                setReference.push_back(reference[i].coordsPixel);
                setFrame.push_back(frame[i].coordsPixel);
                weights.push_back(static_cast<float>(distances[t][i]));
                indices.push_back(i);
            }
            // The frame points are level-0 pixels: the camera is level 0's.
            if (planarFitRecorder() != nullptr) {
                struct {
                    TooN::SE3<float> pose;
                    std::uint32_t inliers = 0;
                    std::vector<int> inlierFlags;
                    TooN::Matrix<3, 3, float> homography;
                } found;
                PoseConfig config;
                config.maxIterations = iterations;
                config.referenceWidth = entry.model->width;
                config.referenceHeight = entry.model->height;
                config.cameraWidth = imageSize.width;
                config.cameraHeight = imageSize.height;
                config.accuracy = 3.0;
                config.metadata = metadata;
                if (!measurePlanarFit(setReference, setFrame, weights, config, entry.descriptors.data, 1,
                                      static_cast<std::uint32_t>(setReference.size()), found.pose, found.inliers,
                                      found.inlierFlags, found.homography)) {
                    return;
                }
                for (std::size_t k = 0; k < found.inlierFlags.size() && k < indices.size(); ++k) {
                    if (found.inlierFlags[k] == 1) explained[indices[k]] = true;
                }
                ClassifyResult& result = results.emplace_back();
                result.recognized = true;
                result.model = entry.model;
                result.pose = found.pose;
                result.inlierCount = found.inliers;
                return;
            }
            PoseConfig config;
            config.maxIterations = iterations;
            config.referenceWidth = entry.model->width;
            config.referenceHeight = entry.model->height;
            config.cameraWidth = imageSize.width;
            config.cameraHeight = imageSize.height;
            config.accuracy = kGroupAccuracy;
            config.metadata = metadata;
            PlanarVerdict verdict =
                verifyPlanarCandidate(setReference, setFrame, weights, entry.keypoints, entry.descriptors, points,
                                      descriptors, 0.0f, 0.0f, zipHammingBelow(), needed, true, config);
            if (!verdict.accepted) return;
            // The matches the homography explains.
            const Eigen::Matrix3d H = homographyOf(verdict.homography);
            for (std::size_t k = 0; k < indices.size(); ++k) {
                const Eigen::Vector2d q = transfer(H, Eigen::Vector2d(setReference[k][0], setReference[k][1]));
                if ((q - Eigen::Vector2d(setFrame[k][0], setFrame[k][1])).norm() < kGroupAccuracy) {
                    explained[indices[k]] = true;
                }
            }
            ClassifyResult& result = results.emplace_back();
            result.recognized = true;
            result.model = entry.model;
            result.pose = verdict.pose;
            result.inlierCount = verdict.inliers;
            if (refine) {
                refineMultiTargetPose(entry, level0, verdict.projectedOutline, metadata, result.pose,
                                      result.inlierCount);
            }
        };

        // All matches of the target first, as the single-target path poses them: the spatial
        // groups below split one instance seen at an angle into pieces (the scale of its
        // distances changes across it), each too small for a pose of its own.
        std::vector<std::int32_t> all(frame.size());
        for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<std::int32_t>(i);
        tryPose(all, kWholeTargetIterations);

        // Then the groups that pose did not explain: further instances of the target.
        const auto distance = [](const InterestPoint& a, const InterestPoint& b) { return squaredPixelDistance(a, b); };
        for (const std::vector<std::int32_t>& group : computePointClusters(frame, reference, distance)) {
            const auto covered = std::count_if(group.begin(), group.end(), [&](std::int32_t m) {
                return static_cast<std::size_t>(m) < explained.size() && explained[static_cast<std::size_t>(m)];
            });
            if (2 * static_cast<std::size_t>(covered) >= group.size()) continue;
            tryPose(group, kGroupIterations);
        }
    }
    std::stable_sort(results.begin(), results.end(),
                     [](const ClassifyResult& a, const ClassifyResult& b) { return a.inlierCount > b.inlierCount; });
}

}  // namespace ostrel
