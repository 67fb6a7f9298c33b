#pragma once

#include <TooN/TooN.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vision/base/serializable.h"
#include "vision/map/atomic_flag.h"

namespace ostrel {

// The shared data record of a map point (see MapPoint): a 3-D landmark of the SLAM map. No lock;
// it is read and changed under the map's reader/writer access.
//
// Stored form (entries in this order): "bad", "isFixed", "isInitialized", "worldPos",
// "response", "sourceLevel", "normal", "color", "scale", "maxParallax", "descriptor",
// "orientation". Reading takes every key as optional (an absent one keeps its field) and removes
// the keys it read.
class MapPointData : public Serializable {
public:
    MapPointData() = default;
    ~MapPointData() override;
    MapPointData(const MapPointData&) = default;
    MapPointData& operator=(const MapPointData&) = default;

    std::unique_ptr<DeserializerChannel::EventAdapter> wrapMember(const std::string& name,
                                                                  SerializerCache& cache) override;
    void toCompositeData(std::map<std::string, Variant>& members,
                         SerializerCache& cache) const override;
    void fromCompositeData(std::map<std::string, Variant>& members,
                           SerializerCache& cache) override;

    // Marked for removal from the map. Set under the map's reader access too
    // (MapReader::markBad), hence atomic.
    AtomicFlag bad = false;
    bool isFixed = false;       // held fixed by the mapping side
    bool isInitialized = true;
    TooN::Vector<3, float> worldPos = TooN::Zeros;
    float response = 0.0f;      // detector response of the point's feature
    std::int32_t sourceLevel = 0;  // pyramid level the point was made on
    TooN::Vector<3, float> normal = TooN::Zeros;
    TooN::Vector<4, float> color = TooN::Zeros;  // red, green, blue, alpha
    float scale = 5.0f;
    float maxParallax = 0.0f;   // largest parallax seen
    // The representative binary descriptor (32 or 64 bytes), see MapPoint::updateDescriptor.
    std::vector<unsigned char> descriptor;
    float orientation = -1.0f;
};

}  // namespace ostrel
