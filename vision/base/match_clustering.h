#pragma once

#include <vector>

#include "vision/base/image_size.h"
#include "vision/base/interest_point.h"
#include "vision/base/match.h"

// Filtering and grouping of descriptor matches between two keypoint lists (queryIdx into the
// first, trainIdx into the second) before geometric verification. Matches with an index outside
// its list, or keypoints whose angle or position is not finite (or whose angle in radians has no
// finite value in degrees), are passed over.
namespace ostrel {

// Appends to `out`, in input order, the matches whose orientation change (first angle minus
// second, in whole degrees) lies in the most populated circular window of 360 / n degrees; on
// equal counts the later start wins. Angles are degrees when `anglesInDegrees`, else radians;
// they are normalised into [0, 360) and n is limited to 1 .. 360.
void ir_removeOutliers(const std::vector<InterestPoint>& first,
                       const std::vector<InterestPoint>& second, const std::vector<Match>& matches,
                       std::vector<Match>& out, bool anglesInDegrees, int n);

// Groups the matches into spatial clusters, merging the closest pairs first (by distance in the
// second image) as long as the clusters' distance ratios between the two images agree; clusters
// of at least `minClusterSize` members are checked against each other. Replaces `clusters` with
// one match vector per cluster (singletons included) in order of each cluster's first match.
void ir_spatialClustering(const std::vector<InterestPoint>& first,
                          const std::vector<InterestPoint>& second,
                          const std::vector<Match>& matches, std::vector<std::vector<Match>>& clusters,
                          unsigned long minClusterSize);

// A vote for the position of the first image's centre in the second image: every match casts a
// ray from its second keypoint in the direction its first keypoint sees the centre, turned by
// the keypoints' orientation change, and votes for every cell of a grid (cells of a quarter of
// the second image's larger side, one image size of margin around it) that the ray crosses.
// `out` becomes the matches of the cell that first had strictly the most votes (empty when no
// match was valid).
void ir_clusterMatches(const std::vector<InterestPoint>& first,
                       const std::vector<InterestPoint>& second, std::vector<Match>& matches,
                       std::vector<Match>& out, Size firstSize, Size secondSize,
                       bool anglesInDegrees);

}  // namespace ostrel
