#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vision/base/deserializer_channel.h"
#include "vision/base/serializable.h"
#include "vision/base/variant.h"
#include "vision/config/statistics/statistics_points.h"

namespace ostrel::stats {

// The reference of an image target: its reference image size, model type and 3-D points.
class RefInfoEntry_2d : public Serializable {
public:
    std::unique_ptr<DeserializerChannel::EventAdapter> wrapMember(const std::string& name,
                                                                  SerializerCache& cache) override;
    void toCompositeData(std::map<std::string, Variant>& members, SerializerCache& cache) const override;
    void fromCompositeData(std::map<std::string, Variant>& members, SerializerCache& cache) override;

    int targetWidth = 0;
    int targetHeight = 0;
    int entryType = 0;
    std::vector<Point_3d> points;
};

// The reference of a map: its key frames and points when the entry was made.
class RefInfoEntry_3d : public Serializable {
public:
    std::unique_ptr<DeserializerChannel::EventAdapter> wrapMember(const std::string& name,
                                                                  SerializerCache& cache) override;
    void toCompositeData(std::map<std::string, Variant>& members, SerializerCache& cache) const override;
    void fromCompositeData(std::map<std::string, Variant>& members, SerializerCache& cache) override;

    int nbOfKeyFrames = 0;
    int nbOfPoints = 0;
};

// Reference information about one target, looked up by its name. The object model and its edges
// are neither written nor read; a copy shares the model pointer.
class RefInfoEntry : public Serializable {
public:
    RefInfoEntry() = default;
    explicit RefInfoEntry(const std::string& name) : idString(name) {}

    std::unique_ptr<DeserializerChannel::EventAdapter> wrapMember(const std::string& name,
                                                                  SerializerCache& cache) override;
    void toCompositeData(std::map<std::string, Variant>& members, SerializerCache& cache) const override;
    void fromCompositeData(std::map<std::string, Variant>& members, SerializerCache& cache) override;

    const void* objectModel = nullptr;  // the object tracker's model; not owned
    std::vector<std::vector<float>> edgeSegments;  // each edge as its two 3-D end points
    std::string idString;
    RefInfoEntry_2d refInfo_2d;
    RefInfoEntry_3d refInfo_3d;
};

}  // namespace ostrel::stats
