#pragma once

#include <TooN/TooN.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vision/base/serializable.h"

namespace ostrel {

// The summary of a map that map collections keep and store beside it, so that a collection can
// be listed without reading its maps (Map::getContentInfo).
//
// Stored form: the ten members under their own names ("points" and "pointNormals" as arrays of
// three doubles). Reading takes every key as optional (an absent one keeps its member), empties
// "points" and "pointNormals" before filling them and removes the keys it read.
class MapContentInfo : public Serializable {
public:
    MapContentInfo() = default;
    ~MapContentInfo() override;
    MapContentInfo(const MapContentInfo&) = default;
    MapContentInfo& operator=(const MapContentInfo&) = default;

    std::unique_ptr<DeserializerChannel::EventAdapter> wrapMember(const std::string& name,
                                                                  SerializerCache& cache) override;
    void toEmptyTemplate(std::map<std::string, Variant>& members) const override;
    void toCompositeData(std::map<std::string, Variant>& members,
                         SerializerCache& cache) const override;
    void fromCompositeData(std::map<std::string, Variant>& members,
                           SerializerCache& cache) override;

    std::string mapName;
    std::int32_t mapVersion = 0;
    std::int32_t nbOfKeyframes = 0;
    std::int32_t nbOfPoints = 0;
    std::int32_t nbOfEdges = 0;
    double physicalSize = -1.0;
    std::vector<unsigned char> thumbnail;
    // World position of every point of the map, bad ones included, in the map's order.
    std::vector<TooN::Vector<3, float>> points;
    std::vector<TooN::Vector<3, float>> pointNormals;
    bool useUnifiedCoordSystem = false;
};

}  // namespace ostrel
