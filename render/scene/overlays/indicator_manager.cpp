#include "render/scene/overlays/indicator_manager.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "render/scene/core/core_3d_engine.h"
#include "render/scene/overlays/billboard_manager.h"
#include "render/scene/renderables/matrix_products.h"
#include "render/scene/resources/program.h"

namespace norvaso::sdk_render_core {

using gameplay::gl;

const float Indicator::_indi_vertices[12] = {-0.5f, -0.5f, 0.0f, 0.5f, -0.5f, 0.0f, -0.5f, 0.5f, 0.0f, 0.5f, 0.5f, 0.0f};

namespace {

template <typename T>
void eraseIndicatorObject(std::vector<T*>& list, T* object) {
    const auto it = std::find(list.begin(), list.end(), object);
    if (it != list.end()) {
        list.erase(it);
        delete object;
    }
}

}  // namespace

bool Indicator::isInsideOfView(const PVRTVec4& clip) {
    return clip.z >= 0 && std::fabs(clip.x) <= 1 && std::fabs(clip.y) <= 1;
}

namespace {

using matrix_products::ColumnMatrix;

// T(border point) x R(turn towards the object), as setIndicatorMatrix gives it, in registers.
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline ColumnMatrix borderMatrix(const PVRTVec4& clip, float viewportWidth, float viewportHeight) {
    const float m = std::max(std::fabs(clip.x), std::fabs(clip.y));
    float dx = 0, dy = -1;
    ColumnMatrix out;
    if (m > 0) {
        const float x = clip.x / m, y = clip.y / m;
        out = ColumnMatrix::translation(x * viewportWidth * 0.5f, y * viewportHeight * 0.5f, 0);
        // Normalised from the scaled pair (one of them is +-1): the squares of tiny components
        // would underflow to a length of 0.
        const float length = std::sqrt(x * x + y * y);
        dx = x / length;
        dy = y / length;
    } else {
        // Exactly behind on the view axis there is no direction to point in: the bottom border,
        // pointing down (turn around), instead of a division by 0.
        out = ColumnMatrix::translation(0, -viewportHeight * 0.5f, 0);
    }
    out.multiply(ColumnMatrix::columns(dy, -dx, 0, 0, dx, dy, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1));
    return out;
}

}  // namespace

void Indicator::setIndicatorMatrix(PVRTMat4& out, const PVRTVec4& clip) const {
    borderMatrix(clip, _viewportWidth, _viewportHeight).store(out);
}

void Indicator::getAnchorCoords(float& x, float& y) const {
    const bool portrait = _viewportAspectRatio < 1;
    const float k = portrait ? _viewportWidth : _viewportHeight;
    const float kOther = portrait ? _viewportHeight : _viewportWidth;
    x = translationX;
    const float dx = portrait ? k * width / 2 : k * width / 4;
    if ((anchor & ANCHOR_LEFT) != 0) {
        x += dx;
    } else if ((anchor & ANCHOR_RIGHT) != 0) {
        x -= dx;
    }
    y = translationY;
    if ((anchor & ANCHOR_TOP) != 0) {
        y -= portrait ? k * height / 2 : kOther * k * height / 4;
    } else if ((anchor & ANCHOR_BOTTOM) != 0) {
        y += portrait ? kOther * k * height / 2 : kOther * k * height / 4;
    }
}

matrix_products::ColumnMatrix Indicator::modelMatrix() const {
    const bool portrait = _viewportAspectRatio < 1;
    const float k = portrait ? _viewportWidth : _viewportHeight;
    float ax = 0, ay = 0;
    getAnchorCoords(ax, ay);
    if (!portrait) {
        ax *= 2;
        ay *= 2;
    }
    ColumnMatrix m = ColumnMatrix::translation(ax, ay, translationZ);
    for (const float angle : {rotationX, rotationY, rotationZ}) {
        if (angle != 0.0f) m.multiply(ColumnMatrix::load(PVRTMat4::RotationZ(angle)));
    }
    m.multiply(ColumnMatrix::scaling(k * scaleX * width, k * scaleY * height, scaleZ));
    return m;
}

void Indicator::calculateBillboardMatrix(RenderableInstance& instance) {
    if (!instance.dirty && !changed) {
        return;
    }
    modelMatrix().store(instance.modelMatrix);
}

void Indicator::draw(RenderableInstance& instance, const PVRTMat4& viewProjection, const PVRTMat4& ortho) {
    drawInOverlay(instance, viewProjection, ortho, false);
}

bool Indicator::drawInOverlay(RenderableInstance& instance, const PVRTMat4& viewProjection, const PVRTMat4& ortho,
                              bool sentMatrixCurrent) {
    // The manager clears `changed` after the frame: an instance that does not build its matrix
    // now keeps the change as its own until it does.
    if (!enabled || !instance.enabled || material == nullptr) {
        if (changed) instance.dirty = true;
        return false;
    }
    ColumnMatrix border, model;
    // A matrix still current was last sent from outside the view, which the same position and
    // view-projection give again.
    if (!sentMatrixCurrent) {
        const PVRTVec3& p = instance.position;
        const float n = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z + 1);
        const PVRTVec4 q = ColumnMatrix::load(viewProjection).transform(p.x / n, p.y / n, p.z / n, 1 / n);
        if (isInsideOfView(q)) {
            if (changed) instance.dirty = true;
            return false;
        }
        border = borderMatrix(q, _viewportWidth, _viewportHeight);
        if (instance.dirty || changed) {
            model = modelMatrix();
            model.store(instance.modelMatrix);
            instance.dirty = false;
        } else {
            model = ColumnMatrix::load(instance.modelMatrix);
        }
    }
    Program* program = material->getProgram();
    if (program == nullptr) {
        return false;
    }
    program->sendQuadState(_indi_vertices, opacity, _bb_colors, textureCoordinates);
    material->activateSurface();
    if (!sentMatrixCurrent) {
        // (ortho x border) x model.
        ColumnMatrix::product(ColumnMatrix::product(ColumnMatrix::load(ortho), border), model)
            .store(instance.modelViewProjectionMatrix);
    }
    program->updateProjectionMatrix(instance.modelViewProjectionMatrix.f);
    gl().glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    return true;
}

