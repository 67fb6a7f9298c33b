#include "render/scene/renderables/renderable_2d.h"

#include "render/scene/renderables/matrix_products.h"

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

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

inline std::uint32_t bitsOf(float value) {
    return std::bit_cast<std::uint32_t>(value);
}

// The facing rotation from the origin with up +y, as facingRotation computes it, with the same
// operations in the same order (so the same bits), in straight-line code: the three
// normalisations depend on each other, and the fewer instructions an instance takes around
// them, the sooner the processor reaches the next instance's chain and runs both together.
// False, with `out` untouched, where the squared distance is 0, infinite or NaN, or z lies along
// up: facingRotation turns to another direction there or carries non-finite values, and the
// caller takes the general form.
//
// Inside those bounds every value is finite, which is what lets the tests below be single
// integer compares of the sums of squares (each at least +0): the length of the normalised z is
// never 0 (its largest component is at least about 0.4), and y = z x x of two orthogonal unit
// vectors never has length 0 either (tested all the same, as the general form does).
inline bool facingFromOrigin(ColumnMatrix& out, const PVRTVec3& target) {
    // z = (eye - target).normalized() with the eye at the origin. (0 - t)^2 is t^2 to the bit,
    // so the squares start from the position itself, one subtraction shorter.
    const float zs = target.x * target.x + target.y * target.y + target.z * target.z;
    // 0 < zs < infinity: bits 1 to 0x7F7FFFFF.
    if (bitsOf(zs) - 1u >= 0x7F7FFFFFu) {
        return false;
    }
    const float zi = 1.0f / squareRoot(zs);
    const float zx = (0.0f - target.x) * zi, zy = (0.0f - target.y) * zi, zz = (0.0f - target.z) * zi;
    // x = (0, 1, 0) x z, then normalised. Its squared length is zz^2 + zx^2 to the bit: cx and cz
    // are zz and -zx but for the sign of a zero, and cy is a zero. That sum leaves the chain of
    // roots two operations shorter; cx, cy and cz themselves, which the matrix keeps, are
    // computed in full beside it.
    const float cx = 1.0f * zz - 0.0f * zy, cy = 0.0f * zx - 0.0f * zz, cz = 0.0f * zy - 1.0f * zx;
    const float xs = zz * zz + zx * zx;
    if (bitsOf(xs) == 0) {
        return false;
    }
    const float xi = 1.0f / squareRoot(xs);
    const float xx = cx * xi, xy = cy * xi, xz = cz * xi;
    // y = z x x, normalised.
    const float ux = zy * xz - zz * xy, uy = zz * xx - zx * xz, uz = zx * xy - zy * xx;
    const float ys = ux * ux + uy * uy + uz * uz;
    if (bitsOf(ys) == 0) {
        return false;
    }
    const float yi = 1.0f / squareRoot(ys);
    out = ColumnMatrix::columns(xx, xy, xz, 0, ux * yi, uy * yi, uz * yi, 0, zx, zy, zz, 0, target.x, target.y,
                                target.z, 1.0f);
    return true;
}

#if defined(__SSE2__)
// facingFromOrigin with each vector's three components in one register: the same operations on
// the same values in the same order, a third of the instructions. Lane 3 stays +0 throughout
// (0 - 0, and products and differences of +0), as the columns' last row needs.
//
// In two stages: the first root and division, which take the longest, then the rest, so that
// the caller's tests run beside that first root.
struct FacingStart {
    __m128 target;         // x, y, z, 0
    __m128 squaredLength;  // in lane 0
    __m128 inverseLength;  // in every lane
};

// (x^2 + y^2) + z^2 in lane 0, as lenSqr adds them.
inline __m128 sumOfSquares(__m128 v) {
    const __m128 squares = _mm_mul_ps(v, v);
    return _mm_add_ss(_mm_add_ss(squares, _mm_shuffle_ps(squares, squares, _MM_SHUFFLE(1, 1, 1, 1))),
                      _mm_movehl_ps(squares, squares));
}

// 1 / sqrt(s) of lane 0 in every lane: the root, then the division, each rounded as in
// normalized().
inline __m128 inverseLength(__m128 s) {
    const __m128 inverse = _mm_div_ss(_mm_set_ss(1.0f), _mm_sqrt_ss(s));
    return _mm_shuffle_ps(inverse, inverse, _MM_SHUFFLE(0, 0, 0, 0));
}

