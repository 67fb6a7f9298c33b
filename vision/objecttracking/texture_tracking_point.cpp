#include "vision/objecttracking/texture_tracking_point.h"

#include "vision/map/stored_fields.h"

namespace ostrel {

namespace {

// The point's own stored fields in stored order.
template <typename Point, typename Visit>
void ownFields(Point& point, Visit&& visit) {
    visit("pixValue", point.pixValue);
    visit("gradProjected", point.gradProjected);
    visit("pointNormal", point.pointNormal);
    visit("invVariance", point.invVariance);
    visit("specularFactor", point.specularFactor);
}

}  // namespace

TextureTrackingPoint::TextureTrackingPoint() = default;
TextureTrackingPoint::~TextureTrackingPoint() = default;
TextureTrackingPoint::TextureTrackingPoint(const TextureTrackingPoint&) = default;
TextureTrackingPoint& TextureTrackingPoint::operator=(const TextureTrackingPoint&) = default;

std::unique_ptr<DeserializerChannel::EventAdapter> TextureTrackingPoint::wrapMember(const std::string& name,
                                                                                    SerializerCache& cache) {
    EventAdapterPtr own = fieldAdapter([this](auto&& visit) { ownFields(*this, visit); }, name, cache);
    return own ? std::move(own) : TrackingPoint::wrapMember(name, cache);
}

void TextureTrackingPoint::toCompositeData(std::map<std::string, Variant>& members, SerializerCache& cache) const {
    TrackingPoint::toCompositeData(members, cache);
    storeFields([this](auto&& visit) { ownFields(*this, visit); }, members, cache);
}

void TextureTrackingPoint::fromCompositeData(std::map<std::string, Variant>& members, SerializerCache& cache) {
    TrackingPoint::fromCompositeData(members, cache);
    loadFields([this](auto&& visit) { ownFields(*this, visit); }, members, cache);
}

}  // namespace ostrel
