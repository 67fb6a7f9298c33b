#include "vision/base/interest_point.h"

#include "vision/base/event_adapter.h"
#include "vision/base/variant_convert.h"

namespace ostrel {

namespace {

std::size_t byteCount(int n) { return n > 0 ? static_cast<std::size_t>(n) : 0; }

// Calls visit(name, field) for every stored field, in the order of the stored form.
template <typename Point, typename Visit>
void storedFields(Point& point, Visit&& visit) {
    visit("coordsNormed", point.coordsNormed);
    visit("coordsPixel", point.coordsPixel);
    visit("level", point.level);
    visit("size", point.size);
    visit("angle", point.angle);
    visit("response", point.response);
    visit("responses", point.responses);
    visit("class_id", point.class_id);
}

}  // namespace

std::unique_ptr<DeserializerChannel::EventAdapter> InterestPoint::wrapMember(const std::string& name,
                                                                             SerializerCache& cache) {
    EventAdapterPtr adapter;
    storedFields(*this, [&](const char* key, auto& field) {
        if (!adapter && name == key) adapter = makeEventAdapter(field, cache);
    });
    return adapter;
}

void InterestPoint::toCompositeData(std::map<std::string, Variant>& members,
                                    SerializerCache& cache) const {
    storedFields(*this, [&](const char* key, const auto& field) { storeMember(members, key, field, cache); });
}

void InterestPoint::fromCompositeData(std::map<std::string, Variant>& members,
                                      SerializerCache& cache) {
    storedFields(*this, [&](const char* key, auto& field) {
        loadMember(members, key, field, cache);
        members.erase(key);
    });
}

FeaturePoint::FeaturePoint(int n) : descriptorSize(n), descriptor(byteCount(n), 0) {}

FeaturePoint::FeaturePoint(int n, const InterestPoint& point) : FeaturePoint(n) {
    coordsPixel = point.coordsPixel;
    level = point.level;
    size = point.size;
    angle = point.angle;
    response = point.response;
    class_id = point.class_id;
}

void FeaturePoint::create(int n) { descriptor.resize(byteCount(n), 0); }

}  // namespace ostrel
