#pragma once

#include <TooN/TooN.h>

#include <string>
#include <vector>

#include "vision/base/point2d.h"
#include "vision/config/statistics/internal_stats.h"
#include "vision/map/container/map.h"

namespace ostrel {

// The residual summary of one key frame, in pixels.
struct KeyFrameResidualReport {
    int index = 0;  // the key frame handle's frame index
    double max = 0;
    double min = 0;
    double median = 0;
    double mean = 0;
    double fov = 0;
    double cx = 0;
    double cy = 0;
    int nMeasurements = 0;
};

// How well a map explains its own observations: the reprojection residuals of its measurements,
// summarised per key frame, as a root-mean-square error and as histograms.
//
// The map is held by reference and must outlive the inspector; all work is done in the
// constructors. Neither constructor locks the map: the caller holds its read lock. Measurement
// and source levels outside 0..3 and measurement counts beyond the histogram (a stored map is
// not checked for them) are left out of the histograms.
class MapInspector {
public:
    // Runs calculateStats.
    explicit MapInspector(Map& map);
    // Runs updateInternalStats.
    MapInspector(Map& map, InternalStats& stats, const std::vector<int>& keyFrameIds);

    // Appends one PointCloudEvolutionEntry to stats.pointCloudEvolution (under statsMutex, as the
    // last step, so an exception leaves the container as it was) and the visited points' world
    // positions to PointCloudEvolutionEntry::_points3d (without a lock). A key frame is marked
    // selected when keyFrameIds is empty or holds its frame index.
    void updateInternalStats(InternalStats& stats, const std::vector<int>& keyFrameIds);

    // (|px - mx|, |py - my|): the point projected into the key frame through its camera model
    // against the measured level-0 position. No depth test: a point behind the camera gives the
    // residual of its mirrored projection.
    static TooN::Vector<2, float> calculateResidual(const MapPoint& point, const KeyFrame& keyFrame,
                                                    const Measurement& measurement);

    // Fills the counts, rmse (NaN without residuals), the three histograms and keyFrameReports.
    void calculateStats();
    // Ten bins from the first to the last value of a sorted list; empty for an empty list. When
    // all values are equal they all fall into bin 0.
    void histogramOfReprojectionResiduals(const std::vector<double>& sortedResiduals);
    // Index = number of key frames measuring a point, value = number of points.
    void histogramMeasurements();
    void histogramLevels();

    // The text report of what calculateStats set. Switches the logger to a line end after
    // every message.
    std::string printReport() const;

    // Sum of squared residuals over the points that are not bad, under the map's read lock.
    static double calculateGlobalErrorReproj(Map& map);

    Map& map;
    double rmse = 0;
    int numKeyFrames = 0;
    int numMapPoints = 0;
    std::vector<KeyFrameResidualReport> keyFrameReports;
    std::vector<Point2d_<double>> residualHistogram;
    std::vector<int> measurementHistogram;
    std::vector<int> levelHistogram;
};

}  // namespace ostrel
