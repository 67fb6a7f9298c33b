#pragma once

// One plane-detection pass over a SLAM point cloud.
//
// A pass reads one ReconstructionConfiguration throughout (the caller takes
// recon::Reconstruction::_config.current() once) and runs these steps:
//   1. Selection. A point enters when its coordinates are finite and within 1e15, its key-frame
//      count reaches "pointsKeyframesMin" (only when the input has one count per point) and its
//      largest parallax reaches "pointsParallaxMin" degrees (only with one parallax per point),
//      and it lies in the detection's bounding box: per axis the 2nd to 98th percentile of the
//      valid points, widened by half its width on each side, so that a few stray far points
//      neither stretch the grid nor join planes.
//   2. Clustering. Points closer than "pointClusteringDistThresh" to a point taken before are
//      absorbed by it (all points weigh the same, so the earlier one absorbs); an absorbed point
//      belongs to the plane of the point that absorbed it.
//   3. Density. Each point's neighbour distance is the mean distance to its kNeighbours nearest
//      points; the cloud's mean of it (knnDistMean) sets the density scale (the
//      "pointDensityEstimation" keys); a point's working neighbour distance is the mean neighbour
//      distance of its density cell (a cube of 4 x 4 x 4 grid cells), capped at twice the
//      cloud's mean for the sparsest cells, times the density scale.
//   4. Kept planes. Each plane of the previous pass is grown again: its vertical inlier distance
//      widened by keptPlaneGrowthScale, seeded with the points within that band whose projection
//      falls in its hull, refitted and region-grown with the limit
//      "regionGrowingPointsDistMaxRelativeToPlanePointsDistMean"; it keeps its id. A kept plane
//      that fails the intermediate check (step 6) leaves its points to the search for new ones.
//   5. New planes. RANSAC searches for a local plane hypothesis among the unassigned points, one
//      search after the other, until the run's budget
//      ("ransacHypothesisFindingIterationsTotalMaxRelativeToPoints") is spent, a search finds
//      nothing in kSearchAttempts attempts (each attempt widens the distances by 0.25), or
//      kFailedSearchesInARow searches in a row found only planes that the intermediate check
//      dropped (what is left is clutter). A search ends early, as adaptive RANSAC does: once a hypothesis has the least inlier count,
//      the draws since the best tell how common one at least 0.8 as good is, and the search ends
//      when a better one, had it been that common, would have been drawn with probability
//      kSearchConfidence (after at least 50 draws); while no hypothesis has the least inlier
//      count, it gives up once a plane of that many points would have been seeded with that
//      probability. A hypothesis takes a random unassigned point and two of its kSampleNeighbours nearest
//      points that lie within "ransacHypothesisDistMaxRelativeToKNN" working distances of each
//      other; it counts the unassigned points within its vertical inlier distance
//      ("planePointsInlierDistMaxVertRelativeToKNN") among those within
//      "ransacPointsDistMaxHorizRelativeToDistMaxVert" of its centre, and those in the slabs
//      beside the band out to kHypothesisBesideBands bands. Of the hypotheses with at least
//      "planePointsInliersMin" inliers the best is the one whose band holds the most points beyond
//      what the slabs beside it hold for the band's thickness (the early end above counts in that
//      excess too); it is refitted and region-grown with the limit
//      "regionGrowingPointsDistMaxRelativeToPlanePointsDistMeanInit".
//      Region growing takes in an unassigned point within the band and within the limit of a
//      plane point; the limit is that multiple of the plane points' mean neighbour distance or
//      "regionGrowingPointsDistMaxRelativeToPlanePointsDistMax" times their largest, whichever is
//      smaller. The plane is refitted whenever it has doubled, and at the end; points then
//      outside the band are released, and the plane's vertical inlier distance becomes the
//      largest distance of an inlier from it (so a kept plane's widened band does not compound
//      from pass to pass).
//   6. Intermediate check: a plane below "planeConfidenceThreshIntermediate" or with fewer than
//      "planePointsInliersMin" points is dropped; its points are released but seed no further
//      hypothesis.
//   7. Merging. Two planes whose normals lie within kMergeAngleDegrees and whose centres lie
//      within the outlier band of each other are merged when the merged plane (refitted on both
//      point sets, with the wider band; points outside it released) keeps at least
//      "planePointsInliersMin" points, reaches "planeMergingConfidenceMinOfMaxThresh" times the
//      larger and "planeMergingConfidenceMinOfAvgThresh" times the mean of the two confidences,
//      and its extent rectangle's area is at least "planeMergingExtensionGrowthMin" times the
//      larger of the two, unless the centre of one lies within the other's extent rectangle (a
//      piece of it that region growing did not reach across a gap). The merged plane keeps the id
//      of the more confident one. Repeated until no pair merges.
//   8. Final check with "planeConfidenceThreshFinal", as step 6.
//   Both checks also drop a plane without support above noise (kNoiseSupportFactor) or above
//   what the slabs beside it hold (kContrastSupportFactor), and a pass takes at most
//   kMaxPassPoints points of the box (a seeded uniform selection; the others take no part and
//   have no plane index).
//
// A plane's normal faces the viewpoint (the input's, when it has one), else points against
// gravity, else keeps the fit's sign; its first axis is the direction of its points' largest
// spread, the second completes a right-handed frame with the normal; its extents and hull are in
// those axes around the centroid of its inliers. The plane type comes from d = n . g with the
// unit gravity (PlaneType, vision/mapping/plane.h).
//
// The two RANSAC iteration factors are taken within [0, 100] (a NaN as 0), so that no
// configuration text makes a pass endless.
//
// The search is random but seeded the same in every pass: a pass over the same input gives the
// same planes. Cost: O(n log n) for the selection, the grid and the neighbours, plus the RANSAC
// budget (at most
// max(5000, 1.5 n) hypotheses, each over the points near its centre).

