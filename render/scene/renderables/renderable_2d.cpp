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

inline float squareRoot(float value) {
#if defined(__SSE2__)
    // The instruction alone: std::sqrt also branches to the library to set errno for a negative
    // input, which a sum of squares never is; the value is the same IEEE square root.
    // (_mm_set_ps1: _mm_set_ss clears the upper lanes through an integer register, which
    // lengthens the chain of dependent roots.)
    return _mm_cvtss_f32(_mm_sqrt_ss(_mm_set_ps1(value)));
#else
    return std::sqrt(value);
#endif
}

// The facing rotation from the origin with up +y, as facingRotation computes it, with the same
// operations in the same order (so the same bits), in straight-line code: the three
// normalisations depend on each other, and a short chain without spills lets the processor run
// it beside the neighbouring instances' GL calls. False, with `out` untouched, where
// facingRotation turns to another direction (a zero or overflowing z, or z along up).
inline bool facingFromOrigin(PVRTMATRIXf& out, const PVRTVec3& target) {
    // z = (eye - target).normalized() with the eye at the origin. (0 - t)^2 is t^2 to the bit,
    // so the squares start from the position itself, one subtraction shorter.
    const float zl = squareRoot(target.x * target.x + target.y * target.y + target.z * target.z);
    if (zl == 0.0f) {
        return false;
    }
    const float zi = 1.0f / zl;
    const float zx = (0.0f - target.x) * zi, zy = (0.0f - target.y) * zi, zz = (0.0f - target.z) * zi;
    // x = (0, 1, 0) x z, then normalised.
    const float cx = 1.0f * zz - 0.0f * zy, cy = 0.0f * zx - 0.0f * zz, cz = 0.0f * zy - 1.0f * zx;
    const float xs = cx * cx + cy * cy + cz * cz;
    if (zx * zx + zy * zy + zz * zz == 0.0f || xs == 0.0f) {
        return false;
    }
    // A sum of squares that is not 0 has a root that is not 0: no zero test here.
    const float xi = 1.0f / squareRoot(xs);
    const float xx = cx * xi, xy = cy * xi, xz = cz * xi;
    // y = z x x, normalised.
    const float ux = zy * xz - zz * xy, uy = zz * xx - zx * xz, uz = zx * xy - zy * xx;
    const float yl = squareRoot(ux * ux + uy * uy + uz * uz);
    float yx = 0.0f, yy = 0.0f, yz = 0.0f;
    if (yl != 0.0f) {
        const float yi = 1.0f / yl;
        yx = ux * yi, yy = uy * yi, yz = uz * yi;
    }
    storeColumn(out.f, xx, xy, xz, 0);
    storeColumn(out.f + 4, yx, yy, yz, 0);
    storeColumn(out.f + 8, zx, zy, zz, 0);
    return true;
}

// The rarer factors, out of the per-instance path: inlined there, their temporaries took the
// registers the common path needs and it spilled them.
#if defined(__GNUC__)
__attribute__((noinline))
#endif
void generalFacing(PVRTMATRIXf& out, const PVRTVECTOR3f& target) {
    facingRotation(out, PVRTVECTOR3f{0, 0, 0}, target, PVRTVECTOR3f{0, 1, 0});
}

#if defined(__GNUC__)
__attribute__((noinline))
#endif
void multiplyByRotations(PVRTMat4& m, float x, float y, float z) {
    m *= rotationYXZ(x, y, z);
}

#if defined(__GNUC__)
__attribute__((noinline))
#endif
void multiplyByGlobalRotation(PVRTMat4& m, const PVRTMat4& rotation) {
    multiplyBy(m, rotation);
}

// P x B x location model x G x R x D x A x L x S, built in place in the instance's model matrix:
// a temporary copied as a whole is read back in wide loads (see storeColumn). Inlined into draw,
// which recomputes it for every dirty instance of every frame.
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline void buildModelMatrix(Renderable2d& r, RenderableInstance& instance) {
    if (!instance.dirty && !r.changed) {
        return;
    }
    PVRTMat4& m = instance.modelMatrix;
    const PVRTVec3& p = instance.position;
    if ((instance.flags & RenderableInstance::WORLD_PLACED) != 0 && r.rotatesToCamera) {
        // B turns about the origin (no translation, last row 0 0 0 1): P x B is B with P's
        // translation.
        if (!facingFromOrigin(m, p)) {
            generalFacing(m, p);
        }
        storeColumn(m.f + 12, p.x, p.y, p.z, 1.0f);
    } else {
        m = PVRTMat4::Translation(p);
    }
    float ax = 0, ay = 0;
    r.getAnchorCoords(ax, ay);
    float sx = r.scaleX * r.width;
    if ((instance.flags & RenderableInstance::MIRRORED) != 0) {
        sx = -sx;
    }
    const float f = instance.postScalingFactor * instance.globalScale;
    const bool globallyRotated = !allZero(r.globalRotationX, r.globalRotationY, r.globalRotationZ);
    if (globallyRotated) {
        r.calculateRotationMatrix();
    } else if (!isIdentity(r.globalRotationMatrix)) {
        // Most frames it already is: a read leaves the shared renderable's line clean.
        r.globalRotationMatrix = PVRTMat4::Identity();
    }
    multiplyBy(m, instance.locationModelMatrix);
    multiplyByTranslation(m, r.globalTranslationX, r.globalTranslationY, r.globalTranslationZ);
    if (globallyRotated) {
        // Without global angles the matrix is the identity.
        multiplyByGlobalRotation(m, r.globalRotationMatrix);
    }
    multiplyByScale(m, f, f, f);
    multiplyByTranslation(m, ax, ay, r.translationZ);
    if (!allZero(r.rotationX, r.rotationY, r.rotationZ)) {
        multiplyByRotations(m, r.rotationX, r.rotationY, r.rotationZ);
    }
    multiplyByScale(m, sx, r.scaleY * r.height, r.scaleZ);
}

}  // namespace

void Renderable2d::calculateBillboardMatrix(RenderableInstance& instance) {
    buildModelMatrix(*this, instance);
}

void Renderable2d::rotateBillboard(PVRTMATRIXf& out, const PVRTVECTOR3f& eye, const PVRTVECTOR3f& target,
                                   const PVRTVECTOR3f& up) {
    facingRotation(out, eye, target, up);
}

void Renderable2d::draw(RenderableInstance& instance, const PVRTMat4& viewProjection) {
    if (!enabled || material == nullptr || !instance.enabled) {
        return;
    }
    buildModelMatrix(*this, instance);
    sendQuad(instance, viewProjection);
}

}  // namespace norvaso::sdk_render_core