inline FacingStart startFacing(const PVRTVec3& target) {
    FacingStart start;
    start.target = _mm_movelh_ps(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(&target.x)),
                                 _mm_load_ss(&target.z));
    start.squaredLength = sumOfSquares(start.target);
    start.inverseLength = inverseLength(start.squaredLength);
#if defined(__GNUC__)
    // Issued here, ahead of the caller's tests: the compiler would otherwise sink it into the
    // branch that uses it, after them.
    asm volatile("" : : "x"(start.inverseLength));
#endif
    return start;
}

// The common placement's matrices (P x B x S, and the product with viewProjection), finished
// from `start` and stored column by column as each normalisation gives one: the stores and the
// product's columns that need only z or x run while the next root is computed, and little is
// left after the last. False where facingFromOrigin answers false; columns stored before then
// are written again by the general chain the caller takes.
inline bool storeFacingMatrices(const FacingStart& start, const PVRTMat4& viewProjection, float sx, float sy,
                                float sz, RenderableInstance& instance) {
    if (bitsOf(_mm_cvtss_f32(start.squaredLength)) - 1u >= 0x7F7FFFFFu) {
        return false;
    }
    // S is skipped as a whole when it is 1, as multiplyByScale does.
    const bool sized = !allOne(sx, sy, sz);
    const ColumnMatrix vp = ColumnMatrix::load(viewProjection);
    float* const model = instance.modelMatrix.f;
    float* const product = instance.modelViewProjectionMatrix.f;
    const __m128 w = _mm_or_ps(start.target, _mm_setr_ps(0, 0, 0, 1));
    _mm_storeu_ps(model + 12, w);
    _mm_storeu_ps(product + 12, vp.times(w));
    const __m128 z = _mm_mul_ps(_mm_sub_ps(_mm_setzero_ps(), start.target), start.inverseLength);
    // |up x z|^2 = zz^2 + zx^2 to the bit (see facingFromOrigin).
    const __m128 zSquares = _mm_mul_ps(z, z);
    const __m128 xs = _mm_add_ss(_mm_movehl_ps(zSquares, zSquares), zSquares);
    if (bitsOf(_mm_cvtss_f32(xs)) == 0) {
        return false;
    }
    const __m128 zColumn = sized ? _mm_mul_ps(z, _mm_set1_ps(sz)) : z;
    _mm_storeu_ps(model + 8, zColumn);
    _mm_storeu_ps(product + 8, vp.times(zColumn));
    // up x z = (1 zz - 0 zy, 0 zx - 0 zz, 0 zy - 1 zx).
    const __m128 c = _mm_sub_ps(_mm_mul_ps(_mm_shuffle_ps(z, z, _MM_SHUFFLE(3, 1, 0, 2)), _mm_setr_ps(1, 0, 0, 0)),
                                _mm_mul_ps(_mm_shuffle_ps(z, z, _MM_SHUFFLE(3, 0, 2, 1)), _mm_setr_ps(0, 0, 1, 0)));
    const __m128 x = _mm_mul_ps(c, inverseLength(xs));
    // z x x = (zy xz - zz xy, zz xx - zx xz, zx xy - zy xx).
    const __m128 u = _mm_sub_ps(_mm_mul_ps(_mm_shuffle_ps(z, z, _MM_SHUFFLE(3, 0, 2, 1)),
                                           _mm_shuffle_ps(x, x, _MM_SHUFFLE(3, 1, 0, 2))),
                                _mm_mul_ps(_mm_shuffle_ps(z, z, _MM_SHUFFLE(3, 1, 0, 2)),
                                           _mm_shuffle_ps(x, x, _MM_SHUFFLE(3, 0, 2, 1))));
    const __m128 ys = sumOfSquares(u);
    const __m128 xColumn = sized ? _mm_mul_ps(x, _mm_set1_ps(sx)) : x;
    _mm_storeu_ps(model, xColumn);
    _mm_storeu_ps(product, vp.times(xColumn));
    if (bitsOf(_mm_cvtss_f32(ys)) == 0) {
        return false;
    }
    const __m128 y = _mm_mul_ps(u, inverseLength(ys));
    const __m128 yColumn = sized ? _mm_mul_ps(y, _mm_set1_ps(sy)) : y;
    _mm_storeu_ps(model + 4, yColumn);
    _mm_storeu_ps(product + 4, vp.times(yColumn));
    return true;
}

