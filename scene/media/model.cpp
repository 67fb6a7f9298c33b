#include "scene/media/model.h"

#include <sstream>
#include <utility>

#include "render/scene/core/core_3d_engine.h"
#include "render/scene/models/model_manager.h"
#include "scene/core/quorvel_engine.h"
#include "scene/media/model_cache.h"

namespace norvaso::sdk_core {

Model::Model(bool enabled, bool mirrored, const DrawableTriggers& triggers, QuorvelEngine& engine,
             sdk_render_core::Core3DEngine& core3DEngine, std::string uri,
             bool onLoadedTriggerActive, bool onInitializedTriggerActive,
             bool onErrorTriggerActive, ModelCache* modelCache)
    : Drawable(enabled, mirrored, triggers, core3DEngine, QuorvelObject::Model),
      onLoadedTriggerActive(onLoadedTriggerActive),
      onInitializedTriggerActive(onInitializedTriggerActive),
      onErrorTriggerActive(onErrorTriggerActive),
      engine_(engine),
      modelCache_(modelCache),
      uri_(std::move(uri)) {}

Model::~Model() {
    if (sdk_render_core::Renderable3dModel* model = takeRenderCoreModel()) {
        if (sdk_render_core::ModelManager* manager = modelManager()) {
            manager->destroy(model);
        }
    }
    // Once this returns the cache tells this model nothing more.
    const std::string key = getCacheKey();
    if (modelCache_ != nullptr && !key.empty()) {
        modelCache_->cancel(key, *this);
    }
}

sdk_render_core::ModelManager* Model::modelManager() const {
    return core3DEngine.getModelManager();
}

void Model::load(const std::string& path, const std::string& temporaryDirectory) {
    std::string previous;
    {
        std::lock_guard<std::recursive_mutex> guard(folderLock_);
        previous = std::exchange(cacheKey_, path);
    }
    if (modelCache_ == nullptr) {
        errorLoading(path, kModelCachingErrorMessage);
        return;
    }
    if (!previous.empty() && previous != path) {
        modelCache_->cancel(previous, *this);
    }
    modelCache_->loadModel(path, temporaryDirectory, *this);
}

std::string Model::getCacheKey() const {
    std::lock_guard<std::recursive_mutex> guard(folderLock_);
    return cacheKey_;
}

std::string Model::getModelFolder() const {
    std::lock_guard<std::recursive_mutex> guard(folderLock_);
    return modelFolder_;
}

sdk_render_core::Renderable3dModel* Model::getRenderCoreModel() const {
    std::lock_guard<std::recursive_mutex> guard(folderLock_);
    return renderCoreModel_;
}

sdk_render_core::Renderable3dModel* Model::takeRenderCoreModel() {
    std::lock_guard<std::recursive_mutex> guard(folderLock_);
    return std::exchange(renderCoreModel_, nullptr);
}

sdk_render_core::Renderable3dModel* Model::makeRenderCoreModel() {
    sdk_render_core::ModelManager* manager = modelManager();
    return manager != nullptr ? manager->createRenderable3dModel(modelFolder_, this, false)
                              : nullptr;
}

void Model::buildRenderCoreModel() {
    {
        std::lock_guard<std::recursive_mutex> guard(folderLock_);
        if (renderCoreModel_ != nullptr) {
            return;
        }
        renderCoreModel_ = makeRenderCoreModel();
        if (renderCoreModel_ == nullptr) {
            return;
        }
    }
    // The AR objects rebuild their instances through the model manager: not under the folder
    // lock, which the manager's frame takes inside its own locks.
    updateRenderables();
    renderableChanged();
}

void Model::modelLoaded(const std::string& folder) { arrive(folder); }

void Model::arrive(const std::string& folder) {
    EngineLockGuard engine(engine_);
    {
        std::lock_guard<std::recursive_mutex> guard(folderLock_);
        modelFolder_ = folder;
    }
    buildRenderCoreModel();
    // The listener list's lock first, as when a listener is added and hears the milestones
    // reached so far: one order for both locks.
    std::lock_guard<std::recursive_mutex> list(getObserverMutex());
    std::lock_guard<std::recursive_mutex> guard(loadedLock_);
    if (loaded_.load()) {
        return;
    }
    loaded_.store(true);
    notifyObservers([this](ModelStateListener& listener) { listener.modelLoaded(*this); });
}

void Model::errorLoading(const std::string& /*key*/, const std::string& message) {
    EngineLockGuard engine(engine_);
    notifyObservers(
        [&](ModelStateListener& listener) { listener.modelFailedToInitialize(*this, message); });
}

void Model::renderable3dModelInstanceInitialized() {
    // The render thread's frame holds the engine lock already; one more level keeps it held
    // through the page callback's release, while the model manager holds its instance lock.
    EngineLockGuard engine(engine_);
    if (initialized_.load()) {
        return;
    }
    updateRenderables();
    std::lock_guard<std::recursive_mutex> list(getObserverMutex());
    std::lock_guard<std::recursive_mutex> guard(initializedLock_);
    if (initialized_.load()) {
        return;
    }
    initialized_.store(true);
    notifyObservers([this](ModelStateListener& listener) { listener.modelFullyInitialized(*this); });
}

void Model::didAddObserver(ModelStateListener& listener) {
    {
        std::lock_guard<std::recursive_mutex> guard(loadedLock_);
        if (loaded_.load()) {
            listener.modelLoaded(*this);
        }
    }
    std::lock_guard<std::recursive_mutex> guard(initializedLock_);
    if (initialized_.load()) {
        listener.modelFullyInitialized(*this);
    }
}

void Model::markLoadedAndInitialized() {
    loaded_.store(true);
    initialized_.store(true);
}

// Pause and resume run on the bridge or the platform's thread under the engine lock, as do
// the loaded and initialised transitions they read; the model manager is called without any of
// this model's locks (its frame reports instances ready inside its own locks).
void Model::pause() {
    if (!loaded_.load()) {
        return;
    }
    sdk_render_core::Renderable3dModel* model = takeRenderCoreModel();
    if (model == nullptr) {
        return;
    }
    if (sdk_render_core::ModelManager* manager = modelManager()) {
        manager->destroy(model);
    }
    // Whoever holds instances of the destroyed model must drop them, initialised or not.
    renderableChanged();
}

void Model::resume() {
    const bool loaded = loaded_.load();
    const bool initialized = initialized_.load();
    if (loaded) {
        buildRenderCoreModel();
    }
    if (initialized) {
        updateRenderables();
    }
    if (loaded || initialized) {
        renderableChanged();
    }
}

sdk_render_core::Renderable* Model::getArRenderable() { return getRenderCoreModel(); }

sdk_render_core::RenderableInstance* Model::createArRenderableInstance(long ownerId,
                                                                      unsigned char flags,
                                                                      void* owner,
                                                                      long locationId) {
    // The model manager is called without the folder lock: its frame reports an instance ready
    // (and the report takes the folder lock) while it holds its own instance lock.
    sdk_render_core::Renderable3dModel* model = getRenderCoreModel();
    sdk_render_core::ModelManager* manager = modelManager();
    if (model == nullptr || manager == nullptr) {
        return nullptr;
    }
    return manager->createRenderableInstance(ownerId, *model, *this, flags, owner, locationId);
}

void Model::updateRenderables() {
    std::lock_guard<std::recursive_mutex> guard(folderLock_);
    sdk_render_core::Renderable3dModel* r = renderCoreModel_;
    if (r == nullptr) {
        return;
    }
    r->changed = true;
    r->enabled = enabled;
    r->mirrored = mirrored;
    r->rotatesToCamera = rotatesToCamera;
    r->globalRotationX = degreesToRadians(globalRotationX);
    r->globalRotationY = degreesToRadians(globalRotationY);
    r->globalRotationZ = degreesToRadians(globalRotationZ);
    r->globalTranslationX = globalTranslateX;
    r->globalTranslationY = globalTranslateY;
    r->globalTranslationZ = globalTranslateZ;
    r->translationX = translateX;
    r->translationY = translateY;
    r->translationZ = translateZ;
    r->rotationX = degreesToRadians(rotationX);
    r->rotationY = degreesToRadians(rotationY);
    r->rotationZ = degreesToRadians(rotationZ);
    r->scaleX = scaleX;
    r->scaleY = scaleY;
    r->scaleZ = scaleZ;
}

std::string Model::printObject() {
    std::ostringstream out;
    out << "Model" << ":<br/>\n" << Drawable::printObject();
    out << " - uri: " << uri_ << "<br/>\n";
    out << " - onLoaded: " << (onLoadedTriggerActive ? "active" : "inactive") << "<br/>\n";
    out << " - onError: " << (onErrorTriggerActive ? "active" : "inactive") << "<br/>\n";
    return out.str();
}

}  // namespace norvaso::sdk_core
