#pragma once

#include <TooN/TooN.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "vision/map/tracking_point.h"

namespace ostrel {

// A sample of an object's texture on its model surface: the point the template trackers follow
// photometrically. The texture renderer writes gradProjected and pixProjected per projection; the
// template term reads pixValue, invVariance and specularFactor as the sample's template.
//
// Stored form: the TrackingPoint members, then "pixValue", "gradProjected", "pointNormal",
// "invVariance" and "specularFactor". Stored points are untrusted: every member is optional, a
// member of another kind reads as zero (Variant's rule), and nothing a stored point holds is used
// as a size or an index.
class TextureTrackingPoint : public TrackingPoint {
public:
    TextureTrackingPoint();
    ~TextureTrackingPoint() override;
    TextureTrackingPoint(const TextureTrackingPoint&);
    TextureTrackingPoint& operator=(const TextureTrackingPoint&);

    // An adapter for the five names above, TrackingPoint's for the others.
    std::unique_ptr<DeserializerChannel::EventAdapter> wrapMember(const std::string& name,
                                                                  SerializerCache& cache) override;
    void toCompositeData(std::map<std::string, Variant>& members, SerializerCache& cache) const override;
    // TrackingPoint's members first, then each of the five that is present, removed once read.
    void fromCompositeData(std::map<std::string, Variant>& members, SerializerCache& cache) override;

    std::int32_t pixValue = 0;                             // template grey value, 0 to 255
    TooN::Vector<2, float> gradProjected = TooN::Zeros;    // template gradient at the projection
    TooN::Vector<3, float> pointNormal = TooN::Zeros;      // model surface normal at the sample
    float invVariance = 0.0f;                              // 1 / local template variance, [0.01, 510]
    float specularFactor = 1.0f;                           // 1 - specular / 255
};

}  // namespace ostrel
