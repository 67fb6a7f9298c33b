#include "scene/core/base_quorvel_interface.h"

#include "scene/core/quorvel_engine.h"
#include "sdk/foundation/logger.h"

namespace norvaso::sdk_core {

void BaseQuorvelInterface::put(MethodTable& table, const std::string& key,
                               MethodDescriptor* descriptor) {
    MethodDescriptor*& slot = table[key];
    delete slot;
    slot = descriptor;
}

std::string debugObjectLink(int64_t id) {
    const std::string number = std::to_string(id);
    return "<a href=\\\\\"javascript:debugInterface.printObject(" + number + ");\\\\\">" + number +
           "</a>";
}

bool refuseCreateId(QuorvelEngine& engine, const Json::Value& request, int64_t& id) {
    const std::optional<int64_t> read = readObjectId(request);
    if (!read) {
        common_code::Logger::log(common_code::LoggerLevelWarning, common_code::category::JS,
                                 "create refused: the object id is not a 64-bit number");
        return true;
    }
    id = *read;
    // Whatever a page can make many of has a budget: past it, nothing is built, and a page
    // that listens for the object's errors hears why.
    const uint64_t limit = engine.getBudgets().settings().maxObjects;
    if (engine.objectCount() >= limit) {
        common_code::Logger::log(common_code::LoggerLevelWarning, common_code::category::JS,
                                 "create refused: the world holds its limit of %llu objects",
                                 static_cast<unsigned long long>(limit));
        if (readBool(request, "onErrorTriggerActive")) {
            engine.getCallbackInterface().CallObject_OnError(
                static_cast<long>(id), SceneBudgets::objectsExhaustedMessage(limit));
        }
        return true;
    }
    if (engine.getObject(static_cast<long>(id)) != nullptr) {
        common_code::Logger::log(common_code::LoggerLevelWarning, common_code::category::JS,
                                 "create refused: object id %lld is taken",
                                 static_cast<long long>(id));
        return true;
    }
    return false;
}

void registerCreated(QuorvelEngine& engine, int64_t id, QuorvelObject* object) {
    engine.registerObject(static_cast<long>(id), object);
}

}  // namespace norvaso::sdk_core
