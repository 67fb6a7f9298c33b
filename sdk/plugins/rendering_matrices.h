#pragma once

// The fixed rotations that move poses between the vision engine's conventions and the SDK's,
// and the one rule by which every tracked item (image and object targets, instant targets,
// initialization poses, planes) turns its pose into the matrices the renderer draws with.
//
// Matrix4 is column-major and its products are evaluated left to right: a * b * c is
// (a * b) * c, which is how every formula here is written and rounded. Angles are in degrees.
// Everything here is safe to call from any thread: the rotations are made once, on first use,
// and never change.

#include "sdk/foundation/matrix4.h"
#include "sdk/runtime/tracking_types.h"

namespace norvaso::universal_sdk {

// Identity matrices turned with Matrix4's own rotateX, rotateY and rotateZ. Their elements are
// those rotations' floats (cos 90 degrees is a small number, not 0), so a product with them
// rounds exactly as the formula written out with Matrix4 does.
struct FixedRotations {
    sdk::Matrix4 x180;
    sdk::Matrix4 x90;
    sdk::Matrix4 xMinus90;
    sdk::Matrix4 yMinus90;
    sdk::Matrix4 zMinus90;
    // Leading pairs of the engine-to-SDK formulas, multiplied once: the same rounding as
    // evaluating those formulas from the left.
    sdk::Matrix4 xMinus90TimesZMinus90;  // Rx(-90) * Rz(-90)
    sdk::Matrix4 yMinus90TimesXMinus90;  // Ry(-90) * Rx(-90)
};

const FixedRotations& fixedRotations();

// The item's model-view matrix as the rendering surface shows it:
// rotateZ(-cameraToSurfaceAngle) * F * view * model, where F is the identity with element 5
// (row 1, column 1) set to -1 for the front camera, whose picture is mirrored.
sdk::Matrix4 adjustedModelViewMatrix(const sdk::Matrix4& model, const sdk::Matrix4& view,
                                     const sdk::CameraRenderingParameters& parameters);

// The matrix content is drawn with: an adjusted model-view matrix turned by -90 degrees about
// X (adjusted * rotateX(-90)), so that content stands upright on the target.
sdk::Matrix4 uprightMatrix(const sdk::Matrix4& adjustedModelView);

}  // namespace norvaso::universal_sdk
