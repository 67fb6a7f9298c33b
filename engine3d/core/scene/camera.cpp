#include "engine3d/core/scene/camera.h"

#include <algorithm>
#include <cstring>

#include "engine3d/base/properties.h"
#include "engine3d/base/vector4.h"
#include "engine3d/core/game/game.h"
#include "engine3d/core/scene/node.h"
#include "engine3d/core/scene/node_clone_context.h"

namespace gameplay {

Camera::Camera(Type type, float fieldOfViewOrZoomX, float zoomY, float aspectRatio,
               float nearPlane, float farPlane)
    : _type(type), _aspectRatio(aspectRatio), _nearPlane(nearPlane), _farPlane(farPlane) {
    if (type == PERSPECTIVE) {
        _fieldOfView = fieldOfViewOrZoomX;
    } else {
        _zoom[0] = fieldOfViewOrZoomX;
        _zoom[1] = zoomY;
    }
}

Camera::~Camera() {
    delete _listeners;
}

Camera* Camera::createPerspective(float fieldOfView, float aspectRatio, float nearPlane,
                                  float farPlane) {
    return new Camera(PERSPECTIVE, fieldOfView, 0.0f, aspectRatio, nearPlane, farPlane);
}

Camera* Camera::createOrthographic(float zoomX, float zoomY, float aspectRatio, float nearPlane,
                                   float farPlane) {
    return new Camera(ORTHOGRAPHIC, zoomX, zoomY, aspectRatio, nearPlane, farPlane);
}

Camera* Camera::create(Properties* properties) {
    if (properties == nullptr) return nullptr;
    const char* typeName = properties->getString("type");
    if (typeName == nullptr) return nullptr;
    Type type;
    if (std::strcmp(typeName, "PERSPECTIVE") == 0) {
        type = PERSPECTIVE;
    } else if (std::strcmp(typeName, "ORTHOGRAPHIC") == 0) {
        type = ORTHOGRAPHIC;
    } else {
        return nullptr;
    }

    // Defaults from the game's display; a process without a game reads a display of 0 × 0.
    const Game* game = Game::getInstance();
    const float width = game != nullptr ? static_cast<float>(game->getWidth()) : 0.0f;
    const float height = game != nullptr ? static_cast<float>(game->getHeight()) : 0.0f;
    const float aspectRatio = properties->exists("aspectRatio")
                                  ? properties->getFloat("aspectRatio")
                                  : (game != nullptr ? game->getAspectRatio() : 0.0f);
    const float nearPlane = properties->exists("nearPlane") ? properties->getFloat("nearPlane") : 0.2f;
    const float farPlane = properties->exists("farPlane") ? properties->getFloat("farPlane") : 100.0f;
    if (type == ORTHOGRAPHIC) {
        const float zoomX = properties->exists("zoomX") ? properties->getFloat("zoomX") : width;
        const float zoomY = properties->exists("zoomY") ? properties->getFloat("zoomY") : height;
        return createOrthographic(zoomX, zoomY, aspectRatio, nearPlane, farPlane);
    }
    const float fieldOfView =
        properties->exists("fieldOfView") ? properties->getFloat("fieldOfView") : 60.0f;
    return createPerspective(fieldOfView, aspectRatio, nearPlane, farPlane);
}

void Camera::lensChanged() {
    _bits |= DIRTY_LENS;
    cameraChanged();
}

void Camera::setFieldOfView(float fieldOfView) {
    _fieldOfView = fieldOfView;
    lensChanged();
}

void Camera::setZoomX(float zoomX) {
    _zoom[0] = zoomX;
    lensChanged();
}

void Camera::setZoomY(float zoomY) {
    _zoom[1] = zoomY;
    lensChanged();
}

void Camera::setAspectRatio(float aspectRatio) {
    _aspectRatio = aspectRatio;
    lensChanged();
}

void Camera::setNearPlane(float nearPlane) {
    _nearPlane = nearPlane;
    lensChanged();
}

void Camera::setFarPlane(float farPlane) {
    _farPlane = farPlane;
    lensChanged();
}

void Camera::setNode(Node* node) {
    if (_node == node) return;
    if (_node != nullptr) _node->removeListener(this);
    _node = node;
    if (_node != nullptr) _node->addListener(this);
    _bits |= DIRTY_PLACE;
    cameraChanged();
}

void Camera::transformChanged(Transform* /*transform*/, long /*cookie*/) {
    _bits |= DIRTY_PLACE;
    cameraChanged();
}

const Matrix& Camera::getViewMatrix() {
    if (_bits & DIRTY_VIEW) {
        if (_node != nullptr) {
            _node->getWorldMatrix().invert(&_view);
        } else {
            _view.setIdentity();
        }
        _bits &= ~DIRTY_VIEW;
    }
    return _view;
}

const Matrix& Camera::getInverseViewMatrix() {
    if (_bits & DIRTY_INV_VIEW) {
        getViewMatrix().invert(&_inverseView);
        _bits &= ~DIRTY_INV_VIEW;
    }
    return _inverseView;
}

const Matrix& Camera::getProjectionMatrix() {
    if ((_bits & DIRTY_PROJECTION) && !(_bits & CUSTOM_PROJECTION)) {
        if (_type == PERSPECTIVE) {
            Matrix::createPerspective(_fieldOfView, _aspectRatio, _nearPlane, _farPlane,
                                      &_projection);
        } else {
            Matrix::createOrthographic(_zoom[0], _zoom[1], _nearPlane, _farPlane, &_projection);
        }
        _bits &= ~DIRTY_PROJECTION;
    }
    return _projection;
}

void Camera::setProjectionMatrix(const Matrix& matrix) {
    _projection = matrix;
    _bits |= CUSTOM_PROJECTION | DIRTY_LENS;
    cameraChanged();
}

void Camera::resetProjectionMatrix() {
    if (!(_bits & CUSTOM_PROJECTION)) return;
    _bits &= ~CUSTOM_PROJECTION;
    lensChanged();
}

const Matrix& Camera::getViewProjectionMatrix() {
    if (_bits & DIRTY_VIEW_PROJECTION) {
        Matrix::multiply(getProjectionMatrix(), getViewMatrix(), &_viewProjection);
        _bits &= ~DIRTY_VIEW_PROJECTION;
    }
    return _viewProjection;
}

const Matrix& Camera::getInverseViewProjectionMatrix() {
    if (_bits & DIRTY_INV_VIEW_PROJECTION) {
        getViewProjectionMatrix().invert(&_inverseViewProjection);
        _bits &= ~DIRTY_INV_VIEW_PROJECTION;
    }
    return _inverseViewProjection;
}

const Frustum& Camera::getFrustum() {
    if (_bits & DIRTY_BOUNDS) {
        _bounds.set(getViewProjectionMatrix());
        _bits &= ~DIRTY_BOUNDS;
    }
    return _bounds;
}

void Camera::project(const Rectangle& viewport, const Vector3& position, float* x, float* y,
                     float* depth) {
    Vector4 clip(position.x, position.y, position.z, 1.0f);
    getViewProjectionMatrix().transformVector(&clip);
    const float ndcX = clip.x / clip.w;
    const float ndcY = clip.y / clip.w;
    *x = viewport.x + (ndcX + 1.0f) * 0.5f * viewport.width;
    *y = viewport.y + (1.0f - (ndcY + 1.0f) * 0.5f) * viewport.height;
    if (depth != nullptr) *depth = (clip.z / clip.w + 1.0f) * 0.5f;
}

void Camera::project(const Rectangle& viewport, const Vector3& position, Vector2* out) {
    project(viewport, position, &out->x, &out->y);
}

void Camera::project(const Rectangle& viewport, const Vector3& position, Vector3* out) {
    project(viewport, position, &out->x, &out->y, &out->z);
}

void Camera::unproject(const Rectangle& viewport, float x, float y, float depth, Vector3* dst) {
    // The inverse of project: window y grows downward from the viewport's top edge.
    Vector4 screen((x - viewport.x) / viewport.width,
                   (viewport.height - (y - viewport.y)) / viewport.height, depth, 1.0f);
    screen.x = screen.x * 2.0f - 1.0f;
    screen.y = screen.y * 2.0f - 1.0f;
    screen.z = screen.z * 2.0f - 1.0f;
    getInverseViewProjectionMatrix().transformVector(&screen);
    if (screen.w != 0.0f) {
        screen.x /= screen.w;
        screen.y /= screen.w;
        screen.z /= screen.w;
    }
    dst->set(screen.x, screen.y, screen.z);
}

void Camera::pickRay(const Rectangle& viewport, float x, float y, Ray* dst) {
    Vector3 nearPoint;
    unproject(viewport, x, y, 0.0f, &nearPoint);
    Vector3 farPoint;
    unproject(viewport, x, y, 1.0f, &farPoint);
    Vector3 direction(farPoint.x - nearPoint.x, farPoint.y - nearPoint.y, farPoint.z - nearPoint.z);
    direction.normalize();
    dst->set(nearPoint, direction);
}

void Camera::addListener(Listener* listener) {
    if (_listeners == nullptr) _listeners = new std::vector<Listener*>();
    _listeners->push_back(listener);
}

void Camera::removeListener(Listener* listener) {
    if (_listeners == nullptr) return;
    auto it = std::find(_listeners->begin(), _listeners->end(), listener);
    if (it != _listeners->end()) _listeners->erase(it);
}

void Camera::cameraChanged() {
    if (_listeners == nullptr || _listeners->empty()) return;
    // A listener may remove itself or another one while being told: the pass calls those present
    // when it started that are still present when their turn comes.
    const std::vector<Listener*> present = *_listeners;
    for (Listener* listener : present) {
        if (std::find(_listeners->begin(), _listeners->end(), listener) != _listeners->end()) {
            listener->cameraChanged(this);
        }
    }
}

Camera* Camera::clone(NodeCloneContext& context) {
    Camera* copy = _type == PERSPECTIVE
                       ? createPerspective(_fieldOfView, _aspectRatio, _nearPlane, _farPlane)
                       : createOrthographic(_zoom[0], _zoom[1], _aspectRatio, _nearPlane, _farPlane);
    if (Node* node = context.findClonedNode(_node)) node->setCamera(copy);
    return copy;
}

}  // namespace gameplay
