#pragma once

#include <map>
#include <memory>
#include <string>

#include "vision/base/deserializer_channel.h"
#include "vision/base/serializable.h"
#include "vision/base/variant.h"

namespace ostrel::stats {

// A 3-D point or direction of the statistics records, in map units. Stored as "x", "y", "z"
// (floats).
class Point_3d : public Serializable {
public:
    Point_3d() = default;
    Point_3d(float px, float py, float pz) : x(px), y(py), z(pz) {}

    std::unique_ptr<DeserializerChannel::EventAdapter> wrapMember(const std::string& name,
                                                                  SerializerCache& cache) override;
    void toCompositeData(std::map<std::string, Variant>& members, SerializerCache& cache) const override;
    void fromCompositeData(std::map<std::string, Variant>& members, SerializerCache& cache) override;

    float x = 0;
    float y = 0;
    float z = 0;
};

// A 2-D point of the statistics records, with the pyramid level it belongs to (0 where a writer
// gives none). Stored as "x", "y" (floats) and "level" (int).
class Point_2d : public Serializable {
public:
    Point_2d() = default;
    Point_2d(float px, float py, int plevel = 0) : x(px), y(py), level(plevel) {}

    std::unique_ptr<DeserializerChannel::EventAdapter> wrapMember(const std::string& name,
                                                                  SerializerCache& cache) override;
    void toCompositeData(std::map<std::string, Variant>& members, SerializerCache& cache) const override;
    void fromCompositeData(std::map<std::string, Variant>& members, SerializerCache& cache) override;

    float x = 0;
    float y = 0;
    int level = 0;
};

}  // namespace ostrel::stats
