#include "render/scene/overlays/billboard_manager.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <functional>
#include <new>
#include <unordered_set>
#include <typeinfo>
#include <utility>

#include "engine3d/base/bounding_box.h"
#include "engine3d/base/frustum.h"
#include "engine3d/base/matrix.h"
#include "render/scene/core/core_3d_engine.h"
#include "render/scene/renderables/utility_3d.h"
#include "sdk/runtime/service.h"
#include "sdk/runtime/service_identifier.h"
#include "sdk/runtime/service_manager.h"

namespace norvaso::sdk_render_core {

namespace {

// The fifth sort key: the view-space depth value of the instance's quad centre.
// Element 14 of view x model: row 2 of the view against column 3 of the model.
float viewDepth(const PVRTMat4& view, const RenderableInstance& instance) {
    const float* v = view.f;
    const float* m = instance.modelMatrix.f;
    return v[2] * m[12] + v[6] * m[13] + v[10] * m[14] + v[14] * m[15];
}
float viewDepth(const RenderableInstance& instance) { return viewDepth(instance.viewMatrix, instance); }

// Floats ordered with NaN after every number: a script's NaN position must not leave the sort
// without a strict weak order (which std::sort may answer by running off the list).
bool floatLess(float a, float b) {
    const bool aNan = std::isnan(a), bNan = std::isnan(b);
    if (aNan || bNan) return !aNan && bNan;
    return a < b;
}

// The ordering with the depth key given, so that it is computed once per instance and frame.
bool renderOrderBefore(const RenderableInstance* a, float aDepth, const RenderableInstance* b, float bDepth) {
    if (a->renderingOrder != b->renderingOrder) return a->renderingOrder > b->renderingOrder;
    if (floatLess(a->distance, b->distance)) return true;
    if (floatLess(b->distance, a->distance)) return false;
    if (a->id != b->id) return a->id < b->id;
    if (a->renderable->zOrder != b->renderable->zOrder) return a->renderable->zOrder > b->renderable->zOrder;
    if (floatLess(bDepth, aDepth)) return true;
    if (floatLess(aDepth, bDepth)) return false;
    return std::greater<const void*>()(a->renderable, b->renderable);
}

// The render order of two instances whose view matrices hold `view`: the depth key, needed
// only where the four before it tie, is computed from the frame's view then.
inline bool drawnBefore(const RenderableInstance* a, const RenderableInstance* b, const PVRTMat4& view) {
    if (a->renderingOrder != b->renderingOrder) return a->renderingOrder > b->renderingOrder;
    if (floatLess(a->distance, b->distance)) return true;
    if (floatLess(b->distance, a->distance)) return false;
    if (a->id != b->id) return a->id < b->id;
    return renderOrderBefore(a, viewDepth(view, *a), b, viewDepth(view, *b));
}

// Where a billboard's material pointer lies, past its first line.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
constexpr std::size_t kMaterialOffset = offsetof(Renderable2d, material);
#pragma GCC diagnostic pop

}  // namespace

void Billboard::removeRenderableInstance(RenderableInstance* instance) {
    _core.getBillboardManager()->removeRenderableInstance(instance);
}

bool Billboard::isHitByRay(PVRTVec3 origin, PVRTVec3 end, RenderableInstance& instance, float& u, float& v) {
    // The quad's vertices have z = 0, so the matrix's third column never reaches the screen; but
    // a flat drawable's z scale is often 0, which leaves the matrix singular, and its inverse
    // then puts the quad at the middle of the view whatever was drawn. The hit is taken with
    // that column replaced by clip-space z: the quad's points land exactly where they are drawn,
    // and the matrix is singular only when the quad is seen edge-on (drawn as nothing).
    PVRTMat4 hitMatrix = instance.modelViewProjectionMatrix;
    hitMatrix.f[8] = 0;
    hitMatrix.f[9] = 0;
    hitMatrix.f[10] = 1;
    hitMatrix.f[11] = 0;
    const float* m = hitMatrix.f;
    // Rows x, y, w of the columns x, y and translation: the quad plane's mapping to the screen.
    const float det = m[0] * (m[5] * m[15] - m[7] * m[13]) - m[4] * (m[1] * m[15] - m[3] * m[13]) +
                      m[12] * (m[1] * m[7] - m[3] * m[5]);
    if (!std::isfinite(det) || det == 0) {
        return false;
    }
    const PVRTMat4 inverse = hitMatrix.inverseEx();
    auto unproject = [&inverse](const PVRTVec3& p) {
        PVRTVec4 r = inverse * PVRTVec4(p.x, p.y, p.z, 1);
        if (r.w > 0) {
            r.x /= r.w;
            r.y /= r.w;
            r.z /= r.w;
        }
        return PVRTVec3(r.x, r.y, r.z);
    };
    const PVRTVec3 s = unproject(origin);
    const PVRTVec3 e = unproject(end);
    const PVRTVec3 d = (e - s).normalized();
    const PVRTVec3 c0(-0.5f, -0.5f, 0), c1(0.5f, -0.5f, 0), c2(-0.5f, 0.5f, 0), c3(0.5f, 0.5f, 0);
    const Utility3d& utility = Utility3d::getInstance();
    float t = utility.intersect(s, d, c0, c1, c2, false, false);
    if (!(t > 0)) {
        t = utility.intersect(s, d, c1, c2, c3, false, false);
        if (!(t > 0)) {
            return false;
        }
    }
    u = (s.x + t * d.x - c0.x) / (c1.x - c0.x);
    v = (s.y + t * d.y - c0.y) / (c2.y - c0.y);
    return true;
}

void HtmlRenderable::draw(RenderableInstance& instance, const PVRTMat4& viewProjection) {
    Renderable2d::draw(instance, viewProjection);
    if (!enabled || material == nullptr || !instance.enabled) {
        return;
    }
    calculateBillboardMatrix(instance);
    const bool worldPlaced = (instance.flags & RenderableInstance::WORLD_PLACED) != 0 && rotatesToCamera;
    const PVRTMat4& vp = worldPlaced ? viewProjection : instance.viewProjectionMatrix;
    instance.modelViewProjectionMatrix = vp * instance.modelMatrix;
    gameplay::Matrix mvp;
    mvp.set(instance.modelViewProjectionMatrix.f);
    const gameplay::Frustum frustum(mvp);
    if (frustum.intersects(gameplay::BoundingBox(-0.5f, -0.5f, 0, 0.5f, 0.5f, 0))) {
        const float distance = instance.distance + _core.getCullingDistance() * static_cast<float>(instance.renderingOrder) +
                               static_cast<float>(zOrder);
        _renderService.update(_htmlId, instance.modelViewProjectionMatrix.f, distance, opacity);
    }
}

BillboardManager::~BillboardManager() {
    dropEnded();
    for (RenderableInstance* instance : _instances) delete instance;
    // A placed billboard's storage and life are its owner's.
    for (Billboard* billboard : _billboards) {
        if (!billboard->_placed) delete billboard;
    }
}

Billboard* BillboardManager::createBillboard(void* owner) {
    auto* billboard = new Billboard(_core, owner);
    _billboards.push_back(billboard);
    return billboard;
}

Billboard* BillboardManager::placeBillboard(void* storage, void* owner) {
    _billboards.reserve(_billboards.size() + 1);
    auto* billboard = ::new (storage) Billboard(_core, owner);
    billboard->_placed = true;
    _billboards.push_back(billboard);
    _placedListed.insert(billboard);
    return billboard;
}

HtmlRenderable* BillboardManager::createHtmlRenderable(std::int64_t htmlId, void* owner) {
    std::shared_ptr<universal_sdk::Service> service =
        _core.getEngine().getServiceManager().getServiceForName(universal_sdk::ServiceIdentifier::HtmlRenderer);
    auto* renderService = dynamic_cast<sdk_core::HtmlRenderReceiver*>(service.get());
    if (renderService == nullptr) {
        return nullptr;
    }
    auto* html = new HtmlRenderable(std::move(service), *renderService, htmlId, _core, owner);
    _billboards.push_back(html);
    return html;
}

RenderableInstance* BillboardManager::createRenderableInstance(std::int64_t id, Renderable& renderable,
                                                               std::uint8_t flags, const void* owner, void*) {
    auto* instance = new RenderableInstance(id, renderable, flags, owner);
    instance->calculateDbsFactor(_core.getDistanceBasedScalingFactor(), _core.getDistanceBasedScalingMinimum(),
                                 _core.getDistanceBasedScalingMaximum());
    instance->setGlobalScale(_core.getGlobalSceneScale());
    _instances.push_back(instance);
    _listChanged = true;
    return instance;
}

void BillboardManager::destroy(Billboard* billboard) {
    if (!billboard->_placed) {
        _billboardsToDelete.push_back(billboard);
        return;
    }
    // Its owner frees the storage right after: nothing may read it at the next draw or a pick
    // before that, and every one of them drops it and its removed instances (all of them
    // removed before, as for any billboard) first, by their addresses.
    if (_placedListed.erase(billboard) == 0) {
        return;  // ended already
    }
    _placedEnded.push_back(billboard);
    billboard->~Billboard();
}

void BillboardManager::dropEnded() const {
    if (_placedEnded.empty()) {
        return;
    }
    const std::unordered_set<const Billboard*> ended(_placedEnded.begin(), _placedEnded.end());
    // The same as the renderables the instances name (a conversion of addresses only).
    std::unordered_set<const Renderable*> endedRenderables;
    for (const Billboard* billboard : _placedEnded) endedRenderables.insert(billboard);
    // Their removed instances leave the queue and go now (an instance removed twice once, one
    // the list does not hold not at all); the others' wait for the draw.
    std::unordered_set<const RenderableInstance*> gone;
    std::size_t waiting = 0;
    for (RenderableInstance* instance : _instancesToRemove) {
        if (endedRenderables.count(instance->renderable) != 0) {
            gone.insert(instance);
        } else {
            _instancesToRemove[waiting++] = instance;
        }
    }
    _instancesToRemove.resize(waiting);
    if (!gone.empty()) {
        _listChanged = true;
        std::size_t kept = 0;
        for (RenderableInstance* instance : _instances) {
            if (gone.count(instance) != 0) {
                delete instance;
            } else {
                _instances[kept++] = instance;
            }
        }
        _instances.resize(kept);
    }
    std::size_t kept = 0;
    for (Billboard* billboard : _billboards) {
        if (ended.count(billboard) == 0) _billboards[kept++] = billboard;
    }
    _billboards.resize(kept);
    _placedEnded.clear();
}

void BillboardManager::removeRenderableInstance(RenderableInstance* instance) { _instancesToRemove.push_back(instance); }

void BillboardManager::deleteObjectsMarkedForDeletion() {
    dropEnded();
    if (!_instancesToRemove.empty()) {
        _listChanged = true;
        // An instance removed twice is deleted once; one the list does not hold is not deleted.
        const std::unordered_set<const RenderableInstance*> removed(_instancesToRemove.begin(),
                                                                    _instancesToRemove.end());
        std::size_t kept = 0;
        for (RenderableInstance* instance : _instances) {
            if (removed.count(instance) != 0) {
                delete instance;
            } else {
                _instances[kept++] = instance;
            }
        }
        _instances.resize(kept);
        _instancesToRemove.clear();
    }
    if (!_billboardsToDelete.empty()) {
        _listChanged = true;
        // Deleted when listed here, once; a stranger is left alone.
        const std::unordered_set<Billboard*> destroyed(_billboardsToDelete.begin(), _billboardsToDelete.end());
        std::size_t kept = 0;
        for (Billboard* billboard : _billboards) {
            if (destroyed.count(billboard) != 0) {
                delete billboard;
            } else {
                _billboards[kept++] = billboard;
            }
        }
        _billboards.resize(kept);
        _billboardsToDelete.clear();
    }
}

void BillboardManager::draw(const PVRTMat4& viewProjection, const PVRTMat4& view, bool parametersChanged,
                            float cullingDistance) {
    deleteObjectsMarkedForDeletion();
    // One pass checks the order the list keeps from the last frame, which most frames leave as
    // it is (the user and the targets move little between frames). It reads only the keys at
    // the head of each instance: the order is taken with the frame's view, and the instances
    // take that view in the draw below, where each is reached anyway.
    bool sorted = true;
    const RenderableInstance* previous = nullptr;
    for (RenderableInstance* instance : _instances) {
        // The draw below reads each renderable's first fields and its material: asked for here,
        // where the instance is at hand, they arrive while this pass goes on.
        const auto* renderable = reinterpret_cast<const char*>(instance->renderable);
        __builtin_prefetch(renderable);
        __builtin_prefetch(renderable + kMaterialOffset);
        if (sorted && previous != nullptr && drawnBefore(instance, previous, view)) {
            sorted = false;
        }
        previous = instance;
    }
    if (!sorted) {
        // The keys are copied beside each instance, so that the sort compares without following
        // pointers; the order is the comparator's.
        std::vector<SortKey>& keyed = _sortKeys;
        keyed.clear();
        for (RenderableInstance* instance : _instances) {
            keyed.push_back({instance->renderingOrder, instance->distance, instance->id, instance->renderable->zOrder,
                             viewDepth(view, *instance), instance->renderable, instance});
        }
        std::sort(keyed.begin(), keyed.end(), [](const SortKey& a, const SortKey& b) {
            if (a.order != b.order) return a.order > b.order;
            if (floatLess(a.distance, b.distance)) return true;
            if (floatLess(b.distance, a.distance)) return false;
            if (a.id != b.id) return a.id < b.id;
            if (a.zOrder != b.zOrder) return a.zOrder > b.zOrder;
            if (floatLess(b.depth, a.depth)) return true;
            if (floatLess(a.depth, b.depth)) return false;
            return std::greater<const void*>()(a.renderable, b.renderable);
        });
        for (std::size_t i = 0; i < keyed.size(); ++i) _instances[i] = keyed[i].instance;
    }

    // A device held still draws the same billboards frame after frame: an instance whose model
    // matrix is kept sends last frame's product again.
    const bool sameFrame = !_listChanged && sorted && _sentMatrixCurrent.size() == _instances.size() &&
                           std::memcmp(viewProjection.f, _sentViewProjection.f, sizeof(PVRTMat4)) == 0;
    if (!sameFrame) {
        _sentMatrixCurrent.assign(_instances.size(), 0);
        _sentViewProjection = viewProjection;
        _listChanged = false;
    }
    const float dbs = _core.getDistanceBasedScalingFactor();
    const float dMin = _core.getDistanceBasedScalingMinimum();
    const float dMax = _core.getDistanceBasedScalingMaximum();
    for (std::size_t i = _instances.size(); i-- > 0;) {
        RenderableInstance& instance = *_instances[i];
        // Every instance takes the view, before anything of its own draw may read it. Stored
        // outright: here, between the draw's calls, a test of the sixteen values first loads the
        // view again and costs more than the store.
        instance.viewMatrix = view;
        if (parametersChanged || instance.dirty) {
            instance.calculateDbsFactor(dbs, dMin, dMax);
        }
        std::uint8_t sent = 0;
        // Whether the draw built the instance's model matrix: only then are its changes spent.
        bool built = false;
        Renderable* renderable = instance.renderable;
        if (instance.distance <= cullingDistance) {
            // A plain billboard (most of them) draws inline; HTML and others through their draw.
            if (typeid(*renderable) == typeid(Billboard)) {
                // What Renderable2d::draw does, each test made once.
                auto& quad = static_cast<Billboard&>(*renderable);
                built = quad.drawsQuad(instance);
                if (built) {
                    // The model matrix is built again exactly when the instance is dirty or its
                    // billboard changed; a placed one's view-projection is its own, not the
                    // frame's.
                    const bool fresh = instance.dirty || quad.changed;
                    if (fresh) {
                        quad.calculateBillboardMatrix(instance);
                    }
                    if (Program* program = quad.material->getProgram()) {
                        const bool worldPlaced = (instance.flags & RenderableInstance::WORLD_PLACED) != 0;
                        const bool current = !fresh && worldPlaced && _sentMatrixCurrent[i] != 0;
                        quad.sendQuad(*program, instance, viewProjection, current);
                        sent = worldPlaced;
                    }
                }
            } else {
                const auto* flat = dynamic_cast<const Renderable2d*>(renderable);
                built = flat == nullptr || flat->drawsQuad(instance);
                renderable->draw(instance, viewProjection);
            }
        }
        // A hidden or culled instance keeps its own change and takes its renderable's, which is
        // cleared below: it must be placed anew once it is drawn again.
        if (built) {
            instance.dirty = false;
        } else if (renderable->changed) {
            instance.dirty = true;
        }
        _sentMatrixCurrent[i] = sent;
    }
    // Written only where set: most frames none is, and a line only read is not written back.
    for (Billboard* billboard : _billboards) {
        if (billboard->changed) billboard->changed = false;
    }
}

std::list<HitOwnerPair> BillboardManager::getHitOwners(const PVRTVec3& origin, const PVRTVec3& end, float maxDistance) {
    dropEnded();
    std::list<HitOwnerPair> hits;
    for (RenderableInstance* instance : _instances) {
        Renderable& renderable = *instance->renderable;
        if (!instance->enabled || !renderable.enabled || instance->distance > maxDistance) {
            continue;
        }
        float u = 0, v = 0;
        if (renderable.isHitByRay(origin, end, *instance, u, v)) {
            HitOwnerPair hit;
            hit.owner = instance->owner;
            hit.drawable = renderable.owner;
            hit.u = u;
            hit.v = 1 - v;
            hits.push_back(std::move(hit));
        }
    }
    return hits;
}

void BillboardManager::updateGlobalScaleForAllRenderableInstances(float scale) {
    dropEnded();
    for (RenderableInstance* instance : _instances) instance->setGlobalScale(scale);
}

bool BillboardManager::SortBillboardsByRenderOrder(const RenderableInstance* a, const RenderableInstance* b) {
    // The depth key only where the four before it tie.
    if (a->renderingOrder != b->renderingOrder) return a->renderingOrder > b->renderingOrder;
    if (floatLess(a->distance, b->distance)) return true;
    if (floatLess(b->distance, a->distance)) return false;
    if (a->id != b->id) return a->id < b->id;
    return renderOrderBefore(a, viewDepth(*a), b, viewDepth(*b));
}

bool BillboardManager::SortBillboardsByDistance(const RenderableInstance* a, const RenderableInstance* b) {
    return floatLess(a->distance, b->distance);
}

bool BillboardManager::wasHitByClick(const PVRTVec3& origin, const PVRTVec3& end) {
    dropEnded();
    for (RenderableInstance* instance : _instances) {
        float u = 0, v = 0;
        if (instance->renderable->isHitByRay(origin, end, *instance, u, v)) {
            return true;
        }
    }
    return false;
}

}  // namespace norvaso::sdk_render_core
