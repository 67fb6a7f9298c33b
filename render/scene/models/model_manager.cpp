#include "render/scene/models/model_manager.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <sstream>

#include "engine3d/base/logger.h"
#include "engine3d/core/effect/effect.h"
#include "engine3d/core/game/game.h"
#include "engine3d/core/loading/scene_initializer.h"
#include "engine3d/core/material/material.h"
#include "engine3d/core/material/pass.h"
#include "engine3d/core/material/render_state.h"
#include "engine3d/core/material/technique.h"
#include "engine3d/core/model/model.h"
#include "engine3d/core/scene/camera.h"
#include "engine3d/core/scene/node.h"
#include "engine3d/core/scene/scene.h"
#include "engine3d/graphics/gl.h"
#include "engine3d/graphics/mesh.h"
#include "engine3d/graphics/mesh_part.h"
#include "render/scene/core/core_3d_engine.h"
#include "render/scene/models/procedural_models.h"
#include "render/scene/queues/pick_manager.h"
#include "render/scene/queues/render_manager.h"

namespace norvaso::sdk_render_core {

namespace {

std::atomic<std::uint64_t> proceduralNodeCounter{0};

constexpr gameplay::VertexFormat::Element kPositionElement(gameplay::VertexFormat::POSITION, 3);

const char* const kOccluderVertexShader =
    "uniform mat4 u_worldViewProjectionMatrix; attribute vec4 a_position; void main(void) { gl_Position = "
    "u_worldViewProjectionMatrix * a_position;}";
const char* const kOccluderFragmentShader = "void main() { gl_FragColor = vec4(0.0, 0.0, 0.0, 1.0); }";

template <class T>
bool removeFrom(std::list<T*>& list, T* item) {
    auto it = std::find(list.begin(), list.end(), item);
    if (it == list.end()) return false;
    list.erase(it);
    return true;
}

// RotZ(z) x RotX(x) x RotY(y) as the node's rotation. Without angles (most drawables) that is
// the identity, whose decomposition gives exactly the identity quaternion: taken as it is, the
// three matrices, two products and the decomposition are left out of every changed frame.
// A node's transform is set only when the new value differs in its bits: every set marks the
// node and its children dirty and tells their listeners, which then compute the same matrices
// again. Each frame sets every instance's nodes from the renderable; most frames change none.
template <typename T>
bool sameBits(const T& a, const T& b) {
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}
void setTranslationOf(gameplay::Node* node, const gameplay::Vector3& translation) {
    if (!sameBits(node->getTranslation(), translation)) node->setTranslation(translation);
}
void setScaleOf(gameplay::Node* node, const gameplay::Vector3& scale) {
    if (!sameBits(node->getScale(), scale)) node->setScale(scale);
}
void setRotationOf(gameplay::Node* node, const gameplay::Quaternion& rotation) {
    if (!sameBits(node->getRotation(), rotation)) node->setRotation(rotation);
}

gameplay::Quaternion rotationZXY(float z, float x, float y) {
    if (z == 0.0f && x == 0.0f && y == 0.0f) return gameplay::Quaternion::identity();
    gameplay::Matrix rz, rx, ry, zx, result;
    gameplay::Matrix::createRotationZ(z, &rz);
    gameplay::Matrix::createRotationX(x, &rx);
    gameplay::Matrix::createRotationY(y, &ry);
    gameplay::Matrix::multiply(rz, rx, &zx);
    gameplay::Matrix::multiply(zx, ry, &result);
    gameplay::Quaternion rotation;
    gameplay::Quaternion::createFromRotationMatrix(result, &rotation);
    return rotation;
}

gameplay::Scene* newLocationScene() {
    gameplay::Scene* scene = gameplay::Scene::create();
    gameplay::Camera* camera = gameplay::Camera::createOrthographic(1, 1, 1, -1, 1);
    gameplay::Node* node = gameplay::Node::create("camNode");
    node->setCamera(camera);
    scene->addNode(node);
    scene->setActiveCamera(camera);
    camera->release();
    node->release();
    return scene;
}

}  // namespace

ModelManager::ModelManager(Core3DEngine& core)
    : _core(core), _positionFormat(&kPositionElement, 1), _renderManager(new RenderManager()) {
    _mainScene = gameplay::Scene::create();
    _mainCamera = gameplay::Camera::createOrthographic(1, 1, 1, -1, 1);
    _mainCameraNode = gameplay::Node::create();
    _mainCameraNode->setCamera(_mainCamera);
    _mainScene->addNode(_mainCameraNode);
    _mainScene->setActiveCamera(_mainCamera);
}

ModelManager::~ModelManager() {
    for (Renderable3dModel* model : _models) delete model;
    _models.clear();
    for (Renderable3dModelInstance* instance : _instances) delete instance;
    _instances.clear();
    for (Renderable3dModelInstance* instance : _droppedInstances) delete instance;
    _droppedInstances.clear();
    for (Renderable3dModel* model : _droppedModels) delete model;
    _droppedModels.clear();
    {
        std::lock_guard lock(_pendingModelLock);
        for (Renderable3dModel* model : _pendingModels) delete model;
        _pendingModels.clear();
    }
    {
        std::lock_guard lock(_pendingInstanceLock);
        for (Renderable3dModelInstance* instance : _pendingInstances) delete instance;
        _pendingInstances.clear();
    }
    for (auto& [id, scene] : _locationScenes) scene->release();
    _locationScenes.clear();
    pause();
    _mainCamera->release();
    _mainCameraNode->release();
    _mainScene->release();
    delete _renderManager;
}

Renderable3dModel* ModelManager::createRenderable3dModel(const std::string& path, void* owner, bool occluder) {
    auto* model = new Renderable3dModel(nullptr, path, owner, *this, occluder);
    std::lock_guard lock(_pendingModelLock);
    _pendingModels.push_back(model);
    _additionsQueued.store(true, std::memory_order_release);
    return model;
}

Renderable3dModel* ModelManager::createRenderableBox(float width, float height, float depth, void* owner,
                                                     bool occluder) {
    auto* model = new RenderableBoxModel(nullptr, owner, *this, occluder, width, height, depth);
    std::lock_guard lock(_pendingModelLock);
    _pendingModels.push_back(model);
    _additionsQueued.store(true, std::memory_order_release);
    return model;
}

Renderable3dModel* ModelManager::createRenderableSphere(float radius, std::uint32_t slices, std::uint32_t stacks,
                                                        void* owner, bool occluder) {
    auto* model = new RenderableSphereModel(nullptr, owner, *this, occluder, radius, slices, stacks);
    std::lock_guard lock(_pendingModelLock);
    _pendingModels.push_back(model);
    _additionsQueued.store(true, std::memory_order_release);
    return model;
}

Renderable3dModel* ModelManager::createRenderableCylinder(float radius, std::uint32_t slices, float height,
                                                          void* owner, bool occluder) {
    auto* model = new RenderableCylinderModel(nullptr, owner, *this, occluder, radius, slices, height);
    std::lock_guard lock(_pendingModelLock);
    _pendingModels.push_back(model);
    _additionsQueued.store(true, std::memory_order_release);
    return model;
}

Renderable3dModelInstance* ModelManager::createRenderableInstance(
    std::int64_t id, Renderable3dModel& model, Renderable3dModelInstanceInitializedListener& listener,
    std::uint8_t flags, const void* owner, std::int64_t locationId) {
    auto* instance = new Renderable3dModelInstance(id, model, listener, flags, owner, locationId);
    instance->calculateDbsFactor(_core.getDistanceBasedScalingFactor(), _core.getDistanceBasedScalingMinimum(),
                                 _core.getDistanceBasedScalingMaximum());
    std::lock_guard lock(_pendingInstanceLock);
    _pendingInstances.push_back(instance);
    _additionsQueued.store(true, std::memory_order_release);
    return instance;
}

void ModelManager::destroy(Renderable3dModel* model) {
    if (model == nullptr) return;
    if (_modelInitializedListener != nullptr) _modelInitializedListener->modelDestroyed(model->getModelPath());
    std::lock_guard lock(_modelDeletionLock);
    _modelsToDelete.push_back(model);
    _removalsQueued.store(true, std::memory_order_release);
}

void ModelManager::removeRenderableInstance(RenderableInstance* instance) {
    if (instance == nullptr) return;
    if (auto* modelInstance = dynamic_cast<Renderable3dModelInstance*>(instance)) {
        ModelAnimationStateMap state = modelInstance->getCurrentlyPlayingAnimationClipsData();
        std::lock_guard lock(_storedAnimationStateLock);
        _storedAnimationState.merge(state);
    }
    std::lock_guard lock(_instanceRemovalLock);
    _instancesToRemove.push_back(instance);
    _removalsQueued.store(true, std::memory_order_release);
}

void ModelManager::unregisterAnimationListener(sdk_core::ModelAnimationListener* listener) {
    if (listener == nullptr) return;
    // Instances queued for removal stay in this list until they are deleted; those still
    // pending have no clips yet.
    for (Renderable3dModelInstance* instance : _instances) instance->unregisterListener(listener);
    std::lock_guard lock(_storedAnimationStateLock);
    for (auto& [key, records] : _storedAnimationState) {
        for (auto& [name, record] : records) {
            if (!record.listeners) continue;
            record.listeners->erase(listener);
            if (record.listeners->empty()) record.listeners.reset();
        }
    }
}

void ModelManager::draw() {
    gameplay::RenderState::StateBlock::resetRenderState();
    deleteObjectsMarkedForDeletion();
    addRenderablesAndInstancesToScene();
    updateScene();
    _mainCamera->setProjectionMatrix(_core.getEngineProjectionMatrix());
    placeMainCamera(_core.getEngineViewMatrix());
    _renderManager->render(_mainScene);
    gameplay::gl().glClear(GL_DEPTH_BUFFER_BIT);
    for (auto& [id, scene] : _locationScenes) _renderManager->render(scene);
    if (_picker != nullptr) _picker->debugDraw();
}

void ModelManager::placeMainCamera(const gameplay::Matrix& view) {
    // Decomposing the view costs more than the rest of the camera's frame, and a device held
    // still gives the same view frame after frame. With the same bits, and the node still
    // holding what the last decomposition gave it, a new one would set the same values again.
    const gameplay::Node& node = *_mainCameraNode;
    if (_mainCameraPlaced && sameBits(_mainCameraView, view) && sameBits(node.getScale(), _mainCameraScale) &&
        sameBits(node.getRotation(), _mainCameraRotation) && sameBits(node.getTranslation(), _mainCameraTranslation)) {
        return;
    }
    _mainCameraNode->setMatrix(view);
    _mainCameraView = view;
    _mainCameraScale = node.getScale();
    _mainCameraRotation = node.getRotation();
    _mainCameraTranslation = node.getTranslation();
    _mainCameraPlaced = true;
}

void ModelManager::deleteInstance(Renderable3dModelInstance* instance) {
    gameplay::Node* node = instance->getNode();
    if (node != nullptr) {
        if ((instance->flags & RenderableInstance::WORLD_PLACED) != 0) {
            _mainScene->removeNode(node);
        } else {
            auto sceneIt = _locationScenes.find(instance->getLocationId());
            if (sceneIt != _locationScenes.end()) {
                sceneIt->second->removeNode(node);
                if (sceneIt->second->getNodeCount() == 1) {
                    sceneIt->second->release();
                    _locationScenes.erase(sceneIt);
                }
            }
        }
    }
    delete instance;
}

void ModelManager::deleteObjectsMarkedForDeletion() {
    // Most frames nobody asked for anything: the flag spares them both locks. It is cleared
    // before the lists are read, so that a request made meanwhile is taken now or next frame.
    if (!_removalsQueued.exchange(false, std::memory_order_acq_rel)) return;
    // Instances still on a deleted model would read it in every later frame: they go with it
    // (an instance the scene engine also asked to remove is then no longer looked at).
    std::vector<RenderableInstance*> orphans;
    {
        std::lock_guard lock(_modelDeletionLock);
        for (Renderable3dModel* model : _modelsToDelete) {
            const bool inUse = removeFrom(_models, model);
            std::string path;
            if (inUse) {
                path = model->getModelPath();
            } else {
                bool wasPending;
                {
                    std::lock_guard pending(_pendingModelLock);
                    wasPending = removeFrom(_pendingModels, model);
                }
                if (!wasPending && !removeFrom(_droppedModels, model)) continue;
            }
            auto dropOrphans = [&orphans, model](std::list<Renderable3dModelInstance*>& list) {
                for (auto it = list.begin(); it != list.end();) {
                    if ((*it)->getRenderable() == model) {
                        orphans.push_back(*it);
                        delete *it;
                        it = list.erase(it);
                    } else {
                        ++it;
                    }
                }
            };
            for (auto it = _instances.begin(); it != _instances.end();) {
                if ((*it)->getRenderable() != model) {
                    ++it;
                    continue;
                }
                Renderable3dModelInstance* orphan = *it;
                it = _instances.erase(it);
                orphans.push_back(orphan);
                deleteInstance(orphan);
            }
            {
                std::lock_guard pendingInstances(_pendingInstanceLock);
                dropOrphans(_pendingInstances);
            }
            dropOrphans(_droppedInstances);
            delete model;
            if (!inUse) continue;
            auto cached = _modelCache.find(path);
            if (cached != _modelCache.end() && cached->second->getRefCount() == 1) {
                cached->second->release();
                _modelCache.erase(cached);
            }
        }
        _modelsToDelete.clear();
    }
    if (!orphans.empty()) {
        gameplay::Logger::log(gameplay::Logger::LEVEL_WARN,
                              "%zu model instance(s) deleted with the model they were placed from.\n", orphans.size());
    }
    std::lock_guard lock(_instanceRemovalLock);
    for (RenderableInstance* instance : _instancesToRemove) {
        if (std::find(orphans.begin(), orphans.end(), instance) != orphans.end()) continue;
        auto same = [instance](Renderable3dModelInstance* i) { return static_cast<RenderableInstance*>(i) == instance; };
        auto inUse = std::find_if(_instances.begin(), _instances.end(), same);
        if (inUse != _instances.end()) {
            Renderable3dModelInstance* modelInstance = *inUse;
            _instances.erase(inUse);
            deleteInstance(modelInstance);
            continue;
        }
        auto dropped = std::find_if(_droppedInstances.begin(), _droppedInstances.end(), same);
        if (dropped != _droppedInstances.end()) {
            delete *dropped;
            _droppedInstances.erase(dropped);
            continue;
        }
        std::lock_guard pending(_pendingInstanceLock);
        auto waiting = std::find_if(_pendingInstances.begin(), _pendingInstances.end(), same);
        if (waiting != _pendingInstances.end()) {
            delete *waiting;
            _pendingInstances.erase(waiting);
        }
    }
    _instancesToRemove.clear();
}

void ModelManager::addRenderablesAndInstancesToScene() {
    if (!_additionsQueued.exchange(false, std::memory_order_acq_rel)) return;
    {
        std::lock_guard lock(_pendingModelLock);
        for (Renderable3dModel* model : _pendingModels) {
            gameplay::Node* node = nullptr;
            if (auto* procedural = dynamic_cast<RenderableProceduralModel*>(model)) {
                node = createNodeFromRenderable(*procedural);
                if (node != nullptr) {
                    model->setModel(node);
                    node->release();
                }
            } else {
                node = getModelForFilename(model->getModelPath(), model->isOccluder());
                if (node != nullptr) model->setModel(node);
            }
            if (node != nullptr) {
                _models.push_back(model);
            } else {
                // Never drawn; kept only until the scene engine destroys it.
                _droppedModels.push_back(model);
            }
        }
        _pendingModels.clear();
    }
    std::lock_guard lock(_pendingInstanceLock);
    for (Renderable3dModelInstance* instance : _pendingInstances) {
        auto* model = static_cast<Renderable3dModel*>(instance->getRenderable());
        gameplay::Node* modelNode = model->getModel();
        if (modelNode == nullptr) {
            _droppedInstances.push_back(instance);
            continue;
        }
        gameplay::Node* clone = modelNode->clone();
        clone->setUserPointer(modelNode->getUserPointer());
        {
            std::lock_guard stored(_storedAnimationStateLock);
            instance->initializeWithNode(clone, _storedAnimationState, model->getModelPath());
        }
        gameplay::Node* outer = gameplay::Node::create();
        gameplay::Node* middle = gameplay::Node::create();
        gameplay::Node* inner = gameplay::Node::create();
        if ((instance->flags & RenderableInstance::WORLD_PLACED) != 0) {
            inner->addChild(clone);
            clone->release();
            middle->addChild(inner);
            inner->release();
            outer->addChild(middle);
            middle->release();
            outer->setTranslation(instance->position.x, instance->position.y, instance->position.z);
            _mainScene->addNode(outer);
        } else {
            gameplay::Node* upright = gameplay::Node::create();
            upright->setRotation(gameplay::Vector3(1, 0, 0), 1.5707964f);
            upright->addChild(clone);
            clone->release();
            inner->addChild(upright);
            upright->release();
            middle->addChild(inner);
            inner->release();
            outer->addChild(middle);
            middle->release();
            auto sceneIt = _locationScenes.find(instance->getLocationId());
            if (sceneIt == _locationScenes.end()) {
                sceneIt = _locationScenes.emplace(instance->getLocationId(), newLocationScene()).first;
            }
            sceneIt->second->addNode(outer);
        }
        _instances.push_back(instance);
        instance->setNode(outer);
    }
    _pendingInstances.clear();
}

void ModelManager::updateScene() {
    for (Renderable3dModelInstance* instance : _instances) {
        Renderable& r = *instance->getRenderable();
        gameplay::Node* outer = instance->getNode();
        const bool changed = r.changed || instance->dirty;
        // The outer node's rotation: the identity when the instance changed, then its facing.
        // Set once, as its last value, so that an unchanged facing sets nothing.
        const gameplay::Quaternion* outerRotation = nullptr;
        if (changed) {
            gameplay::Node* middle = outer->getFirstChild();
            gameplay::Node* inner = middle->getFirstChild();
            setTranslationOf(inner, gameplay::Vector3(r.translationX, r.translationY, r.translationZ));
            const bool mirrored = (instance->flags & RenderableInstance::MIRRORED) != 0;
            setScaleOf(inner, gameplay::Vector3(mirrored ? -r.scaleX : r.scaleX, r.scaleY, r.scaleZ));
            setRotationOf(inner, rotationZXY(r.rotationZ, r.rotationX, r.rotationY));
            setTranslationOf(middle, gameplay::Vector3(r.globalTranslationX, r.globalTranslationY, r.globalTranslationZ));
            setRotationOf(middle, rotationZXY(r.globalRotationZ, r.globalRotationX, r.globalRotationY));
            outerRotation = &gameplay::Quaternion::identity();
        }
        if ((instance->flags & RenderableInstance::WORLD_PLACED) != 0) {
            const gameplay::Vector3 position(instance->position.x, instance->position.y, instance->position.z);
            if (changed) setTranslationOf(outer, position);
            if (r.rotatesToCamera) {
                // Bit for bit the same position gives the same facing: it is computed again only
                // when the instance moved.
                Renderable3dModelInstance::Facing& cached = instance->facing;
                if (!cached.valid || std::memcmp(&cached.position, &instance->position, sizeof(PVRTVec3)) != 0) {
                    gameplay::Matrix facing;
                    rotateBillboard(facing, gameplay::Vector3(0, 0, 0), position, gameplay::Vector3(0, 1, 0));
                    gameplay::Quaternion::createFromRotationMatrix(facing, &cached.rotation);
                    cached.position = instance->position;
                    cached.valid = true;
                }
                outerRotation = &cached.rotation;
            }
        } else if ((instance->updateFlags & 0x01) != 0) {
            const PVRTMat4 m = (instance->viewMatrix * instance->locationModelMatrix).inverse();
            auto sceneIt = _locationScenes.find(instance->getLocationId());
            if (sceneIt != _locationScenes.end() && sceneIt->second->getActiveCamera() != nullptr) {
                gameplay::Camera* camera = sceneIt->second->getActiveCamera();
                camera->getNode()->setMatrix(gameplay::Matrix(m.f));
                camera->setProjectionMatrix(gameplay::Matrix(instance->projectionMatrix.f));
            }
        }
        if (outerRotation != nullptr) setRotationOf(outer, *outerRotation);
        instance->updateFlags = 0;
        // Applied: the nodes hold the instance's values until it moves (which marks it dirty
        // again) or its model changes. Until then every set above would find its value in place.
        if (instance->dirty) instance->dirty = false;
    }
    for (Renderable3dModel* model : _models) model->changed = false;
}

void ModelManager::rotateBillboard(gameplay::Matrix& out, const gameplay::Vector3& eye,
                                   const gameplay::Vector3& target, const gameplay::Vector3& up) {
    gameplay::Vector3 z(eye.x - target.x, eye.y - target.y, eye.z - target.z);
    z.normalize();
    if (z.isZero()) {
        rotateBillboard(out, eye, gameplay::Vector3(eye.x + 1, eye.y, eye.z), up);
        return;
    }
    gameplay::Vector3 normalizedUp = up;
    normalizedUp.normalize();
    gameplay::Vector3 x;
    gameplay::Vector3::cross(normalizedUp, z, &x);
    if (x.isZero()) {
        rotateBillboard(out, eye, target, gameplay::Vector3(up.x, up.z, up.y));
        return;
    }
    x.normalize();
    gameplay::Vector3 y;
    gameplay::Vector3::cross(z, x, &y);
    y.normalize();
    out.set(x.x, y.x, z.x, 0, x.y, y.y, z.y, 0, x.z, y.z, z.z, 0, 0, 0, 0, 1);
    // From the origin (every instance's facing) the translation is the identity: its product
    // gives exactly these values, so only a real eye pays for it.
    if (eye.x != 0.0f || eye.y != 0.0f || eye.z != 0.0f) out.translate(-eye.x, -eye.y, -eye.z);
}

gameplay::Node* ModelManager::getModelForFilename(const std::string& path, bool occluder) {
    const std::string key = occluder ? path + "_occluder" : path;
    auto cached = _modelCache.find(key);
    if (cached != _modelCache.end()) return cached->second;
    gameplay::Node* node = nullptr;
    auto plain = occluder ? _modelCache.find(path) : _modelCache.end();
    if (plain != _modelCache.end()) {
        node = plain->second->clone();
    } else {
        // The engine confines everything the folder names to the folder itself.
        node = gameplay::SceneInitializer::load((path + "/model/").c_str(), nullptr, nullptr);
    }
    if (node == nullptr) return nullptr;
    _modelCache.emplace(key, node);
    if (_modelInitializedListener != nullptr) _modelInitializedListener->modelLoaded(path);
    if (occluder) {
        std::deque<gameplay::Node*> queue{node};
        while (!queue.empty()) {
            gameplay::Node* current = queue.front();
            queue.pop_front();
            current->setTag("occluder", "");
            current->setTag("transparent", nullptr);
            if (auto* model = dynamic_cast<gameplay::Model*>(current->getDrawable())) {
                if (gameplay::Material* shared = model->getMaterial(-1)) setOccluderMaterialParameters(shared);
                for (unsigned int i = 0; model->hasMaterial(i); ++i) {
                    setOccluderMaterialParameters(model->getMaterial(static_cast<int>(i)));
                }
            }
            for (gameplay::Node* child = current->getFirstChild(); child != nullptr; child = child->getNextSibling()) {
                queue.push_back(child);
            }
        }
    }
    return node;
}

std::string ModelManager::createUqniueNodeIdString() {
    std::ostringstream id;
    id << "ModelManager" << static_cast<const void*>(this) << "Node" << ++proceduralNodeCounter;
    return id.str();
}

gameplay::Node* ModelManager::createNodeFromRenderable(RenderableProceduralModel& procedural) {
    const std::vector<float>& vertices = procedural.getVertices();
    const std::vector<std::uint32_t>& indices = procedural.getIndices();
    if (indices.empty() || vertices.size() < 3) return nullptr;
    gameplay::Node* node = gameplay::Node::create(createUqniueNodeIdString().c_str());
    gameplay::Mesh* mesh =
        gameplay::Mesh::createMesh(_positionFormat, static_cast<unsigned int>(vertices.size() / 3), false);
    if (mesh == nullptr) {
        node->release();
        return nullptr;
    }
    mesh->setVertexData(vertices.data(), 0, 0);
    gameplay::MeshPart* part = mesh->addPart(gameplay::Mesh::TRIANGLES, gameplay::Mesh::INDEX32,
                                             static_cast<unsigned int>(indices.size()), false);
    if (part != nullptr) part->setIndexData(indices.data(), 0, static_cast<unsigned int>(indices.size()));
    gameplay::Model* model = gameplay::Model::create(mesh);
    mesh->release();
    if (!_occluderMaterialCreated) {
        _occluderEffect = gameplay::Effect::createFromSource(kOccluderVertexShader, kOccluderFragmentShader);
        _occluderMaterial = _occluderEffect != nullptr ? gameplay::Material::create(_occluderEffect) : nullptr;
        if (_occluderMaterial != nullptr) {
            _occluderMaterial->setParameterAutoBinding("u_worldViewProjectionMatrix",
                                                       gameplay::RenderState::WORLD_VIEW_PROJECTION_MATRIX);
        }
        _occluderMaterialCreated = true;
    }
    model->setMaterial(_occluderMaterial, -1);
    node->setDrawable(model);
    model->release();
    node->setTag("occluder", "");
    setOccluderMaterialParameters(_occluderMaterial);
    return node;
}

void ModelManager::setStateBlockParameters(gameplay::RenderState* state) {
    gameplay::RenderState::StateBlock* block = state->getStateBlock();
    if (block == nullptr) return;
    block->setBlend(true);
    block->setBlendSrc(gameplay::RenderState::BLEND_ZERO);
    block->setBlendDst(gameplay::RenderState::BLEND_ONE);
    block->setDepthWrite(true);
    block->setDepthTest(true);
    block->setDepthFunction(gameplay::RenderState::DEPTH_LESS);
    block->setStencilTest(false);
    block->setCullFace(false);
}

void ModelManager::setOccluderMaterialParameters(gameplay::Material* material) {
    if (material == nullptr) return;
    setStateBlockParameters(material);
    for (unsigned int t = 0; t < material->getTechniqueCount(); ++t) {
        gameplay::Technique* technique = material->getTechniqueByIndex(t);
        setStateBlockParameters(technique);
        for (unsigned int p = 0; p < technique->getPassCount(); ++p) setStateBlockParameters(technique->getPassByIndex(p));
    }
}

std::list<HitOwnerPair> ModelManager::getHitOwners(const PVRTVec3& origin, const PVRTVec3& end, float maxDistance) {
    if (_picker == nullptr) _picker = new PickManager();
    std::list<HitOwnerPair> hits;
    const gameplay::Rectangle& viewport = gameplay::Game::getInstance()->getViewport();
    gameplay::Vector3 direction(end.x - origin.x, end.y - origin.y, end.z - origin.z);
    direction.normalize();
    _pickRay.set(gameplay::Vector3((origin.x + 1) * 0.5f * viewport.width, (origin.y + 1) * 0.5f * viewport.height,
                                   origin.z),
                 direction);
    _picker->begin();
    auto pickScene = [&](gameplay::Scene* scene, bool front) {
        _hitFound = false;
        RenderableInstance* current = nullptr;
        for (gameplay::Node* node = scene->getFirstNode(); node != nullptr; node = node->getNextSibling()) {
            scene->visitNode(node, this, &ModelManager::pickObjects, &current);
        }
        if (!_hitFound) return;
        std::vector<std::string> names;
        RenderableInstance* hit = _picker->pick(*scene, origin.x, origin.y, _pickRay, maxDistance, &names);
        if (hit == nullptr) return;
        HitOwnerPair pair{hit->owner, hit->getRenderable()->owner, names, 0, 0};
        if (front) {
            hits.push_front(std::move(pair));
        } else {
            hits.push_back(std::move(pair));
        }
    };
    pickScene(_mainScene, false);
    for (auto& [id, scene] : _locationScenes) pickScene(scene, true);
    _picker->end();
    return hits;
}

bool ModelManager::pickObjects(gameplay::Node* node, RenderableInstance** current) {
    if (_hitFound) return false;
    if (void* pointer = node->getUserPointer()) {
        *current = static_cast<RenderableInstance*>(pointer);
        if (!(*current)->getRenderable()->enabled || !(*current)->enabled) return false;
    }
    if (dynamic_cast<gameplay::Model*>(node->getDrawable()) != nullptr) {
        _hitFound = true;
        return false;
    }
    return true;
}

bool ModelManager::drawScene(gameplay::Node* node) {
    if (void* pointer = node->getUserPointer()) {
        auto* instance = static_cast<RenderableInstance*>(pointer);
        if (!instance->enabled || !instance->getRenderable()->enabled) return false;
    }
    if (gameplay::Drawable* drawable = node->getDrawable()) drawable->draw(false);
    return true;
}

void ModelManager::pause() {
    for (auto& [key, node] : _modelCache) node->release();
    _modelCache.clear();
    delete _picker;
    _picker = nullptr;
    if (_occluderMaterialCreated) {
        if (_occluderEffect != nullptr) _occluderEffect->release();
        if (_occluderMaterial != nullptr) _occluderMaterial->release();
        _occluderEffect = nullptr;
        _occluderMaterial = nullptr;
        _occluderMaterialCreated = false;
    }
}

void ModelManager::resume() {
    // Not added: the scene engine makes its renderables anew on resume. They are held, as models
    // that failed to load are, until it lets them go.
    {
        std::lock_guard lock(_pendingModelLock);
        _droppedModels.splice(_droppedModels.end(), _pendingModels);
    }
    std::lock_guard lock(_pendingInstanceLock);
    _droppedInstances.splice(_droppedInstances.end(), _pendingInstances);
}

void ModelManager::getRenderableInstancesForRenderable(Renderable* renderable,
                                                       std::vector<Renderable3dModelInstance*>& out) const {
    for (Renderable3dModelInstance* instance : _instances) {
        if (instance->getRenderable() == renderable) out.push_back(instance);
    }
}

std::size_t ModelManager::getPendingModelCount() {
    std::lock_guard lock(_pendingModelLock);
    return _pendingModels.size();
}

std::size_t ModelManager::getPendingInstanceCount() {
    std::lock_guard lock(_pendingInstanceLock);
    return _pendingInstances.size();
}

std::size_t ModelManager::getStoredAnimationStateCount() {
    std::lock_guard lock(_storedAnimationStateLock);
    return _storedAnimationState.size();
}

}  // namespace norvaso::sdk_render_core
