#pragma once

#include "engine3d/base/ref.h"
#include "engine3d/base/vector3.h"

namespace gameplay {

class Node;
class NodeCloneContext;
class Properties;

// A directional, point or spot light: a colour and, by kind, a range with its inverse and the
// cone angles (radians) with their cosines, kept for the shaders.
//
// Threads: the render thread only.
class Light : public Ref {
  public:
    enum Type { DIRECTIONAL = 1, POINT = 2, SPOT = 3 };

    static Light* createDirectional(const Vector3& color);
    static Light* createDirectional(float red, float green, float blue);
    static Light* createPoint(const Vector3& color, float range);
    static Light* createPoint(float red, float green, float blue, float range);
    static Light* createSpot(const Vector3& color, float range, float innerAngle, float outerAngle);
    static Light* createSpot(float red, float green, float blue, float range, float innerAngle,
                             float outerAngle);
    // From a light namespace; null for a missing or unknown "type", an unreadable "color" or a
    // missing or zero range or angle its kind needs.
    static Light* create(Properties* properties);

    Type getLightType() const { return _type; }
    Node* getNode() const { return _node; }
    // Called by Node::setLight; a plain store.
    void setNode(Node* node) { _node = node; }

    const Vector3& getColor() const { return _color; }
    void setColor(const Vector3& color) { _color = color; }
    void setColor(float red, float green, float blue) { _color.set(red, green, blue); }

    // 0 for a directional light.
    float getRange() const { return _type == DIRECTIONAL ? 0.0f : _range; }
    float getRangeInverse() const { return _type == DIRECTIONAL ? 0.0f : _rangeInverse; }
    // Point and spot lights; marks the node's bounds dirty.
    void setRange(float range);

    // Spot lights only (0 for the others).
    float getInnerAngle() const { return _innerAngle; }
    void setInnerAngle(float innerAngle);
    float getOuterAngle() const { return _outerAngle; }
    // Marks the node's bounds dirty.
    void setOuterAngle(float outerAngle);
    float getInnerAngleCos() const { return _innerAngleCos; }
    float getOuterAngleCos() const { return _outerAngleCos; }

    // The same kind and values, with the clone of this light's node when the context has one.
    Light* clone(NodeCloneContext& context);

  private:
    Light(Type type, const Vector3& color, float range, float innerAngle, float outerAngle);
    ~Light() override = default;
    Light(const Light&) = delete;
    Light& operator=(const Light&) = delete;

    void markNodeBounds();

    Type _type;
    Vector3 _color;
    float _range = 0.0f;
    float _rangeInverse = 0.0f;
    float _innerAngle = 0.0f;
    float _innerAngleCos = 0.0f;
    float _outerAngle = 0.0f;
    float _outerAngleCos = 0.0f;
    Node* _node = nullptr;
};

}  // namespace gameplay
