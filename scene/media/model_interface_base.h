#pragma once

#include <cstdint>
#include <string>

#include <json/value.h>

#include "scene/core/base_quorvel_interface.h"
#include "scene/core/quorvel_engine.h"
#include "scene/media/model.h"
#include "scene/media/model_downloads.h"
#include "scene/media/animatable_model.h"
#include "scene/objects/drawable_interface.h"
#include "sdk/foundation/resource_manager_callback_interface.h"

namespace norvaso::sdk_core {

class ModelCache;

// The engine's model cache, or null when it was built without one.
ModelCache* modelCacheOf(QuorvelEngine& engine);
// The platform's temporary directory (the platform component's metadata module), or the
// user's private temporary folder when the engine has no platform component.
std::string platformTemporaryDirectory(QuorvelEngine& engine);
// The engine's drawable interface, or null.
DrawableInterface* drawableInterfaceOf(QuorvelEngine& engine);

// Logs that a create was refused for want of a renderer.
void refuseModelWithoutRenderer();

// What every 3D drawable's create request carries besides its kind's own arguments.
struct ModelCreateArguments {
    bool enabled = false;
    bool rotatesToCamera = false;
    bool mirrored = false;
    DrawableTriggers triggers;
    // globalRotation, globalTranslate, rotation, translate, scale; each X, Y, Z.
    float transform[15] = {};
};
ModelCreateArguments readModelCreateArguments(const Json::Value& request);
// Stores the transform and rotatesToCamera, each followed by updateRenderables.
void applyModelCreateArguments(Model& model, const ModelCreateArguments& arguments);

// The common part of the model and occluder interfaces: the map of their drawables, the
// archive downloads, the load triggers and the relay of each drawable's milestones to the page.
template <class T>
class ModelInterfaceBase : public QuorvelInterfaceObject<T>,
                           public universal_sdk::ResourceManagerCallbackInterface,
                           public ModelStateListener {
public:
    explicit ModelInterfaceBase(QuorvelEngine& engine)
        : QuorvelInterfaceObject<T>(engine), downloads_(engine, *this) {}

    void deleteObject(QuorvelObject* object) override {
        EngineLockGuard lock(this->getEngine());
        if (object == nullptr) {
            return;
        }
        this->forget(object);
        if (DrawableInterface* drawables = drawableInterfaceOf(this->getEngine())) {
            drawables->deleteObject(object);
        } else {
            this->getEngine().deleteObject(object);
        }
    }

    void responseData(const void*, std::shared_ptr<std::vector<unsigned char>>, long) override {}

    void responseFile(const void* requestor, const std::string& path, long) override {
        EngineLockGuard lock(this->getEngine());
        T* model = this->get(ModelDownloads::idOf(requestor));
        if (model == nullptr) {
            return;
        }
        model->addObserver(*this);
        model->load(path, platformTemporaryDirectory(this->getEngine()));
    }

    void responseError(const void* requestor, const sdk::Error& error) override {
        EngineLockGuard lock(this->getEngine());
        T* model = this->get(ModelDownloads::idOf(requestor));
        if (model != nullptr && model->onErrorTriggerActive) {
            sendError(model->getId(), error.getMessage());
        }
    }

    void modelLoaded(AnimatableModel& animatable) override {
        Model& model = static_cast<Model&>(animatable);
        if (model.onLoadedTriggerActive) {
            sendLoaded(model.getId());
        }
    }
    void modelFullyInitialized(AnimatableModel& animatable) override {
        Model& model = static_cast<Model&>(animatable);
        if (model.onInitializedTriggerActive) {
            sendInitialized(model.getId());
        }
    }
    void modelFailedToInitialize(AnimatableModel& animatable, const std::string& message) override {
        Model& model = static_cast<Model&>(animatable);
        if (model.onErrorTriggerActive) {
            sendError(model.getId(), message);
        }
    }

    void setOnLoadedTriggerActive(const Json::Value& request) {
        EngineLockGuard lock(this->getEngine());
        if (T* model = this->get(request)) {
            model->onLoadedTriggerActive = readBool(request, "onLoadedTriggerActive");
            if (model->onLoadedTriggerActive && model->isLoaded()) {
                sendLoaded(model->getId());
            }
        }
    }
    void setOnInitializedTriggerActive(const Json::Value& request) {
        EngineLockGuard lock(this->getEngine());
        if (T* model = this->get(request)) {
            model->onInitializedTriggerActive = readBool(request, "onInitializedTriggerActive");
            if (model->onInitializedTriggerActive && model->isInitialized()) {
                sendInitialized(model->getId());
            }
        }
    }
    void setOnErrorTriggerActive(const Json::Value& request) {
        EngineLockGuard lock(this->getEngine());
        if (T* model = this->get(request)) {
            model->onErrorTriggerActive = readBool(request, "onErrorTriggerActive");
        }
    }
    bool isLoaded(const Json::Value& request) {
        EngineLockGuard lock(this->getEngine());
        T* model = this->get(request);
        return model != nullptr && model->isLoaded();
    }
    bool isInitialized(const Json::Value& request) {
        EngineLockGuard lock(this->getEngine());
        T* model = this->get(request);
        return model != nullptr && model->isInitialized();
    }

protected:
    virtual void sendLoaded(int64_t id) = 0;
    virtual void sendInitialized(int64_t id) = 0;
    virtual void sendError(int64_t id, const std::string& message) = 0;

    // The common create step, under the engine lock: refuses a bad or taken id and an engine
    // without a renderer; builds the drawable with build(arguments, core), stores its transform,
    // registers it and enters it here. With `uri` set, asks for the archive afterwards (the
    // answer may come at once). Null when refused.
    template <class Build>
    T* create(const Json::Value& request, Build&& build, bool download) {
        QuorvelEngine& engine = this->getEngine();
        EngineLockGuard lock(engine);
        int64_t id = 0;
        if (refuseCreateId(engine, request, id)) {
            return nullptr;
        }
        SceneRenderCore* renderCore = engine.getRenderCore();
        sdk_render_core::Core3DEngine* core =
            renderCore != nullptr ? renderCore->getCore3DEngine() : nullptr;
        DrawableInterface* drawables = drawableInterfaceOf(engine);
        if (core == nullptr || drawables == nullptr) {
            refuseModelWithoutRenderer();
            return nullptr;
        }
        const ModelCreateArguments arguments = readModelCreateArguments(request);
        T* model = build(arguments, *core);
        if (model == nullptr) {
            return nullptr;
        }
        applyModelCreateArguments(*model, arguments);
        model->setOwnerInterface(this);
        drawables->extend(static_cast<long>(id), model);
        this->addObject(model);
        if (download) {
            downloads_.request(model->getUri(), static_cast<long>(model->getId()));
        }
        return model;
    }

private:
    ModelDownloads downloads_;
};

}  // namespace norvaso::sdk_core
