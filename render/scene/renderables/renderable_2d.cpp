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

#if defined(__SSE2__)
// (v0^2 + v1^2) + v2^2, the order of the scalar sums, in all four lanes.
inline __m128 sumOfSquares(__m128 v) {
    const __m128 s = _mm_mul_ps(v, v);
    return _mm_add_ps(_mm_add_ps(broadcastLane<0>(s), broadcastLane<1>(s)), broadcastLane<2>(s));
}

// The lanes of v in the order (y, z, x, w) and (z, x, y, w), each in one instruction (see
// broadcastLane).
inline __m128 lanesYZX(__m128 v) {
    return _mm_castsi128_ps(_mm_shuffle_epi32(_mm_castps_si128(v), _MM_SHUFFLE(3, 0, 2, 1)));
}
inline __m128 lanesZXY(__m128 v) {
    return _mm_castsi128_ps(_mm_shuffle_epi32(_mm_castps_si128(v), _MM_SHUFFLE(3, 1, 0, 2)));
}
#endif

// The facing rotation from the origin with up +y into the first three columns, as
// facingRotation computes it, with the same operations on the same values (so the same bits).
// The three normalisations depend on each other, and every instruction of the per-instance path
// that waits on them holds a place in the processor's queues until they finish: with the x, y
// and z terms of each step in one register the chain is a third as many instructions, and more
// of the neighbouring instances' work fits beside it. False, with `out` untouched, where
// facingRotation turns to another direction (a zero, overflowing or NaN z, z along up); that
// path gives the look-at's values itself.
#if defined(__SSE2__)
inline bool facingFromOrigin(Columns& out, const PVRTVec3& target) {
    // (0 - t)^2 is t^2 to the bit, so the first length starts from the position itself.
    const float zl = squareRoot(target.x * target.x + target.y * target.y + target.z * target.z);
    // Neither 0 nor NaN. From here on every value is finite (a z of an infinite position holds
    // NaN and fails the test of x below), so the fourth lanes stay +0, the columns' 0.
    if (!(zl > 0.0f)) {
        return false;
    }
    const __m128 t = _mm_movelh_ps(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(&target.x)),
                                   _mm_load_ss(&target.z));
    const __m128 z = _mm_mul_ps(_mm_sub_ps(_mm_setzero_ps(), t), _mm_set_ps1(1.0f / zl));
    // x = (0, 1, 0) x z: the cross product's terms with up's 0s and 1 as they are.
    const __m128 zYZX = lanesYZX(z);
    const __m128 zZXY = lanesZXY(z);
    const __m128 c = _mm_sub_ps(_mm_mul_ps(_mm_setr_ps(1.0f, 0.0f, 0.0f, 0.0f), zZXY),
                                _mm_mul_ps(_mm_setr_ps(0.0f, 0.0f, 1.0f, 0.0f), zYZX));
    // (cx^2 + cy^2) + cz^2 in every lane. z = 0 gives x = 0, so x's test covers z's as well.
    const __m128 xs = sumOfSquares(c);
    if (!(_mm_cvtss_f32(xs) > 0.0f)) {
        return false;
    }
    const __m128 x = _mm_mul_ps(c, _mm_div_ps(_mm_set_ps1(1.0f), _mm_sqrt_ps(xs)));
    // y = z x x, normalised.
    const __m128 u = _mm_sub_ps(_mm_mul_ps(zYZX, lanesZXY(x)), _mm_mul_ps(zZXY, lanesYZX(x)));
    const __m128 yl = _mm_sqrt_ps(sumOfSquares(u));
    __m128 y = _mm_setzero_ps();
    if (_mm_cvtss_f32(yl) != 0.0f) {
        y = _mm_mul_ps(u, _mm_div_ps(_mm_set_ps1(1.0f), yl));
    }
    out.c[0] = x;
    out.c[1] = y;
    out.c[2] = z;
    return true;
}
#else
inline bool facingFromOrigin(Columns& out, const PVRTVec3& target) {
    const float zl = squareRoot(target.x * target.x + target.y * target.y + target.z * target.z);
    if (zl == 0.0f) {
        return false;
    }
    const float zi = 1.0f / zl;
    const float zx = (0.0f - target.x) * zi, zy = (0.0f - target.y) * zi, zz = (0.0f - target.z) * zi;
    const float cx = 1.0f * zz - 0.0f * zy, cy = 0.0f * zx - 0.0f * zz, cz = 0.0f * zy - 1.0f * zx;
    const float xs = cx * cx + cy * cy + cz * cz;
    if (zx * zx + zy * zy + zz * zz == 0.0f || xs == 0.0f) {
        return false;
    }
    const float xi = 1.0f / squareRoot(xs);
    const float xx = cx * xi, xy = cy * xi, xz = cz * xi;
    const float ux = zy * xz - zz * xy, uy = zz * xx - zx * xz, uz = zx * xy - zy * xx;
    const float yl = squareRoot(ux * ux + uy * uy + uz * uz);
    float yx = 0.0f, yy = 0.0f, yz = 0.0f;
    if (yl != 0.0f) {
        const float yi = 1.0f / yl;
        yx = ux * yi, yy = uy * yi, yz = uz * yi;
    }
    const float columns[3][4] = {{xx, xy, xz, 0}, {yx, yy, yz, 0}, {zx, zy, zz, 0}};
    for (int i = 0; i < 3; ++i) {
        for (int r = 0; r < 4; ++r) {
            out.c[i][r] = columns[i][r];
        }
    }
    return true;
}
#endif

