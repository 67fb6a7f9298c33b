#pragma once

#include <vector>

#include "engine3d/base/matrix.h"
#include "engine3d/base/quaternion.h"
#include "engine3d/base/vector3.h"
#include "engine3d/core/animation/animation_target.h"

namespace gameplay {

namespace testkit {
void resetEngineState();
}

class NodeCloneContext;

// A local scale, rotation and translation, composed lazily into the matrix T·R·S, telling its
// listeners when it changes, and the animation target of the transform properties. Every scene
// node is one.
//
// Notifications can be suspended process-wide (the animation controller does so around each
// pass): changes then put the transform once into a pending list, and the outermost resume
// notifies each pending transform once. A transform destroyed while pending leaves the list.
// A notification calls the listeners present when it starts, skipping any removed meanwhile.
//
// Threads: the render thread only; the suspension counter and pending list are unsynchronised.
class Transform : public AnimationTarget {
  public:
    // Animation property ids (the values' layout in parentheses).
    static const int ANIMATE_SCALE_UNIT = 0;          // one scale for all axes
    static const int ANIMATE_SCALE = 1;               // x, y, z
    static const int ANIMATE_SCALE_X = 2;
    static const int ANIMATE_SCALE_Y = 3;
    static const int ANIMATE_SCALE_Z = 4;
    static const int ANIMATE_ROTATE = 8;              // x, y, z, w
    static const int ANIMATE_TRANSLATE = 9;           // x, y, z
    static const int ANIMATE_TRANSLATE_X = 10;
    static const int ANIMATE_TRANSLATE_Y = 11;
    static const int ANIMATE_TRANSLATE_Z = 12;
    static const int ANIMATE_ROTATE_TRANSLATE = 16;   // rotation, translation
    static const int ANIMATE_SCALE_ROTATE_TRANSLATE = 17;  // scale, rotation, translation
    static const int ANIMATE_SCALE_TRANSLATE = 18;    // scale, translation
    static const int ANIMATE_SCALE_ROTATE = 19;       // scale, rotation

    class Listener {
      public:
        virtual ~Listener() = default;
        virtual void transformChanged(Transform* transform, long cookie) = 0;
    };

    enum DirtyBits : char {
        DIRTY_TRANSLATION = 0x01,
        DIRTY_SCALE = 0x02,
        DIRTY_ROTATION = 0x04,
        DIRTY_NOTIFY = 0x08
    };

    // Clean, the identity.
    Transform();
    // These call set, so they are dirty and notify like any change.
    Transform(const Vector3& scale, const Quaternion& rotation, const Vector3& translation);
    Transform(const Vector3& scale, const Matrix& rotation, const Vector3& translation);
    // Scale, rotation and translation only: not the geometric transform, not the listeners.
    Transform(const Transform& copy);
    Transform& operator=(const Transform&) = delete;
    // Listeners are not told.
    ~Transform() override;

    static void suspendTransformChanged();
    // The outermost resume notifies each pending transform once (see the class comment).
    static void resumeTransformChanged();
    static bool isTransformChangedSuspended();

    const char* getTypeName() const { return "Transform"; }

    // The local matrix, recomposed first when a component changed.
    const Matrix& getMatrix() const;
    const Matrix& getGeometricTransformMatrix() const { return _geometricTransform; }
    // Sets no dirty bit and notifies nobody.
    void setGeometricTransformMatrix(const Matrix& matrix) { _geometricTransform = matrix; }

    const Vector3& getScale() const { return _scale; }
    void getScale(Vector3* scale) const { *scale = _scale; }
    float getScaleX() const { return _scale.x; }
    float getScaleY() const { return _scale.y; }
    float getScaleZ() const { return _scale.z; }
    const Quaternion& getRotation() const { return _rotation; }
    void getRotation(Quaternion* rotation) const { *rotation = _rotation; }
    void getRotation(Matrix* rotation) const;
    // The axis into axis; returns the angle.
    float getRotation(Vector3* axis) const;
    const Vector3& getTranslation() const { return _translation; }
    void getTranslation(Vector3* translation) const { *translation = _translation; }
    float getTranslationX() const { return _translation.x; }
    float getTranslationY() const { return _translation.y; }
    float getTranslationZ() const { return _translation.z; }

    // Columns of the up-to-date matrix, not normalised.
    Vector3 getForwardVector() const;
    void getForwardVector(Vector3* dst) const;
    Vector3 getBackVector() const;
    void getBackVector(Vector3* dst) const;
    Vector3 getUpVector() const;
    void getUpVector(Vector3* dst) const;
    Vector3 getDownVector() const;
    void getDownVector(Vector3* dst) const;
    Vector3 getLeftVector() const;
    void getLeftVector(Vector3* dst) const;
    Vector3 getRightVector() const;
    void getRightVector(Vector3* dst) const;