#include <Eigen/Core>

#include <cstdint>
#include <vector>

#include "vision/config/reconstruction_configuration.h"
#include "vision/config/statistics/plane_detection_result.h"

namespace recon {

struct PlaneDetectionInput {
    std::vector<Eigen::Vector3f> cloud;
    std::vector<std::int32_t> keyFrameCounts;  // optional, one per cloud point
    std::vector<float> maxParallax;            // optional, one per cloud point, degrees
    Eigen::Vector3f gravity = Eigen::Vector3f::Zero();  // zero: unknown
    bool hasViewpoint = false;
    Eigen::Vector3f viewpoint = Eigen::Vector3f::Zero();  // where the cameras looked from
    std::vector<Plane> keptPlanes;  // the planes of the previous pass
};

class PlaneDetector {
public:
    static constexpr int kNeighbours = 4;
    static constexpr int kSampleNeighbours = 8;
    static constexpr int kSearchAttempts = 4;
    static constexpr double kSearchConfidence = 0.99;
    static constexpr int kFailedSearchesInARow = 3;
    static constexpr double kMergeAngleDegrees = 10.0;
    static constexpr double kMaxCoordinate = 1e15;
    // The most points a pass takes after the bounding box: a larger cloud is thinned to a
    // uniform random (seeded) selection of this many, so that a pass's work stays bounded.
    static constexpr std::size_t kMaxPassPoints = 100000;
    // A plane must hold at least this many times the points that the pass's unassigned points,
    // spread evenly over the detection's box, would put into its slab (its hull's area times
    // twice its vertical inlier distance): noise of that density gives planes of about its own
    // density, which fail.
    static constexpr double kNoiseSupportFactor = 3.0;
    // A plane must also hold at least this many times the points that the slabs beside its band
    // (out to the outlier band, "planePointsOutlierDistMaxVertRelativeToDistMaxVert") hold over
    // its hull for the same thickness, counting every point there: a test that scales with the
    // density around the plane, however dense the cloud. A plane seen in noise stands out of it;
    // a slab through noise holds what its neighbours hold, and one that crosses a dense plane
    // meets that plane's points along a strip in its band and along as wide strips beside it.
    static constexpr double kContrastSupportFactor = 2.0;
    // A hypothesis's slabs beside its band reach this many bands from it.
    static constexpr float kHypothesisBesideBands = 3.0f;

    // `nextPlaneId`: the id the next new plane gets; advanced for every new plane.
    PlaneDetector(const ostrel::ReconstructionConfiguration& config, int& nextPlaneId)
        : config_(config), nextPlaneId_(nextPlaneId) {}

    // Runs one pass. The result holds the input cloud, the planes that passed the final check
    // (none marked reported: the caller decides), per cloud point the position of its plane in
    // result.planes (rawPlaneIndices, -1 for none), the gravity, knnDistMean and the counts.
    PlaneDetectionResult detect(const PlaneDetectionInput& input);

private:
    const ostrel::ReconstructionConfiguration& config_;
    int& nextPlaneId_;
};

// The PlaneType bits of a normal against a unit gravity (0 for a zero gravity).
int planeTypeOf(const Eigen::Vector3f& normal, const Eigen::Vector3f& unitGravity);

// The convex hull of 2-D points, counter-clockwise, without collinear corners.
std::vector<Eigen::Vector2f> convexHull(std::vector<Eigen::Vector2f> points);
// Whether p lies in (or on) a counter-clockwise convex polygon of at least 3 corners.
bool insideConvexPolygon(const std::vector<TooN::Vector<2, float>>& polygon, const Eigen::Vector2f& p);

}  // namespace recon
