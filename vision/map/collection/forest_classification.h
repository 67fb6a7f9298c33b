#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vision/base/serializable.h"
#include "vision/recognition/random_forest.h"

namespace ostrel {

// The forest of a map collection that tells which of its maps a camera frame shows: one forest
// image per map (the descriptors of all its points) and, per map, its number of points, which
// normalises the votes.
//
// Stored form: "majorForest", "useRandomForest", "strengthMap". Reading takes each key as
// optional and removes the keys it read.
class ForestClassification : public Serializable {
public:
    static constexpr unsigned kTrees = 16;
    static constexpr unsigned kImageLimit = 1000;

    ForestClassification();
    ~ForestClassification() override;
    ForestClassification(const ForestClassification&) = default;
    ForestClassification& operator=(const ForestClassification&) = default;

    std::unique_ptr<DeserializerChannel::EventAdapter> wrapMember(const std::string& name,
                                                                  SerializerCache& cache) override;
    void toCompositeData(std::map<std::string, Variant>& members,
                         SerializerCache& cache) const override;
    void fromCompositeData(std::map<std::string, Variant>& members,
                           SerializerCache& cache) override;

    RandomForest majorForest;
    bool useRandomForest = false;
    std::vector<std::int32_t> strengthMap;
};

}  // namespace ostrel
