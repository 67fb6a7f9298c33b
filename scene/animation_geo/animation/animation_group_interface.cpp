#include "scene/animation_geo/animation/animation_group_interface.h"

#include <json/reader.h>

#include "scene/animation_geo/animation/animation_interface.h"
#include "scene/core/quorvel_engine.h"
#include "scene/core/request_arguments.h"
#include "sdk/foundation/json_reading.h"

namespace norvaso::sdk_core {

std::vector<Animation*> AnimationGroupInterface::getAnimationsByIdsAsJSON(const std::string& text) {
    std::vector<Animation*> members;
    AnimationInterface* animations = animationInterfaceOf(getEngine());
    Json::CharReaderBuilder settings;
    Json::CharReaderBuilder::strictMode(&settings.settings_);
    Json::Value ids;
    if (animations == nullptr || !common_code::parseJsonIgnoringLocale(settings, text, ids) ||
        !ids.isArray()) {
        return members;
    }
    for (const Json::Value& id : ids) {
        // 5.0 is a number with an integral value, not an integer: it does not count.
        const bool integer = id.type() == Json::intValue || id.type() == Json::uintValue;
        if (!integer || !id.isInt()) {
            continue;
        }
        if (Animation* animation = animations->get(static_cast<long>(id.asInt()))) {
            members.push_back(animation);
        }
    }
    return members;
}

long AnimationGroupInterface::createAnimationGroup(const Json::Value& request) {
    EngineLockGuard lock(getEngine());
    const std::optional<int64_t> given = readObjectId(request);
    const long reply = given ? static_cast<long>(*given) : 0;
    AnimationInterface* animations = animationInterfaceOf(getEngine());
    if (animations == nullptr) {
        return reply;
    }
    const std::string type = readString(request, "type");
    std::vector<Animation*> members = getAnimationsByIdsAsJSON(readString(request, "animationIds"));
    if (members.empty() || (type != AnimationGroup::TypeParallel && type != AnimationGroup::TypeSequential)) {
        return reply;
    }
    int64_t id = 0;
    if (refuseCreateId(getEngine(), request, id)) {
        return reply;
    }
    AnimationGroup* group = nullptr;
    if (type == AnimationGroup::TypeParallel) {
        group = new ParallelAnimationGroup(*animations, std::move(members));
    } else {
        group = new SequentialAnimationGroup(*animations, std::move(members));
    }
    group->setOwnerInterface(this);
    group->setOnStartTriggerActive(readBool(request, "onStartTriggerActive"));
    group->setOnFinishTriggerActive(readBool(request, "onFinishTriggerActive"));
    animations->extend(static_cast<long>(id), group);
    addObject(group);
    return reply;
}

void AnimationGroupInterface::deleteObject(QuorvelObject* object) {
    EngineLockGuard lock(getEngine());
    if (object == nullptr) {
        return;
    }
    forget(object);
    deleteThroughAnimationInterface(getEngine(), object);
}

void AnimationGroupInterface::registerInterfaceMethods(MethodTable& table) {
    registerMethod(table, "AR.i.animationGroupInterface.createAnimationGroup",
                   &AnimationGroupInterface::createAnimationGroup);
}

}  // namespace norvaso::sdk_core
