#include "platform/shims/pvrt/pvrt_math.h"

#include <cstring>
#include <utility>

namespace {

PVRTMATRIXf identity() {
    PVRTMATRIXf m{};
    m.f[0] = m.f[5] = m.f[10] = m.f[15] = 1.0f;
    return m;
}

PVRTMATRIXf product(const PVRTMATRIXf& left, const PVRTMATRIXf& right) {
    PVRTMATRIXf out;
    pvrt_detail::multiplyColumnMajor(out.f, left.f, right.f);
    return out;
}

}  // namespace

void PVRTMatrixIdentityF(PVRTMATRIXf& out) {
    out = identity();
}

void PVRTMatrixMultiplyF(PVRTMATRIXf& out, const PVRTMATRIXf& a, const PVRTMATRIXf& b) {
    out = product(b, a);
}

void PVRTMatrixInverseF(PVRTMATRIXf& out, const PVRTMATRIXf& in) {
    const float* m = in.f;
    // Cofactors of the upper 3x3 (rows r, columns c: element c * 4 + r).
    const float a00 = m[0], a01 = m[4], a02 = m[8];
    const float a10 = m[1], a11 = m[5], a12 = m[9];
    const float a20 = m[2], a21 = m[6], a22 = m[10];
    const float c00 = a11 * a22 - a12 * a21;
    const float c01 = a12 * a20 - a10 * a22;
    const float c02 = a10 * a21 - a11 * a20;
    const float det = a00 * c00 + a01 * c01 + a02 * c02;
    if (det == 0.0f || !std::isfinite(det)) {
        out = identity();
        return;
    }
    const float inv = 1.0f / det;
    PVRTMATRIXf r{};
    r.f[0] = c00 * inv;
    r.f[1] = c01 * inv;
    r.f[2] = c02 * inv;
    r.f[4] = (a02 * a21 - a01 * a22) * inv;
    r.f[5] = (a00 * a22 - a02 * a20) * inv;
    r.f[6] = (a01 * a20 - a00 * a21) * inv;
    r.f[8] = (a01 * a12 - a02 * a11) * inv;
    r.f[9] = (a02 * a10 - a00 * a12) * inv;
    r.f[10] = (a00 * a11 - a01 * a10) * inv;
    const float tx = m[12], ty = m[13], tz = m[14];
    r.f[12] = -(r.f[0] * tx + r.f[4] * ty + r.f[8] * tz);
    r.f[13] = -(r.f[1] * tx + r.f[5] * ty + r.f[9] * tz);
    r.f[14] = -(r.f[2] * tx + r.f[6] * ty + r.f[10] * tz);
    r.f[15] = 1.0f;
    out = r;
}

void PVRTMatrixInverseExF(PVRTMATRIXf& out, const PVRTMATRIXf& in) {
    // Gauss-Jordan elimination with partial pivoting, in double precision so that projection
    // matrices with small elements keep their digits.
    double a[4][8];
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            a[r][c] = in.f[c * 4 + r];
            a[r][c + 4] = r == c ? 1.0 : 0.0;
        }
    }
    for (int col = 0; col < 4; ++col) {
        int pivot = col;
        for (int r = col + 1; r < 4; ++r) {
            if (std::fabs(a[r][col]) > std::fabs(a[pivot][col])) {
                pivot = r;
            }
        }
        if (a[pivot][col] == 0.0 || !std::isfinite(a[pivot][col])) {
            out = identity();
            return;
        }
        if (pivot != col) {
            std::swap(a[pivot], a[col]);
        }
        const double scale = 1.0 / a[col][col];
        for (int c = 0; c < 8; ++c) {
            a[col][c] *= scale;
        }
        for (int r = 0; r < 4; ++r) {
            if (r != col && a[r][col] != 0.0) {
                const double factor = a[r][col];
                for (int c = 0; c < 8; ++c) {
                    a[r][c] -= factor * a[col][c];
                }
            }
        }
    }
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            out.f[c * 4 + r] = static_cast<float>(a[r][c + 4]);
        }
    }
}

void PVRTMatrixRotationXF(PVRTMATRIXf& out, float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    out = identity();
    out.f[5] = c;
    out.f[6] = s;
    out.f[9] = -s;
    out.f[10] = c;
}

void PVRTMatrixRotationYF(PVRTMATRIXf& out, float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    out = identity();
    out.f[0] = c;
    out.f[2] = -s;
    out.f[8] = s;
    out.f[10] = c;
}

