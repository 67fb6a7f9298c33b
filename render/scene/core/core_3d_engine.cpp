#include "render/scene/core/core_3d_engine.h"

#include <cmath>
#include <cstring>

#include "engine3d/base/rectangle.h"
#include "engine3d/core/game/game.h"
#include "engine3d/core/game/platform.h"
#include "engine3d/graphics/gl.h"
#include "engine3d/graphics/texture.h"
#include "render/scene/models/model_manager.h"
#include "render/scene/overlays/billboard_manager.h"
#include "render/scene/overlays/indicator_manager.h"
#include "render/scene/overlays/radar_manager.h"
#include "render/scene/renderables/utility_3d.h"
#include "render/scene/resources/material.h"
#include "render/scene/resources/program.h"
#include "render/scene/resources/texture.h"
#include "sdk/runtime/calibration_manager.h"

namespace norvaso::sdk_render_core {

using gameplay::gl;

namespace {

constexpr float kCorePi = 3.1415927f;
constexpr double kCorePiDouble = 3.141592653589793;

void resetRenderCaches() {
    Program::lastUsedProgram = nullptr;
    Texture::_lastBindTextureId = 0;
}

}  // namespace

Core3DEngine::Core3DEngine(gameplay::Game& game, Core3DEngineHost& engine)
    : _game(game),
      _engine(engine),
      _billboardManager(new BillboardManager(*this)),
      _modelManager(nullptr),
      _materialManager(new MaterialManager()),
      _radarManager(nullptr),
      _indicatorManager(nullptr) {
    _modelManager = new ModelManager(*this);
    _radarManager = new RadarManager(*this);
    _indicatorManager = new IndicatorManager(*this);
    _engine.getHardwareConfiguration().addObserver(*this);
    _fixedOrientationMatrix = PVRTMat4::Identity();
}

Core3DEngine::~Core3DEngine() {
    _engine.getHardwareConfiguration().removeObserver(*this);
    delete _radarManager;
    delete _indicatorManager;
    delete _billboardManager;
    delete _modelManager;
    delete _materialManager;
}

float Core3DEngine::getDisplayWidth() const {
    gameplay::Platform* platform = _game.getPlatform();
    return static_cast<float>(platform != nullptr ? platform->getDisplayWidth() : _game.getWidth());
}

float Core3DEngine::getDisplayHeight() const {
    gameplay::Platform* platform = _game.getPlatform();
    return static_cast<float>(platform != nullptr ? platform->getDisplayHeight() : _game.getHeight());
}

void Core3DEngine::enableSceneBlending() {
    gl().glEnable(GL_BLEND);
    gl().glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
    gl().glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE);
}

void Core3DEngine::startRender() {
    Texture::deleteFreedTextureIds();
    _game.clear(gameplay::Game::CLEAR_DEPTH, 0, 0, 0, 0, 1, 0);
}

void Core3DEngine::applyProjection() {
    Utility3d::getInstance().setViewport(_projection);
    _engineProjectionMatrix.set(_projection.f);
}

void Core3DEngine::renderScene() {
    gameplay::setCurrentTextureId(0);
    enableSceneBlending();
    if (!_shadersInitialised && _engine.getRunState() == 1) {
        _modelManager->deleteObjectsMarkedForDeletion();
        _materialManager->getProgramManager()->initDefaultShaders();
        _materialManager->init();
        _shadersInitialised = true;
    }
    const float width = getDisplayWidth();
    const float height = getDisplayHeight();
    const std::int32_t renderingMode = _engine.getHardwareConfiguration().getDisplayMode();
    _projectionDirty = _projectionDirty || width != _displayWidth || height != _displayHeight ||
                       _cachedRenderingMode != renderingMode;
    _cachedRenderingMode = renderingMode;
    // Before layout a side is 0: the projection would be NaN and then never recomputed, so it
    // waits (dirty) for a real size.
    if (_projectionDirty && width > 0 && height > 0) {
        calculateViewport();
        applyProjection();
        _game.setViewport(gameplay::Rectangle(width, height));
        _projectionDirty = false;
    }

    if (_renderMode == RENDER_MODE_UPDATE_ONLY) {
        _modelManager->deleteObjectsMarkedForDeletion();
        _modelManager->addRenderablesAndInstancesToScene();
    } else if (_renderMode == RENDER_MODE_DRAW) {
        if (_cachedRenderingMode == universal_sdk::HardwareConfiguration::kGlassesStereoscopic) {
            const int half = static_cast<int>(width * 0.5f);
            notifyObservers([](sdk_core::Core3DEngineObserver& o) { o.renderSceneForEye(1); });
            _projection = _rightEyeProjection;
            _orthoProjection = _rightEyeOrthoProjection;
            _engineProjectionMatrix.set(_projection.f);
            Utility3d::getInstance().setViewport(_projection);
            gl().glEnable(GL_SCISSOR_TEST);
            gl().glScissor(half, 0, half, static_cast<int>(height));
            render();

            notifyObservers([](sdk_core::Core3DEngineObserver& o) { o.renderSceneForEye(0); });
            _projection = _leftEyeProjection;
            _orthoProjection = _leftEyeOrthoProjection;
            _engineProjectionMatrix.set(_projection.f);
            Utility3d::getInstance().setViewport(_projection);
            gl().glScissor(0, 0, half, static_cast<int>(height));
            gameplay::setCurrentTextureId(0);
            render();
            gl().glDisable(GL_SCISSOR_TEST);
        } else {
            notifyObservers([](sdk_core::Core3DEngineObserver& o) { o.renderScene(); });
            enableSceneBlending();
            render();
        }
    }
    gl().glDisable(GL_BLEND);
}

