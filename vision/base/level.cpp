#include "vision/base/level.h"

#include "vision/base/event_adapter.h"
#include "vision/base/variant_convert.h"

namespace ostrel {

Level& Level::operator=(const Level& other) {
    if (this == &other) return *this;
    if (im.data == other.im.data) {
        // Already the source's pixels (a copy of it): copying them onto themselves would be an
        // overlapping copy.
        im = other.im;
    } else {
        const int step = other.im.stride * other.im.channels;
        im.resize(other.im.width, other.im.height, other.im.data, step, other.im.colorSpace);
    }
    scaleFactors = other.scaleFactors;
    subSampling = other.subSampling;
    return *this;
}

std::unique_ptr<DeserializerChannel::EventAdapter> Level::wrapMember(const std::string& name,
                                                                     SerializerCache& cache) {
    if (name == "im") return makeEventAdapter(im, cache);
    if (name == "scaleFactors") return makeEventAdapter(scaleFactors, cache);
    if (name == "subSampling") {
        return DeserializerChannel::EventAdapter::create<int>(
            [this](const int& value) { subSampling = static_cast<SubSampling>(value); }, cache);
    }
    return nullptr;
}

void Level::toCompositeData(std::map<std::string, Variant>& members, SerializerCache& cache) const {
    storeMember(members, "im", im, cache);
    storeMember(members, "scaleFactors", scaleFactors, cache);
    storeMember(members, "subSampling", static_cast<int>(subSampling), cache);
    storeMember(members, "scaleFactor", (static_cast<double>(scaleFactors[0]) + scaleFactors[1]) * 0.5, cache);
}

void Level::fromCompositeData(std::map<std::string, Variant>& members, SerializerCache& cache) {
    scaleFactors = TooN::makeVector(0.0f, 0.0f);
    loadMember(members, "im", im, cache);
    members.erase("im");
    loadMember(members, "scaleFactors", scaleFactors, cache);
    members.erase("scaleFactors");
    int stored = static_cast<int>(subSampling);
    loadMember(members, "subSampling", stored, cache);
    subSampling = static_cast<SubSampling>(stored);
    members.erase("subSampling");
    // Older files carry one scale for both axes.
    const auto single = members.find("scaleFactor");
    if (single != members.end()) {
        if (scaleFactors[0] == 0.0f) {
            const float scale = static_cast<float>(single->second.as<double>());
            scaleFactors = TooN::makeVector(scale, scale);
        }
        members.erase(single);
    }
}

}  // namespace ostrel
