#include "vision/map/container/map_content_info.h"

#include "vision/map/stored_fields.h"

namespace ostrel {

namespace {

template <typename Record, typename Visit>
void storedFields(Record& info, Visit&& visit) {
    visit("mapName", info.mapName);
    visit("mapVersion", info.mapVersion);
    visit("nbOfKeyframes", info.nbOfKeyframes);
    visit("nbOfPoints", info.nbOfPoints);
    visit("nbOfEdges", info.nbOfEdges);
    visit("physicalSize", info.physicalSize);
    visit("thumbnail", info.thumbnail);
    visit("points", info.points);
    visit("pointNormals", info.pointNormals);
    visit("useUnifiedCoordSystem", info.useUnifiedCoordSystem);
}

}  // namespace

MapContentInfo::~MapContentInfo() = default;

std::unique_ptr<DeserializerChannel::EventAdapter> MapContentInfo::wrapMember(const std::string& name,
                                                                              SerializerCache& cache) {
    // The list adapters append: a stored list replaces the current one.
    if (name == "points") points.clear();
    if (name == "pointNormals") pointNormals.clear();
    return fieldAdapter([this](auto&& visit) { storedFields(*this, visit); }, name, cache);
}

void MapContentInfo::toEmptyTemplate(std::map<std::string, Variant>& members) const {
    SerializerCache transient;
    transient.disable();
    MapContentInfo().toCompositeData(members, transient);
}

void MapContentInfo::toCompositeData(std::map<std::string, Variant>& members,
                                     SerializerCache& cache) const {
    storeFields([this](auto&& visit) { storedFields(*this, visit); }, members, cache);
}

void MapContentInfo::fromCompositeData(std::map<std::string, Variant>& members, SerializerCache& cache) {
    loadFields([this](auto&& visit) { storedFields(*this, visit); }, members, cache);
}

}  // namespace ostrel
