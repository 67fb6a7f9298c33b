#pragma once

#include <cstdint>
#include <vector>

#include "platform/shims/pvrt/pvrt_math.h"
#include "render/scene/renderables/renderable_2d.h"

namespace norvaso::sdk_render_core {

class Core3DEngine;
class SingleTextureMaterial;
class Texture;

// One geo object's point on the radar: a flat renderable placed by the object's ground position
// relative to the user. Never touched.
class Radarpoint : public Renderable2d {
  public:
    explicit Radarpoint(void* owner) : Renderable2d(owner) {}
    // Draws with the final matrix `pointsProjection` x model matrix.
    void draw(RenderableInstance& instance, const PVRTMat4& pointsProjection) override;
    // The draw, answering whether the quad was sent. With `sentMatrixCurrent` the instance's
    // model-view-projection from its last draw is sent again: the caller knows that nothing it
    // is computed from changed since.
    bool drawOnRadar(RenderableInstance& instance, const PVRTMat4& pointsProjection, bool sentMatrixCurrent);
    bool isHitByRay(PVRTVec3, PVRTVec3, RenderableInstance&, float&, float&) override { return false; }
    void calculateBillboardMatrix(RenderableInstance& instance);

    static const float radar_vertices[12];
};

// The radar overlay: a background image with a radar disc, an optional north indicator that
// turns with the compass, and a point for each geo object within range, turned with the user's
// heading. The world's script sets the properties (stored as given; the drawing keeps itself
// finite), the geo objects create points and instances, and the core draws it once per frame
// after the indicators and asks it about touches.
//
// Threads: the render thread draws and tests touches; marked objects are deleted only while
// drawing. The setters run under the scene engine's lock like the frame.
class RadarManager {
  public:
    explicit RadarManager(Core3DEngine& core);
    virtual ~RadarManager();
    RadarManager(const RadarManager&) = delete;
    RadarManager& operator=(const RadarManager&) = delete;

    Radarpoint* createRadarpoint(void* owner);
    void destroy(Radarpoint* point);
    RenderableInstance* createRenderableInstance(std::int64_t id, Renderable& renderable, const PVRTVec3& position,
                                                 std::uint8_t flags, const void* owner);
    void removeRenderableInstance(RenderableInstance* instance);
    void deleteObjectsMarkedForDeletion();

    void setEnabled(bool enabled) { _enabled = enabled; }
    void setMaxDistance(float d) { _maxDistance = d; }
    void setPositionX(float x) { _positionX = x; }
    void setPositionY(float y) { _positionY = y; }
    void setCenterX(float x) { _centerX = x; }
    void setCenterY(float y) { _centerY = y; }
    void setRadius(float r) { _radius = r; }
    void setRadiusNorthIndicator(float r) { _northIndicatorRadius = r; }
    void setRadarImageHeight(float h) { _radarImageHeight = h; }
    void setRadarImageWidth(float w) { _radarImageWidth = w; }
    void setNorthIndicatorImageHeight(float h) { _northIndicatorImageHeight = h; }
    void setNorthIndicatorImageWidth(float w) { _northIndicatorImageWidth = w; }
    void setOnClickTriggerActive(bool active) { _clickTriggerActive = active; }
    bool isClickTriggerActive() const { return _clickTriggerActive; }
    // 0 to 2, anything else as 0.
    void setHorizontalAnchor(std::int32_t anchor);
    // 3 to 5, anything else as 3.
    void setVerticalAnchor(std::int32_t anchor);
    // Ignored once a bounding box is set; the height follows the background image.
    void setWidth(float width);
    // Fractions of the view's width and height; later widths are ignored for good.
    void setBoundingBox(float x1, float x2, float y1, float y2);
    void setImgBackground(Texture* texture);
    void setImgNorthIndicator(Texture* texture);
    void destroyRadarImg();
    void destroyNiImg();
    void setProperties(bool enabled, float maxDistance, float positionX, float positionY, float width, float centerX,
                       float centerY, float radius, Texture* background, Texture* northIndicator,
                       float northIndicatorRadius);
    // Drops both materials and forgets both textures: invisible until a background comes again.
    void pause();
    void destroyRadarManager();

    void drawRadar(const PVRTMat4& orientation, float maxDistance);
    bool wasRadarClicked(const PVRTVec3& origin, const PVRTVec3& end);

