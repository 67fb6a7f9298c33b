#include "vision/base/event_adapter.h"
#include "vision/base/variant_convert.h"
#include "vision/map/collection/map_collection.h"
#include "vision/map/stored_fields.h"

namespace ostrel {

namespace {

using MapList = std::deque<Map>;

void storeMaps(const MapList& maps, Variant& v, SerializerCache& cache) {
    detail::SequenceConvert<MapList>::VfromT(maps, v, cache);
}

}  // namespace

std::unique_ptr<DeserializerChannel::EventAdapter> MapCollection::wrapMember(const std::string& name,
                                                                             SerializerCache& cache) {
    if (name == "forest") return makeEventAdapter(forest, cache);
    if (name == "collectionId") return makeEventAdapter(collectionId, cache);
    if (name == "creationDate") return makeEventAdapter(creationDate, cache);
    if (name == "collectionVersion") return makeEventAdapter(collectionVersion, cache);
    if (name == "mapCollectionInfo") {
        mapCollectionInfo.clear();
        return makeEventAdapter(mapCollectionInfo, cache);
    }
    if (name == "allowFastInfoLoading") return makeEventAdapter(allowFastInfoLoading, cache);
    if (name == "maps") {
        // Each stored map appends a default map and is read into it; the deque keeps the maps
        // already read where they are while the list grows.
        maps.clear();
        return makeEventAdapter(maps, cache);
    }
    // "majorTree" and unknown keys are skipped.
    return nullptr;
}

void MapCollection::onLoaded() {
    // Streamed reading ends here, as composite reading ends in fromCompositeData: a multi-map
    // collection stored without a usable forest still needs one to tell its maps apart.
    prepareForClassification(false);
}

void MapCollection::toEmptyTemplate(std::map<std::string, Variant>& members) const {
    SerializerCache transient;
    transient.disable();
    Variant list;
    storeMaps(MapList(), list, transient);
    members["maps"] = std::move(list);
}

void MapCollection::toCompositeData(std::map<std::string, Variant>& members, SerializerCache& cache) const {
    storeMember(members, "forest", forest, cache);
    Variant list;
    storeMaps(maps, list, cache);
    members["maps"] = std::move(list);
    storeMember(members, "collectionId", collectionId, cache);
    storeMember(members, "creationDate", creationDate, cache);
    storeMember(members, "collectionVersion", collectionVersion, cache);
    storeMember(members, "mapCollectionInfo", mapCollectionInfo, cache);
    storeMember(members, "allowFastInfoLoading", allowFastInfoLoading, cache);
    members["majorTree"] = Variant(Variant::Members());
}

void MapCollection::fromCompositeData(std::map<std::string, Variant>& members, SerializerCache& cache) {
    takeMember(members, "forest", forest, cache);
    const auto stored = members.find("maps");
    if (stored != members.end()) {
        Variant& list = stored->second;
        if (list.type() == Variant::Array) {
            Variant::Elements& elements = list.asArray();
            while (maps.size() > elements.size()) maps.pop_back();
            while (maps.size() < elements.size()) maps.emplace_back();
            for (std::size_t i = 0; i < elements.size(); ++i)
                enqueue([this, &elements, &cache, i] { elements[i].copyTo(maps[i], cache); });
            executeAsyncTasks();
        } else {
            maps.clear();
            detail::SequenceConvert<MapList>::TfromV(list, maps, cache);
        }
        members.erase(stored);
    }
    takeMember(members, "collectionId", collectionId, cache);
    takeMember(members, "creationDate", creationDate, cache);
    takeMember(members, "collectionVersion", collectionVersion, cache);
    const auto summaries = members.find("mapCollectionInfo");
    if (summaries != members.end()) {
        mapCollectionInfo.clear();
        for (Variant& element : summaries->second.asArray()) {
            mapCollectionInfo.emplace_back();
            element.copyTo(mapCollectionInfo.back(), cache);
        }
        members.erase(summaries);
    }
    takeMember(members, "allowFastInfoLoading", allowFastInfoLoading, cache);
    prepareForClassification(false);
}

}  // namespace ostrel
