#pragma once

#include <vector>

#include <TooN/TooN.h>

// What a plane-detection pass leaves for the statistics: its cloud, its planes and their hulls,
// the per-point plane assignment, and its counts. Plane detection fills it; the plane statistics
// (plane_statistics.h) only read it.

namespace recon {

// A convex hull: its corners in 3-D and in the plane's own 2-D coordinates, in the same order.
struct PlaneHull {
    std::vector<TooN::Vector<3, float>> points3d;
    std::vector<TooN::Vector<2, float>> pointsUV;
};

// One detected plane.
struct Plane {
    int id = 0;
    int type = 0;  // PlaneType bits: 1 and 2 horizontal, 4 vertical, 8 other, 0 without gravity
    TooN::Vector<3, float> center = TooN::Zeros;
    TooN::Vector<3, float> axisX = TooN::Zeros;
    TooN::Vector<3, float> axisY = TooN::Zeros;
    TooN::Vector<3, float> normal = TooN::Zeros;
    TooN::Vector<2, float> extentX = TooN::Zeros;  // the two extents along axisX
    TooN::Vector<2, float> extentY = TooN::Zeros;  // the two extents along axisY
    float confidence = 0;    // the sum of its terms; the engine's state reports it divided by the final threshold
    float distMaxVert = 0;   // vertical inlier distance: the band of the plane's inliers along its normal
    float distMaxHoriz = 0;  // the largest distance of an inlier from the centre, in the plane
    // What a later pass needs to grow the plane again: its inlier count, the quality term of its
    // confidence, the mean and largest distance of an inlier to its nearest fellow inlier, and
    // the region-growing limit of the pass that found it.
    int inlierCount = 0;
    float qualityTerm = 0;
    float pointsDistMean = 0;
    float pointsDistMax = 0;
    float regionGrowingDistMax = 0;
    // Whether the service reports the plane (puts it into the engine's state); the statistics
    // list only these.
    bool reported = false;
    PlaneHull hull;
};

// The point counts of a detection.
struct PlaneDetectionCounts {
    int valid = 0;
    int initialized = 0;
    int validParallax = 0;
    int validMeasurements = 0;
    int validInBoundingBox = 0;
    int total = 0;
};

struct PlaneDetectionResult {
    std::vector<TooN::Vector<3, float>> cloud;
    std::vector<Plane> planes;
    // One hull per plane, at the plane's position, when plane detection keeps them apart from
    // the planes; otherwise each plane's own hull is used.
    std::vector<PlaneHull> hulls;
    // Per cloud point: the position of its plane among the reported planes (in order), negative
    // for a point on none.
    std::vector<int> pointPlaneIndices;
    // Per cloud point: the position of its plane among all planes of the detection, negative
    // for a point on none (what the reported indices are made from).
    std::vector<int> rawPlaneIndices;
    // Per cloud point: the map point's largest parallax.
    std::vector<float> pointMaxParallax;
    TooN::Vector<3, float> gravity = TooN::Zeros;
    double detectionTime = 0;
    double knnDistMean = 0;  // mean k-nearest-neighbour distance of the cloud's points
    PlaneDetectionCounts counts;
};

}  // namespace recon
