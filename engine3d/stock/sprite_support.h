#pragma once

#include "engine3d/base/vector3.h"
#include "engine3d/base/vector4.h"
#include "engine3d/core/material/render_state.h"

namespace gameplay {

class Node;
class Properties;
class SpriteBatch;

// What sprites, tile sets and particle emitters share.

// The blend state of a batch for a blend mode: 0 none (blending off), 1 alpha (source alpha,
// one minus source alpha), 2 additive (source alpha, one), 3 multiplied (zero, source colour).
// Another value leaves the state unchanged.
void setSpriteBlendState(RenderState::StateBlock* state, int mode);

// A colour property: three numbers (alpha 1), four numbers, or a colour text ("#rrggbbaa").
// False (color untouched) when the property is missing.
bool readSpriteColor(Properties* properties, const char* name, Vector4* color);

// Where a flat drawable on node starts: on a node in a scene, the node's world translation,
// less the camera's x and y when the scene's active camera has a node (the batch then takes
// the node's projection); the origin otherwise.
Vector3 spritePlacement(Node* node, SpriteBatch* batch);

}  // namespace gameplay
