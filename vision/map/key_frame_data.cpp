#include "vision/map/key_frame_data.h"

#include "vision/base/event_adapter.h"
#include "vision/base/variant_convert.h"
#include "vision/map/stored_fields.h"

namespace ostrel {

namespace {

constexpr std::size_t kDefaultLevels = 4;

// The stored form of a level without its image, for the levels above 0: the image would only
// be encoded to be dropped again.
Variant levelWithoutImage(const Level& level, SerializerCache& cache) {
    Level bare;
    bare.scaleFactors = level.scaleFactors;
    bare.subSampling = level.subSampling;
    Variant stored;
    stored.copyFrom(bare, cache);
    stored.asComposite().erase("im");
    return stored;
}

// "levels": one composite per level, only level 0 with its image; no elements in a template.
Variant storedLevels(const std::vector<Level>& levels, SerializerCache& cache) {
    Variant array;
    array.setType(Variant::Array);
    if (!Variant::isTransient(cache)) {
        Variant::Elements& elements = array.asArray();
        elements.reserve(levels.size());
        for (std::size_t i = 0; i < levels.size(); ++i) {
            if (i == 0) {
                elements.emplace_back();
                elements.back().copyFrom(levels[0], cache);
            } else {
                elements.push_back(levelWithoutImage(levels[i], cache));
            }
        }
    }
    array.setBaseTemplate<Level>(cache);
    return array;
}

}  // namespace

KeyFrameData::KeyFrameData() : levels(kDefaultLevels), colorInvariantLevels(kDefaultLevels) {}

KeyFrameData::~KeyFrameData() = default;
KeyFrameData::KeyFrameData(const KeyFrameData&) = default;
KeyFrameData& KeyFrameData::operator=(const KeyFrameData&) = default;

std::unique_ptr<DeserializerChannel::EventAdapter> KeyFrameData::wrapMember(const std::string& name,
                                                                            SerializerCache& cache) {
    if (name == "camFromWorld") return makeEventAdapter(camFromWorld, cache);
    if (name == "fixed") return makeEventAdapter(fixed, cache);
    if (name == "sceneDepthMean") return makeEventAdapter(sceneDepthMean, cache);
    if (name == "sceneDepthSigma") return makeEventAdapter(sceneDepthSigma, cache);
    if (name == "sceneDepthMedian") return makeEventAdapter(sceneDepthMedian, cache);
    if (name == "levels") {
        // The stored levels replace the record's; each element appends one.
        levels.clear();
        return makeEventAdapter(levels, cache);
    }
    if (name == "cameraModel") return makeEventAdapter(cameraModel, cache);
    if (name == "frameId") return makeEventAdapter(frameId, cache);
    return nullptr;
}

void KeyFrameData::toCompositeData(std::map<std::string, Variant>& members,
                                   SerializerCache& cache) const {
    storeMember(members, "camFromWorld", camFromWorld, cache);
    storeMember(members, "fixed", fixed, cache);
    storeMember(members, "sceneDepthMean", sceneDepthMean, cache);
    storeMember(members, "sceneDepthSigma", sceneDepthSigma, cache);
    storeMember(members, "sceneDepthMedian", sceneDepthMedian, cache);
    members["levels"] = storedLevels(levels, cache);
    storeMember(members, "cameraModel", cameraModel, cache);
    storeMember(members, "frameId", frameId, cache);
}

void KeyFrameData::fromCompositeData(std::map<std::string, Variant>& members,
                                     SerializerCache& cache) {
    takeMember(members, "camFromWorld", camFromWorld, cache);
    takeMember(members, "fixed", fixed, cache);
    takeMember(members, "sceneDepthMean", sceneDepthMean, cache);
    takeMember(members, "sceneDepthSigma", sceneDepthSigma, cache);
    takeMember(members, "sceneDepthMedian", sceneDepthMedian, cache);
    takeMember(members, "levels", levels, cache);
    takeMember(members, "cameraModel", cameraModel, cache);
    takeMember(members, "frameId", frameId, cache);
}

}  // namespace ostrel
