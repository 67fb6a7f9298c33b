#include "render/scene/renderables/renderable_2d.h"

#include <cmath>

namespace norvaso::sdk_render_core {

using gameplay::gl;

const float Renderable2d::_bb_vertices[12] = {-0.5f, -0.5f, 0.0f, 0.5f, -0.5f, 0.0f,
                                              -0.5f, 0.5f,  0.0f, 0.5f, 0.5f,  0.0f};
const std::uint8_t Renderable2d::_bb_colors[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 0, 255, 0, 255};

Renderable2d::Renderable2d(void* owner)
    : Renderable(owner), textureCoordinates(new float[8]{0, 1, 1, 1, 0, 0, 1, 0}) {}

Renderable2d::~Renderable2d() {
    delete[] textureCoordinates;
}

void Renderable2d::getAnchorCoords(float& x, float& y) const {
    x = translationX;
    if ((anchor & ANCHOR_LEFT) != 0) {
        x += width / 2;
    } else if ((anchor & ANCHOR_RIGHT) != 0) {
        x -= width / 2;
    }
    y = translationY;
    if ((anchor & ANCHOR_TOP) != 0) {
        y -= height / 2;
    } else if ((anchor & ANCHOR_BOTTOM) != 0) {
        y += height / 2;
    }
}

namespace {

PVRTMat4 localRotation(float x, float y, float z) {
    PVRTMat4 m;
    if (y != 0.0f) {
        m = PVRTMat4::RotationY(y);
    }
    if (x != 0.0f) {
        m *= PVRTMat4::RotationX(x);
    }
    if (z != 0.0f) {
        m *= PVRTMat4::RotationZ(z);
    }
    return m;
}

}  // namespace

void Renderable2d::calculateBillboardMatrix(RenderableInstance& instance) {
    if (!instance.dirty && !changed) {
        return;
    }
    float ax = 0, ay = 0;
    getAnchorCoords(ax, ay);
    float sx = scaleX * width;
    if ((instance.flags & RenderableInstance::MIRRORED) != 0) {
        sx = -sx;
    }
    const PVRTMat4 S = PVRTMat4::Scale(sx, scaleY * height, scaleZ);
    const float f = instance.postScalingFactor * instance.globalScale;
    const PVRTMat4 D = PVRTMat4::Scale(f, f, f);
    const PVRTMat4 A = PVRTMat4::Translation(ax, ay, translationZ);
    const PVRTMat4 P = PVRTMat4::Translation(instance.position);
    const PVRTMat4 G = PVRTMat4::Translation(globalTranslationX, globalTranslationY, globalTranslationZ);
    PVRTMat4 B;
    if ((instance.flags & RenderableInstance::WORLD_PLACED) != 0 && rotatesToCamera) {
        rotateBillboard(B, PVRTVECTOR3f{0, 0, 0}, instance.position, PVRTVECTOR3f{0, 1, 0});
    }
    const PVRTMat4 L = localRotation(rotationX, rotationY, rotationZ);
    calculateRotationMatrix();
    instance.modelMatrix = P * B * instance.locationModelMatrix * G * globalRotationMatrix * D * A * L * S;
}

void Renderable2d::rotateBillboard(PVRTMATRIXf& out, const PVRTVECTOR3f& eye, const PVRTVECTOR3f& target,
                                   const PVRTVECTOR3f& up) {
    PVRTVec3 z = (PVRTVec3(eye) - PVRTVec3(target)).normalized();
    if (z.lenSqr() == 0.0f) {
        // The eye on the target: look along x instead.
        z = (PVRTVec3(eye) - PVRTVec3(eye.x + 1.0f, eye.y, eye.z)).normalized();
    }
    PVRTVec3 upVector(up);
    PVRTVec3 x = upVector.normalized().cross(z);
    if (x.lenSqr() == 0.0f) {
        // Looking along the up vector: take another up.
        upVector = PVRTVec3(up.x, up.z, up.y);
        x = upVector.normalized().cross(z);
    }
    PVRTMatrixIdentityF(out);
    if (x.lenSqr() == 0.0f) {
        // No usable up at all (a zero vector): no rotation rather than a matrix of NaN.
        PVRTMATRIXf translation;
        PVRTMatrixTranslationF(translation, -eye.x, -eye.y, -eye.z);
        out = translation;
        return;
    }
    x = x.normalized();
    const PVRTVec3 y = z.cross(x).normalized();
    out.f[0] = x.x;
    out.f[1] = x.y;
    out.f[2] = x.z;
    out.f[3] = 0;
    out.f[4] = y.x;
    out.f[5] = y.y;
    out.f[6] = y.z;
    out.f[7] = 0;
    out.f[8] = z.x;
    out.f[9] = z.y;
    out.f[10] = z.z;
    out.f[11] = out.f[12] = out.f[13] = out.f[14] = 0;
    out.f[15] = 1;
    PVRTMATRIXf translation;
    PVRTMatrixTranslationF(translation, -eye.x, -eye.y, -eye.z);
    PVRTMatrixMultiplyF(out, translation, out);
}

void Renderable2d::draw(RenderableInstance& instance, const PVRTMat4& viewProjection) {
    if (!enabled || material == nullptr || !instance.enabled) {
        return;
    }
    calculateBillboardMatrix(instance);
    Program* program = material->getProgram();
    if (program == nullptr) {
        return;
    }
    program->useProgram();
    program->updateAttributePosition(_bb_vertices);
    program->updateAlphaValue(opacity);
    program->updateAttributeSurface(_bb_colors, textureCoordinates);
    material->activateSurface();
    const PVRTMat4& vp = (instance.flags & RenderableInstance::WORLD_PLACED) != 0 ? viewProjection
                                                                                  : instance.viewProjectionMatrix;
    instance.modelViewProjectionMatrix = vp * instance.modelMatrix;
    program->updateProjectionMatrix(instance.modelViewProjectionMatrix.f);
    gl().glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

}  // namespace norvaso::sdk_render_core
