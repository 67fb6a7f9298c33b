#include "render/scene/renderables/renderable_2d.h"

#include "render/scene/renderables/matrix_products.h"

#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

namespace {

using namespace matrix_products;

// RotY(y) x RotX(x) x RotZ(z), each factor left out when its angle is 0.
PVRTMat4 rotationYXZ(float x, float y, float z) {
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

// One matrix column in one store where the target has vectors: the products that read the
// matrix next load whole columns, and a wide load of values written by narrow stores waits
// until those stores have left the core (a stall per column).
inline void storeColumn(float* column, float a, float b, float c, float d) {
#if defined(__SSE2__)
    _mm_storeu_ps(column, _mm_setr_ps(a, b, c, d));
#else
    column[0] = a;
    column[1] = b;
    column[2] = c;
    column[3] = d;
#endif
}

// The look-at rotation of rotateBillboard. Inlined into the per-instance path, where the eye is
// the origin and up is +y: the constant parts fold away there and the matrix stays in registers.
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline void facingRotation(PVRTMATRIXf& out, const PVRTVECTOR3f& eye, const PVRTVECTOR3f& target,
                           const PVRTVECTOR3f& up) {
    PVRTVec3 z = (PVRTVec3(eye) - PVRTVec3(target)).normalized();
    if (z.lenSqr() == 0.0f) {
        // The eye on the target: look along x instead.
        z = (PVRTVec3(eye) - PVRTVec3(eye.x + 1.0f, eye.y, eye.z)).normalized();
    }
    PVRTVec3 upVector(up);
    // A unit up (+y, as the instances pass it) normalises to itself exactly: 1 / sqrt(1) = 1.
    PVRTVec3 x = (upVector.lenSqr() == 1.0f ? upVector : upVector.normalized()).cross(z);
    if (x.lenSqr() == 0.0f) {
        // Looking along the up vector: take another up.
        upVector = PVRTVec3(up.x, up.z, up.y);
        x = upVector.normalized().cross(z);
    }
    if (x.lenSqr() == 0.0f) {
        // No usable up at all (a zero vector): no rotation rather than a matrix of NaN.
        PVRTMATRIXf translation;
        PVRTMatrixTranslationF(translation, -eye.x, -eye.y, -eye.z);
        out = translation;
        return;
    }
    x = x.normalized();
    const PVRTVec3 y = z.cross(x).normalized();
    storeColumn(out.f, x.x, x.y, x.z, 0);
    storeColumn(out.f + 4, y.x, y.y, y.z, 0);
    storeColumn(out.f + 8, z.x, z.y, z.z, 0);
    storeColumn(out.f + 12, 0, 0, 0, 1);
    if (eye.x != 0.0f || eye.y != 0.0f || eye.z != 0.0f) {
        PVRTMATRIXf translation;
        PVRTMatrixTranslationF(translation, -eye.x, -eye.y, -eye.z);
        PVRTMatrixMultiplyF(out, translation, out);
    }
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
    const float f = instance.postScalingFactor * instance.globalScale;
    calculateRotationMatrix();
    const bool globallyRotated = globalRotationX != 0.0f || globalRotationY != 0.0f || globalRotationZ != 0.0f;

    // P x B x location model x G x R x D x A x L x S, built in place: a temporary copied as a
    // whole is read back in wide loads (see storeColumn).
    PVRTMat4& m = instance.modelMatrix;
    const PVRTVec3 p = instance.position;
    if ((instance.flags & RenderableInstance::WORLD_PLACED) != 0 && rotatesToCamera) {
        // B turns about the origin (no translation, last row 0 0 0 1): P x B is B with P's
        // translation.
        facingRotation(m, PVRTVECTOR3f{0, 0, 0}, p, PVRTVECTOR3f{0, 1, 0});
        storeColumn(m.f + 12, p.x, p.y, p.z, m.f[15]);
    } else {
        m = PVRTMat4::Translation(p);
    }
    multiplyBy(m, instance.locationModelMatrix);
    multiplyByTranslation(m, globalTranslationX, globalTranslationY, globalTranslationZ);
    if (globallyRotated) {
        // Without global angles the matrix is the identity (calculateRotationMatrix).
        multiplyBy(m, globalRotationMatrix);
    }
    multiplyByScale(m, f, f, f);
    multiplyByTranslation(m, ax, ay, translationZ);
    if (rotationX != 0.0f || rotationY != 0.0f || rotationZ != 0.0f) {
        m *= rotationYXZ(rotationX, rotationY, rotationZ);
    }
    multiplyByScale(m, sx, scaleY * height, scaleZ);
}

void Renderable2d::rotateBillboard(PVRTMATRIXf& out, const PVRTVECTOR3f& eye, const PVRTVECTOR3f& target,
                                   const PVRTVECTOR3f& up) {
    facingRotation(out, eye, target, up);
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
