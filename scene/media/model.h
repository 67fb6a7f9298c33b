#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "render/scene/models/renderable_3d_model.h"
#include "scene/media/model_loader_listener.h"
#include "scene/media/animatable_model.h"
#include "scene/objects/drawable.h"
#include "sdk/foundation/observer_manager.h"

namespace norvaso::sdk_render_core {
class Renderable3dModel;
class ModelManager;
}  // namespace norvaso::sdk_render_core

namespace norvaso::sdk_core {

class ModelCache;
class QuorvelEngine;

// A 3D drawable whose content is a model archive named by URL: the cache unpacks the archive,
// the renderer's model manager makes a render-core model of the folder (loaded), and the
// renderer reports the first instance ready (initialised). Listeners hear both milestones, or
// the failure; one added late hears what was reached at once.
//
// Threads: the bridge (under the engine lock), the loader threads through the cache (under the
// engine lock, see ModelCache) and the render thread (initialisation). Each milestone is
// reported holding one more level of the engine lock, so the callback hub's release around
// the platform call neither lets the bridge delete the model mid-report nor lets a thread that
// waits for this model's locks take the engine lock.
class Model : public Drawable,
              public AnimatableModel,
              public ModelLoaderListener,
              public common_code::ObserverManager<ModelStateListener>,
              public sdk_render_core::Renderable3dModelInstanceInitializedListener {
public:
    Model(bool enabled, bool mirrored, const DrawableTriggers& triggers, QuorvelEngine& engine,
          sdk_render_core::Core3DEngine& core3DEngine, std::string uri, bool onLoadedTriggerActive,
          bool onInitializedTriggerActive, bool onErrorTriggerActive, ModelCache* modelCache);
    ~Model() override;

    // Remembers the downloaded archive as the cache key and asks the cache for its folder.
    void load(const std::string& path, const std::string& temporaryDirectory);

    void modelLoaded(const std::string& folder) override;
    void errorLoading(const std::string& key, const std::string& message) override;
    void renderable3dModelInstanceInitialized() override;

    void pause() override;
    void resume() override;
    std::string printObject() override;

    sdk_render_core::Renderable* getArRenderable() override;
    sdk_render_core::Renderable* getRadarRenderable() override { return nullptr; }
    sdk_render_core::Renderable* getIndicatorRenderable() override { return nullptr; }
    sdk_render_core::RenderableInstance* createArRenderableInstance(long ownerId,
                                                                    unsigned char flags,
                                                                    void* owner,
                                                                    long locationId) override;
    void updateRenderables() override;

    bool isLoaded() const { return loaded_.load(); }
    bool isInitialized() const { return initialized_.load(); }

    QuorvelObject& modelObject() override { return *this; }
    bool isFullyInitialized() const override { return isInitialized(); }
    void addStateListener(ModelStateListener& listener) override { addObserver(listener); }
    void removeStateListener(ModelStateListener& listener) override { removeObserver(listener); }
    const std::string& getUri() const { return uri_; }
    std::string getCacheKey() const;
    std::string getModelFolder() const;
    sdk_render_core::Renderable3dModel* getRenderCoreModel() const;

    bool onLoadedTriggerActive;
    bool onInitializedTriggerActive;
    bool onErrorTriggerActive;

protected:
    void didAddObserver(ModelStateListener& listener) override;
    // Makes the render-core model from the stored folder (a plain model here).
    virtual sdk_render_core::Renderable3dModel* makeRenderCoreModel();
    // Makes the render-core model when there is none, pushes the state into it and tells the
    // AR objects showing this drawable.
    void buildRenderCoreModel();
    void markLoadedAndInitialized();
    // The render-core model, forgotten.
    sdk_render_core::Renderable3dModel* takeRenderCoreModel();
    sdk_render_core::ModelManager* modelManager() const;
    // The loaded path of a model: the render-core model from the folder, then the listeners.
    void arrive(const std::string& folder);

    QuorvelEngine& engine_;
    ModelCache* modelCache_;
    const std::string uri_;
    mutable std::recursive_mutex folderLock_;
    std::string modelFolder_;
    std::string cacheKey_;
    sdk_render_core::Renderable3dModel* renderCoreModel_ = nullptr;
    std::recursive_mutex loadedLock_;
    std::recursive_mutex initializedLock_;
    std::atomic<bool> loaded_{false};
    std::atomic<bool> initialized_{false};
};

}  // namespace norvaso::sdk_core
