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
    float confidence = 0;
    float distMaxVert = 0;
    float distMaxHoriz = 0;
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
    // Per cloud point: the map point's largest parallax.
    std::vector<float> pointMaxParallax;
    TooN::Vector<3, float> gravity = TooN::Zeros;
    double detectionTime = 0;
    double knnDistMean = 0;  // mean k-nearest-neighbour distance of the cloud's points
    PlaneDetectionCounts counts;
};

}  // namespace recon
