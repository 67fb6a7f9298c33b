#include "sdk/plugins/rendering_matrices.h"

namespace norvaso::universal_sdk {

namespace {

FixedRotations makeFixedRotations() {
    FixedRotations r;
    r.x180.rotateX(180.0f);
    r.x90.rotateX(90.0f);
    r.xMinus90.rotateX(-90.0f);
    r.yMinus90.rotateY(-90.0f);
    r.zMinus90.rotateZ(-90.0f);
    r.xMinus90TimesZMinus90 = r.xMinus90 * r.zMinus90;
    r.yMinus90TimesXMinus90 = r.yMinus90 * r.xMinus90;
    return r;
}

}  // namespace

const FixedRotations& fixedRotations() {
    static const FixedRotations rotations = makeFixedRotations();
    return rotations;
}

sdk::Matrix4 adjustedModelViewMatrix(const sdk::Matrix4& model, const sdk::Matrix4& view,
                                     const sdk::CameraRenderingParameters& parameters) {
    sdk::Matrix4 surface;
    surface.rotateZ(-parameters.cameraToSurfaceAngle);
    if (parameters.cameraPosition == sdk::CameraPosition::Front) {
        sdk::Matrix4 mirror;
        mirror[5] = -1.0f;
        surface = surface * mirror;
    }
    return surface * view * model;
}

sdk::Matrix4 uprightMatrix(const sdk::Matrix4& adjustedModelView) {
    return adjustedModelView * fixedRotations().xMinus90;
}

}  // namespace norvaso::universal_sdk