    void rotate(float qx, float qy, float qz, float qw);
    void rotate(const Quaternion& rotation);
    // Normalises the result.
    void rotate(const Vector3& axis, float angle);
    void rotate(const Matrix& rotation);
    void rotateX(float angle);
    void rotateY(float angle);
    void rotateZ(float angle);

    void scale(float scale);
    void scale(float sx, float sy, float sz);
    void scale(const Vector3& scale);
    void scaleX(float sx);
    void scaleY(float sy);
    void scaleZ(float sz);

    void set(const Vector3& scale, const Quaternion& rotation, const Vector3& translation);
    void set(const Vector3& scale, const Matrix& rotation, const Vector3& translation);
    void set(const Vector3& scale, const Vector3& axis, float angle, const Vector3& translation);
    void set(const Transform& transform);
    void setIdentity();
    // A matrix that does not decompose (a zero axis) changes nothing and notifies nobody.
    void setMatrix(const Matrix& matrix);

    void setScale(float scale);
    void setScale(float sx, float sy, float sz);
    void setScale(const Vector3& scale);
    void setScaleX(float sx);
    void setScaleY(float sy);
    void setScaleZ(float sz);
    void setRotation(const Quaternion& rotation);
    void setRotation(float qx, float qy, float qz, float qw);
    void setRotation(const Matrix& rotation);
    void setRotation(const Vector3& axis, float angle);
    void setTranslation(const Vector3& translation);
    void setTranslation(float tx, float ty, float tz);
    void setTranslationX(float tx);
    void setTranslationY(float ty);
    void setTranslationZ(float tz);

    void translate(float tx, float ty, float tz);
    void translate(const Vector3& translation);
    void translateX(float tx);
    void translateY(float ty);
    void translateZ(float tz);
    void translateLeft(float amount);
    void translateUp(float amount);
    void translateForward(float amount);
    // Moves towards target by elapsedTime / (elapsedTime + responseTime) of the way.
    void translateSmooth(const Vector3& target, float elapsedTime, float responseTime);

    void transformPoint(Vector3* point);
    void transformPoint(const Vector3& point, Vector3* dst);
    void transformVector(Vector3* vector);
    void transformVector(const Vector3& vector, Vector3* dst);
    void transformVector(float x, float y, float z, float w, Vector3* dst);

    // Changes are ignored and getMatrix only clears the bits when a subclass answers true.
    virtual bool isStatic() const;
    // True when every given bit is set.
    bool isDirty(char matrixDirtyBits) const { return (_matrixDirtyBits & matrixDirtyBits) == matrixDirtyBits; }

    // The same listener may be added more than once; remove drops its first entry.
    void addListener(Listener* listener, long cookie = 0);
    void removeListener(Listener* listener);

    // The channels, components and geometric transform onto transform (not the listeners),
    // which becomes dirty and notifies.
    void cloneInto(Transform* transform, NodeCloneContext& context) const;

    unsigned int getAnimationPropertyComponentCount(int propertyId) const override;
    void getAnimationPropertyValue(int propertyId, AnimationValue* value) override;
    void setAnimationPropertyValue(int propertyId, AnimationValue* value,
                                   float blendWeight = 1.0f) override;

  protected:
    struct TransformListener {
        Listener* listener;
        long cookie;
        // Increasing along the list: a notification pass calls the entries it started with.
        unsigned long long serial;
    };

    void dirty(char matrixDirtyBits);
    // While notifications are suspended: puts this transform once into the pending list
    // without notifying; false when it is there already.
    bool queueForResume();
    // Calls the listeners present now, in order.
    virtual void transformChanged();
    Vector3 _scale;
    Quaternion _rotation;
    Vector3 _translation;
    mutable Matrix _matrix;
    Matrix _geometricTransform;
    mutable char _matrixDirtyBits = 0;
    std::vector<TransformListener>* _listeners = nullptr;

  private:
    friend void testkit::resetEngineState();

    // No suspension open, nothing pending (the pending transforms are forgotten).
    static void resetStatics();
    // rotation = rotation·q(axis, angle), not normalised.
    void rotateAbout(const Vector3& axis, float angle);
    void applyAnimationValueRotation(AnimationValue* value, unsigned int index, float blendWeight);
    static void removeFromPending(Transform* transform);

    static int _suspendTransformChanged;
    static std::vector<Transform*> _transformsChanged;
    static bool _resuming;
    unsigned long long _nextListenerSerial = 0;
};

}  // namespace gameplay
