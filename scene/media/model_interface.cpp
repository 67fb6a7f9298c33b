#include "scene/media/model_interface.h"

#include "scene/core/request_arguments.h"
#include "scene/media/model_cache.h"
#include "sdk/foundation/logger.h"
#include "sdk/foundation/private_temporary_directory.h"
#include "sdk/runtime/platform/platform_component.h"
#include "sdk/runtime/platform/platform_metadata_module.h"

namespace norvaso::sdk_core {

ModelCache* modelCacheOf(QuorvelEngine& engine) {
    return dynamic_cast<ModelCache*>(engine.getModelCache());
}

std::string platformTemporaryDirectory(QuorvelEngine& engine) {
    if (const auto& component = engine.getPlatformComponent()) {
        if (auto metadata = component->getPlatformMetadataModule()) {
            return metadata->getTemporaryDirectory();
        }
    }
    return common_code::privateTemporaryDirectory();
}

DrawableInterface* drawableInterfaceOf(QuorvelEngine& engine) {
    return dynamic_cast<DrawableInterface*>(
        engine.getInterfaceReceptionist().getRuntimeInterface("Drawable"));
}

void refuseModelWithoutRenderer() {
    common_code::Logger::log(common_code::LoggerLevelWarning, common_code::category::JS,
                             "create refused: the scene has no renderer for 3D models");
}

ModelCreateArguments readModelCreateArguments(const Json::Value& request) {
    ModelCreateArguments a;
    a.enabled = readBool(request, "enabled");
    a.rotatesToCamera = readBool(request, "rotatesToCamera");
    a.mirrored = readBool(request, "mirrored");
    DrawableTriggers& t = a.triggers;
    t.onClick = readBool(request, "onClickTriggerActive");
    t.onDragBegan = readBool(request, "onDragBeganTriggerActive");
    t.onDragChanged = readBool(request, "onDragChangedTriggerActive");
    t.onDragEnded = readBool(request, "onDragEndedTriggerActive");
    t.onPanBegan = readBool(request, "onPanBeganTriggerActive");
    t.onPanChanged = readBool(request, "onPanChangedTriggerActive");
    t.onPanEnded = readBool(request, "onPanEndedTriggerActive");
    t.onRotationBegan = readBool(request, "onRotationBeganTriggerActive");
    t.onRotationChanged = readBool(request, "onRotationChangedTriggerActive");
    t.onRotationEnded = readBool(request, "onRotationEndedTriggerActive");
    t.onScaleBegan = readBool(request, "onScaleBeganTriggerActive");
    t.onScaleChanged = readBool(request, "onScaleChangedTriggerActive");
    t.onScaleEnded = readBool(request, "onScaleEndedTriggerActive");
    static const char* const kTransform[15] = {
        "globalRotationX", "globalRotationY", "globalRotationZ", "globalTranslateX",
        "globalTranslateY", "globalTranslateZ", "rotationX", "rotationY",
        "rotationZ", "translateX", "translateY", "translateZ",
        "scaleX", "scaleY", "scaleZ"};
    for (int i = 0; i < 15; ++i) {
        a.transform[i] = readFloat(request, kTransform[i]);
    }
    return a;
}

void applyModelCreateArguments(Model& model, const ModelCreateArguments& a) {
    float Drawable::*const fields[15] = {
        &Drawable::globalRotationX, &Drawable::globalRotationY, &Drawable::globalRotationZ,
        &Drawable::globalTranslateX, &Drawable::globalTranslateY, &Drawable::globalTranslateZ,
        &Drawable::rotationX, &Drawable::rotationY, &Drawable::rotationZ,
        &Drawable::translateX, &Drawable::translateY, &Drawable::translateZ,
        &Drawable::scaleX, &Drawable::scaleY, &Drawable::scaleZ};
    for (int i = 0; i < 15; ++i) {
        model.store(model.*(fields[i]), a.transform[i]);
    }
    model.store(model.rotatesToCamera, a.rotatesToCamera);
}

void ModelInterface::createModel(const Json::Value& request) {
    QuorvelEngine& engine = getEngine();
    const std::string uri = readString(request, "uri");
    const bool onLoaded = readBool(request, "onLoadedTriggerActive");
    const bool onInitialized = readBool(request, "onInitializedTriggerActive");
    const bool onError = readBool(request, "onErrorTriggerActive");
    create(
        request,
        [&](const ModelCreateArguments& a, sdk_render_core::Core3DEngine& core) {
            return new Model(a.enabled, a.mirrored, a.triggers, engine, core, uri, onLoaded,
                             onInitialized, onError, modelCacheOf(engine));
        },
        true);
}

void ModelInterface::destroyAll() {
    EngineLockGuard lock(getEngine());
    ModelCache* cache = modelCacheOf(getEngine());
    if (cache == nullptr) {
        return;
    }
    for (const auto& [id, model] : objects_) {
        const std::string key = model->getCacheKey();
        if (!key.empty()) {
            cache->cancel(key, *model);
        }
    }
}

void ModelInterface::sendLoaded(int64_t id) {
    getEngine().getCallbackInterface().CallModel_OnLoaded(id);
}

void ModelInterface::sendInitialized(int64_t id) {
    getEngine().getCallbackInterface().CallModel_onInitialized(id);
}

void ModelInterface::sendError(int64_t id, const std::string& message) {
    getEngine().getCallbackInterface().CallModel_OnError(id, message);
}

void ModelInterface::registerInterfaceMethods(MethodTable& table) {
    using I = ModelInterface;
    registerMethod(table, "AR.i.modelInterface.createModel", &I::createModel);
    registerMethod(table, "AR.i.modelInterface.setOnLoadedTriggerActive",
                   &I::setOnLoadedTriggerActive);
    registerMethod(table, "AR.i.modelInterface.setOnInitializedTriggerActive",
                   &I::setOnInitializedTriggerActive);
    registerMethod(table, "AR.i.modelInterface.setOnErrorTriggerActive",
                   &I::setOnErrorTriggerActive);
    registerMethod(table, "AR.i.modelInterface.isLoaded", &I::isLoaded);
    registerMethod(table, "AR.i.modelInterface.isInitialized", &I::isInitialized);
}

std::string ModelInterface::getSnapshot() { return debugListing("Model", objects_); }

}  // namespace norvaso::sdk_core
