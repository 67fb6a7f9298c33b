#pragma once

#include <array>
#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "engine3d/base/matrix.h"
#include "platform/shims/pvrt/pvrt_math.h"
#include "sdk/foundation/matrix4.h"
#include "sdk/foundation/observer_manager.h"
#include "render/scene/core/core_3d_engine_host.h"
#include "render/scene/core/hit_drawables.h"
#include "sdk/runtime/hardware_configuration.h"

namespace gameplay {
class Game;
}

namespace norvaso::sdk {
class CalibrationManager;
}

namespace norvaso::universal_sdk {
class ServiceManager;
}

namespace norvaso::sdk_core {

// Does its per-frame rendering work when the scene renderer tells it: once per frame in mono,
// once per eye (1 right, 0 left) in stereo, before the scene is drawn, under the core's observer
// lock (so it may add or remove observers).
class Core3DEngineObserver {
  public:
    virtual ~Core3DEngineObserver() = default;
    virtual void renderSceneForEye(int eye) = 0;
    virtual void renderScene() = 0;
};

}  // namespace norvaso::sdk_core

namespace norvaso::sdk_render_core {

class BillboardManager;
class IndicatorManager;
class MaterialManager;
class ModelManager;
class RadarManager;

// One hit of a pick ray.
struct HitOwnerPair {
    // The scene-engine object that placed the hit instance.
    const void* owner = nullptr;
    // The owner of the hit instance's renderable: the scene engine's drawable.
    void* drawable = nullptr;
    // For a model hit, the hit part's name when the picker reports one.
    std::vector<std::string> partNames;
    // For a billboard hit, the point on the quad as (u, 1 - v); (0, 0) for model hits.
    float u = 0;
    float v = 0;
};


// The scene renderer of the scene engine: owns the managers of everything drawable, keeps the
// projection (mono, or split stereo for see-through glasses), the 2D overlay projection and the
// view, and runs one frame in a fixed order (3D models, billboards, indicators, radar). It also
// keeps the culling distance and the scaling parameters the billboards use, and tells its
// observers when to do their per-frame rendering work.
//
// Threads: everything runs on the render queue inside the scene engine's frame, under the scene
// engine's lock, which the setters' callers take as well.
class Core3DEngine : public universal_sdk::InterfaceOrientationChangeListener,
                     public common_code::ObserverManager<sdk_core::Core3DEngineObserver> {
  public:
    enum RenderMode : std::int32_t {
        // Draws the scene.
        RENDER_MODE_DRAW = 0,
        // Only brings the model manager's requests in; draws nothing.
        RENDER_MODE_UPDATE_ONLY = 1,
    };

    Core3DEngine(gameplay::Game& game, Core3DEngineHost& engine);
    ~Core3DEngine() override;
    Core3DEngine(const Core3DEngine&) = delete;
    Core3DEngine& operator=(const Core3DEngine&) = delete;

    void startRender();
    void renderScene();
    void render();
    void pause();
    void resume();
    void setRenderMode(std::int32_t mode) { _renderMode = mode; }

    void setCullingDistance(float distance);
    float getCullingDistance() const { return _cullingDistance; }
    void setNearClippingPlane(float n);
    void setFarClippingPlane(float f);
    float getNearClippingPlane() const { return _nearClippingPlane; }
    float getFarClippingPlane() const { return _farClippingPlane; }
    float getFieldOfView() const { return _fieldOfView; }
    void setDistanceBasedScalingParameters(float dbs, float dCutOffMin, float dCutOffMax);
    float getDistanceBasedScalingFactor() const { return _dbs; }
    float getDistanceBasedScalingMinimum() const { return _dCutOffMin; }
    float getDistanceBasedScalingMaximum() const { return _dCutOffMax; }
    bool areScalingParametersChanged() const { return _parametersChanged; }
    void setGlobalSceneScale(float scale, bool followsPlatform);
    void updateGlobalSceneScale(float scale);
    float getGlobalSceneScale() const { return _globalSceneScale; }
    void setRotate(bool rotate);
    void interfaceOrientationChanged(sdk::InterfaceOrientation orientation) override;
    void cameraFieldOfViewChanged(float fieldOfView);
    void setFixedOrientationMatrix(const float* matrix);
    void useFixedOrientationMatrix(bool use) { _useFixedOrientationMatrix = use; }
    const PVRTMat4& getFixedOrientationMatrix() const { return _fixedOrientationMatrix; }
    bool usesFixedOrientationMatrix() const { return _useFixedOrientationMatrix; }
    // The calibration interface's stereo parameters.
    void setStereoEyeSeparation(float separation);
    void setStereoImageOffset(float offset);
    float getStereoEyeSeparation() const { return _stereoEyeSeparation; }
    float getStereoImageOffset() const { return _stereoImageOffset; }
    bool isProjectionDirty() const { return _projectionDirty; }
    void setProjectionDirty() { _projectionDirty = true; }

    BillboardManager* getBillboardManager() const { return _billboardManager; }
    ModelManager* getModelManager() const { return _modelManager; }
    MaterialManager* getMaterialManager() const { return _materialManager; }
    RadarManager* getRadarManager() const { return _radarManager; }
    IndicatorManager* getIndicatorManager() const { return _indicatorManager; }

    const PVRTMat4& getViewport() const { return _projection; }
    const PVRTMat4& getViewportOrtho() const { return _orthoProjection; }
    float getViewportOrthoWidth() const { return _orthoWidth; }
    float getViewportOrthoHeight() const { return _orthoHeight; }
    // Display width / height of the last viewport computation.
    float getAspectRatio() const { return _aspect; }
    const PVRTMat4& getLeftEyeProjection() const { return _leftEyeProjection; }
    const PVRTMat4& getRightEyeProjection() const { return _rightEyeProjection; }
    const PVRTMat4& getLeftEyeOrthoProjection() const { return _leftEyeOrthoProjection; }
    const PVRTMat4& getRightEyeOrthoProjection() const { return _rightEyeOrthoProjection; }
    // Projection x orientation of the frame.
    const PVRTMat4& getViewProjection() const { return _viewProjection; }
    const gameplay::Matrix& getEngineProjectionMatrix() const { return _engineProjectionMatrix; }
    const gameplay::Matrix& getEngineViewMatrix() const { return _engineViewMatrix; }
    float getDisplayWidth() const;
    float getDisplayHeight() const;
    gameplay::Game& getGame() const { return _game; }
    Core3DEngineHost& getEngine() const { return _engine; }

    bool wasScreenTouched() const;
    void calculateClickRay(std::array<PVRTVec3, 2>& ray);
    static void calculateClickRay(const PVRTVec2& point, std::array<PVRTVec3, 2>& ray);
    std::list<HitOwnerPair> getHitOwners(const PVRTVec3& origin, const PVRTVec3& end);
    bool wasRadarClicked(const PVRTVec3& origin, const PVRTVec3& end);

    // Without callers: the perspective of the viewport computation for a field of view in
    // radians, the eye projection of a calibration matrix, and a stereo frustum.
    void SetMatrixPerspectiveFovRHF(PVRTMat4& matrix, float fovRadians, float aspect, float nearPlane, float farPlane,
                                    bool rotate) const;
    void recalculateProjectionClipping(const float* in, PVRTMat4& out) const;
    static void createFrustum(float left, float right, float bottom, float top, float nearPlane, float farPlane,
                              float fovDegrees, float aspect, PVRTMat4& out);

  private:
    void calculateViewport();
    void calculateLeftAndRightViewport();
    void applyProjection();
    static void enableSceneBlending();

    gameplay::Game& _game;
    Core3DEngineHost& _engine;
    float _cullingDistance = 50000;
    float _nearClippingPlane = 1;
    float _farClippingPlane = 55000;
    bool _shadersInitialised = false;
    bool _projectionDirty = true;
    float _displayWidth = 0;
    float _displayHeight = 0;
    float _aspect = 1;
    float _orthoWidth = 1;
    float _orthoHeight = 1;
    float _fieldOfView = -1;
    bool _rotate = false;
    PVRTMat4 _projection;
    PVRTMat4 _orthoProjection;
    PVRTMat4 _leftEyeProjection;
    PVRTMat4 _rightEyeProjection;
    PVRTMat4 _leftEyeOrthoProjection;
    PVRTMat4 _rightEyeOrthoProjection;
    PVRTMat4 _viewProjection;
    // The last orientation inverted and its inverse.
    PVRTMat4 _invertedOrientation;
    PVRTMat4 _inverseOrientation;
    bool _orientationInverted = false;
    gameplay::Matrix _engineProjectionMatrix;
    gameplay::Matrix _engineViewMatrix;
    BillboardManager* _billboardManager;
    ModelManager* _modelManager;
    MaterialManager* _materialManager;
    RadarManager* _radarManager;
    IndicatorManager* _indicatorManager;
    float _dbs = 0.1f;
    float _dCutOffMin = 10;
    float _dCutOffMax = 20000;
    bool _parametersChanged = true;
    float _globalSceneScale = 1;
    bool _globalScaleFollowsPlatform = false;
    std::int32_t _interfaceOrientation = 0;
    bool _useFixedOrientationMatrix = false;
    PVRTMat4 _fixedOrientationMatrix;
    float _stereoEyeSeparation = 0.15f;
    float _stereoImageOffset = 0.01f;
    std::int32_t _cachedRenderingMode = -1;
    std::int32_t _renderMode = RENDER_MODE_DRAW;
};

}  // namespace norvaso::sdk_render_core