void PVRTMatrixRotationZF(PVRTMATRIXf& out, float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    out = identity();
    out.f[0] = c;
    out.f[1] = s;
    out.f[4] = -s;
    out.f[5] = c;
}

void PVRTMatrixTranslationF(PVRTMATRIXf& out, float x, float y, float z) {
    out = identity();
    out.f[12] = x;
    out.f[13] = y;
    out.f[14] = z;
}

void PVRTMatrixScalingF(PVRTMATRIXf& out, float x, float y, float z) {
    out = identity();
    out.f[0] = x;
    out.f[5] = y;
    out.f[10] = z;
}

void PVRTMatrixOrthoRHF(PVRTMATRIXf& out, float width, float height, float nearPlane, float farPlane) {
    out = PVRTMATRIXf{};
    out.f[0] = 2.0f / width;
    out.f[5] = 2.0f / height;
    out.f[10] = 1.0f / (nearPlane - farPlane);
    out.f[14] = nearPlane / (nearPlane - farPlane);
    out.f[15] = 1.0f;
}

bool PVRTMatrixLinePlaneIntersectionF(PVRTVECTOR3f& out, const float plane[4], const PVRTVECTOR3f& p0,
                                      const PVRTVECTOR3f& p1) {
    const PVRTVECTOR3f normal{plane[0], plane[1], plane[2]};
    const PVRTVECTOR3f d{p1.x - p0.x, p1.y - p0.y, p1.z - p0.z};
    const float denominator = PVRTMatrixVec3DotProductF(normal, d);
    if (denominator == 0.0f || !std::isfinite(denominator)) {
        return false;
    }
    const float t = -(PVRTMatrixVec3DotProductF(normal, p0) + plane[3]) / denominator;
    out = {p0.x + t * d.x, p0.y + t * d.y, p0.z + t * d.z};
    return true;
}

void PVRTMatrixVec3NormalizeF(PVRTVECTOR3f& out, const PVRTVECTOR3f& in) {
    const float length = std::sqrt(in.x * in.x + in.y * in.y + in.z * in.z);
    if (length == 0.0f) {
        out = {0.0f, 0.0f, 0.0f};
        return;
    }
    const float inv = 1.0f / length;
    out = {in.x * inv, in.y * inv, in.z * inv};
}

void PVRTMatrixVec3CrossProductF(PVRTVECTOR3f& out, const PVRTVECTOR3f& a, const PVRTVECTOR3f& b) {
    out = {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float PVRTMatrixVec3DotProductF(const PVRTVECTOR3f& a, const PVRTVECTOR3f& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

PVRTMat4::PVRTMat4(const float* elements) : PVRTMATRIXf{} {
    std::memcpy(f, elements, sizeof f);
}

PVRTVec4 PVRTMat4::operator*(const PVRTVec4& v) const {
    PVRTVec4 out;
    float* o = out.ptr();
    for (int r = 0; r < 4; ++r) {
        o[r] = f[r] * v.x + f[4 + r] * v.y + f[8 + r] * v.z + f[12 + r] * v.w;
    }
    return out;
}

bool PVRTMat4::operator==(const PVRTMat4& o) const {
    for (int i = 0; i < 16; ++i) {
        if (f[i] != o.f[i]) {
            return false;
        }
    }
    return true;
}

PVRTMat4 PVRTMat4::inverse() const {
    PVRTMat4 out;
    PVRTMatrixInverseF(out, *this);
    return out;
}

PVRTMat4 PVRTMat4::inverseEx() const {
    PVRTMat4 out;
    PVRTMatrixInverseExF(out, *this);
    return out;
}

PVRTMat4 PVRTMat4::transpose() const {
    PVRTMat4 out;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            out.f[r * 4 + c] = f[c * 4 + r];
        }
    }
    return out;
}

PVRTMat4 PVRTMat4::RotationX(float angle) {
    PVRTMat4 m;
    PVRTMatrixRotationXF(m, angle);
    return m;
}

PVRTMat4 PVRTMat4::RotationY(float angle) {
    PVRTMat4 m;
    PVRTMatrixRotationYF(m, angle);
    return m;
}

PVRTMat4 PVRTMat4::RotationZ(float angle) {
    PVRTMat4 m;
    PVRTMatrixRotationZF(m, angle);
    return m;
}
