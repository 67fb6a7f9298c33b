#pragma once

#include <limits>
#include <map>
#include <memory>
#include <string>

#include "vision/base/serializable.h"

namespace ostrel {

// The extent of a SLAM map: per-axis bounds, means and spreads of its points' world positions and
// one depth figure. A plain value. The bounds start inverted (minima at the largest double,
// maxima at its negative) so that a running minimum and maximum can start from a new record.
//
// Stored form: the thirteen fields as doubles under their own names, in declaration order.
// Reading takes every key as optional (an absent one keeps its field) and removes the keys it
// read.
class MapScales : public Serializable {
public:
    MapScales() = default;
    ~MapScales() override;
    MapScales(const MapScales&) = default;
    MapScales& operator=(const MapScales&) = default;

    std::unique_ptr<DeserializerChannel::EventAdapter> wrapMember(const std::string& name,
                                                                  SerializerCache& cache) override;
    void toCompositeData(std::map<std::string, Variant>& members,
                         SerializerCache& cache) const override;
    void fromCompositeData(std::map<std::string, Variant>& members,
                           SerializerCache& cache) override;

    double xMin = std::numeric_limits<double>::max();
    double xMax = -std::numeric_limits<double>::max();
    double yMin = std::numeric_limits<double>::max();
    double yMax = -std::numeric_limits<double>::max();
    double zMin = std::numeric_limits<double>::max();
    double zMax = -std::numeric_limits<double>::max();
    double xAvg = 0.0;
    double xSigma = 0.0;
    double yAvg = 0.0;
    double ySigma = 0.0;
    double zAvg = 0.0;
    double zSigma = 0.0;
    double medianDepth = -1.0;  // depth figure of the map's measurements
};

}  // namespace ostrel
