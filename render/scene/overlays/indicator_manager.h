#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/shims/pvrt/pvrt_math.h"
#include "render/scene/renderables/matrix_products.h"
#include "render/scene/renderables/renderable_2d.h"

namespace norvaso::sdk_render_core {

class Core3DEngine;

// A flat image at the border of the view, turned towards a geo-placed object outside the view
// so that the user knows where to turn. Drawn in the orthographic overlay; never touched.
class Indicator : public Renderable2d {
  public:
    explicit Indicator(void* owner) : Renderable2d(owner) {}
    // The manager draws through the three-argument form.
    void draw(RenderableInstance&, const PVRTMat4&) override {}
    bool isHitByRay(PVRTVec3, PVRTVec3, RenderableInstance&, float&, float&) override { return false; }
    void draw(RenderableInstance& instance, const PVRTMat4& viewProjection, const PVRTMat4& ortho);
    // The draw, answering whether the quad was sent. With `sentMatrixCurrent` the instance's
    // model-view-projection from its last draw is sent again: the caller knows that nothing it
    // is computed from changed since.
    bool drawInOverlay(RenderableInstance& instance, const PVRTMat4& viewProjection, const PVRTMat4& ortho,
                       bool sentMatrixCurrent);

    // The model matrix is built from the viewport too: a new value (by its bits) marks the
    // indicator changed, as a new size does.
    void setViewportWidth(float w) { setViewportValue(_viewportWidth, w); }
    void setViewportHeight(float h) { setViewportValue(_viewportHeight, h); }
    void setViewportAspectRatio(float a) { setViewportValue(_viewportAspectRatio, a); }

    // In front of the user and inside the view.
    static bool isInsideOfView(const PVRTVec4& clip);
    // The border point towards the object, turned so that the quad's up points at it.
    void setIndicatorMatrix(PVRTMat4& out, const PVRTVec4& clip) const;
    void getAnchorCoords(float& x, float& y) const;
    void calculateBillboardMatrix(RenderableInstance& instance);

    static const float _indi_vertices[12];

  private:
    // T(anchor) x rotations x S(size), from the renderable and the viewport alone.
    matrix_products::ColumnMatrix modelMatrix() const;
    void setViewportValue(float& held, float value) {
        if (std::memcmp(&held, &value, sizeof(float)) != 0) {
            held = value;
            changed = true;
        }
    }

    float _viewportWidth = 1;
    float _viewportHeight = 1;
    float _viewportAspectRatio = 1;
};

// Owns the indicators and their instances (one per location of a geo object) and draws them
// once per frame after the billboards. Destroyed indicators and removed instances go at the
// start of the next draw, so one is never deleted while drawn.
//
// Threads: the render thread draws; the scene engine creates, marks and removes under its lock.
class IndicatorManager {
  public:
    explicit IndicatorManager(Core3DEngine& core) : _core(core) {}
    virtual ~IndicatorManager();
    IndicatorManager(const IndicatorManager&) = delete;
    IndicatorManager& operator=(const IndicatorManager&) = delete;

    Indicator* createIndicator(void* owner);
    void destroy(Indicator* indicator);
    RenderableInstance* createRenderableInstance(std::int64_t id, Renderable& renderable, const PVRTVec3& position,
                                                 std::uint8_t flags, const void* owner);
    void removeRenderableInstance(RenderableInstance* instance);
    void deleteObjectsMarkedForDeletion();
    // The second matrix is not read.
    void drawIndicators(const PVRTMat4& viewProjection, const PVRTMat4& secondMatrix, float maxDistance);

    const std::vector<Indicator*>& getIndicators() const { return _indicators; }
    const std::vector<RenderableInstance*>& getRenderableInstances() const { return _instances; }
    Core3DEngine& getCore() const { return _core; }

  private:
    Core3DEngine& _core;
    std::vector<Indicator*> _indicators;
    std::vector<Indicator*> _indicatorsToDelete;
    std::vector<RenderableInstance*> _instances;
    std::vector<RenderableInstance*> _instancesToRemove;
    // Per place in the list: the instance there was drawn last frame, so its model-view-
    // projection is last frame's view-projection and overlay projection applied to it. Valid
    // while the list, its order and both projections stay the same.
    std::vector<std::uint8_t> _sentMatrixCurrent;
    PVRTMat4 _sentViewProjection;
    PVRTMat4 _sentOrtho;
    bool _listChanged = true;
};

}  // namespace norvaso::sdk_render_core
