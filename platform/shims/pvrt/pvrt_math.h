#pragma once

// The renderer's matrix and vector kit: single-precision 4x4 matrices stored column-major (the
// translation in elements 12 to 14) acting on column vectors, as the 3D engine's matrices do.
//
// Two ways to write a product, on purpose:
// - PVRTMat4::operator*(A, B) is the plain product A x B: B applies first.
// - PVRTMatrixMultiplyF(out, a, b) takes its factors in the order they apply: out = b x a, so a
//   applies first.

#include <cmath>

struct PVRTMATRIXf {
    float f[16];

    float& operator[](int i) { return f[i]; }
    float operator[](int i) const { return f[i]; }
};

struct PVRTVECTOR3f {
    float x;
    float y;
    float z;
};

// Identity.
void PVRTMatrixIdentityF(PVRTMATRIXf& out);
// out = b x a (a applies first). `out` may be `a` or `b`.
void PVRTMatrixMultiplyF(PVRTMATRIXf& out, const PVRTMATRIXf& a, const PVRTMATRIXf& b);
// Inverse of an affine matrix: the bottom row is taken as (0, 0, 0, 1) and the upper 3x4 part
// inverted. A singular upper 3x3 gives the identity. `out` may be `in`.
void PVRTMatrixInverseF(PVRTMATRIXf& out, const PVRTMATRIXf& in);
// Inverse of any invertible 4x4 matrix (projections included). A singular matrix gives the
// identity. `out` may be `in`.
void PVRTMatrixInverseExF(PVRTMATRIXf& out, const PVRTMATRIXf& in);
// Rotations by `angle` radians, counter-clockwise seen from the positive axis.
void PVRTMatrixRotationXF(PVRTMATRIXf& out, float angle);
void PVRTMatrixRotationYF(PVRTMATRIXf& out, float angle);
void PVRTMatrixRotationZF(PVRTMATRIXf& out, float angle);
void PVRTMatrixTranslationF(PVRTMATRIXf& out, float x, float y, float z);
void PVRTMatrixScalingF(PVRTMATRIXf& out, float x, float y, float z);
// Right-handed orthographic projection of a view `width` x `height` centred on the axis, for
// the depth range near..far in front of the eye. Depth maps to 0 at near and 1 at far
// (element 10 = 1 / (near - far), element 14 = near / (near - far)), so content drawn at z = 0
// with near below 1 stays inside the clip volume.
void PVRTMatrixOrthoRHF(PVRTMATRIXf& out, float width, float height, float nearPlane, float farPlane);
// The point where the line through p0 and p1 meets the plane a x + b y + c z + d = 0
// (plane = a, b, c, d). False, `out` untouched, when the line runs parallel to the plane or
// p0 = p1.
bool PVRTMatrixLinePlaneIntersectionF(PVRTVECTOR3f& out, const float plane[4], const PVRTVECTOR3f& p0,
                                      const PVRTVECTOR3f& p1);

// 3-vector helpers. Normalising a zero vector gives the zero vector.
void PVRTMatrixVec3NormalizeF(PVRTVECTOR3f& out, const PVRTVECTOR3f& in);
void PVRTMatrixVec3CrossProductF(PVRTVECTOR3f& out, const PVRTVECTOR3f& a, const PVRTVECTOR3f& b);
float PVRTMatrixVec3DotProductF(const PVRTVECTOR3f& a, const PVRTVECTOR3f& b);

// out = left x right, all column-major; `out` must not be `left` or `right`. Written column by
// column over the four rows, which the compiler turns into 4-wide vector arithmetic; the sums
// keep the order k = 0 to 3.
namespace pvrt_detail {
inline void multiplyColumnMajor(float* out, const float* left, const float* right) {
    for (int c = 0; c < 4; ++c) {
        const float r0 = right[c * 4], r1 = right[c * 4 + 1], r2 = right[c * 4 + 2], r3 = right[c * 4 + 3];
        for (int r = 0; r < 4; ++r) {
            out[c * 4 + r] = left[r] * r0 + left[4 + r] * r1 + left[8 + r] * r2 + left[12 + r] * r3;
        }
    }
}
}  // namespace pvrt_detail

struct PVRTVec2 {
    float x = 0;
    float y = 0;

    PVRTVec2() = default;
    PVRTVec2(float x_, float y_) : x(x_), y(y_) {}
    PVRTVec2 operator+(const PVRTVec2& o) const { return {x + o.x, y + o.y}; }
    PVRTVec2 operator-(const PVRTVec2& o) const { return {x - o.x, y - o.y}; }
    PVRTVec2 operator*(float s) const { return {x * s, y * s}; }
    float dot(const PVRTVec2& o) const { return x * o.x + y * o.y; }
    float length() const { return std::sqrt(dot(*this)); }
};

