#pragma once

#include <TooN/TooN.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vision/base/serializable.h"

namespace ostrel {

// The keypoint record of every detector, descriptor extractor, matcher and recogniser and of the
// SLAM map. Copied by value.
//
// Stored as one member per field under the field's name; loading takes (and removes) the
// members present and leaves the other fields as they are. Of a stored "responses" array only
// the first five elements are taken.
class InterestPoint : public Serializable {
public:
    InterestPoint() = default;
    ~InterestPoint() override = default;
    InterestPoint(const InterestPoint&) = default;
    InterestPoint& operator=(const InterestPoint&) = default;

    std::unique_ptr<DeserializerChannel::EventAdapter> wrapMember(const std::string& name,
                                                                  SerializerCache& cache) override;
    void toCompositeData(std::map<std::string, Variant>& members,
                         SerializerCache& cache) const override;
    void fromCompositeData(std::map<std::string, Variant>& members,
                           SerializerCache& cache) override;

    TooN::Vector<2, float> coordsNormed = TooN::makeVector(0.0f, 0.0f);
    // Level-0 pixels; detectors scale their level coordinates up before output.
    TooN::Vector<2, float> coordsPixel = TooN::makeVector(0.0f, 0.0f);
    std::int32_t level = 0;
    double size = 0.0;  // support region in level-0 pixels
    double angle = 0.0;
    double response = -1.0;  // larger is stronger
    std::array<float, 5> responses = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f};  // strength on levels 0 to 4
    std::int32_t class_id = -1;
};

// An interest point with a binary descriptor. It is stored exactly like an interest point: the
// descriptor, its size and the flag are not part of the stored form.
class FeaturePoint : public InterestPoint {
public:
    // A new record with n zero descriptor bytes.
    explicit FeaturePoint(int n);
    // As above, then position, level, size, angle, response and class of `point`;
    // coordsNormed and responses stay zero.
    FeaturePoint(int n, const InterestPoint& point);
    ~FeaturePoint() override = default;
    FeaturePoint(const FeaturePoint&) = default;
    FeaturePoint& operator=(const FeaturePoint&) = default;

    // Resizes the descriptor to n bytes: added bytes are 0, surplus bytes are dropped.
    void create(int n);

    std::int32_t descriptorSize = 0;
    std::vector<unsigned char> descriptor;
    bool flag = false;
};

}  // namespace ostrel
