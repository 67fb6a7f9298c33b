#pragma once

#include <TooN/TooN.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "vision/base/image.h"
#include "vision/base/serializable.h"

namespace ostrel {

// How a pyramid level is made from the levels before it.
enum class SubSampling : std::int32_t {
    None = 0,           // level 0: the input image itself
    Half = 1,           // half the width and height
    TwoThirds = 2,      // two thirds of the width and height
    ThreeQuarters = 3,  // the three-quarter steps of the reference-image feature extraction
};

// One level of a key frame's grey image pyramid. The feature extraction writes its image and
// scale factors; the key frame sets how it is made.
//
// Copy construction shares the pixels; copy assignment copies them into the destination image
// (reshaped to the source's size and colour space when they differ, else written into the
// destination's own buffer, which its copies share). A destination that already shares the
// source's pixels keeps sharing them.
//
// Stored as "im" (the image's stored form), "scaleFactors" (x, y), "subSampling" and
// "scaleFactor" (the mean of the two scale factors, read only when "scaleFactors" is absent).
class Level : public Serializable {
public:
    Level() = default;
    ~Level() override = default;
    Level(const Level&) = default;
    Level& operator=(const Level& other);

    // Level-0 pixels per pixel of this level, x then y.
    const TooN::Vector<2, float>& getScaleFactors() const { return scaleFactors; }

    std::unique_ptr<DeserializerChannel::EventAdapter> wrapMember(const std::string& name,
                                                                  SerializerCache& cache) override;
    void toCompositeData(std::map<std::string, Variant>& members,
                         SerializerCache& cache) const override;
    void fromCompositeData(std::map<std::string, Variant>& members,
                           SerializerCache& cache) override;

    Image<unsigned char> im;
    TooN::Vector<2, float> scaleFactors = TooN::makeVector(0.0f, 0.0f);
    SubSampling subSampling = SubSampling::None;
};

}  // namespace ostrel
