#include "engine3d/core/scene/transform.h"

#include <algorithm>

#include "engine3d/core/animation/animation_value.h"
#include "engine3d/core/animation/curve.h"

namespace gameplay {

int Transform::_suspendTransformChanged = 0;
std::vector<Transform*> Transform::_transformsChanged;
bool Transform::_resuming = false;

Transform::Transform() : _scale(Vector3::one()) {
    _targetType = TRANSFORM;
}

Transform::Transform(const Vector3& scale, const Quaternion& rotation, const Vector3& translation) {
    _targetType = TRANSFORM;
    set(scale, rotation, translation);
}

Transform::Transform(const Vector3& scale, const Matrix& rotation, const Vector3& translation) {
    _targetType = TRANSFORM;
    set(scale, rotation, translation);
}

Transform::Transform(const Transform& copy) : AnimationTarget() {
    _targetType = TRANSFORM;
    set(copy);
}

Transform::~Transform() {
    // A transform waiting for the resume must not be reached after it is gone.
    if (isDirty(DIRTY_NOTIFY)) removeFromPending(this);
    delete _listeners;
}

// --- Suspension ------------------------------------------------------------------------------

void Transform::suspendTransformChanged() {
    ++_suspendTransformChanged;
}

void Transform::resumeTransformChanged() {
    if (_suspendTransformChanged == 0) return;
    if (_suspendTransformChanged == 1) {
        // Entries appended by this pass (a node passing the change on) are not called by it.
        _resuming = true;
        const std::size_t n = _transformsChanged.size();
        for (std::size_t i = 0; i < n; ++i) {
            if (Transform* t = _transformsChanged[i]) t->transformChanged();
        }
        _resuming = false;
        for (Transform* t : _transformsChanged) {
            if (t != nullptr) t->_matrixDirtyBits &= ~DIRTY_NOTIFY;
        }
        _transformsChanged.clear();
    }
    --_suspendTransformChanged;
}

void Transform::resetStatics() {
    _suspendTransformChanged = 0;
    _transformsChanged.clear();
    _resuming = false;
}

bool Transform::isTransformChangedSuspended() {
    return _suspendTransformChanged > 0;
}

void Transform::removeFromPending(Transform* transform) {
    auto it = std::find(_transformsChanged.begin(), _transformsChanged.end(), transform);
    if (it == _transformsChanged.end()) return;
    // While the resume walks the list by index, the slot is emptied instead of erased.
    if (_resuming) {
        *it = nullptr;
    } else {
        _transformsChanged.erase(it);
    }
}

// --- Matrix ----------------------------------------------------------------------------------

const Matrix& Transform::getMatrix() const {
    if (_matrixDirtyBits & (DIRTY_TRANSLATION | DIRTY_ROTATION | DIRTY_SCALE)) {
        if (!isStatic()) {
            const bool hasTranslation = !_translation.isZero() || (_matrixDirtyBits & DIRTY_TRANSLATION);
            const bool hasRotation = !_rotation.isIdentity() || (_matrixDirtyBits & DIRTY_ROTATION);
            const bool hasScale = !_scale.isOne() || (_matrixDirtyBits & DIRTY_SCALE);
            // T·R·S written out, identity factors skipped: the rotation's columns scaled and
            // the translation beside them, which is what the two products give bit for bit.
            if (hasRotation) {
                Matrix::createRotation(_rotation, &_matrix);
            } else {
                _matrix.setIdentity();
            }
            if (hasScale) {
                const float scale[3] = {_scale.x, _scale.y, _scale.z};
                for (int column = 0; column < 3; ++column) {
                    for (int row = 0; row < 3; ++row) _matrix.m[column * 4 + row] *= scale[column];
                }
            }
            if (hasTranslation) {
                _matrix.m[12] = _translation.x;
                _matrix.m[13] = _translation.y;
                _matrix.m[14] = _translation.z;
            }
        }
        _matrixDirtyBits &= ~(DIRTY_TRANSLATION | DIRTY_ROTATION | DIRTY_SCALE);
    }
    return _matrix;
}

void Transform::getRotation(Matrix* rotation) const {
    Matrix::createRotation(_rotation, rotation);
}

float Transform::getRotation(Vector3* axis) const {
    return _rotation.toAxisAngle(axis);
}

Vector3 Transform::getForwardVector() const { Vector3 v; getForwardVector(&v); return v; }
void Transform::getForwardVector(Vector3* dst) const { getMatrix().getForwardVector(dst); }
Vector3 Transform::getBackVector() const { Vector3 v; getBackVector(&v); return v; }
void Transform::getBackVector(Vector3* dst) const { getMatrix().getBackVector(dst); }
Vector3 Transform::getUpVector() const { Vector3 v; getUpVector(&v); return v; }
void Transform::getUpVector(Vector3* dst) const { getMatrix().getUpVector(dst); }
Vector3 Transform::getDownVector() const { Vector3 v; getDownVector(&v); return v; }
void Transform::getDownVector(Vector3* dst) const { getMatrix().getDownVector(dst); }
Vector3 Transform::getLeftVector() const { Vector3 v; getLeftVector(&v); return v; }
void Transform::getLeftVector(Vector3* dst) const { getMatrix().getLeftVector(dst); }
Vector3 Transform::getRightVector() const { Vector3 v; getRightVector(&v); return v; }
void Transform::getRightVector(Vector3* dst) const { getMatrix().getRightVector(dst); }

// --- Rotation --------------------------------------------------------------------------------

void Transform::rotate(float qx, float qy, float qz, float qw) {
    rotate(Quaternion(qx, qy, qz, qw));
}

void Transform::rotate(const Quaternion& rotation) {
    if (isStatic()) return;
    _rotation.multiply(rotation);
    dirty(DIRTY_ROTATION);
}

void Transform::rotate(const Vector3& axis, float angle) {
    if (isStatic()) return;
    Quaternion q;
    Quaternion::createFromAxisAngle(axis, angle, &q);
    _rotation.multiply(q);
    _rotation.normalize();
    dirty(DIRTY_ROTATION);
}

void Transform::rotate(const Matrix& rotation) {
    if (isStatic()) return;
    Quaternion q;
    Quaternion::createFromRotationMatrix(rotation, &q);
    _rotation.multiply(q);
    dirty(DIRTY_ROTATION);
}

void Transform::rotateAbout(const Vector3& axis, float angle) {
    if (isStatic()) return;
    Quaternion q;
    Quaternion::createFromAxisAngle(axis, angle, &q);
    _rotation.multiply(q);
    dirty(DIRTY_ROTATION);
}

void Transform::rotateX(float angle) {
    rotateAbout(Vector3::unitX(), angle);
}

void Transform::rotateY(float angle) {
    rotateAbout(Vector3::unitY(), angle);
}

void Transform::rotateZ(float angle) {
    rotateAbout(Vector3::unitZ(), angle);
}

// --- Scale -----------------------------------------------------------------------------------

void Transform::scale(float scale) { this->scale(scale, scale, scale); }

void Transform::scale(float sx, float sy, float sz) {
    if (isStatic()) return;
    _scale.x *= sx;
    _scale.y *= sy;
    _scale.z *= sz;
    dirty(DIRTY_SCALE);
}

void Transform::scale(const Vector3& scale) { this->scale(scale.x, scale.y, scale.z); }

void Transform::scaleX(float sx) {
    if (isStatic()) return;
    _scale.x *= sx;
    dirty(DIRTY_SCALE);
}

void Transform::scaleY(float sy) {
    if (isStatic()) return;
    _scale.y *= sy;
    dirty(DIRTY_SCALE);
}

void Transform::scaleZ(float sz) {
    if (isStatic()) return;
    _scale.z *= sz;
    dirty(DIRTY_SCALE);
}

// --- Setters ---------------------------------------------------------------------------------

void Transform::set(const Vector3& scale, const Quaternion& rotation, const Vector3& translation) {
    if (isStatic()) return;
    _scale = scale;
    _rotation = rotation;
    _translation = translation;
    dirty(DIRTY_TRANSLATION | DIRTY_ROTATION | DIRTY_SCALE);
}

void Transform::set(const Vector3& scale, const Matrix& rotation, const Vector3& translation) {
    if (isStatic()) return;
    Quaternion q;
    Quaternion::createFromRotationMatrix(rotation, &q);
    set(scale, q, translation);
}

void Transform::set(const Vector3& scale, const Vector3& axis, float angle,
                    const Vector3& translation) {
    if (isStatic()) return;
    Quaternion q;
    Quaternion::createFromAxisAngle(axis, angle, &q);
    set(scale, q, translation);
}

void Transform::set(const Transform& transform) {
    set(transform._scale, transform._rotation, transform._translation);
}

void Transform::setIdentity() {
    set(Vector3::one(), Quaternion::identity(), Vector3::zero());
}

void Transform::setMatrix(const Matrix& matrix) {
    Vector3 scale;
    Quaternion rotation;
    Vector3 translation;
    if (matrix.decompose(&scale, &rotation, &translation)) set(scale, rotation, translation);
}

void Transform::setScale(float scale) { setScale(scale, scale, scale); }

void Transform::setScale(float sx, float sy, float sz) {
    if (isStatic()) return;
    _scale.set(sx, sy, sz);
    dirty(DIRTY_SCALE);
}

void Transform::setScale(const Vector3& scale) { setScale(scale.x, scale.y, scale.z); }

void Transform::setScaleX(float sx) {
    if (isStatic()) return;
    _scale.x = sx;
    dirty(DIRTY_SCALE);
}

void Transform::setScaleY(float sy) {
    if (isStatic()) return;
    _scale.y = sy;
    dirty(DIRTY_SCALE);
}

void Transform::setScaleZ(float sz) {
    if (isStatic()) return;
    _scale.z = sz;
    dirty(DIRTY_SCALE);
}

void Transform::setRotation(const Quaternion& rotation) {
    if (isStatic()) return;
    _rotation = rotation;
    dirty(DIRTY_ROTATION);
}

void Transform::setRotation(float qx, float qy, float qz, float qw) {
    setRotation(Quaternion(qx, qy, qz, qw));
}

void Transform::setRotation(const Matrix& rotation) {
    Quaternion q;
    Quaternion::createFromRotationMatrix(rotation, &q);
    setRotation(q);
}

void Transform::setRotation(const Vector3& axis, float angle) {
    Quaternion q;
    Quaternion::createFromAxisAngle(axis, angle, &q);
    setRotation(q);
}

void Transform::setTranslation(const Vector3& translation) {
    setTranslation(translation.x, translation.y, translation.z);
}

void Transform::setTranslation(float tx, float ty, float tz) {
    if (isStatic()) return;
    _translation.set(tx, ty, tz);
    dirty(DIRTY_TRANSLATION);
}

void Transform::setTranslationX(float tx) {
    if (isStatic()) return;
    _translation.x = tx;
    dirty(DIRTY_TRANSLATION);
}

void Transform::setTranslationY(float ty) {
    if (isStatic()) return;
    _translation.y = ty;
    dirty(DIRTY_TRANSLATION);
}

void Transform::setTranslationZ(float tz) {
    if (isStatic()) return;
    _translation.z = tz;
    dirty(DIRTY_TRANSLATION);
}

// --- Translation -----------------------------------------------------------------------------

void Transform::translate(float tx, float ty, float tz) {
    if (isStatic()) return;
    _translation.x += tx;
    _translation.y += ty;
    _translation.z += tz;
    dirty(DIRTY_TRANSLATION);
}

void Transform::translate(const Vector3& translation) {
    translate(translation.x, translation.y, translation.z);
}

void Transform::translateX(float tx) {
    if (isStatic()) return;
    _translation.x += tx;
    dirty(DIRTY_TRANSLATION);
}

void Transform::translateY(float ty) {
    if (isStatic()) return;
    _translation.y += ty;
    dirty(DIRTY_TRANSLATION);
}

void Transform::translateZ(float tz) {
    if (isStatic()) return;
    _translation.z += tz;
    dirty(DIRTY_TRANSLATION);
}

void Transform::translateLeft(float amount) {
    if (isStatic()) return;
    Vector3 left;
    getMatrix().getLeftVector(&left);
    left.normalize();
    left.scale(amount);
    translate(left);
}

void Transform::translateUp(float amount) {
    if (isStatic()) return;
    Vector3 up;
    getMatrix().getUpVector(&up);
    up.normalize();
    up.scale(amount);
    translate(up);
}

void Transform::translateForward(float amount) {
    if (isStatic()) return;
    Vector3 forward;
    getMatrix().getForwardVector(&forward);
    forward.normalize();
    forward.scale(amount);
    translate(forward);
}

void Transform::translateSmooth(const Vector3& target, float elapsedTime, float responseTime) {
    if (isStatic()) return;
    if (elapsedTime > 0.0f) {
        const float f = elapsedTime / (elapsedTime + responseTime);
        _translation.x += (target.x - _translation.x) * f;
        _translation.y += (target.y - _translation.y) * f;
        _translation.z += (target.z - _translation.z) * f;
        dirty(DIRTY_TRANSLATION);
    }
}

void Transform::transformPoint(Vector3* point) { getMatrix().transformPoint(point); }

void Transform::transformPoint(const Vector3& point, Vector3* dst) {
    getMatrix().transformPoint(point, dst);
}

void Transform::transformVector(Vector3* vector) { getMatrix().transformVector(vector); }

void Transform::transformVector(const Vector3& vector, Vector3* dst) {
    getMatrix().transformVector(vector, dst);
}

void Transform::transformVector(float x, float y, float z, float w, Vector3* dst) {
    getMatrix().transformVector(x, y, z, w, dst);
}

bool Transform::isStatic() const {
    return false;
}

// --- Listeners -------------------------------------------------------------------------------

void Transform::addListener(Listener* listener, long cookie) {
    if (_listeners == nullptr) _listeners = new std::vector<TransformListener>();
    _listeners->push_back(TransformListener{listener, cookie, _nextListenerSerial++});
}

void Transform::removeListener(Listener* listener) {
    if (_listeners == nullptr) return;
    auto it = std::find_if(_listeners->begin(), _listeners->end(),
                           [listener](const TransformListener& l) { return l.listener == listener; });
    if (it != _listeners->end()) _listeners->erase(it);
}

void Transform::dirty(char matrixDirtyBits) {
    _matrixDirtyBits |= matrixDirtyBits;
    if (_suspendTransformChanged < 1) {
        transformChanged();
    } else if (!isDirty(DIRTY_NOTIFY)) {
        _matrixDirtyBits |= DIRTY_NOTIFY;
        _transformsChanged.push_back(this);
    }
}

bool Transform::queueForResume() {
    if (isDirty(DIRTY_NOTIFY)) return false;
    _matrixDirtyBits |= DIRTY_NOTIFY;
    _transformsChanged.push_back(this);
    return true;
}

void Transform::transformChanged() {
    if (_listeners == nullptr || _listeners->empty()) return;
    // Entries are found again by serial after each call: one removed meanwhile is skipped,
    // one added meanwhile (a larger serial) waits for the next change.
    const unsigned long long end = _nextListenerSerial;
    unsigned long long next = 0;
    for (;;) {
        auto it = std::lower_bound(
            _listeners->begin(), _listeners->end(), next,
            [](const TransformListener& l, unsigned long long serial) { return l.serial < serial; });
        if (it == _listeners->end() || it->serial >= end) return;
        next = it->serial + 1;
        it->listener->transformChanged(this, it->cookie);
    }
}

// --- Cloning ---------------------------------------------------------------------------------

void Transform::cloneInto(Transform* transform, NodeCloneContext& context) const {
    AnimationTarget::cloneInto(transform, context);
    transform->_scale = _scale;
    transform->_rotation = _rotation;
    transform->_translation = _translation;
    transform->_geometricTransform = _geometricTransform;
    transform->dirty(DIRTY_TRANSLATION | DIRTY_ROTATION | DIRTY_SCALE);
}

// --- Animation properties --------------------------------------------------------------------

unsigned int Transform::getAnimationPropertyComponentCount(int propertyId) const {
    switch (propertyId) {
        case ANIMATE_SCALE_UNIT:
        case ANIMATE_SCALE_X:
        case ANIMATE_SCALE_Y:
        case ANIMATE_SCALE_Z:
        case ANIMATE_TRANSLATE_X:
        case ANIMATE_TRANSLATE_Y:
        case ANIMATE_TRANSLATE_Z:
            return 1;
        case ANIMATE_SCALE:
        case ANIMATE_TRANSLATE:
            return 3;
        case ANIMATE_ROTATE:
            return 4;
        case ANIMATE_SCALE_TRANSLATE:
            return 6;
        case ANIMATE_ROTATE_TRANSLATE:
        case ANIMATE_SCALE_ROTATE:
            return 7;
        case ANIMATE_SCALE_ROTATE_TRANSLATE:
            return 10;
        default:
            return NO_COMPONENTS;
    }
}

void Transform::getAnimationPropertyValue(int propertyId, AnimationValue* value) {
    auto put = [value](unsigned int index, const float* values, unsigned int count) {
        value->setFloats(index, values, count);
    };
    const float scale[3] = {_scale.x, _scale.y, _scale.z};
    const float rotation[4] = {_rotation.x, _rotation.y, _rotation.z, _rotation.w};
    const float translation[3] = {_translation.x, _translation.y, _translation.z};
    switch (propertyId) {
        case ANIMATE_SCALE_UNIT: put(0, scale, 1); return;
        case ANIMATE_SCALE: put(0, scale, 3); return;
        case ANIMATE_SCALE_X: put(0, scale, 1); return;
        case ANIMATE_SCALE_Y: put(0, scale + 1, 1); return;
        case ANIMATE_SCALE_Z: put(0, scale + 2, 1); return;
        case ANIMATE_ROTATE: put(0, rotation, 4); return;
        case ANIMATE_TRANSLATE: put(0, translation, 3); return;
        case ANIMATE_TRANSLATE_X: put(0, translation, 1); return;
        case ANIMATE_TRANSLATE_Y: put(0, translation + 1, 1); return;
        case ANIMATE_TRANSLATE_Z: put(0, translation + 2, 1); return;
        case ANIMATE_ROTATE_TRANSLATE:
            put(0, rotation, 4);
            put(4, translation, 3);
            return;
        case ANIMATE_SCALE_ROTATE_TRANSLATE:
            put(0, scale, 3);
            put(3, rotation, 4);
            put(7, translation, 3);
            return;
        case ANIMATE_SCALE_TRANSLATE:
            put(0, scale, 3);
            put(3, translation, 3);
            return;
        case ANIMATE_SCALE_ROTATE:
            put(0, scale, 3);
            put(3, rotation, 4);
            return;
        default:
            return;
    }
}

void Transform::applyAnimationValueRotation(AnimationValue* value, unsigned int index,
                                            float blendWeight) {
    if (isStatic()) return;
    Quaternion::slerp(_rotation.x, _rotation.y, _rotation.z, _rotation.w, value->getFloat(index),
                      value->getFloat(index + 1), value->getFloat(index + 2),
                      value->getFloat(index + 3), blendWeight, &_rotation.x, &_rotation.y,
                      &_rotation.z, &_rotation.w);
    dirty(DIRTY_ROTATION);
}

void Transform::setAnimationPropertyValue(int propertyId, AnimationValue* value,
                                          float blendWeight) {
    // The value's components, blended from the current state by blendWeight.
    auto blend = [value, blendWeight](float current, unsigned int index) {
        return Curve::lerp(blendWeight, current, value->getFloat(index));
    };
    auto blendScale = [&](unsigned int index) {
        setScale(blend(_scale.x, index), blend(_scale.y, index + 1), blend(_scale.z, index + 2));
    };
    auto blendTranslation = [&](unsigned int index) {
        setTranslation(blend(_translation.x, index), blend(_translation.y, index + 1),
                       blend(_translation.z, index + 2));
    };
    auto blendOne = [&](float* component, char bit) {
        if (isStatic()) return;
        *component = blend(*component, 0);
        dirty(bit);
    };
    switch (propertyId) {
        case ANIMATE_SCALE_UNIT:
            setScale(blend(_scale.x, 0));
            return;
        case ANIMATE_SCALE: blendScale(0); return;
        case ANIMATE_SCALE_X: blendOne(&_scale.x, DIRTY_SCALE); return;
        case ANIMATE_SCALE_Y: blendOne(&_scale.y, DIRTY_SCALE); return;
        case ANIMATE_SCALE_Z: blendOne(&_scale.z, DIRTY_SCALE); return;
        case ANIMATE_ROTATE: applyAnimationValueRotation(value, 0, blendWeight); return;
        case ANIMATE_TRANSLATE: blendTranslation(0); return;
        case ANIMATE_TRANSLATE_X: blendOne(&_translation.x, DIRTY_TRANSLATION); return;
        case ANIMATE_TRANSLATE_Y: blendOne(&_translation.y, DIRTY_TRANSLATION); return;
        case ANIMATE_TRANSLATE_Z: blendOne(&_translation.z, DIRTY_TRANSLATION); return;
        case ANIMATE_ROTATE_TRANSLATE:
            applyAnimationValueRotation(value, 0, blendWeight);
            blendTranslation(4);
            return;
        case ANIMATE_SCALE_ROTATE_TRANSLATE:
            blendScale(0);
            applyAnimationValueRotation(value, 3, blendWeight);
            blendTranslation(7);
            return;
        case ANIMATE_SCALE_TRANSLATE:
            blendScale(0);
            blendTranslation(3);
            return;
        case ANIMATE_SCALE_ROTATE:
            blendScale(0);
            applyAnimationValueRotation(value, 3, blendWeight);
            return;
        default:
            return;
    }
}

}  // namespace gameplay
