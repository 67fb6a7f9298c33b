#pragma once

#include <string>
#include <vector>

#include <json/value.h>

#include "scene/animation_geo/animation/animation_group.h"
#include "scene/core/base_quorvel_interface.h"

namespace norvaso::sdk_core {

// "animationGroupInterface": creates parallel and sequential groups of existing animations.
class AnimationGroupInterface : public QuorvelInterfaceObject<AnimationGroup> {
public:
    explicit AnimationGroupInterface(QuorvelEngine& engine) : QuorvelInterfaceObject(engine) {}

    void registerInterfaceMethods(MethodTable& table) override;
    std::string getSnapshot() override { return debugListing("AnimationGroup", objects_); }
    void deleteObject(QuorvelObject* object) override;

    // Answers the "objectId" given, whether or not a group was made.
    long createAnimationGroup(const Json::Value& request);

    // The animations a JSON id list names, in its order: only integer elements within 32 bits
    // count, ids of no animation are passed over, a repeated id counts each time. None for text
    // that is not a strict JSON array.
    std::vector<Animation*> getAnimationsByIdsAsJSON(const std::string& text);
};

}  // namespace norvaso::sdk_core