#else
struct FacingStart {
    PVRTVec3 target;
};
inline FacingStart startFacing(const PVRTVec3& target) {
    return {target};
}
inline bool storeFacingMatrices(const FacingStart& start, const PVRTMat4& viewProjection, float sx, float sy,
                                float sz, RenderableInstance& instance) {
    ColumnMatrix model;
    if (!facingFromOrigin(model, start.target)) {
        return false;
    }
    model.scale(sx, sy, sz);
    model.store(instance.modelMatrix);
    ColumnMatrix::product(ColumnMatrix::load(viewProjection), model).store(instance.modelViewProjectionMatrix);
    return true;
}
#endif

// The rarer factors, out of the per-instance path: inlined there, their temporaries took the
// registers the common path needs and it spilled them. They work on a matrix in memory: the
// per-instance matrix must never have its address taken (nor be returned into, nor passed by
// value, which also goes through memory), or it lives in memory on the common path too.
#if defined(__GNUC__)
__attribute__((noinline))
#endif
void generalFacing(PVRTMATRIXf& out, const PVRTVECTOR3f& target) {
    facingRotation(out, PVRTVECTOR3f{0, 0, 0}, target, PVRTVECTOR3f{0, 1, 0});
    // B turns about the origin (no translation, last row 0 0 0 1): P x B is B with P's
    // translation.
    out.f[12] = target.x, out.f[13] = target.y, out.f[14] = target.z, out.f[15] = 1.0f;
}

#if defined(__GNUC__)
__attribute__((noinline))
#endif
void multiplyByRotations(PVRTMATRIXf& m, float x, float y, float z) {
    productInto(m, m, rotationYXZ(x, y, z));
}

#if defined(__GNUC__)
__attribute__((noinline))
#endif
void multiplyByGlobalRotation(PVRTMATRIXf& m, const PVRTMat4& rotation) {
    if (!isIdentity(rotation)) {
        productInto(m, m, rotation);
    }
}

// P x B x location model x G x R x D x A x L x S, held in registers from the first factor to
// its store in the instance's model matrix. Each step gives the bits of its in-memory form
// (PVRTMat4's product, the short scale and translation with their skips).
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline void buildModelMatrix(Renderable2d& r, RenderableInstance& instance) {
    // The global rotation first: a call in the middle of the chain would spill the columns.
    const bool turned = !allZero(r.globalRotationX, r.globalRotationY, r.globalRotationZ);
    if (turned) {
        r.calculateRotationMatrix();
    } else if (!isIdentity(r.globalRotationMatrix)) {
        // Most frames it already is: a read leaves the shared renderable's line clean.
        r.globalRotationMatrix = PVRTMat4::Identity();
    }
    const PVRTVec3& p = instance.position;
    ColumnMatrix m;
    if ((instance.flags & RenderableInstance::WORLD_PLACED) == 0 || !r.rotatesToCamera) {
        m = ColumnMatrix::translation(p.x, p.y, p.z);
    } else if (!facingFromOrigin(m, p)) {
        PVRTMATRIXf general;
        generalFacing(general, p);
        m = ColumnMatrix::load(general);
    }
    float ax = 0, ay = 0;
    r.getAnchorCoords(ax, ay);
    const float f = instance.postScalingFactor * instance.globalScale;
    if (!isIdentity(instance.locationModelMatrix)) {
        m.multiply(ColumnMatrix::load(instance.locationModelMatrix));
    }
    m.translate(r.globalTranslationX, r.globalTranslationY, r.globalTranslationZ);
    if (turned) {
        // Without global angles the matrix is the identity.
        PVRTMATRIXf product;
        m.store(product);
        multiplyByGlobalRotation(product, r.globalRotationMatrix);
        m = ColumnMatrix::load(product);
    }
    m.scale(f, f, f);
    m.translate(ax, ay, r.translationZ);
    if (!allZero(r.rotationX, r.rotationY, r.rotationZ)) {
        PVRTMATRIXf product;
        m.store(product);
        multiplyByRotations(product, r.rotationX, r.rotationY, r.rotationZ);
        m = ColumnMatrix::load(product);
    }
    m.scale(r.mirroredScaleX(instance), r.scaleY * r.height, r.scaleZ);
    m.store(instance.modelMatrix);
}

