#include "vision/map/measurement.h"

#include "vision/map/stored_fields.h"

namespace ostrel {

namespace {

template <typename Record, typename Visit>
void storedFields(Record& m, Visit&& visit) {
    visit("level", m.level);
    visit("rootPos", m.rootPos);
    visit("desc", m.desc);
    visit("orientation", m.orientation);
}

}  // namespace

Measurement::~Measurement() = default;

std::unique_ptr<DeserializerChannel::EventAdapter> Measurement::wrapMember(const std::string& name,
                                                                           SerializerCache& cache) {
    return fieldAdapter([this](auto&& visit) { storedFields(*this, visit); }, name, cache);
}

void Measurement::toCompositeData(std::map<std::string, Variant>& members,
                                  SerializerCache& cache) const {
    storeFields([this](auto&& visit) { storedFields(*this, visit); }, members, cache);
}

void Measurement::fromCompositeData(std::map<std::string, Variant>& members, SerializerCache& cache) {
    loadFields([this](auto&& visit) { storedFields(*this, visit); }, members, cache);
}

}  // namespace ostrel
