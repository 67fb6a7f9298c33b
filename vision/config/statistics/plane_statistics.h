#pragma once

#include "vision/config/statistics/internal_stats.h"
#include "vision/config/statistics/plane_detection_result.h"

// The plane statistics of a statistics pass: what the reconstruction service writes into the
// "planesStats" of a point-cloud entry from its latest detection.
//
// Every function that takes an index selects the entry of InternalStats::pointCloudEvolution at
// that position, or the last one for a negative index; with no entry there (the list is empty or
// the index is past its end) it writes nothing.

namespace ostrel {

// Fills the entry's plane statistics from the detection: time, gravity, the cloud and its
// per-point lists (each copied only when it holds one value per cloud point), the k-nearest-
// neighbour distance, the reported planes, the count of distinct plane ids among all planes, the
// six point counts; resets the ground-truth distances and the test flag; then the plane-point
// statistics.
void updatePlanesStatistics(InternalStats& container, int index, const recon::PlaneDetectionResult& detection);

// The same for a detection that found nothing: time -1, gravity 0, 0, 0, no cloud, no planes,
// every count and ratio 0.
void clearPlanesStatistics(InternalStats& container, int index);

// Rebuilds "planes" from the detection's reported planes, in order. A plane's hull is the one at
// its own position in the detection's hull list when that list holds one hull per plane, else
// the hull the plane keeps.
void rebuildPlaneStats(stats::PlanesStat& planesStat, const recon::PlaneDetectionResult& detection);

// "distMeanInliers": the mean distance, along each plane's normal, of the valid points assigned
// to it; "inlierRatio": the share of valid points assigned to a plane. A point is valid when its
// largest parallax is above 0, or always when there is no parallax per point. Both are 0 when the
// cloud, the planes or the per-point plane indices are missing or the indices do not match the
// cloud.
void updatePlanePointStatistics(InternalStats& container, int index);

}  // namespace ostrel
