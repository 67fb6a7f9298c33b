#pragma once

#include <Eigen/Core>
#include <memory>
#include <vector>

#include "sdk/foundation/camera_frame.h"
#include "vision/base/image_size.h"
#include "vision/base/interest_point.h"
#include "vision/base/layer.h"
#include "vision/map/key_frame.h"
#include "vision/recognition/classification_records.h"
#include "vision/recognition/dataset.h"
#include "vision/recognition/image_target_collection.h"
#include "vision/recognition/runtime/nvmt_classification.h"

namespace dodizoVoduvavu {
class BriskFeatureDetector;
class BriskDescriptorExtractor;
}  // namespace dodizoVoduvavu

namespace ostrel {

// Decides which image targets of a dataset are in a camera frame and where. Every
// classification is independent of the one before; one instance is used by one thread at a time
// (the BRISK extractors of collections are made on first use and kept).
// How the recognizer prepared the frame: 0 full frame (multi-target poses may be refined),
// 1 centred crop, 2 reduced full frame (also its colour-invariant pass).
enum FramePreProcessing : std::int32_t {
    FramePreProcessingFull = 0,
    FramePreProcessingCentreCrop = 1,
    FramePreProcessingReduced = 2,
};

class BaseClassification {
public:
    BaseClassification();
    virtual ~BaseClassification();
    BaseClassification(const BaseClassification&) = delete;
    BaseClassification& operator=(const BaseClassification&) = delete;

    // Appends the targets of `dataset` recognised in the key frame (its level 0 image for target
    // collections, its own ORB features for run-time datasets), cuts `out` to maxResults entries
    // (a negative value cuts nothing) and answers whether `out` holds any. Other kinds of dataset
    // give no results. A collection target is handed on only when its pose puts the camera at a
    // depth of -1 or more; it gets a model of its own, with its model points normalised and its
    // thumbnail decoded as grey image.
    bool classify(const std::shared_ptr<DatasetBase>& dataset, const KeyFrame& keyFrame,
                  std::vector<RecognizedTargetResult>& out, const BaseLayer<unsigned char>& mask, int maxResults,
                  const norvaso::sdk::ColorCameraFrameMetadata& metadata, FramePreProcessing preprocessing);

    // Hands the recognised results on as the entry point does: run-time targets with their
    // shared model, collection targets (`collectionTargets`) only when the pose's depth is -1 or
    // more, each with a model of its own.
    static void appendRecognized(const std::vector<ClassifyResult>& results, bool collectionTargets,
                                 std::vector<RecognizedTargetResult>& out);

    // Classification against a target collection: the frame's features (those of the centred
    // half-size crop with FramePreProcessingCentreCrop) are extracted as the collection's
    // descriptor kind asks, the collection forest votes, and the maxCandidates best-voted targets
    // are verified by homography. Replaces `results` with the verified candidates, most verified
    // matches first (`score`); accepted ones carry the record's model points, size, physical
    // height and thumbnail.
    //
    // False: a collection that is not good or older than the current format, an empty image, no
    // features (descriptor kinds other than ORB 6 and BRISK 4 give none), a vote for a target the
    // collection does not hold, or a candidate's keypoint record without keypoints (the results
    // then keep what verification flagged so far). True otherwise, also when maxCandidates is 0
    // (every candidate unflagged).
    bool classify(const std::shared_ptr<NVC>& collection, const BaseLayer<unsigned char>& image,
                  std::vector<ClassifyResult>& results, const BaseLayer<unsigned char>& mask, int maxResults,
                  const norvaso::sdk::ColorCameraFrameMetadata& metadata, FramePreProcessing preprocessing);

    // The features of `image` for the collection's descriptor kind into `points` (cleared first)
    // and `descriptors` (one row per point): ORB (kind 6, at most 512, 32-byte rows) or BRISK
    // (kind 4, the NUM_POINTS x POINTS_FACTOR strongest, 64-byte rows). A non-empty mask, of
    // the image's aspect ratio and any size, is looked up at scaled positions: ORB keeps the
    // features on non-zero bytes, BRISK drops those on bytes 32 to 223. False when no feature was
    // found; other kinds find none.
    bool extractDescriptors(const std::shared_ptr<NVC>& collection, const BaseLayer<unsigned char>& image,
                            std::vector<InterestPoint>& points, Layer<unsigned char>& descriptors,
                            const BaseLayer<unsigned char>& mask);

    // Classification against a run-time dataset with the key frame's interest points and
    // descriptor rows: the dataset forest's three best-voted targets are verified in turn until
    // one is accepted, which then carries its entry's model. Appends one result per verified
    // candidate, unrecognised, and after a cylinder candidate's the poses verifyCylinder found;
    // only the last result can be recognised. With maxResults 2 or more an HE dataset is
    // classified by classifyMultiTarget instead, refining its poses on a full frame.
    void classifyOrb(const std::shared_ptr<NVMTClassification>& dataset, const KeyFrame& keyFrame,
                     const BaseLayer<unsigned char>& mask, int maxResults, std::vector<ClassifyResult>& results,
                     const norvaso::sdk::ColorCameraFrameMetadata& metadata, FramePreProcessing preprocessing);