// The twelve floats from globalRotationX to rotationZ are read as one block.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(Renderable, globalTranslationX) == offsetof(Renderable, globalRotationX) + 3 * sizeof(float) &&
                  offsetof(Renderable, translationX) == offsetof(Renderable, globalRotationX) + 6 * sizeof(float) &&
                  offsetof(Renderable, rotationX) == offsetof(Renderable, globalRotationX) + 9 * sizeof(float) &&
                  offsetof(Renderable, rotationZ) == offsetof(Renderable, globalRotationX) + 11 * sizeof(float),
              "the transform values are read as one block");
#pragma GCC diagnostic pop

inline std::uint64_t pairAt(const float* values) {
    std::uint64_t pair;
    std::memcpy(&pair, values, sizeof pair);
    return pair;
}

// The bits that differ from the identity's, or'd together: 0 only for the identity itself (a -0
// counts as different, where isIdentity takes it as 0: such a matrix takes the general chain,
// which is exact too).
inline std::uint64_t differenceFromIdentity(const PVRTMATRIXf& m) {
    constexpr std::uint64_t oneLow = 0x3F800000u, oneHigh = oneLow << 32;
    return (pairAt(m.f) ^ oneLow) | pairAt(m.f + 2) | (pairAt(m.f + 4) ^ oneHigh) | pairAt(m.f + 6) |
           pairAt(m.f + 8) | (pairAt(m.f + 10) ^ oneLow) | pairAt(m.f + 12) | (pairAt(m.f + 14) ^ oneHigh);
}

// True when every factor between P x B and S leaves the matrix as it is: no location model,
// global translation or rotation (and the global rotation matrix already the identity), a post
// scaling of 1, no anchor offset and no turn. Most flat instances are placed so. The test is on
// the bits, in general-purpose registers and with one branch: the vector registers hold the
// chain of roots it runs beside. It is stricter than the general chain's skips (a -0 counts as
// a value), never looser.
inline bool onlyFacingAndSize(const Renderable2d& r, const RenderableInstance& instance) {
    constexpr std::uint32_t offsetAnchors =
        Renderable2d::ANCHOR_TOP | Renderable2d::ANCHOR_BOTTOM | Renderable2d::ANCHOR_LEFT | Renderable2d::ANCHOR_RIGHT;
    const float* values = &r.globalRotationX;
    const std::uint64_t transforms = pairAt(values) | pairAt(values + 2) | pairAt(values + 4) | pairAt(values + 6) |
                                     pairAt(values + 8) | pairAt(values + 10);
    return (transforms | differenceFromIdentity(r.globalRotationMatrix) |
            differenceFromIdentity(instance.locationModelMatrix) | (r.anchor & offsetAnchors) |
            (bitsOf(instance.postScalingFactor * instance.globalScale) ^ bitsOf(1.0f))) == 0;
}

}  // namespace

void Renderable2d::calculateBillboardMatrix(RenderableInstance& instance) {
    if (instance.dirty || changed) {
        buildModelMatrix(*this, instance);
    }
}

void Renderable2d::rotateBillboard(PVRTMATRIXf& out, const PVRTVECTOR3f& eye, const PVRTVECTOR3f& target,
                                   const PVRTVECTOR3f& up) {
    facingRotation(out, eye, target, up);
}

void Renderable2d::draw(RenderableInstance& instance, const PVRTMat4& viewProjection) {
    if (!drawsQuad(instance)) {
        return;
    }
    if (!instance.dirty && !changed) {
        sendQuad(instance, viewProjection);
        return;
    }
    // The program is asked for first: a call clobbers every vector register, and the matrices
    // are then built and multiplied without one in between.
    Program* program = material->getProgram();
    if (program != nullptr && (instance.flags & RenderableInstance::WORLD_PLACED) != 0 && rotatesToCamera) {
        // The common case in straight-line code, the matrices kept in registers. What the
        // processor can run beside the chain of roots is placed inside it (the tests of the
        // other factors, the stores and the product's columns); what is left after it is short,
        // so that the next instance's chain starts while this one's still runs.
        const FacingStart start = startFacing(instance.position);
        if (onlyFacingAndSize(*this, instance) &&
            storeFacingMatrices(start, viewProjection, mirroredScaleX(instance), scaleY * height, scaleZ, instance)) {
            sendState(*program);
            program->updateProjectionMatrix(instance.modelViewProjectionMatrix.f);
            gl().glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
            return;
        }
    }
    calculateBillboardMatrix(instance);
    if (program == nullptr) {
        return;
    }
    sendQuad(*program, instance, viewProjection);
}

}  // namespace norvaso::sdk_render_core