IndicatorManager::~IndicatorManager() {
    // The indicators and instances still here are owned by nobody else.
    for (RenderableInstance* instance : _instances) delete instance;
    for (Indicator* indicator : _indicators) delete indicator;
}

Indicator* IndicatorManager::createIndicator(void* owner) {
    auto* indicator = new Indicator(owner);
    _indicators.push_back(indicator);
    return indicator;
}

void IndicatorManager::destroy(Indicator* indicator) { _indicatorsToDelete.push_back(indicator); }

RenderableInstance* IndicatorManager::createRenderableInstance(std::int64_t id, Renderable& renderable,
                                                               const PVRTVec3& position, std::uint8_t flags,
                                                               const void* owner) {
    auto* instance = new RenderableInstance(id, renderable, flags, owner);
    instance->setPosition(position);
    instance->calculateDbsFactor(_core.getDistanceBasedScalingFactor(), _core.getDistanceBasedScalingMinimum(),
                                 _core.getDistanceBasedScalingMaximum());
    _instances.push_back(instance);
    _listChanged = true;
    return instance;
}

void IndicatorManager::removeRenderableInstance(RenderableInstance* instance) { _instancesToRemove.push_back(instance); }

void IndicatorManager::deleteObjectsMarkedForDeletion() {
    if (!_indicatorsToDelete.empty() || !_instancesToRemove.empty()) _listChanged = true;
    for (Indicator* indicator : _indicatorsToDelete) eraseIndicatorObject(_indicators, indicator);
    for (RenderableInstance* instance : _instancesToRemove) eraseIndicatorObject(_instances, instance);
    _indicatorsToDelete.clear();
    _instancesToRemove.clear();
}

void IndicatorManager::drawIndicators(const PVRTMat4& viewProjection, const PVRTMat4&, float maxDistance) {
    deleteObjectsMarkedForDeletion();
    const float w = _core.getViewportOrthoWidth();
    const float h = _core.getViewportOrthoHeight();
    // Most frames keep the last frame's order: one pass confirms it (a sort compares each
    // instance several times, and every comparison computes both depth keys).
    bool reordered = false;
    if (!std::is_sorted(_instances.begin(), _instances.end(), BillboardManager::SortBillboardsByRenderOrder)) {
        std::sort(_instances.begin(), _instances.end(), BillboardManager::SortBillboardsByRenderOrder);
        reordered = true;
    }
    // A device held still draws the same indicators frame after frame: the divisions and roots
    // of an instance's matrix are made again only when something it is built from changed.
    const PVRTMat4& ortho = _core.getViewportOrtho();
    const bool sameFrame = !_listChanged && !reordered && _sentMatrixCurrent.size() == _instances.size() &&
                           std::memcmp(viewProjection.f, _sentViewProjection.f, sizeof(PVRTMat4)) == 0 &&
                           std::memcmp(ortho.f, _sentOrtho.f, sizeof(PVRTMat4)) == 0;
    if (!sameFrame) {
        _sentMatrixCurrent.assign(_instances.size(), 0);
        _sentViewProjection = viewProjection;
        _sentOrtho = ortho;
        _listChanged = false;
    }
    for (std::size_t i = _instances.size(); i-- > 0;) {
        RenderableInstance& instance = *_instances[i];
        // A dirty instance stays dirty until its model matrix is built again (in the draw).
        instance.calculateDistanceFromOriginToAnchorPoint();
        if (instance.distance > maxDistance) {
            if (instance.renderable->changed) instance.dirty = true;
            _sentMatrixCurrent[i] = 0;
            continue;
        }
        // Only indicators draw in the overlay; an instance of another renderable is skipped.
        auto* indicator = exactOrDynamicCast<Indicator>(instance.renderable);
        if (indicator == nullptr) {
            _sentMatrixCurrent[i] = 0;
            continue;
        }
        indicator->setViewportWidth(w);
        indicator->setViewportHeight(h);
        indicator->setViewportAspectRatio(_core.getAspectRatio());
        // Not moved, re-enabled or rescaled (each marks the instance dirty), and the indicator
        // and the viewport unchanged (each marks it changed): last frame's matrix is this one's.
        const bool current = _sentMatrixCurrent[i] != 0 && !instance.dirty && !indicator->changed;
        _sentMatrixCurrent[i] = indicator->drawInOverlay(instance, viewProjection, ortho, current) ? 1 : 0;
    }
    // Every instance has built its matrix from the changes or keeps them as dirty: an
    // unchanged indicator's instances keep their matrices from frame to frame. Written only
    // where set, so that a line only read is not written back.
    for (Indicator* indicator : _indicators) {
        if (indicator->changed) indicator->changed = false;
    }
}

}  // namespace norvaso::sdk_render_core
