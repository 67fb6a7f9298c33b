#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "vision/base/serializable.h"
#include "vision/map/key_frame.h"
#include "vision/map/map_point.h"
#include "vision/map/measurement.h"

namespace ostrel {

// For every pair of key frames of a map, how many map points both of them measure. The map owns
// one graph, keeps it in step with its measurements and asks it for the key frames that share
// most points with a given one. It holds key-frame indices, never handles: a removed key frame
// must be dropped with removeKeyFrame. No lock of its own; the map's reader/writer access guards
// it.
//
// An entry maps (lower index, higher index) to its count. Counts change by one at a time and stay
// when they reach 0; removing a measurement from a pair never counted makes the count negative.
// "Point measurements" below is the map's table of all measurements of one map point.
//
// Stored form: "graph", one element per entry in key order, each [[first, second], count]; a
// template (transient cache) holds no entries, whatever the graph holds.
// Reading replaces the graph by the stored entries (a key met twice keeps its first count; the
// stored order of a pair is kept) and removes "graph"; without "graph" the graph is left as it
// is. Streamed reading inserts the stored entries into the graph as they arrive (an existing key
// keeps its count).
class CovisibilityGraph : public Serializable {
public:
    using KeyFramePair = std::pair<std::int32_t, std::int32_t>;

    CovisibilityGraph() = default;
    ~CovisibilityGraph() override;

    void resetGraph();
    bool empty() const;

    // After the measurement of `measurement`'s key frame was added to the point's measurements:
    // one more shared point between that key frame and every other key frame of the point.
    void addMeasurement(const std::tuple<KeyFrame, MapPoint, Measurement>& measurement,
                        const std::map<KeyFrame, Measurement>& pointMeasurements);
    // Before that measurement is erased: one shared point less with every other key frame of the
    // point.
    void removeMeasurement(const std::tuple<KeyFrame, MapPoint>& measurement,
                           const std::map<KeyFrame, Measurement>& pointMeasurements);
    // For a removed point: one shared point less for every pair of its key frames (nothing for
    // fewer than two).
    void removeMeasurements(const std::map<KeyFrame, Measurement>& pointMeasurements);
    // Drops every entry of the key frame's index.
    void removeKeyFrame(const KeyFrame& keyFrame);

    // The indices of the key frames that share entries with keyFrame, by count from the highest
    // (equal counts in no particular order), at most n of them. Counts of 0 and below are
    // included, after the positive ones.
    std::vector<std::int32_t> getCoVisibleKeyFrames(const KeyFrame& keyFrame, unsigned long n) const;
    // keyFrame's index and every index reachable from it over at most maxDepth entries of at
    // least minCount each, ascending, each once. The search keeps no record of what it has
    // visited: its cost grows with the number of such paths.
    std::vector<std::int32_t> getAllCoVisibleKeyFrames(const KeyFrame& keyFrame, std::int32_t maxDepth,
                                                       std::int32_t minCount) const;
    // Writes "Covisibility graph : " and a line break, one "[first,second] -> count" line per
    // entry in key order and an empty line to standard output.
    void printGraph() const;

    const std::map<KeyFramePair, std::int32_t>& entries() const { return graph_; }

    std::unique_ptr<DeserializerChannel::EventAdapter> wrapMember(const std::string& name,
                                                                  SerializerCache& cache) override;
    void toCompositeData(std::map<std::string, Variant>& members,
                         SerializerCache& cache) const override;
    void fromCompositeData(std::map<std::string, Variant>& members,
                           SerializerCache& cache) override;

private:
    void visit(std::int32_t index, std::int32_t depth, std::int32_t maxDepth, std::int32_t minCount,
               std::vector<std::int32_t>& result) const;

    std::map<KeyFramePair, std::int32_t> graph_;
};

}  // namespace ostrel
