#include "vision/map/map_scales.h"

#include "vision/map/stored_fields.h"

namespace ostrel {

namespace {

template <typename Record, typename Visit>
void storedFields(Record& s, Visit&& visit) {
    visit("xMin", s.xMin);
    visit("xMax", s.xMax);
    visit("yMin", s.yMin);
    visit("yMax", s.yMax);
    visit("zMin", s.zMin);
    visit("zMax", s.zMax);
    visit("xAvg", s.xAvg);
    visit("xSigma", s.xSigma);
    visit("yAvg", s.yAvg);
    visit("ySigma", s.ySigma);
    visit("zAvg", s.zAvg);
    visit("zSigma", s.zSigma);
    visit("medianDepth", s.medianDepth);
}

}  // namespace

MapScales::~MapScales() = default;

std::unique_ptr<DeserializerChannel::EventAdapter> MapScales::wrapMember(const std::string& name,
                                                                         SerializerCache& cache) {
    return fieldAdapter([this](auto&& visit) { storedFields(*this, visit); }, name, cache);
}

void MapScales::toCompositeData(std::map<std::string, Variant>& members, SerializerCache& cache) const {
    storeFields([this](auto&& visit) { storedFields(*this, visit); }, members, cache);
}

void MapScales::fromCompositeData(std::map<std::string, Variant>& members, SerializerCache& cache) {
    loadFields([this](auto&& visit) { storedFields(*this, visit); }, members, cache);
}

}  // namespace ostrel
