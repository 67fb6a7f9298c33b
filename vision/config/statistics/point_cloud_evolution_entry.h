#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vision/base/deserializer_channel.h"
#include "vision/base/serializable.h"
#include "vision/base/variant.h"
#include "vision/config/statistics/plane_stats.h"
#include "vision/config/statistics/statistics_points.h"

namespace ostrel::stats {

// The summary of one key frame of a map. The selection flag is neither written nor read.
class KeyFrameStat : public Serializable {
public:
    std::unique_ptr<DeserializerChannel::EventAdapter> wrapMember(const std::string& name,
                                                                  SerializerCache& cache) override;
    void toCompositeData(std::map<std::string, Variant>& members, SerializerCache& cache) const override;
    void fromCompositeData(std::map<std::string, Variant>& members, SerializerCache& cache) override;

    int index = 0;              // the key frame's frame id
    std::vector<double> pose;   // camera-from-world translation x, y, z, then quaternion w, x, y, z
    double fov = 0;             // horizontal field of view of its camera, degrees
    int nMeasurements = 0;
    double reprojError = 0;     // sum of the absolute residuals in x and y, pixels
    std::vector<int> histogramLevel;  // measurements at pyramid levels 0 to 3
    Point_2d projectionCenter;

    bool selected = true;
};

// An alignment-error summary; `valid` tells whether the four values hold one.
class AlignmentErrorStat : public Serializable {
public:
    std::unique_ptr<DeserializerChannel::EventAdapter> wrapMember(const std::string& name,
                                                                  SerializerCache& cache) override;
    void toCompositeData(std::map<std::string, Variant>& members, SerializerCache& cache) const override;
    void fromCompositeData(std::map<std::string, Variant>& members, SerializerCache& cache) override;

    double meanSE = 0;
    double maxSE = 0;
    double minSE = 0;
    double stdDev = 0;
    bool valid = false;
};

// One snapshot of a map and its planes. The five per-point lists after the stored members are
// neither written nor read, but copied with the record.
class PointCloudEvolutionEntry : public Serializable {
public:
    std::unique_ptr<DeserializerChannel::EventAdapter> wrapMember(const std::string& name,
                                                                  SerializerCache& cache) override;
    void toCompositeData(std::map<std::string, Variant>& members, SerializerCache& cache) const override;
    void fromCompositeData(std::map<std::string, Variant>& members, SerializerCache& cache) override;

    int frameSyncIndex = 0;  // position in InternalStats::frameData of the frame it belongs to
    std::vector<KeyFrameStat> keyFrameStats;
    std::vector<int> histogramMeasurements;  // points by their number of measurements
    std::vector<int> histogramReprojError;   // ten equal bins from the smallest to the largest residual
    int numberOfPoints = 0;
    double rmse = std::numeric_limits<double>::quiet_NaN();  // NaN while no residual is counted
    PlanesStat planesStats;
    AlignmentErrorStat alignmentError;
    double runtime = 0;

    std::vector<std::vector<float>> pointColors;  // RGBA
    std::vector<float> pointScales;
    std::vector<std::uint16_t> pointMeasurementCounts;
    std::vector<float> pointMaxParallax;
    std::vector<bool> pointInitialized;

    // World positions of the map points the last map inspection visited; shared by every
    // container and written without a lock.
    static std::vector<Point_3d> _points3d;
};

}  // namespace ostrel::stats
