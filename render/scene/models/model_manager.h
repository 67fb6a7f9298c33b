#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine3d/base/matrix.h"
#include "engine3d/base/quaternion.h"
#include "engine3d/base/ray.h"
#include "engine3d/base/vector3.h"
#include "engine3d/graphics/vertex_format.h"
#include "render/scene/models/renderable_3d_model.h"

namespace gameplay {
class Camera;
class Effect;
class Material;
class Node;
class RenderState;
class Scene;
}  // namespace gameplay

namespace norvaso::sdk_render_core {

class Core3DEngine;
class PickManager;
class RenderManager;
class RenderableProceduralModel;
struct HitOwnerPair;

// Hears when a model's node tree is loaded and when the model is destroyed.
class ModelInitializedListener {
  public:
    virtual ~ModelInitializedListener() = default;
    virtual void modelLoaded(const std::string& path) = 0;
    virtual void modelDestroyed(const std::string& path) = 0;
};

// Every 3D model the scene renderer draws: models loaded from model folders (cached by path),
// procedural occluder shapes, and their instances, one per location a drawable is placed at.
// World-placed instances share the main scene; the others share one scene per location id.
//
// Threads: the create, destroy and remove operations come from any thread; each takes only the
// lock of the list it touches, and the frame steps carry the requests out on the render thread
// at the start of the next frame. Everything else (the cache, the scenes, the node trees, the
// picker) is the render thread's.
class ModelManager {
  public:
    explicit ModelManager(Core3DEngine& core);
    virtual ~ModelManager();
    ModelManager(const ModelManager&) = delete;
    ModelManager& operator=(const ModelManager&) = delete;

    // Creation and removal (any thread).
    Renderable3dModel* createRenderable3dModel(const std::string& path, void* owner, bool occluder);
    Renderable3dModel* createRenderableBox(float width, float height, float depth, void* owner, bool occluder);
    Renderable3dModel* createRenderableSphere(float radius, std::uint32_t slices, std::uint32_t stacks, void* owner,
                                              bool occluder);
    Renderable3dModel* createRenderableCylinder(float radius, std::uint32_t slices, float height, void* owner,
                                                bool occluder);
    Renderable3dModelInstance* createRenderableInstance(std::int64_t id, Renderable3dModel& model,
                                                        Renderable3dModelInstanceInitializedListener& listener,
                                                        std::uint8_t flags, const void* owner,
                                                        std::int64_t locationId);
    void destroy(Renderable3dModel* model);
    void removeRenderableInstance(RenderableInstance* instance);
    // Removes the listener from every instance, those queued for removal included, and from
    // the clip records stored for the next instances: a listener that goes away must not be
    // called by an instance made later (as after an engine pause and resume). Called by the
    // listener's owner under the scene engine's lock, which the frame steps run under too.
    void unregisterAnimationListener(sdk_core::ModelAnimationListener* listener);
    void setModelInitializedListener(ModelInitializedListener* listener) { _modelInitializedListener = listener; }

    // Frame steps (render thread).
    void draw();
    void deleteObjectsMarkedForDeletion();
    void addRenderablesAndInstancesToScene();
    void updateScene();
    void pause();
    void resume();

    const std::list<Renderable3dModelInstance*>& getRenderableInstances() const { return _instances; }
    void getRenderableInstancesForRenderable(Renderable* renderable,
                                             std::vector<Renderable3dModelInstance*>& out) const;
    // The instances under the ray (normalised device coordinates), at most one per scene: the
    // location scenes' hits first, then the main scene's.
    std::list<HitOwnerPair> getHitOwners(const PVRTVec3& origin, const PVRTVec3& end, float maxDistance);

    // Internal steps, open for the tests and the fuzz target.
    gameplay::Node* getModelForFilename(const std::string& path, bool occluder);
    // Null for a shape without triangles, which is then dropped like a model that failed to load.
    gameplay::Node* createNodeFromRenderable(RenderableProceduralModel& procedural);
    static void rotateBillboard(gameplay::Matrix& out, const gameplay::Vector3& eye, const gameplay::Vector3& target,
                                const gameplay::Vector3& up);
    static void setOccluderMaterialParameters(gameplay::Material* material);
    static void setStateBlockParameters(gameplay::RenderState* state);
    std::string createUqniueNodeIdString();
    bool pickObjects(gameplay::Node* node, RenderableInstance** current);
    bool drawScene(gameplay::Node* node);

    // For the tests.
    gameplay::Scene* getMainScene() const { return _mainScene; }
    const std::unordered_map<std::int64_t, gameplay::Scene*>& getLocationScenes() const { return _locationScenes; }
    const std::unordered_map<std::string, gameplay::Node*>& getModelCache() const { return _modelCache; }
    const std::list<Renderable3dModel*>& getModels() const { return _models; }
    std::size_t getPendingModelCount();
    std::size_t getPendingInstanceCount();
    std::size_t getStoredAnimationStateCount();

  private:
    void deleteInstance(Renderable3dModelInstance* instance);
    void placeMainCamera(const gameplay::Matrix& view);

    Core3DEngine& _core;
    // Set by every request (under its list's lock), cleared by the frame step that takes the
    // requests: a frame without requests takes none of the locks.
    std::atomic<bool> _additionsQueued{false};
    std::atomic<bool> _removalsQueued{false};
    std::list<Renderable3dModel*> _models;
    std::list<Renderable3dModel*> _pendingModels;
    std::mutex _pendingModelLock;
    std::list<Renderable3dModel*> _modelsToDelete;
    std::mutex _modelDeletionLock;
    std::list<Renderable3dModelInstance*> _instances;
    std::list<Renderable3dModelInstance*> _pendingInstances;
    std::mutex _pendingInstanceLock;
    std::list<RenderableInstance*> _instancesToRemove;
    // Models that failed to load and instances of them, held until the scene engine lets them go.
    std::list<Renderable3dModel*> _droppedModels;
    std::list<Renderable3dModelInstance*> _droppedInstances;
    std::mutex _instanceRemovalLock;
    std::unordered_map<std::string, gameplay::Node*> _modelCache;
    std::unordered_map<std::int64_t, gameplay::Scene*> _locationScenes;
    gameplay::Scene* _mainScene = nullptr;
    gameplay::Node* _mainCameraNode = nullptr;
    gameplay::Camera* _mainCamera = nullptr;
    // The view last given to the main camera's node, and the node's values it gave.
    gameplay::Matrix _mainCameraView;
    gameplay::Vector3 _mainCameraScale;
    gameplay::Quaternion _mainCameraRotation;
    gameplay::Vector3 _mainCameraTranslation;
    bool _mainCameraPlaced = false;
    gameplay::VertexFormat _positionFormat;
    gameplay::Effect* _occluderEffect = nullptr;
    gameplay::Material* _occluderMaterial = nullptr;
    bool _occluderMaterialCreated = false;
    bool _hitFound = false;
    gameplay::Ray _pickRay;
    PickManager* _picker = nullptr;
    ModelInitializedListener* _modelInitializedListener = nullptr;
    RenderManager* _renderManager;
    // Removal comes from the scene engine's threads, the next instance's start from the render
    // thread.
    ModelAnimationStateMap _storedAnimationState;
    std::mutex _storedAnimationStateLock;
};

}  // namespace norvaso::sdk_render_core
