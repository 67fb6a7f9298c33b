#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/shims/pvrt/pvrt_math.h"
#include "render/scene/overlays/html_render_receiver.h"
#include "render/scene/renderables/renderable_2d.h"

namespace norvaso::universal_sdk {
class Service;
}

namespace norvaso::sdk_render_core {

class Core3DEngine;
struct HitOwnerPair;

// A flat renderable of the scene engine's 2D drawables (images, labels, circles, HTML): a
// textured quad that a touch ray can hit.
class Billboard : public Renderable2d {
  public:
    Billboard(const Core3DEngine& core, void* owner) : Renderable2d(owner), _core(core) {}
    // Hands the instance to the core's billboard manager (deleted at its next draw).
    void removeRenderableInstance(RenderableInstance* instance) override;
    // The ray (normalised device coordinates) against the instance's quad; (u, v) the hit point
    // with (0, 0) at the lower-left corner.
    bool isHitByRay(PVRTVec3 origin, PVRTVec3 end, RenderableInstance& instance, float& u, float& v) override;

  protected:
    const Core3DEngine& _core;

  private:
    friend class BillboardManager;
    // Built by BillboardManager::placeBillboard in its caller's storage.
    bool _placed = false;
};

// A billboard whose content is an off-screen HTML view: besides its quad it reports where it is
// on screen to the HTML render service in every frame it is in view. The service is held for as
// long as the renderable lives.
class HtmlRenderable : public Billboard {
  public:
    HtmlRenderable(std::shared_ptr<universal_sdk::Service> service, sdk_core::HtmlRenderReceiver& renderService,
                   std::int64_t htmlId, const Core3DEngine& core, void* owner)
        : Billboard(core, owner), _service(std::move(service)), _renderService(renderService), _htmlId(htmlId) {}
    void draw(RenderableInstance& instance, const PVRTMat4& viewProjection) override;
    std::int64_t getHtmlId() const { return _htmlId; }

  private:
    std::shared_ptr<universal_sdk::Service> _service;
    sdk_core::HtmlRenderReceiver& _renderService;
    std::int64_t _htmlId;
};

// Owns the billboards and their instances, draws the instances back to front in the scene
// engine's rendering order and then by distance, culls them by the culling distance, keeps their
// scaling current and answers the pick ray for them. Destroyed billboards and removed instances
// go at the start of the next draw, except placed billboards (see placeBillboard): whatever
// reads the lists (the draw, a pick, the scale, the getters) first drops the placed billboards
// that ended and their removed instances. Each drop is one pass over each list: a world that
// removes thousands at once (its end, a frame losing thousands of targets) costs a pass, not a
// search of the list per removal.
//
// Threads: every operation runs under the scene engine's lock; no lock of its own.
class BillboardManager {
  public:
    explicit BillboardManager(Core3DEngine& core) : _core(core) {}
    virtual ~BillboardManager();
    BillboardManager(const BillboardManager&) = delete;
    BillboardManager& operator=(const BillboardManager&) = delete;

    // Owned by the manager: destroy hands it back, and it is freed at the next draw.
    Billboard* createBillboard(void* owner);
    // Builds a billboard in `storage` (at least sizeof(Billboard) bytes, aligned for it), which
    // the caller owns and keeps until it hands the billboard to destroy: destroy then ends it at
    // once and never frees it, and the manager's teardown leaves one never handed back alone.
    // Lets an owner keep the billboard's fields beside its own.
    Billboard* placeBillboard(void* storage, void* owner);
    // Null when the scene engine has no HTML render service.
    HtmlRenderable* createHtmlRenderable(std::int64_t htmlId, void* owner);
    RenderableInstance* createRenderableInstance(std::int64_t id, Renderable& renderable, std::uint8_t flags,
                                                 const void* owner, void* drawable);
    // A billboard's instances must have been handed to removeRenderableInstance before (a draw
    // after a created one's destroy would reach them, and a placed one ends at once). The
    // removed instances of a placed billboard go with it.
    void destroy(Billboard* billboard);
    void removeRenderableInstance(RenderableInstance* instance);
    void deleteObjectsMarkedForDeletion();

    void draw(const PVRTMat4& viewProjection, const PVRTMat4& view, bool parametersChanged, float cullingDistance);
    std::list<HitOwnerPair> getHitOwners(const PVRTVec3& origin, const PVRTVec3& end, float maxDistance);
    void updateGlobalScaleForAllRenderableInstances(float scale);

    // True when a comes before b; the list is drawn from its end.
    static bool SortBillboardsByRenderOrder(const RenderableInstance* a, const RenderableInstance* b);
    static bool SortBillboardsByDistance(const RenderableInstance* a, const RenderableInstance* b);

    const std::vector<Billboard*>& getBillboards() const {
        dropEnded();
        return _billboards;
    }
    const std::vector<RenderableInstance*>& getRenderableInstances() const {
        dropEnded();
        return _instances;
    }
    bool wasHitByClick(const PVRTVec3& origin, const PVRTVec3& end);
    Core3DEngine& getCore() const { return _core; }

  private:
    // Drops the placed billboards that ended, and deletes their removed instances, each list in
    // one pass (nothing ended is read: only its address).
    void dropEnded() const;

    mutable std::vector<Billboard*> _billboards;
    std::vector<Billboard*> _billboardsToDelete;
    // The placed billboards that are in _billboards, and those destroy ended since the last drop.
    std::unordered_set<const Billboard*> _placedListed;
    mutable std::vector<const Billboard*> _placedEnded;
    mutable std::vector<RenderableInstance*> _instances;
    mutable std::vector<RenderableInstance*> _instancesToRemove;
    Core3DEngine& _core;
    // The draw's sort keys, kept to spare an allocation per frame.
    struct SortKey {
        std::int32_t order;
        float distance;
        std::int64_t id;
        std::int32_t zOrder;
        float depth;
        const void* renderable;
        RenderableInstance* instance;
    };
    std::vector<SortKey> _sortKeys;
    // Per place in the list: the instance there, world placed, was drawn inline last frame, so
    // its model-view-projection is last frame's view-projection applied to its model matrix.
    // Valid while the list, its order and the view-projection stay the same.
    std::vector<std::uint8_t> _sentMatrixCurrent;
    PVRTMat4 _sentViewProjection;
    mutable bool _listChanged = true;
};

}  // namespace norvaso::sdk_render_core