    // Classification of several targets and instances against an HE run-time dataset: the
    // forest's matches of every planar target are posed by a homography (for the camera of level
    // 0, whose pixels the frame points are) all together, then in the spatial groups that the
    // poses before explain less than half of (further instances). A pose is kept when
    // verifyPlanarCandidate accepts it with an outline that is convex with corner angles of 60 to
    // 120 degrees: NUM_INLIERS x INLIER_FACTOR inliers (after the target's keypoints are matched
    // again near the homography), and corners that the inliers pin down (cornerBound). Cylinder
    // targets with 15 or more matches go to verifyCylinder.
    // Appends one recognised result per accepted pose, its pose refined when `refine` is set
    // (see refineMultiTargetPose), then sorts the whole list by inlier count, highest first.
    void classifyMultiTarget(const NVMTClassification& dataset, const RandomForestNVMT_HE& forest,
                             const std::vector<InterestPoint>& points, const Layer<unsigned char>& descriptors,
                             const BaseLayer<unsigned char>& level0, bool refine, int maxResults,
                             std::vector<ClassifyResult>& results,
                             const norvaso::sdk::ColorCameraFrameMetadata& metadata) const;

    // Poses a planar target again from denser ORB features of the part of level 0 that its
    // projected outline (`projected`: the four corners, then the centre) covers, matched against
    // the entry's own forest. Replaces `pose` and `inlierCount` and returns true when
    // verifyPlanarCandidate accepts the new pose with no fewer inliers than `inlierCount`. False,
    // with both untouched, when the entry has no forest, the outline covers nothing of the frame,
    // or no such pose is found.
    bool refineMultiTargetPose(const NVCEntry& entry, const BaseLayer<unsigned char>& level0,
                               std::vector<TooN::Vector<2, float>>& projected,
                               const norvaso::sdk::ColorCameraFrameMetadata& metadata, TooN::SE3<float>& pose,
                               std::uint32_t& inlierCount) const;

    // Verifies one planar candidate by a homography from its reference keypoints to the frame's.
    // The frame's features may come from a crop of the frame starting at (offsetX, offsetY);
    // targetSize is the reference image's size, imageSize that of the image the frame features
    // were taken from. An empty mask (height, stride or bytes per pixel 0) masks nothing;
    // maxResults of 2 or more switches on spatial clustering (images at least 321 wide) and the
    // PROSAC search.
    //
    // False rejects the candidate: mismatched or empty point and descriptor lists, too few
    // matches or inliers (NUM_INLIERS x INLIER_FACTOR), no homography, a projected outline that
    // folds into a bow-tie, or corners that the inliers do not pin down (verifyPlanarCandidate:
    // the target's keypoints are matched again near the homography, and the homography's corner
    // spread and the pose's distance from it must stay within cornerBound). With spatial
    // clustering, a cluster whose pose is refused is followed by all the kept matches. The pose
    // handed on is the one nearest the homography over the whole target, for the camera of the
    // metadata, which may be off by ten degrees and more: the homography the checks judge does not
    // depend on it. A wrong pose would start a tracker at garbage; it is worse than none.
    // Whatever was written before the rejection stays in `result` (queryPointCount, matchCount,
    // pose, inlierCount, in that order); matchCountOut gets matchCount.
    bool verifySpatiallyH(ClassifyResult& result, const std::vector<InterestPoint>& targetPoints,
                          const Layer<unsigned char>& targetDescriptors, const std::vector<InterestPoint>& framePoints,
                          const Layer<unsigned char>& frameDescriptors, Size targetSize, Size imageSize,
                          int& matchCountOut, int offsetX, int offsetY, const BaseLayer<unsigned char>& mask,
                          const norvaso::sdk::ColorCameraFrameMetadata& metadata, int maxResults) const;

    // Verifies a cylinder target by its reference keypoints' 3-D points on the cylinder: reliable
    // matches (best distance below 100 for descriptors wider than 32 bytes, else 80, and a ratio
    // to the second best below 0.8) give 3-D/2-D correspondences for a robust perspective-n-point
    // pose. Appends one recognised result carrying the entry's model per accepted pose: at most
    // one with maxResults 1 or less, else one per spatial group of the matched frame points.
    // Appends nothing for mismatched or empty lists or fewer than 20 reliable matches. imageSize is
    // the size of the image the frame features come from; the mask is not used.
    void verifyCylinder(std::vector<ClassifyResult>& results, const NVCEntry& entry, Size imageSize,
                        const std::vector<InterestPoint>& framePoints, const Layer<unsigned char>& frameDescriptors,
                        const BaseLayer<unsigned char>& mask, const norvaso::sdk::ColorCameraFrameMetadata& metadata,
                        int maxResults) const;

    // The camera pose from objectPoints seen at imagePoints through intrinsics K, by the robust
    // perspective-n-point search. On success writes the pose (camera from target, rotation
    // orthonormalised) and inlierCount; `recognized` tells whether it succeeded (no inlier or an
    // identity pose from the solver is a failure, which leaves the pose untouched).
    void calculatePoseCylinder(Eigen::Matrix3f& K, std::vector<Eigen::Vector2f>& imagePoints,
                               const std::vector<Eigen::Vector3f>& objectPoints, std::vector<float>& weights,
                               ClassifyResult& result) const;

private:
    std::unique_ptr<dodizoVoduvavu::BriskFeatureDetector> briskDetector;
    std::unique_ptr<dodizoVoduvavu::BriskDescriptorExtractor> briskExtractor;
};

}  // namespace ostrel
