#include "vision/map/map_point_data.h"

#include "vision/map/stored_fields.h"

namespace ostrel {

namespace {

// The fields after "bad", which is an atomic flag and stored as a plain bool first.
template <typename Record, typename Visit>
void storedFields(Record& p, Visit&& visit) {
    visit("isFixed", p.isFixed);
    visit("isInitialized", p.isInitialized);
    visit("worldPos", p.worldPos);
    visit("response", p.response);
    visit("sourceLevel", p.sourceLevel);
    visit("normal", p.normal);
    visit("color", p.color);
    visit("scale", p.scale);
    visit("maxParallax", p.maxParallax);
    visit("descriptor", p.descriptor);
    visit("orientation", p.orientation);
}

}  // namespace

MapPointData::~MapPointData() = default;

std::unique_ptr<DeserializerChannel::EventAdapter> MapPointData::wrapMember(const std::string& name,
                                                                            SerializerCache& cache) {
    if (name == "bad") {
        return DeserializerChannel::EventAdapter::create<bool>([this](const bool& stored) { bad = stored; },
                                                                cache);
    }
    return fieldAdapter([this](auto&& visit) { storedFields(*this, visit); }, name, cache);
}

void MapPointData::toCompositeData(std::map<std::string, Variant>& members,
                                   SerializerCache& cache) const {
    storeMember(members, "bad", bad.load(), cache);
    storeFields([this](auto&& visit) { storedFields(*this, visit); }, members, cache);
}

void MapPointData::fromCompositeData(std::map<std::string, Variant>& members, SerializerCache& cache) {
    bool storedBad = bad;
    takeMember(members, "bad", storedBad, cache);
    bad = storedBad;
    loadFields([this](auto&& visit) { storedFields(*this, visit); }, members, cache);
}

}  // namespace ostrel