void Core3DEngine::render() {
    gl().glEnable(GL_DEPTH_TEST);
    resetRenderCaches();
    _modelManager->draw();
    gl().glBindBuffer(GL_ARRAY_BUFFER, 0);
    enableSceneBlending();

    PVRTMat4 orientation;
    if (_useFixedOrientationMatrix) {
        orientation = _fixedOrientationMatrix;
    } else {
        orientation = PVRTMat4(_engine.calculateOrientationMatrix().get());
    }
    // A device held still gives the same orientation (by its bits) frame after frame, whose
    // inverse is the one already made.
    if (!_orientationInverted || std::memcmp(orientation.f, _invertedOrientation.f, sizeof(PVRTMat4)) != 0) {
        _invertedOrientation = orientation;
        _inverseOrientation = orientation.inverseEx();
        _orientationInverted = true;
    }
    const PVRTMat4& inverseOrientation = _inverseOrientation;
    _engineViewMatrix.set(inverseOrientation.f);
    _viewProjection = _projection * orientation;

    GLboolean depthMask = GL_TRUE;
    gl().glGetBooleanv(GL_DEPTH_WRITEMASK, &depthMask);
    gl().glDepthMask(GL_FALSE);
    _billboardManager->draw(_viewProjection, inverseOrientation, _parametersChanged, _cullingDistance);
    gl().glDepthMask(depthMask);
    gl().glBindBuffer(GL_ARRAY_BUFFER, 0);
    gl().glDisable(GL_DEPTH_TEST);
    resetRenderCaches();

    _indicatorManager->drawIndicators(_viewProjection, orientation, _cullingDistance);
    _radarManager->drawRadar(orientation, _cullingDistance);
    _parametersChanged = false;
}

void Core3DEngine::pause() {
    _shadersInitialised = false;
    _materialManager->pause();
    _modelManager->pause();
    _radarManager->pause();
    _modelManager->deleteObjectsMarkedForDeletion();
}

void Core3DEngine::resume() { _modelManager->resume(); }

void Core3DEngine::setCullingDistance(float distance) {
    _cullingDistance = distance;
    _farClippingPlane = distance + 5000;
    _projectionDirty = true;
}

void Core3DEngine::setNearClippingPlane(float n) {
    _nearClippingPlane = n;
    _projectionDirty = true;
}

void Core3DEngine::setFarClippingPlane(float f) {
    _farClippingPlane = f;
    _projectionDirty = true;
}

void Core3DEngine::setDistanceBasedScalingParameters(float dbs, float dCutOffMin, float dCutOffMax) {
    _dbs = dbs;
    _dCutOffMin = dCutOffMin;
    _dCutOffMax = dCutOffMax;
    _parametersChanged = true;
}

void Core3DEngine::setGlobalSceneScale(float scale, bool followsPlatform) {
    _globalSceneScale = scale;
    _globalScaleFollowsPlatform = followsPlatform;
    _billboardManager->updateGlobalScaleForAllRenderableInstances(scale);
}

