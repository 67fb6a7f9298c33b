#include "vision/neural/object_info.h"

#include <json/json.h>

#include <string>

#include "vision/base/event_adapter.h"
#include "vision/base/regular_file.h"
#include "vision/base/variant_convert.h"

namespace ostrel {

namespace {

template <typename Record, typename Visit>
void storedFields(Record& s, Visit&& visit) {
    visit("keyPoints3d", s.keyPoints3d);
    visit("boundingBox3d", s.boundingBox3d);
    visit("inputBatchSize", s.inputBatchSize);
    visit("inputWidth", s.inputWidth);
    visit("inputHeight", s.inputHeight);
    visit("inputChannels", s.inputChannels);
    visit("numClasses", s.numClasses);
    visit("numKeypoints", s.numKeypoints);
    visit("quantizationType", s.quantizationType);
}

// The first three numbers of an [x, y, z] array; false for anything else.
bool pointOf(const Json::Value& value, TooN::Vector<3, float>& point) {
    if (!value.isArray() || value.size() < 3) return false;
    for (Json::ArrayIndex i = 0; i < 3; ++i) {
        if (!value[i].isNumeric()) return false;
        point[i] = value[i].asFloat();
    }
    return true;
}

bool appendPoints(const Json::Value& list, std::vector<TooN::Vector<3, float>>& points) {
    if (list.isNull()) return true;
    if (!list.isArray()) return false;
    for (const Json::Value& entry : list) {
        TooN::Vector<3, float> point;
        if (!pointOf(entry, point)) return false;
        points.push_back(point);
    }
    return true;
}

}  // namespace

ObjectInfo::~ObjectInfo() = default;

std::unique_ptr<DeserializerChannel::EventAdapter> ObjectInfo::wrapMember(const std::string& name,
                                                                          SerializerCache& cache) {
    EventAdapterPtr adapter;
    storedFields(*this, [&](const char* key, auto& field) {
        if (adapter || name != key) return;
        // Streamed point lists append; a present key replaces the list like composite reading.
        if constexpr (std::is_same_v<std::decay_t<decltype(field)>, std::vector<TooN::Vector<3, float>>>) {
            field.clear();
        }
        adapter = makeEventAdapter(field, cache);
    });
    return adapter;
}

void ObjectInfo::toCompositeData(std::map<std::string, Variant>& members, SerializerCache& cache) const {
    storedFields(*this, [&](const char* key, const auto& field) { storeMember(members, key, field, cache); });
}

void ObjectInfo::fromCompositeData(std::map<std::string, Variant>& members, SerializerCache& cache) {
    storedFields(*this, [&](const char* key, auto& field) {
        const auto found = members.find(key);
        if (found == members.end()) return;
        Variant::Convert<std::decay_t<decltype(field)>>::TfromV(found->second, field, cache);
        members.erase(found);
    });
}

bool ObjectInfo::appendFromFile(const std::string& path) {
    std::string text;
    if (readWholeRegularFile(path, text) != 0) return false;
    Json::Value root;
    try {
        if (!Json::Reader().parse(text, root, false)) return false;
    } catch (const Json::Exception&) {
        return false;  // nesting beyond the reader's limit
    }
    if (!root.isObject()) return false;
    if (!appendPoints(root["fps_3d"], keyPoints3d)) return false;
    if (root.isMember("center_3d")) {
        TooN::Vector<3, float> centre;
        if (!pointOf(root["center_3d"], centre)) return false;
        keyPoints3d.push_back(centre);
    }
    return appendPoints(root["corner_3d"], boundingBox3d);
}

}  // namespace ostrel
