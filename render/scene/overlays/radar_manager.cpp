#include "render/scene/overlays/radar_manager.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "render/scene/core/core_3d_engine.h"
#include "render/scene/overlays/billboard_manager.h"
#include "render/scene/renderables/matrix_products.h"
#include "render/scene/renderables/utility_3d.h"
#include "render/scene/resources/material.h"
#include "render/scene/resources/program.h"

namespace norvaso::sdk_render_core {

using gameplay::gl;

const float Radarpoint::radar_vertices[12] = {-0.5f, -0.5f, 0.0f, 0.5f, -0.5f, 0.0f, -0.5f, 0.5f, 0.0f, 0.5f, 0.5f, 0.0f};

namespace {

constexpr float kHalfPi = 1.5707964f;
const float kRadarVertices[12] = {-0.5f, -0.5f, 0.0f, 0.5f, -0.5f, 0.0f, -0.5f, 0.5f, 0.0f, 0.5f, 0.5f, 0.0f};
const std::uint8_t kRadarColors[16] = {255, 255, 255, 255, 255, 255, 255, 255,
                                       255, 255, 255, 255, 255, 255, 255, 255};

template <typename T>
void eraseRadarObject(std::vector<T*>& list, T* object) {
    const auto it = std::find(list.begin(), list.end(), object);
    if (it != list.end()) {
        list.erase(it);
        delete object;
    }
}

float* newTextureCoordinates() { return new float[8]{0, 1, 1, 1, 0, 0, 1, 0}; }

// first x rest..., multiplied left to right as PVRTMat4's operator* chains them (the same
// values), in registers: the radar makes a handful of these every frame.
template <typename... Rest>
PVRTMat4 chain(const PVRTMat4& first, const Rest&... rest) {
    matrix_products::ColumnMatrix m = matrix_products::ColumnMatrix::load(first);
    ((m = matrix_products::ColumnMatrix::product(m, matrix_products::ColumnMatrix::load(rest))), ...);
    PVRTMat4 out;
    m.store(out);
    return out;
}

// The compass's fixed turns, made once: each is the same every frame.
const PVRTMat4& quarterTurnX() {
    static const PVRTMat4 turn = PVRTMat4::RotationX(kHalfPi);
    return turn;
}
const PVRTMat4& backTurnX() {
    static const PVRTMat4 turn = PVRTMat4::RotationX(-kHalfPi);
    return turn;
}
const PVRTMat4& noTurnZ() {
    static const PVRTMat4 turn = PVRTMat4::RotationZ(0);
    return turn;
}

}  // namespace

namespace {

using matrix_products::ColumnMatrix;

// The point's model matrix: T(x, -z, 0) x G x [B] x S(f) x A x R x S(size / 2). The ground
// position (x, z) becomes (x, -z) on the radar: straight ahead is up. Every point is computed
// again every frame the radar turns: the factors are applied in their short forms (with the
// full products' values) to a matrix held in registers.
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline ColumnMatrix pointModelMatrix(Radarpoint& point, RenderableInstance& instance) {
    const bool turned = !matrix_products::allZero(point.globalRotationX, point.globalRotationY, point.globalRotationZ);
    if (turned) {
        point.calculateRotationMatrix();
    } else if (!matrix_products::isIdentity(point.globalRotationMatrix)) {
        // Most frames it already is: a read leaves the shared renderable's line clean.
        point.globalRotationMatrix = PVRTMat4::Identity();
    }
    float ax = 0, ay = 0;
    point.getAnchorCoords(ax, ay);
    const float f = instance.postScalingFactor * instance.globalScale;
    ColumnMatrix m = ColumnMatrix::translation(instance.position.x, -instance.position.z, 0);
    // Without global angles the matrix is the identity.
    if (turned && !matrix_products::isIdentity(point.globalRotationMatrix)) {
        m.multiply(ColumnMatrix::load(point.globalRotationMatrix));
    }
    if ((instance.flags & RenderableInstance::WORLD_PLACED) != 0 && point.rotatesToCamera) {
        PVRTMat4 facing;
        Renderable2d::rotateBillboard(facing, PVRTVECTOR3f{0, 0, 0}, instance.position, PVRTVECTOR3f{0, 1, 0});
        m.multiply(ColumnMatrix::load(facing));
    }
    m.scale(f, f, f);
    m.translate(ax, ay, 0);
    for (const float angle : {point.rotationX, point.rotationY, point.rotationZ}) {
        if (angle != 0.0f) m.multiply(ColumnMatrix::load(PVRTMat4::RotationZ(angle)));
    }
    m.scale(point.scaleX * point.width / 2, point.scaleY * point.height / 2, point.scaleZ);
    return m;
}

}  // namespace

void Radarpoint::calculateBillboardMatrix(RenderableInstance& instance) {
    if (!instance.dirty && !changed) {
        return;
    }
    pointModelMatrix(*this, instance).store(instance.modelMatrix);
}

void Radarpoint::draw(RenderableInstance& instance, const PVRTMat4& pointsProjection) {
    drawOnRadar(instance, pointsProjection, false);
}

bool Radarpoint::drawOnRadar(RenderableInstance& instance, const PVRTMat4& pointsProjection, bool sentMatrixCurrent) {
    // The manager clears `changed` after the frame: an instance that does not build its matrix
    // now keeps the change as its own until it does.
    if (!enabled || material == nullptr || !instance.enabled) {
        if (changed) instance.dirty = true;
        return false;
    }
    ColumnMatrix model;
    if (sentMatrixCurrent) {
        // Sent again below as it is.
    } else if (instance.dirty || changed) {
        model = pointModelMatrix(*this, instance);
        model.store(instance.modelMatrix);
        instance.dirty = false;
    } else {
        model = ColumnMatrix::load(instance.modelMatrix);
    }
    Program* program = material->getProgram();
    if (program == nullptr) {
        return false;
    }
    program->sendQuadState(radar_vertices, opacity, _bb_colors, textureCoordinates);
    material->activateSurface();
    if (!sentMatrixCurrent) {
        ColumnMatrix::product(ColumnMatrix::load(pointsProjection), model).store(instance.modelViewProjectionMatrix);
    }
    program->updateProjectionMatrix(instance.modelViewProjectionMatrix.f);
    gl().glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    return true;
}

RadarManager::RadarManager(Core3DEngine& core)
    : _core(core),
      _backgroundTextureCoordinates(newTextureCoordinates()),
      _northIndicatorTextureCoordinates(newTextureCoordinates()) {}

RadarManager::~RadarManager() {
    delete _backgroundMaterial;
    delete _northIndicatorMaterial;
    delete[] _backgroundTextureCoordinates;
    delete[] _northIndicatorTextureCoordinates;
    // The points and instances still here are owned by nobody else.
    for (RenderableInstance* instance : _instances) delete instance;
    for (Radarpoint* point : _radarpoints) delete point;
}

Radarpoint* RadarManager::createRadarpoint(void* owner) {
    auto* point = new Radarpoint(owner);
    _radarpoints.push_back(point);
    return point;
}

void RadarManager::destroy(Radarpoint* point) { _radarpointsToDelete.push_back(point); }

RenderableInstance* RadarManager::createRenderableInstance(std::int64_t id, Renderable& renderable,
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

void RadarManager::removeRenderableInstance(RenderableInstance* instance) { _instancesToRemove.push_back(instance); }

void RadarManager::deleteObjectsMarkedForDeletion() {
    if (!_radarpointsToDelete.empty() || !_instancesToRemove.empty()) _listChanged = true;
    for (Radarpoint* point : _radarpointsToDelete) eraseRadarObject(_radarpoints, point);
    for (RenderableInstance* instance : _instancesToRemove) eraseRadarObject(_instances, instance);
    _radarpointsToDelete.clear();
    _instancesToRemove.clear();
}

void RadarManager::setHorizontalAnchor(std::int32_t anchor) { _horizontalAnchor = anchor >= 0 && anchor <= 2 ? anchor : 0; }

void RadarManager::setVerticalAnchor(std::int32_t anchor) { _verticalAnchor = anchor >= 3 && anchor <= 5 ? anchor : 3; }

void RadarManager::recomputeHeight() {
    if (_backgroundTexture != nullptr) {
        _height = _radarImageWidth == 0 ? 1 : _width * (_radarImageHeight / _radarImageWidth);
    }
}

void RadarManager::setWidth(float width) {
    if (_boundingBoxSet) {
        return;
    }
    _width = width;
    recomputeHeight();
}

void RadarManager::setBoundingBox(float x1, float x2, float y1, float y2) {
    _width = x2 - x1;
    _positionX = x1;
    _positionY = y1;
    _height = y2 - y1;
    _boundingBoxSet = true;
}

void RadarManager::setImgBackground(Texture* texture) {
    delete _backgroundMaterial;
    _backgroundMaterial = nullptr;
    _backgroundTexture = texture;
    if (!_boundingBoxSet) {
        recomputeHeight();
    }
    if (texture != nullptr) {
        _backgroundMaterial = _core.getMaterialManager()->createSingleTextureMaterialWithDefaultProgram(texture);
    }
}

void RadarManager::setImgNorthIndicator(Texture* texture) {
    delete _northIndicatorMaterial;
    _northIndicatorMaterial = nullptr;
    _northIndicatorTexture = texture;
    if (texture != nullptr) {
        _northIndicatorMaterial = _core.getMaterialManager()->createSingleTextureMaterialWithDefaultProgram(texture);
    }
}

void RadarManager::destroyRadarImg() {
    delete _backgroundMaterial;
    _backgroundMaterial = nullptr;
    _backgroundTexture = nullptr;
}

void RadarManager::destroyNiImg() {
    delete _northIndicatorMaterial;
    _northIndicatorMaterial = nullptr;
    _northIndicatorTexture = nullptr;
}

void RadarManager::setProperties(bool enabled, float maxDistance, float positionX, float positionY, float width,
                                 float centerX, float centerY, float radius, Texture* background,
                                 Texture* northIndicator, float northIndicatorRadius) {
    _enabled = enabled;
    _maxDistance = maxDistance;
    _positionX = positionX;
    _positionY = positionY;
    _centerX = centerX;
    _centerY = centerY;
    _radius = radius;
    _northIndicatorRadius = northIndicatorRadius;
    setWidth(width);
    setImgBackground(background);
    setImgNorthIndicator(northIndicator);
}

void RadarManager::pause() {
    destroyRadarImg();
    destroyNiImg();
}

void RadarManager::destroyRadarManager() { pause(); }

bool RadarManager::wouldDraw() const {
    return _backgroundTexture != nullptr && _radarImageWidth >= 1 && _radarImageHeight >= 1 &&
           _backgroundMaterial != nullptr && _enabled;
}

void RadarManager::setCompassRotationMatrix() {
    const PVRTMat4 inverse = _viewMatrix.inverse();
    PVRTVec3 f(inverse.f[8] + inverse.f[12], 0, inverse.f[10] + inverse.f[14]);
    const float length = f.length();
    if (length > 0 && std::isfinite(length)) {
        f = f * (1 / length);
    } else {
        // Looking straight up or down there is no heading on the ground: keep north up rather
        // than turn the radar by NaN.
        f = PVRTVec3(0, 0, 1);
    }
    PVRTMat4 c0;
    c0.f[0] = f.z;
    c0.f[2] = -f.x;
    c0.f[8] = f.x;
    c0.f[10] = f.z;
    _compassRotationMatrix = chain(quarterTurnX(), c0);
    _compass = chain(_compassRotationMatrix, backTurnX(), noTurnZ());
}

void RadarManager::setTransformationMatrices() {
    const float w = _core.getViewportOrthoWidth();
    const float h = _core.getViewportOrthoHeight();
    const float a = _core.getAspectRatio();
    const float u = a < 1 ? w : h;
    float sx, sy, tx, ty;
    if (_boundingBoxSet) {
        sx = w * _width;
        sy = h * _height;
        tx = -w / 2 + sx / 2 + w * _positionX;
        ty = h / 2 - sy / 2 - h * _positionY;
    } else {
        if (a < 1) {
            sx = w * _width;
            sy = a * h * _height;
        } else {
            sx = h * _width;
            sy = w * _height / a;
        }
        tx = -w / 2 + sx / 2 + u * _positionX;
        ty = h / 2 - sy / 2 - u * _positionY;
    }
    _radarMatrix = chain(PVRTMat4::Translation(tx, ty, 0), PVRTMat4::Scale(sx, sy, 1));
    _pointsMatrix = chain(_radarMatrix, PVRTMat4::Translation(_centerX - 0.5f, -(_centerY - 0.5f), 0));
    const PVRTMat4 n = PVRTMat4::Scale(_northIndicatorImageWidth / _radarImageWidth,
                                       _northIndicatorImageHeight / _radarImageHeight, 0);
    const PVRTMat4 t = PVRTMat4::Translation(0, _northIndicatorRadius, 0);
    _northIndicatorMatrix = _northIndicatorRadius > 0 ? chain(_pointsMatrix, _compass, t, n) : chain(_pointsMatrix, t, n, _compass);
    _imageAspect = _radarImageHeight == 0 ? 1 : _radarImageWidth / _radarImageHeight;
}

void RadarManager::drawQuad(SingleTextureMaterial& material, const float* textureCoordinates, const PVRTMat4& matrix) {
    Program* program = material.getProgram();
    if (program == nullptr) {
        return;
    }
    program->sendQuadState(kRadarVertices, 1, kRadarColors, textureCoordinates);
    material.activateSurface();
    program->updateProjectionMatrix(matrix.f);
    gl().glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

void RadarManager::drawRadar(const PVRTMat4& orientation, float maxDistance) {
    deleteObjectsMarkedForDeletion();
    if (!wouldDraw()) {
        return;
    }
    // The compass is made from the orientation alone: a device held still gives the same
    // orientation (by its bits), whose compass is the one already made.
    if (!_compassMade || std::memcmp(orientation.f, _viewMatrix.f, sizeof(PVRTMat4)) != 0) {
        _viewMatrix = orientation;
        setCompassRotationMatrix();
        _compassMade = true;
    }
    // A radar whose settings, viewport and compass keep their bits keeps its matrices: they are
    // made again only when one of them changed.
    const PVRTMat4& ortho = _core.getViewportOrtho();
    Placement placement;
    gatherPlacement(placement);
    const bool placementKept = _placementMade && std::memcmp(&placement, &_placement, sizeof(Placement)) == 0;
    if (!placementKept) {
        setTransformationMatrices();
        _backgroundMatrix = chain(ortho, _radarMatrix);
        _placement = placement;
        _placementMade = true;
    }
    drawQuad(*_backgroundMaterial, _backgroundTextureCoordinates, _backgroundMatrix);
    if (_northIndicatorTexture != nullptr && _northIndicatorImageWidth >= 1 && _northIndicatorImageHeight >= 1 &&
        _northIndicatorMaterial != nullptr) {
        drawQuad(*_northIndicatorMaterial, _northIndicatorTextureCoordinates, chain(ortho, _northIndicatorMatrix));
    }
    drawRadarpoints(maxDistance, _compass, _pointsMatrix, _imageAspect, placementKept);
}

void RadarManager::gatherPlacement(Placement& placement) const {
    const float values[] = {_core.getViewportOrthoWidth(),
                            _core.getViewportOrthoHeight(),
                            _core.getAspectRatio(),
                            _boundingBoxSet ? 1.0f : 0.0f,
                            _width,
                            _height,
                            _positionX,
                            _positionY,
                            _centerX,
                            _centerY,
                            _radarImageWidth,
                            _radarImageHeight,
                            _northIndicatorImageWidth,
                            _northIndicatorImageHeight,
                            _northIndicatorRadius,
                            0.0f};  // a spare slot keeps the matrices after it without padding
    static_assert(sizeof(values) == sizeof(placement.values), "every input of the placement is kept");
    std::memcpy(placement.values, values, sizeof(values));
    placement.ortho = _core.getViewportOrtho();
    placement.compass = _compass;
}

void RadarManager::drawRadarpoints(float maxDistance, const PVRTMat4& compass, const PVRTMat4& points,
                                   float imageAspect, bool placementKept) {
    // Most frames keep the last frame's order: one pass confirms it (a sort compares each
    // instance several times, and every comparison computes both depth keys).
    bool reordered = false;
    if (!std::is_sorted(_instances.begin(), _instances.end(), BillboardManager::SortBillboardsByRenderOrder)) {
        std::sort(_instances.begin(), _instances.end(), BillboardManager::SortBillboardsByRenderOrder);
        reordered = true;
    }
    for (RenderableInstance* instance : _instances) instance->calculateDistanceFromOriginToAnchorPoint();
    float range = _maxDistance;
    if (range == -1) {
        for (RenderableInstance* instance : _instances) {
            const float d = instance->distance;
            if (d <= maxDistance && (range == -1 || d > range)) range = d;
        }
    }
    // A range of 0 (the farthest point at the user, or a script's 0) would divide the disc by 0:
    // the points are then scaled as for 1 m.
    const float scale = range > 0 ? range : 1;
    const float r = _radius / scale;
    // Made again only for a new disc scale or placement (each by its bits).
    if (!placementKept || !_pointsProjectionMade || std::memcmp(&r, &_pointsProjectionScale, sizeof(float)) != 0) {
        _pointsProjection = chain(_core.getViewportOrtho(), points, PVRTMat4::Scale(r, r * imageAspect, 0), compass);
        _pointsProjectionScale = r;
        _pointsProjectionMade = true;
    }
    const PVRTMat4& projection = _pointsProjection;
    // A device held still draws the same points frame after frame: an instance's product is
    // made again only when something it is built from changed.
    const bool sameFrame = !_listChanged && !reordered && _sentMatrixCurrent.size() == _instances.size() &&
                           std::memcmp(projection.f, _sentProjection.f, sizeof(PVRTMat4)) == 0;
    if (!sameFrame) {
        _sentMatrixCurrent.assign(_instances.size(), 0);
        _sentProjection = projection;
        _listChanged = false;
    }
    const float pointScale = 2 * scale;
    for (std::size_t i = _instances.size(); i-- > 0;) {
        RenderableInstance& instance = *_instances[i];
        const float d = instance.distance;
        auto* point = exactOrDynamicCast<Radarpoint>(instance.renderable);
        if (point != nullptr && d <= maxDistance && d <= range) {
            // The range scales the points without marking them: a new scale is a change of the
            // instance's matrix. The draw clears the mark once the matrix is built again.
            if (std::memcmp(&instance.postScalingFactor, &pointScale, sizeof(float)) != 0) {
                instance.setPostScalingFactor(pointScale);
                instance.dirty = true;
            }
            // Not moved, re-enabled or rescaled (each marks the instance dirty), and the point
            // unchanged: last frame's matrix is this one's.
            const bool current = _sentMatrixCurrent[i] != 0 && !instance.dirty && !point->changed;
            _sentMatrixCurrent[i] = point->drawOnRadar(instance, projection, current) ? 1 : 0;
        } else {
            if (instance.renderable->changed) instance.dirty = true;
            _sentMatrixCurrent[i] = 0;
        }
    }
    // Every instance has built its matrix from the changes or keeps them as dirty: an
    // unchanged point's instances keep their matrices from frame to frame. Written only where
    // set, so that a line only read is not written back.
    for (Radarpoint* point : _radarpoints) {
        if (point->changed) point->changed = false;
    }
}

bool RadarManager::wasRadarClicked(const PVRTVec3& origin, const PVRTVec3& end) {
    if (!wouldDraw()) {
        return false;
    }
    const PVRTMat4 inverse = _backgroundMatrix.inverseEx();
    auto unproject = [&inverse](const PVRTVec3& p) {
        const PVRTVec4 r = inverse * PVRTVec4(p.x, p.y, p.z, 1);
        return PVRTVec3(r.x / r.w, r.y / r.w, r.z / r.w);
    };
    const PVRTVec3 s = unproject(origin);
    const PVRTVec3 d = (unproject(end) - s).normalized();
    const PVRTVec3 v0(-0.5f, -0.5f, 0), v1(0.5f, -0.5f, 0), v2(-0.5f, 0.5f, 0), v3(0.5f, 0.5f, 0);
    const Utility3d& utility = Utility3d::getInstance();
    return utility.intersect(s, d, v0, v1, v2, false, false) > 0 || utility.intersect(s, d, v1, v2, v3, false, false) > 0;
}

}  // namespace norvaso::sdk_render_core