void Core3DEngine::updateGlobalSceneScale(float scale) {
    if (!_globalScaleFollowsPlatform) return;
    _globalSceneScale = scale;
    _billboardManager->updateGlobalScaleForAllRenderableInstances(scale);
}

void Core3DEngine::setRotate(bool rotate) {
    _rotate = rotate;
    _projectionDirty = true;
}

void Core3DEngine::interfaceOrientationChanged(sdk::InterfaceOrientation orientation) {
    _interfaceOrientation = static_cast<std::int32_t>(orientation);
    _projectionDirty = true;
}

void Core3DEngine::cameraFieldOfViewChanged(float fieldOfView) {
    _projectionDirty = true;
    _fieldOfView = fieldOfView;
}

void Core3DEngine::setFixedOrientationMatrix(const float* matrix) { _fixedOrientationMatrix = PVRTMat4(matrix); }

void Core3DEngine::setStereoEyeSeparation(float separation) {
    _stereoEyeSeparation = separation;
    _projectionDirty = true;
}

void Core3DEngine::setStereoImageOffset(float offset) {
    _stereoImageOffset = offset;
    _projectionDirty = true;
}

bool Core3DEngine::wasScreenTouched() const { return _engine.wasScreenTouched(); }

void Core3DEngine::calculateClickRay(std::array<PVRTVec3, 2>& ray) {
    const float* touch = _engine.getLastScreenTouchLocation();
    PVRTVec2 point;
    if (touch != nullptr) {
        point.x = touch[0];
        point.y = touch[1];
    }
    calculateClickRay(point, ray);
}

void Core3DEngine::calculateClickRay(const PVRTVec2& point, std::array<PVRTVec3, 2>& ray) {
    const float x = 2 * point.x - 1;
    const float y = 1 - 2 * point.y;
    ray[0] = PVRTVec3(x, y, -1);
    ray[1] = PVRTVec3(x, y, 1);
}

std::list<HitOwnerPair> Core3DEngine::getHitOwners(const PVRTVec3& origin, const PVRTVec3& end) {
    std::list<HitOwnerPair> hits = _modelManager->getHitOwners(origin, end, _cullingDistance);
    hits.splice(hits.end(), _billboardManager->getHitOwners(origin, end, _cullingDistance));
    return hits;
}

bool Core3DEngine::wasRadarClicked(const PVRTVec3& origin, const PVRTVec3& end) {
    return _radarManager->wasRadarClicked(origin, end);
}

void Core3DEngine::SetMatrixPerspectiveFovRHF(PVRTMat4& matrix, float fovRadians, float aspect, float nearPlane,
                                              float farPlane, bool rotate) const {
    const bool sideways = rotate || _interfaceOrientation == 90 || _interfaceOrientation == -90;
    const float a = sideways ? 1 / aspect : aspect;
    const float f = 1 / std::tan(fovRadians * 0.5f);
    PVRTMat4 projection;
    for (float& e : projection.f) e = 0;
    projection.f[0] = f / a;
    projection.f[5] = f;
    projection.f[10] = (nearPlane + farPlane) / (nearPlane - farPlane);
    projection.f[11] = -1;
    projection.f[14] = 2 * nearPlane * farPlane / (nearPlane - farPlane);
    PVRTMATRIXf rotation;
    PVRTMatrixRotationZF(rotation, static_cast<float>(_interfaceOrientation) * kCorePi / 180);
    matrix = projection * PVRTMat4(rotation);
}

void Core3DEngine::calculateViewport() {
    _displayWidth = getDisplayWidth();
    _displayHeight = getDisplayHeight();
    _aspect = _displayWidth / _displayHeight;
    SetMatrixPerspectiveFovRHF(_projection, _fieldOfView / 180 * kCorePi, _aspect, _nearClippingPlane, _farClippingPlane,
                               _rotate);
    _orthoWidth = 1;
    _orthoHeight = 1 / _aspect;
    PVRTMatrixOrthoRHF(_orthoProjection, _orthoWidth, _orthoHeight, 0.9f, 5);
    if (_engine.getHardwareConfiguration().getDisplayMode() == universal_sdk::HardwareConfiguration::kGlassesStereoscopic) {
        calculateLeftAndRightViewport();
    }
}

