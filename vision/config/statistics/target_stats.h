#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vision/base/deserializer_channel.h"
#include "vision/base/serializable.h"
#include "vision/base/variant.h"

namespace ostrel::stats {

// One tracked point of a statistics pass (not stored).
struct TrackPoint_2d {
    int modelPointIndex = 0;
    float x = 0;  // where the point was found, or for a SLAM point not found, where it projected
    float y = 0;
    int sceneLevel = 0;
    int coarse = 0;  // 1 for a point of the image tracker's coarse pass
    bool found = false;
    bool isInlier = false;
    float worldPos[3] = {0, 0, 0};
};

// What the statistics records of every tracked target share. Each statistic is a current value
// (cur...), which the tracker sets in a pass, and a series, which is what is stored; appending
// current values to the series is the business of whoever holds the record.
//
// Writing stores "idString", "uniqueID", "physHeight", "valid", "trackingQuality", "pose",
// "trackerRuntime", then (for the kinds) their own keys. Reading, from a composite or a stream,
// takes only "idString", "uniqueID" and "physHeight", for every kind.
class TargetStats : public Serializable {
public:
    TargetStats();
    // The record of the target `name` with index `uniqueId` within its dataset.
    TargetStats(const std::string& name, int uniqueId);

    std::unique_ptr<DeserializerChannel::EventAdapter> wrapMember(const std::string& name,
                                                                  SerializerCache& cache) override;
    void toCompositeData(std::map<std::string, Variant>& members, SerializerCache& cache) const override;
    void fromCompositeData(std::map<std::string, Variant>& members, SerializerCache& cache) override;

    int curValid = 0;  // 1 when the tracker reports success for the target in the pass
    std::vector<int> valid;
    int curTrackingQuality = 0;
    std::vector<int> trackingQuality;
    std::vector<double> curPose;  // 7 values; NaN until set
    std::vector<std::vector<double>> pose;
    double curTrackerRuntime;  // NaN until set
    std::vector<double> trackerRuntime;
    std::string idString;
    int uniqueID = -1;
    double physHeight = -1.0;

    // The points of the last pass of every tracker, keyed by the target's name directly followed
    // by its index in decimal. Shared by every container and by trackers on any thread, so kept
    // behind these calls under one lock; a tracker drops its entry when it ends.
    static void setTrackPoints(const std::string& key, std::vector<TrackPoint_2d> points);
    // A copy of the entry (empty when there is none).
    static std::vector<TrackPoint_2d> trackPoints(const std::string& key);
    static void dropTrackPoints(const std::string& key);
    static std::size_t trackPointEntries();
};

}  // namespace ostrel::stats
