#include <vector>

#include "vision/base/configuration_store.h"
#include "vision/base/geometry.h"
#include "vision/base/match_clustering.h"
#include "vision/config/image_recognition_configuration.h"
#include "vision/recognition/bf_matcher.h"
#include "vision/recognition/classification/base_classification.h"
#include "vision/recognition/classification/planar_fit.h"
#include "vision/recognition/classification/target_outline.h"
#include "vision/slam/stereo_initializer.h"

namespace ostrel {
namespace {

using Config = ConfigurationStore::Defaults<ImageRecognitionConfiguration>;

// Mask bytes above this mark frame regions of targets that are already tracked.
constexpr int kMaskedAbove = 223;
constexpr std::size_t kMinUnmaskedMatches = 4;
constexpr unsigned long kMinClusterSize = 8;

bool isEmpty(const BaseLayer<unsigned char>& mask) {
    return mask.height == 0 || mask.stride == 0 || mask.channels == 0;
}

// The best match of every frame row, indices exchanged: queryIdx into the target points,
// trainIdx into the frame points.
std::vector<Match> bestMatches(const Layer<unsigned char>& frameDescriptors,
                               const Layer<unsigned char>& targetDescriptors) {
    std::vector<std::vector<Match>> lists;
    BFMatcher().knnMatch(frameDescriptors, targetDescriptors, lists, 2);
    std::vector<Match> matches;
    matches.reserve(lists.size());
    for (const std::vector<Match>& list : lists) {
        if (list.empty()) continue;
        Match match = list.front();
        std::swap(match.queryIdx, match.trainIdx);
        matches.push_back(match);
    }
    return matches;
}

std::vector<Match> belowHammingThreshold(const std::vector<Match>& matches, int descriptorWidth) {
    const int threshold = descriptorWidth > 32 ? Config::NVC_RECO_THRES.effectiveValue()
                                               : Config::ZIP_RECO_THRES.effectiveValue();
    std::vector<Match> kept;
    kept.reserve(matches.size());
    for (const Match& match : matches) {
        if (match.distance < static_cast<float>(threshold)) kept.push_back(match);
    }
    return kept;
}

bool insideList(const Match& match, std::size_t targets, std::size_t frames) {
    return match.queryIdx >= 0 && static_cast<std::size_t>(match.queryIdx) < targets && match.trainIdx >= 0 &&
           static_cast<std::size_t>(match.trainIdx) < frames;
}

// Drops the matches on masked frame pixels, unless fewer than four would remain. Positions
// outside the mask count as masked: they cannot be read.
void applyMask(std::vector<Match>& kept, const std::vector<InterestPoint>& framePoints,
               const BaseLayer<unsigned char>& mask) {
    if (isEmpty(mask)) return;
    std::vector<Match> unmasked;
    for (const Match& match : kept) {
        if (match.trainIdx < 0 || static_cast<std::size_t>(match.trainIdx) >= framePoints.size()) continue;
        const auto& pixel = framePoints[match.trainIdx].coordsPixel;
        const float fx = pixel[0], fy = pixel[1];
        if (!(fx >= 0.0f && fy >= 0.0f && fx < static_cast<float>(mask.width) && fy < static_cast<float>(mask.height))) {
            continue;
        }
        if (*mask.ptr(static_cast<int>(fx), static_cast<int>(fy)) <= kMaskedAbove) unmasked.push_back(match);
    }
    if (unmasked.size() >= kMinUnmaskedMatches) kept = std::move(unmasked);
}

// The largest spatial cluster (the first of equally large ones), or all matches when clustering
// finds none.
std::vector<Match> largestCluster(const std::vector<InterestPoint>& targetPoints,
                                  const std::vector<InterestPoint>& framePoints, const std::vector<Match>& kept) {
    std::vector<std::vector<Match>> clusters;
    ir_spatialClustering(targetPoints, framePoints, kept, clusters, kMinClusterSize);
    if (clusters.empty()) return kept;
    std::size_t best = 0;
    for (std::size_t i = 1; i < clusters.size(); ++i) {
        if (clusters[i].size() > clusters[best].size()) best = i;
    }
    return std::move(clusters[best]);
}

}  // namespace

bool BaseClassification::verifySpatiallyH(ClassifyResult& result, const std::vector<InterestPoint>& targetPoints,
                                          const Layer<unsigned char>& targetDescriptors,
                                          const std::vector<InterestPoint>& framePoints,
                                          const Layer<unsigned char>& frameDescriptors, Size targetSize,
                                          Size imageSize, int& matchCountOut, int offsetX, int offsetY,
                                          const BaseLayer<unsigned char>& mask,
                                          const norvaso::sdk::ColorCameraFrameMetadata& metadata,
                                          int maxResults) const {
    if (targetPoints.empty() || static_cast<std::size_t>(targetDescriptors.height) != targetPoints.size() ||
        framePoints.empty() || static_cast<std::size_t>(frameDescriptors.height) != framePoints.size()) {
        return false;
    }
    matchCountOut = 0;
    result.queryPointCount = static_cast<std::uint32_t>(frameDescriptors.height);

    // Matching and filtering.
    const std::vector<Match> matches = bestMatches(frameDescriptors, targetDescriptors);
    std::vector<Match> oriented;
    ir_removeOutliers(targetPoints, framePoints, matches, oriented, true, 7);
    std::vector<Match> kept = belowHammingThreshold(oriented, frameDescriptors.width);
    applyMask(kept, framePoints, mask);
    const std::vector<Match> working = imageSize.width >= 321 && maxResults >= 2
                                           ? largestCluster(targetPoints, framePoints, kept)
                                           : kept;
    matchCountOut = static_cast<int>(working.size());
    result.matchCount = static_cast<std::uint32_t>(working.size());

    const float needed = Config::INLIER_FACTOR.effectiveValue() * static_cast<float>(Config::NUM_INLIERS.effectiveValue());
    if (needed > static_cast<float>(working.size())) return false;

    // Correspondences.
    std::vector<TooN::Vector<2, float>> reference, frame;
    std::vector<float> weights;
    reference.reserve(working.size());
    frame.reserve(working.size());
    weights.reserve(working.size());
    for (const Match& match : working) {
        if (!insideList(match, targetPoints.size(), framePoints.size())) return false;
        reference.push_back(targetPoints[match.queryIdx].coordsPixel);
        frame.push_back(framePoints[match.trainIdx].coordsPixel +
                        TooN::makeVector(static_cast<float>(offsetX), static_cast<float>(offsetY)));
        weights.push_back(match.distance);
    }

    // Pose.
    PoseConfig config;
    config.maxIterations = 300;
    config.referenceWidth = targetSize.width;
    config.referenceHeight = targetSize.height;
    config.cameraWidth = imageSize.width + 2 * offsetX;
    config.cameraHeight = imageSize.height + 2 * offsetY;
    config.accuracy = static_cast<double>(Config::POSE_ACCURACY.effectiveValue());
    config.prosac = maxResults >= 2;
    config.metadata = metadata;
    if (planarFitRecorder() != nullptr) {
        std::vector<int> flags;
        TooN::Matrix<3, 3, float> H;
        return measurePlanarFit(reference, frame, weights, config, targetDescriptors.data, 0,
                                static_cast<std::uint32_t>(working.size()), result.pose, result.inlierCount, flags, H);
    }
    const float hammingBelow = static_cast<float>(frameDescriptors.width > 32 ? Config::NVC_RECO_THRES.effectiveValue()
                                                                             : Config::ZIP_RECO_THRES.effectiveValue());
    // The outline need only be no bow-tie here; the pose's agreement with the homography is what
    // tells a target seen by a camera (see verifyPlanarCandidate).
    const PlanarVerdict verdict =
        verifyPlanarCandidate(reference, frame, weights, targetPoints, targetDescriptors, framePoints, frameDescriptors,
                              static_cast<float>(offsetX), static_cast<float>(offsetY), hammingBelow, needed, false,
                              config);
    if (!verdict.accepted && working.size() < kept.size()) {
        // The largest spatial group of matches can be a part of the target that pins its corners
        // down too loosely; all the matches, found again near that part's homography, may not.
        std::vector<TooN::Vector<2, float>> allReference, allFrame;
        std::vector<float> allWeights;
        for (const Match& match : kept) {
            if (!insideList(match, targetPoints.size(), framePoints.size())) return false;
            allReference.push_back(targetPoints[match.queryIdx].coordsPixel);
            allFrame.push_back(framePoints[match.trainIdx].coordsPixel +
                               TooN::makeVector(static_cast<float>(offsetX), static_cast<float>(offsetY)));
            allWeights.push_back(match.distance);
        }
        const PlanarVerdict whole = verifyPlanarCandidate(
            allReference, allFrame, allWeights, targetPoints, targetDescriptors, framePoints, frameDescriptors,
            static_cast<float>(offsetX), static_cast<float>(offsetY), hammingBelow, needed, false, config);
        if (whole.accepted) {
            result.pose = whole.pose;
            result.inlierCount = whole.inliers;
            return true;
        }
    }
    result.pose = verdict.pose;
    result.inlierCount = verdict.inliers;
    return verdict.accepted;
}

}  // namespace ostrel