void Core3DEngine::recalculateProjectionClipping(const float* p, PVRTMat4& out) const {
    const float n = _nearClippingPlane;
    const float far = _farClippingPlane;
    const float l = (p[8] - 1) * n / p[0];
    const float r = (p[8] + 1) * n / p[0];
    const float b = (p[9] - 1) * n / p[5];
    const float t = (p[9] + 1) * n / p[5];
    for (float& e : out.f) e = 0;
    out.f[1] = 2 * n / (t - b);
    out.f[4] = -2 * n / (r - l);
    out.f[8] = (r + l) / (r - l);
    out.f[9] = (t + b) / (t - b);
    out.f[10] = -(far + n) / (far - n);
    out.f[11] = -1;
    out.f[14] = -2 * n * far / (far - n);
}

void Core3DEngine::calculateLeftAndRightViewport() {
    gameplay::Matrix offCenter;
    gameplay::Matrix::createOrthographicOffCenter(-1, 1, -1, 1, 0.9f, 5, &offCenter);
    offCenter.transpose();
    const PVRTMat4 o(offCenter.m);
    const PVRTMat4 s = PVRTMat4::Scale(1 / _orthoWidth, 2 / _orthoHeight, 1);
    _leftEyeOrthoProjection = PVRTMat4::Translation(-0.5f, 0, 0) * s * o;
    _rightEyeOrthoProjection = PVRTMat4::Translation(0.5f, 0, 0) * s * o;

    sdk::CalibrationManager* calibration = _engine.getCalibrationManager();
    if (calibration != nullptr && calibration->isCalibrated() && calibration->getStereoscopicCalibration() != nullptr) {
        const sdk::StereoscopicCalibration& eyes = *calibration->getStereoscopicCalibration();
        recalculateProjectionClipping(eyes.leftProjection.get(), _leftEyeProjection);
        recalculateProjectionClipping(eyes.rightProjection.get(), _rightEyeProjection);
        return;
    }

    const universal_sdk::HardwareConfiguration& hardware = _engine.getHardwareConfiguration();
    const double w = _displayWidth;
    const double h = _displayHeight;
    const double g = hardware.getDisplayFieldOfView();
    const double v =
        2 * std::atan((w / 2) / ((std::sqrt(w * w + h * h) / 2) / std::tan(g * kCorePiDouble / 360))) * 180 / kCorePiDouble;
    const bool sideBySide = hardware.getStereoscopicDisplayType() == sdk::StereoscopicDisplaySideBySide;
    const float a = static_cast<float>(sideBySide ? (w * 0.5) / h : w / h);
    const float f = static_cast<float>(1 / std::tan(v * 0.5 * kCorePiDouble / 180));
    const float n = _nearClippingPlane;
    const float far = _farClippingPlane;
    PVRTMat4 base;
    for (float& e : base.f) e = 0;
    base.f[1] = a * n * f * 0.5f;
    // In row 0, not beside element 1 in row 1: with both in row 1 clip x would be -s z alone and
    // every point at one depth would land on one vertical line. The calibrated form has the same
    // pair (elements 1 and 4).
    base.f[4] = -n * f / 2;
    base.f[10] = -(n + far) / (far - n);
    base.f[11] = -1;
    base.f[14] = -2 * n * far / (far - n);
    PVRTMat4 leftBase = base;
    PVRTMat4 rightBase = base;
    leftBase.f[8] = -_stereoEyeSeparation;
    rightBase.f[8] = _stereoEyeSeparation;
    const PVRTMat4 half = PVRTMat4::Scale(0.5f, 1, 1);
    _leftEyeProjection = PVRTMat4::Translation(_stereoImageOffset - 0.5f, 0, 0) * half * leftBase;
    _rightEyeProjection = PVRTMat4::Translation(0.5f - _stereoImageOffset, 0, 0) * half * rightBase;
}

void Core3DEngine::createFrustum(float left, float right, float bottom, float top, float nearPlane, float farPlane,
                                 float fovDegrees, float aspect, PVRTMat4& out) {
    for (float& e : out.f) e = 0;
    const float cotangent = 1 / std::tan(fovDegrees / 2);
    out.f[5] = -cotangent * nearPlane / (right - left);
    out.f[1] = nearPlane * aspect * cotangent / (top - bottom);
    out.f[8] = (left + right) / (right - left);
    out.f[9] = (bottom + top) / (top - bottom);
    out.f[10] = -(nearPlane + farPlane) / (farPlane - nearPlane);
    out.f[11] = -1;
    out.f[14] = -2 * farPlane * nearPlane / (farPlane - nearPlane);
}

}  // namespace norvaso::sdk_render_core
