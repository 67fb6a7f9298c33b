#include "engine3d/core/scene/light.h"

#include <cmath>
#include <cstring>

#include "engine3d/base/properties.h"
#include "engine3d/core/scene/node.h"
#include "engine3d/core/scene/node_clone_context.h"

namespace gameplay {

Light::Light(Type type, const Vector3& color, float range, float innerAngle, float outerAngle)
    : _type(type), _color(color) {
    if (type != DIRECTIONAL) {
        _range = range;
        _rangeInverse = 1.0f / range;
    }
    if (type == SPOT) {
        _innerAngle = innerAngle;
        _innerAngleCos = std::cos(innerAngle);
        _outerAngle = outerAngle;
        _outerAngleCos = std::cos(outerAngle);
    }
}

Light* Light::createDirectional(const Vector3& color) {
    return new Light(DIRECTIONAL, color, 0.0f, 0.0f, 0.0f);
}

Light* Light::createDirectional(float red, float green, float blue) {
    return createDirectional(Vector3(red, green, blue));
}

Light* Light::createPoint(const Vector3& color, float range) {
    return new Light(POINT, color, range, 0.0f, 0.0f);
}

Light* Light::createPoint(float red, float green, float blue, float range) {
    return createPoint(Vector3(red, green, blue), range);
}

Light* Light::createSpot(const Vector3& color, float range, float innerAngle, float outerAngle) {
    return new Light(SPOT, color, range, innerAngle, outerAngle);
}

Light* Light::createSpot(float red, float green, float blue, float range, float innerAngle,
                         float outerAngle) {
    return createSpot(Vector3(red, green, blue), range, innerAngle, outerAngle);
}

Light* Light::create(Properties* properties) {
    if (properties == nullptr) return nullptr;
    const char* typeName = properties->getString("type");
    if (typeName == nullptr) return nullptr;
    Type type;
    if (std::strcmp(typeName, "DIRECTIONAL") == 0) {
        type = DIRECTIONAL;
    } else if (std::strcmp(typeName, "POINT") == 0) {
        type = POINT;
    } else if (std::strcmp(typeName, "SPOT") == 0) {
        type = SPOT;
    } else {
        return nullptr;
    }
    Vector3 color;
    if (!properties->getVector3("color", &color)) return nullptr;
    if (type == DIRECTIONAL) return createDirectional(color);

    const float range = properties->getFloat("range");
    if (range == 0.0f) return nullptr;
    if (type == POINT) return createPoint(color, range);
    // Angles are radians as written.
    const float innerAngle = properties->getFloat("innerAngle");
    const float outerAngle = properties->getFloat("outerAngle");
    if (innerAngle == 0.0f || outerAngle == 0.0f) return nullptr;
    return createSpot(color, range, innerAngle, outerAngle);
}

void Light::markNodeBounds() {
    if (_node != nullptr) _node->setBoundsDirty();
}

void Light::setRange(float range) {
    if (_type != DIRECTIONAL) {
        _range = range;
        _rangeInverse = 1.0f / range;
    }
    markNodeBounds();
}

void Light::setInnerAngle(float innerAngle) {
    if (_type != SPOT) return;
    _innerAngle = innerAngle;
    _innerAngleCos = std::cos(innerAngle);
}

void Light::setOuterAngle(float outerAngle) {
    if (_type != SPOT) return;
    _outerAngle = outerAngle;
    _outerAngleCos = std::cos(outerAngle);
    markNodeBounds();
}

Light* Light::clone(NodeCloneContext& context) {
    Light* copy = new Light(_type, _color, _range, _innerAngle, _outerAngle);
    if (Node* node = context.findClonedNode(_node)) copy->setNode(node);
    return copy;
}

}  // namespace gameplay
