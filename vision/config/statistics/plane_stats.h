#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vision/base/deserializer_channel.h"
#include "vision/base/serializable.h"
#include "vision/base/variant.h"
#include "vision/config/statistics/statistics_points.h"

namespace ostrel::stats {

// One detected plane of a plane-detection result. Every member is stored under its own name.
class PlaneStat : public Serializable {
public:
    std::unique_ptr<DeserializerChannel::EventAdapter> wrapMember(const std::string& name,
                                                                  SerializerCache& cache) override;
    void toCompositeData(std::map<std::string, Variant>& members, SerializerCache& cache) const override;
    void fromCompositeData(std::map<std::string, Variant>& members, SerializerCache& cache) override;

    Point_3d center;
    Point_3d axisX;
    Point_3d axisY;
    Point_3d axisZ;  // the normal: distances to the plane are measured along it
    std::vector<float> extensionX;  // the two extents along axisX
    std::vector<float> extensionY;  // the two extents along axisY
    std::vector<Point_3d> points;   // no writer fills it
    std::vector<Point_3d> hullPoints;    // convex hull corners in 3-D, in hull order
    std::vector<Point_2d> hullPointsUVs;  // the same corners in the plane's own 2-D coordinates
    int id = 0;
    int type = 0;  // the plane's PlaneType bits
    double confidence = 0;
    double distMaxVert = 0;
    double distMaxHoriz = 0;
    double distMeanInliers = 0;  // no writer fills it for a single plane
};

// The statistics of one plane-detection result over the map's point cloud. The stored members
// are written and read under their own names; the three working lists after them are neither
// written nor read, but copied with the record.
class PlanesStat : public Serializable {
public:
    std::unique_ptr<DeserializerChannel::EventAdapter> wrapMember(const std::string& name,
                                                                  SerializerCache& cache) override;
    void toCompositeData(std::map<std::string, Variant>& members, SerializerCache& cache) const override;
    void fromCompositeData(std::map<std::string, Variant>& members, SerializerCache& cache) override;

    std::string sceneTitle;
    std::string groundTruth;
    std::vector<PlaneStat> planes;  // one per reported plane, in the detection's order
    std::vector<PlaneStat> planesGroundTruth;
    std::vector<float> gravity;
    double knnDistMean = 0;
    double inlierRatio = 0;      // share of the valid cloud points that lie on a reported plane
    double distMeanInliers = 0;  // mean distance of those points to their plane
    double groundTruthDist = 0;
    double groundTruthCoverage = 0;
    double groundTruthDistThresh = 0;
    double groundTruthCoverageThresh = 0;
    double groundTruthInlierRatio = 0;
    double time = 0;
    double timeThresh = 0;
    bool testValid = false;
    int cntPointsValid = 0;
    int cntPointsInitialized = 0;
    int cntPointsValidParallax = 0;
    int cntPointsValidMeasurements = 0;
    int cntPointsValidInBB = 0;
    int cntPointsTotal = 0;
    int cntPlaneIds = 0;
    int frameNbr = 0;

    // x, y, z of every cloud point.
    std::vector<float> cloudPoints;
    // Per cloud point: the position of its plane in `planes`, negative for none. Empty unless it
    // holds one value per point.
    std::vector<int> cloudPointPlaneIndices;
    // Per cloud point: its largest parallax. Empty unless it holds one value per point.
    std::vector<float> cloudPointMaxParallax;
};

}  // namespace ostrel::stats
