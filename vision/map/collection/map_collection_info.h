#pragma once

#include <TooN/TooN.h>

#include <cstdint>
#include <string>
#include <vector>

namespace ostrel {

// One map of a collection as the host sees it, taken from the summary stored beside the map.
struct MapInfoEntry {
    std::string name;
    std::int32_t mapVersion = 0;
    std::int32_t nbOfKeyframes = 0;
    std::int32_t nbOfPoints = 0;
    bool hasEdges = false;
    std::int32_t nbOfEdges = 0;
    double physicalSize = -1.0;  // -1: not set
    bool hasThumbnail = false;
    std::vector<std::uint8_t> thumbnail;
    // In the unified coordinate system, whatever system the summary was taken in.
    std::vector<TooN::Vector<3, float>> points;
    std::vector<TooN::Vector<3, float>> pointNormals;
};

// The host's summary of a map collection; the host owns it and the collection appends entries.
struct MapCollectionInfo {
    std::int32_t count = 0;
    std::int32_t version = 0;
    std::vector<MapInfoEntry> entries;
};

}  // namespace ostrel