    bool isEnabled() const { return _enabled; }
    float getMaxDistance() const { return _maxDistance; }
    float getWidth() const { return _width; }
    float getHeight() const { return _height; }
    float getPositionX() const { return _positionX; }
    float getPositionY() const { return _positionY; }
    std::int32_t getHorizontalAnchor() const { return _horizontalAnchor; }
    std::int32_t getVerticalAnchor() const { return _verticalAnchor; }
    bool isBoundingBoxSet() const { return _boundingBoxSet; }
    SingleTextureMaterial* getBackgroundMaterial() const { return _backgroundMaterial; }
    SingleTextureMaterial* getNorthIndicatorMaterial() const { return _northIndicatorMaterial; }
    Texture* getBackgroundTexture() const { return _backgroundTexture; }
    // The last frame's matrices: the background's final matrix, the radar rectangle, the disc
    // centre and the north indicator (before the overlay projection), and the compass turn.
    const PVRTMat4& getBackgroundMatrix() const { return _backgroundMatrix; }
    const PVRTMat4& getRadarMatrix() const { return _radarMatrix; }
    const PVRTMat4& getPointsMatrix() const { return _pointsMatrix; }
    const PVRTMat4& getNorthIndicatorMatrix() const { return _northIndicatorMatrix; }
    const PVRTMat4& getCompassRotationMatrix() const { return _compassRotationMatrix; }
    const std::vector<Radarpoint*>& getRadarpoints() const { return _radarpoints; }
    const std::vector<RenderableInstance*>& getRenderableInstances() const { return _instances; }
    float* getBackgroundTextureCoordinates() { return _backgroundTextureCoordinates; }
    float* getNorthIndicatorTextureCoordinates() { return _northIndicatorTextureCoordinates; }
    Core3DEngine& getCore() const { return _core; }

  private:
    bool wouldDraw() const;
    void recomputeHeight();
    void setCompassRotationMatrix();
    void setTransformationMatrices();
    void drawQuad(SingleTextureMaterial& material, const float* textureCoordinates, const PVRTMat4& matrix);
    // `placementKept`: the points' frame, the compass and the overlay projection are last
    // frame's, by their bits.
    void drawRadarpoints(float maxDistance, const PVRTMat4& compass, const PVRTMat4& points, float imageAspect,
                         bool placementKept);
    // Everything the radar's placement is made from, as bits: the viewport's size, aspect and
    // projection, the settings that place and size the radar and its north indicator, and the
    // compass. Equal values give the matrices already made.
    struct Placement {
        float values[16];
        PVRTMat4 ortho;
        PVRTMat4 compass;
    };
    void gatherPlacement(Placement& placement) const;

    std::vector<Radarpoint*> _radarpoints;
    std::vector<Radarpoint*> _radarpointsToDelete;
    std::vector<RenderableInstance*> _instances;
    std::vector<RenderableInstance*> _instancesToRemove;
    // Per place in the list: the instance there was drawn last frame, so its model-view-
    // projection is last frame's points projection applied to it. Valid while the list, its
    // order and that projection stay the same.
    std::vector<std::uint8_t> _sentMatrixCurrent;
    PVRTMat4 _sentProjection;
    bool _listChanged = true;
    bool _enabled = false;
    float _maxDistance = -1;
    float _width = 0;
    float _positionX = 0;
    float _positionY = 0;
    std::int32_t _horizontalAnchor = 0;
    std::int32_t _verticalAnchor = 3;
    float _height = 0;
    float _centerX = 0.5f;
    float _centerY = 0.5f;
    float _radius = 0.5f;
    Texture* _backgroundTexture = nullptr;
    Texture* _northIndicatorTexture = nullptr;
    float _northIndicatorRadius = 0.5f;
    Core3DEngine& _core;
    SingleTextureMaterial* _backgroundMaterial = nullptr;
    SingleTextureMaterial* _northIndicatorMaterial = nullptr;
    PVRTMat4 _viewMatrix;
    PVRTMat4 _compassRotationMatrix;
    PVRTMat4 _backgroundMatrix;
    PVRTMat4 _radarMatrix;
    PVRTMat4 _pointsMatrix;
    PVRTMat4 _northIndicatorMatrix;
    PVRTMat4 _compass;
    bool _compassMade = false;
    // What the matrices of the last drawn frame were made from (see Placement).
    Placement _placement{};
    bool _placementMade = false;
    // The points' projection of the last drawn frame, and the disc scale it was made with.
    PVRTMat4 _pointsProjection;
    float _pointsProjectionScale = 0;
    bool _pointsProjectionMade = false;
    float _imageAspect = 1;
    float* _backgroundTextureCoordinates;
    float* _northIndicatorTextureCoordinates;
    float _radarImageHeight = 0;
    float _radarImageWidth = 0;
    float _northIndicatorImageHeight = 0;
    float _northIndicatorImageWidth = 0;
    bool _clickTriggerActive = false;
    bool _boundingBoxSet = false;
};

}  // namespace norvaso::sdk_render_core