struct PVRTVec3 : PVRTVECTOR3f {
    PVRTVec3() : PVRTVECTOR3f{0, 0, 0} {}
    PVRTVec3(float x_, float y_, float z_) : PVRTVECTOR3f{x_, y_, z_} {}
    PVRTVec3(const PVRTVECTOR3f& v) : PVRTVECTOR3f(v) {}  // NOLINT: the kit converts freely

    PVRTVec3 operator+(const PVRTVec3& o) const { return {x + o.x, y + o.y, z + o.z}; }
    PVRTVec3 operator-(const PVRTVec3& o) const { return {x - o.x, y - o.y, z - o.z}; }
    PVRTVec3 operator-() const { return {-x, -y, -z}; }
    PVRTVec3 operator*(float s) const { return {x * s, y * s, z * s}; }
    PVRTVec3 operator/(float s) const { return {x / s, y / s, z / s}; }
    PVRTVec3& operator+=(const PVRTVec3& o) { return *this = *this + o; }
    PVRTVec3& operator-=(const PVRTVec3& o) { return *this = *this - o; }
    bool operator==(const PVRTVec3& o) const { return x == o.x && y == o.y && z == o.z; }
    float dot(const PVRTVec3& o) const { return x * o.x + y * o.y + z * o.z; }
    PVRTVec3 cross(const PVRTVec3& o) const {
        return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x};
    }
    float lenSqr() const { return dot(*this); }
    float length() const { return std::sqrt(lenSqr()); }
    // The unit vector of this direction; the zero vector stays zero.
    PVRTVec3 normalized() const {
        const float l = length();
        if (l == 0.0f) {
            return {0.0f, 0.0f, 0.0f};
        }
        const float inv = 1.0f / l;
        return {x * inv, y * inv, z * inv};
    }
    PVRTVec3& normalize() { return *this = normalized(); }
    float* ptr() { return &x; }
    const float* ptr() const { return &x; }
};

struct PVRTVec4 {
    float x = 0;
    float y = 0;
    float z = 0;
    float w = 0;

    PVRTVec4() = default;
    PVRTVec4(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
    PVRTVec4(const PVRTVec3& v, float w_) : x(v.x), y(v.y), z(v.z), w(w_) {}
    PVRTVec4 operator+(const PVRTVec4& o) const { return {x + o.x, y + o.y, z + o.z, w + o.w}; }
    PVRTVec4 operator-(const PVRTVec4& o) const { return {x - o.x, y - o.y, z - o.z, w - o.w}; }
    PVRTVec4 operator*(float s) const { return {x * s, y * s, z * s, w * s}; }
    float dot(const PVRTVec4& o) const { return x * o.x + y * o.y + z * o.z + w * o.w; }
    float* ptr() { return &x; }
    const float* ptr() const { return &x; }
};

struct PVRTMat4 : PVRTMATRIXf {
    // Every element 0 except the diagonal (1).
    PVRTMat4() : PVRTMATRIXf{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}} {}
    PVRTMat4(const PVRTMATRIXf& m) : PVRTMATRIXf(m) {}  // NOLINT: the kit converts freely
    // From 16 floats in storage order.
    explicit PVRTMat4(const float* elements);

    // Element of `row`, `column`.
    float& operator()(int row, int column) { return f[column * 4 + row]; }
    float operator()(int row, int column) const { return f[column * 4 + row]; }
    float* ptr() { return f; }
    const float* ptr() const { return f; }

    // this x o (o applies first). In the header so that the renderers' per-instance products
    // inline: the call and the copies through memory cost as much as the arithmetic.
    PVRTMat4 operator*(const PVRTMat4& o) const {
        PVRTMat4 out;
        pvrt_detail::multiplyColumnMajor(out.f, f, o.f);
        return out;
    }
    PVRTMat4& operator*=(const PVRTMat4& o) {
        float out[16];
        pvrt_detail::multiplyColumnMajor(out, f, o.f);
        for (int i = 0; i < 16; ++i) {
            f[i] = out[i];
        }
        return *this;
    }
    PVRTVec4 operator*(const PVRTVec4& v) const;
    bool operator==(const PVRTMat4& o) const;

    // As PVRTMatrixInverseF (affine) and PVRTMatrixInverseExF (general).
    PVRTMat4 inverse() const;
    PVRTMat4 inverseEx() const;
    PVRTMat4 transpose() const;

    static PVRTMat4 Identity() { return PVRTMat4(); }
    static PVRTMat4 Translation(float x, float y, float z) {
        PVRTMat4 m;
        m.f[12] = x;
        m.f[13] = y;
        m.f[14] = z;
        return m;
    }
    static PVRTMat4 Translation(const PVRTVec3& t) { return Translation(t.x, t.y, t.z); }
    static PVRTMat4 RotationX(float angle);
    static PVRTMat4 RotationY(float angle);
    static PVRTMat4 RotationZ(float angle);
    static PVRTMat4 Scale(float x, float y, float z) {
        PVRTMat4 m;
        m.f[0] = x;
        m.f[5] = y;
        m.f[10] = z;
        return m;
    }
};