// (x, y, z, w) as one column.
inline void setColumn(Columns& m, int i, float x, float y, float z, float w) {
#if defined(__SSE2__)
    m.c[i] = _mm_setr_ps(x, y, z, w);
#else
    m.c[i][0] = x, m.c[i][1] = y, m.c[i][2] = z, m.c[i][3] = w;
#endif
}

// The rarer factors, out of the per-instance path: inlined there, their temporaries took the
// registers the common path needs and it spilled them. Each works on the model matrix in memory
// with the kit's own product; the columns are stored before and read back after, and are never
// handed to a call themselves (that would keep the common path's columns in memory as well).
#if defined(__GNUC__)
__attribute__((noinline))
#endif
void generalFacing(PVRTMATRIXf& out, const PVRTVECTOR3f& target) {
    facingRotation(out, PVRTVECTOR3f{0, 0, 0}, target, PVRTVECTOR3f{0, 1, 0});
}

#if defined(__GNUC__)
__attribute__((noinline))
#endif
void multiplyByMatrix(PVRTMat4& m, const PVRTMat4& factor) {
    m *= factor;
}

#if defined(__GNUC__)
__attribute__((noinline))
#endif
void multiplyByRotations(PVRTMat4& m, float x, float y, float z) {
    m *= rotationYXZ(x, y, z);
}

// Whether the instance's model matrix is out of date.
inline bool needsModelMatrix(const Renderable2d& r, const RenderableInstance& instance) {
    return instance.dirty || r.changed;
}

// P x B x location model x G x R x D x A x L x S into the instance's model matrix and, with a
// view-projection given, that times the model matrix into its model-view-projection matrix,
// straight from the columns' registers. (Returning the columns instead kept them in memory: the
// compiler does not split a returned aggregate into registers.) Inlined into draw, which
// recomputes it for every dirty instance of every frame.
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline void buildModelMatrix(Renderable2d& r, RenderableInstance& instance, const PVRTMATRIXf* viewProjection) {
    // The renderable's own factors first: the columns must not be live across the call that
    // turns the global rotation, or they would live in memory throughout.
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
    } else {
        r.globalRotationMatrix = PVRTMat4::Identity();
    }
    Columns m;
    PVRTMat4& stored = instance.modelMatrix;
    const PVRTVec3& p = instance.position;
    if ((instance.flags & RenderableInstance::WORLD_PLACED) != 0 && r.rotatesToCamera) {
        // B turns about the origin (no translation, last row 0 0 0 1): P x B is B with P's
        // translation.
        if (!facingFromOrigin(m, p)) {
            generalFacing(stored, p);
            m = loadColumns(stored);
        }
    } else {
        setColumn(m, 0, 1, 0, 0, 0);
        setColumn(m, 1, 0, 1, 0, 0);
        setColumn(m, 2, 0, 0, 1, 0);
    }
    setColumn(m, 3, p.x, p.y, p.z, 1);
    if (!isIdentity(instance.locationModelMatrix)) {
        storeColumns(stored, m);
        multiplyByMatrix(stored, instance.locationModelMatrix);
        m = loadColumns(stored);
    }
    translateColumns(m, r.globalTranslationX, r.globalTranslationY, r.globalTranslationZ);
    // Without global angles the matrix is the identity.
    if (globallyRotated && !isIdentity(r.globalRotationMatrix)) {
        storeColumns(stored, m);
        multiplyByMatrix(stored, r.globalRotationMatrix);
        m = loadColumns(stored);
    }
    scaleColumns(m, f, f, f);
    translateColumns(m, ax, ay, r.translationZ);
    if (!allZero(r.rotationX, r.rotationY, r.rotationZ)) {
        storeColumns(stored, m);
        multiplyByRotations(stored, r.rotationX, r.rotationY, r.rotationZ);
        m = loadColumns(stored);
    }
    scaleColumns(m, sx, r.scaleY * r.height, r.scaleZ);
    storeColumns(stored, m);
    if (viewProjection != nullptr) {
        productInto(instance.modelViewProjectionMatrix, *viewProjection, m);
    }
}

}  // namespace

void Renderable2d::calculateBillboardMatrix(RenderableInstance& instance) {
    if (needsModelMatrix(*this, instance)) {
        buildModelMatrix(*this, instance, nullptr);
    }
}

void Renderable2d::rotateBillboard(PVRTMATRIXf& out, const PVRTVECTOR3f& eye, const PVRTVECTOR3f& target,
                                   const PVRTVECTOR3f& up) {
    facingRotation(out, eye, target, up);
}

void Renderable2d::draw(RenderableInstance& instance, const PVRTMat4& viewProjection) {
    if (!enabled || material == nullptr || !instance.enabled) {
        return;
    }
    // The program first: a call between the model matrix and the product would move the
    // matrix's columns out of their registers and back. Without a program only the model matrix
    // is made.
    Program* program = material->getProgram();
    const PVRTMat4& vp = (instance.flags & RenderableInstance::WORLD_PLACED) != 0 ? viewProjection
                                                                                  : instance.viewProjectionMatrix;
    if (needsModelMatrix(*this, instance)) {
        buildModelMatrix(*this, instance, program != nullptr ? &vp : nullptr);
    } else if (program != nullptr) {
        productInto(instance.modelViewProjectionMatrix, vp, instance.modelMatrix);
    }
    if (program == nullptr) {
        return;
    }
    program->useProgram();
    program->updateAttributePosition(_bb_vertices);
    program->updateAlphaValue(opacity);
    program->updateAttributeSurface(_bb_colors, textureCoordinates);
    material->activateSurface();
    program->updateProjectionMatrix(instance.modelViewProjectionMatrix.f);
    gl().glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

}  // namespace norvaso::sdk_render_core
