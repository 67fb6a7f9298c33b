#pragma once

#include <TooN/TooN.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vision/base/serializable.h"

namespace ostrel {

// One observation of a map point in one key frame, held by value in the map's relationship.
//
// Stored form: "level" (int32), "rootPos" (two doubles), "desc" (blob), "orientation" (float).
// Reading takes every key as optional (an absent one keeps its field) and removes the keys it
// read.
class Measurement : public Serializable {
public:
    Measurement() = default;
    ~Measurement() override;
    Measurement(const Measurement&) = default;
    Measurement& operator=(const Measurement&) = default;

    std::unique_ptr<DeserializerChannel::EventAdapter> wrapMember(const std::string& name,
                                                                  SerializerCache& cache) override;
    void toCompositeData(std::map<std::string, Variant>& members,
                         SerializerCache& cache) const override;
    void fromCompositeData(std::map<std::string, Variant>& members,
                           SerializerCache& cache) override;

    std::int32_t level = 0;                             // pyramid level measured on
    TooN::Vector<2, float> rootPos = TooN::Zeros;       // position in level-0 pixels
    std::vector<unsigned char> desc;                    // binary descriptor of the feature
    float orientation = 0.0f;
};

}  // namespace ostrel
