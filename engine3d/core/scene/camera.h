#pragma once

#include <vector>

#include "engine3d/base/frustum.h"
#include "engine3d/base/matrix.h"
#include "engine3d/base/ray.h"
#include "engine3d/base/rectangle.h"
#include "engine3d/base/ref.h"
#include "engine3d/base/vector2.h"
#include "engine3d/base/vector3.h"
#include "engine3d/core/scene/transform.h"

namespace gameplay {

class Node;
class NodeCloneContext;
class Properties;

// A perspective or orthographic camera on a node: view, projection, view-projection, their
// inverses and the frustum, each recomputed lazily behind its own dirty bit. The camera
// listens to its node's transform, and tells its listeners of every change. A custom
// projection (setProjectionMatrix) holds until resetProjectionMatrix.
//
// A notification calls the listeners present when it started, skipping one removed meanwhile.
//
// Threads: the render thread only.
class Camera : public Ref, public Transform::Listener {
  public:
    enum Type { PERSPECTIVE = 1, ORTHOGRAPHIC = 2 };

    class Listener {
      public:
        virtual ~Listener() = default;
        virtual void cameraChanged(Camera* camera) = 0;
    };

    // Field of view in degrees.
    static Camera* createPerspective(float fieldOfView, float aspectRatio, float nearPlane,
                                     float farPlane);
    static Camera* createOrthographic(float zoomX, float zoomY, float aspectRatio,
                                      float nearPlane, float farPlane);
    // From a camera namespace; null for a missing or unknown "type" (see the .cpp for the
    // defaults).
    static Camera* create(Properties* properties);

    Type getCameraType() const { return _type; }
    float getFieldOfView() const { return _fieldOfView; }
    void setFieldOfView(float fieldOfView);
    float getZoomX() const { return _zoom[0]; }
    void setZoomX(float zoomX);
    float getZoomY() const { return _zoom[1]; }
    void setZoomY(float zoomY);
    float getAspectRatio() const { return _aspectRatio; }
    void setAspectRatio(float aspectRatio);
    float getNearPlane() const { return _nearPlane; }
    void setNearPlane(float nearPlane);
    float getFarPlane() const { return _farPlane; }
    void setFarPlane(float farPlane);

    Node* getNode() const { return _node; }
    // Called by Node::setCamera; moves the transform listener to the new node.
    void setNode(Node* node);

    // Identity without a node.
    const Matrix& getViewMatrix();
    const Matrix& getInverseViewMatrix();
    const Matrix& getProjectionMatrix();
    void setProjectionMatrix(const Matrix& matrix);
    void resetProjectionMatrix();
    const Matrix& getViewProjectionMatrix();
    const Matrix& getInverseViewProjectionMatrix();
    const Frustum& getFrustum();

    // Window coordinates of a world point (y down from viewport.y); depth in [0, 1] inside.
    void project(const Rectangle& viewport, const Vector3& position, float* x, float* y,
                 float* depth = nullptr);
    void project(const Rectangle& viewport, const Vector3& position, Vector2* out);
    void project(const Rectangle& viewport, const Vector3& position, Vector3* out);
    // The world point at window (x, y) and depth; no division when the transformed w is 0.
    void unproject(const Rectangle& viewport, float x, float y, float depth, Vector3* dst);
    // The ray from the near plane through window (x, y).
    void pickRay(const Rectangle& viewport, float x, float y, Ray* dst);

    void addListener(Listener* listener);
    // Removes the first entry equal to listener.
    void removeListener(Listener* listener);

    // A camera of the same kind and settings (not a custom projection), attached to the clone
    // of this camera's node when the context has one.
    Camera* clone(NodeCloneContext& context);

    void transformChanged(Transform* transform, long cookie) override;

  private:
    enum DirtyBit : unsigned int {
        DIRTY_VIEW = 0x01,
        DIRTY_PROJECTION = 0x02,
        DIRTY_VIEW_PROJECTION = 0x04,
        DIRTY_INV_VIEW = 0x08,
        DIRTY_INV_VIEW_PROJECTION = 0x10,
        DIRTY_BOUNDS = 0x20,
        CUSTOM_PROJECTION = 0x40,
        // What a change of the lens sets, and a change of the node.
        DIRTY_LENS = DIRTY_PROJECTION | DIRTY_VIEW_PROJECTION | DIRTY_INV_VIEW_PROJECTION | DIRTY_BOUNDS,
        DIRTY_PLACE = DIRTY_VIEW | DIRTY_VIEW_PROJECTION | DIRTY_INV_VIEW | DIRTY_INV_VIEW_PROJECTION | DIRTY_BOUNDS
    };

    Camera(Type type, float fieldOfViewOrZoomX, float zoomY, float aspectRatio, float nearPlane,
           float farPlane);
    ~Camera() override;
    Camera(const Camera&) = delete;
    Camera& operator=(const Camera&) = delete;

    void lensChanged();
    void cameraChanged();

    Type _type;
    float _fieldOfView = 0.0f;
    float _zoom[2] = {0.0f, 0.0f};
    float _aspectRatio;
    float _nearPlane;
    float _farPlane;
    Matrix _view;
    Matrix _projection;
    Matrix _viewProjection;
    Matrix _inverseView;
    Matrix _inverseViewProjection;
    Frustum _bounds;
    unsigned int _bits = DIRTY_LENS | DIRTY_PLACE;
    Node* _node = nullptr;
    std::vector<Listener*>* _listeners = nullptr;
};

}  // namespace gameplay
