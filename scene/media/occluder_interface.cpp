#include "scene/media/occluder_interface.h"

#include "scene/core/request_arguments.h"

namespace norvaso::sdk_core {

void OccluderInterface::createOccluder(const Json::Value& request) {
    QuorvelEngine& engine = getEngine();
    const std::string uri = readString(request, "uri");
    const bool onLoaded = readBool(request, "onLoadedTriggerActive");
    const bool onInitialized = readBool(request, "onInitializedTriggerActive");
    const bool onError = readBool(request, "onErrorTriggerActive");
    create(
        request,
        [&](const ModelCreateArguments& a, sdk_render_core::Core3DEngine& core) {
            return new Occluder(a.enabled, a.mirrored, a.triggers, engine, core, uri, onLoaded,
                                onInitialized, onError, modelCacheOf(engine));
        },
        true);
}

void OccluderInterface::createOccluderSphere(const Json::Value& request) {
    QuorvelEngine& engine = getEngine();
    const float radius = readFloat(request, "radius");
    const uint32_t slices = readUnsigned(request, "slices");
    const uint32_t stacks = readUnsigned(request, "stacks");
    create(
        request,
        [&](const ModelCreateArguments& a, sdk_render_core::Core3DEngine& core) -> Occluder* {
            return new OccluderSphere(a.enabled, a.mirrored, a.triggers, engine, core, radius,
                                      slices, stacks);
        },
        false);
}

void OccluderInterface::createOccluderBox(const Json::Value& request) {
    QuorvelEngine& engine = getEngine();
    const float width = readFloat(request, "width");
    const float height = readFloat(request, "height");
    const float depth = readFloat(request, "depth");
    create(
        request,
        [&](const ModelCreateArguments& a, sdk_render_core::Core3DEngine& core) -> Occluder* {
            return new OccluderBox(a.enabled, a.mirrored, a.triggers, engine, core, width, height,
                                   depth);
        },
        false);
}

void OccluderInterface::createOccluderCylinder(const Json::Value& request) {
    QuorvelEngine& engine = getEngine();
    const float radius = readFloat(request, "radius");
    const uint32_t slices = readUnsigned(request, "slices");
    const float height = readFloat(request, "height");
    create(
        request,
        [&](const ModelCreateArguments& a, sdk_render_core::Core3DEngine& core) -> Occluder* {
            return new OccluderCylinder(a.enabled, a.mirrored, a.triggers, engine, core, radius,
                                        slices, height);
        },
        false);
}

void OccluderInterface::sendLoaded(int64_t id) {
    getEngine().getCallbackInterface().CallOccluder_OnLoaded(id);
}

void OccluderInterface::sendInitialized(int64_t id) {
    getEngine().getCallbackInterface().CallOccluder_OnInitialized(id);
}

void OccluderInterface::sendError(int64_t id, const std::string& message) {
    getEngine().getCallbackInterface().CallOccluder_OnError(id, message);
}

void OccluderInterface::registerInterfaceMethods(MethodTable& table) {
    using I = OccluderInterface;
    const std::string prefix = "AR.i.occluderInterface.";
    registerMethod(table, prefix + "createOccluder", &I::createOccluder);
    registerMethod(table, prefix + "createOccluderSphere", &I::createOccluderSphere);
    registerMethod(table, prefix + "createOccluderBox", &I::createOccluderBox);
    registerMethod(table, prefix + "createOccluderCylinder", &I::createOccluderCylinder);
    registerMethod(table, prefix + "setOnLoadedTriggerActive", &I::setOnLoadedTriggerActive);
    registerMethod(table, prefix + "setOnInitializedTriggerActive",
                   &I::setOnInitializedTriggerActive);
    registerMethod(table, prefix + "setOnErrorTriggerActive", &I::setOnErrorTriggerActive);
    registerMethod(table, prefix + "isLoaded", &I::isLoaded);
    registerMethod(table, prefix + "isInitialized", &I::isInitialized);
}

std::string OccluderInterface::getSnapshot() { return debugListing("Occluder", objects_); }

}  // namespace norvaso::sdk_core
