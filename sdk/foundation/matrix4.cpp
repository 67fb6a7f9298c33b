#include "sdk/foundation/matrix4.h"

#include <cmath>
#include <cstring>
#include <iomanip>

namespace norvaso::sdk {
namespace {
constexpr float kSingularThreshold = 0.00001f;
}

Matrix4::Matrix4(float m00, float m01, float m02, float m03, float m04, float m05, float m06,
                 float m07, float m08, float m09, float m10, float m11, float m12, float m13,
                 float m14, float m15) {
    set(m00, m01, m02, m03, m04, m05, m06, m07, m08, m09, m10, m11, m12, m13, m14, m15);
}

void Matrix4::set(const float* src) { std::memcpy(m_, src, sizeof m_); }

void Matrix4::set(float m00, float m01, float m02, float m03, float m04, float m05, float m06,
                  float m07, float m08, float m09, float m10, float m11, float m12, float m13,
                  float m14, float m15) {
    const float values[16] = {m00, m01, m02, m03, m04, m05, m06, m07,
                              m08, m09, m10, m11, m12, m13, m14, m15};
    set(values);
}

void Matrix4::setRow(int row, const float* v) { setRow(row, v[0], v[1], v[2], v[3]); }
void Matrix4::setRow(int row, float a, float b, float c, float d) {
    m_[row] = a;
    m_[4 + row] = b;
    m_[8 + row] = c;
    m_[12 + row] = d;
}
void Matrix4::setColumn(int column, const float* v) { setColumn(column, v[0], v[1], v[2], v[3]); }
void Matrix4::setColumn(int column, float a, float b, float c, float d) {
    m_[4 * column] = a;
    m_[4 * column + 1] = b;
    m_[4 * column + 2] = c;
    m_[4 * column + 3] = d;
}

Matrix4& Matrix4::identity() {
    static constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    set(kIdentity);
    return *this;
}

float Matrix4::getCofactor(float m0, float m1, float m2, float m3, float m4, float m5, float m6,
                           float m7, float m8) {
    return m0 * (m4 * m8 - m5 * m7) - m1 * (m3 * m8 - m5 * m6) + m2 * (m3 * m7 - m4 * m6);
}

// Expansion along column 0; (r, c) written through m_[c*4 + r].
float Matrix4::getDeterminant() const {
    const float* m = m_;
    return m[0] * getCofactor(m[5], m[9], m[13], m[6], m[10], m[14], m[7], m[11], m[15]) -
           m[1] * getCofactor(m[4], m[8], m[12], m[6], m[10], m[14], m[7], m[11], m[15]) +
           m[2] * getCofactor(m[4], m[8], m[12], m[5], m[9], m[13], m[7], m[11], m[15]) -
           m[3] * getCofactor(m[4], m[8], m[12], m[5], m[9], m[13], m[6], m[10], m[14]);
}

Matrix4& Matrix4::transpose() {
    for (int r = 0; r < 4; ++r)
        for (int c = r + 1; c < 4; ++c) std::swap(m_[c * 4 + r], m_[r * 4 + c]);
    return *this;
}

Matrix4& Matrix4::invert() {
    // cof[r][c] is the cofactor of element (r, c); the inverse is the transposed cofactor
    // matrix (the adjugate) divided by the determinant. Each 3 x 3 minor is expanded along its
    // top row exactly as getCofactor does; the 2 x 2 determinants of its lower two rows are
    // shared between the four minors of one r, so they are made once, with the same operations
    // in the same order: the result is the same, float for float, as expanding every minor on
    // its own, at half the work.
    static constexpr int kOthers[4][3] = {{1, 2, 3}, {0, 2, 3}, {0, 1, 3}, {0, 1, 2}};
    const Matrix4& a = *this;
    float cof[4][4];
    for (int r = 0; r < 4; ++r) {
        const int top = kOthers[r][0], p = kOthers[r][1], q = kOthers[r][2];
        float lower[4][4];  // lower[s][t], s < t: rows p and q, columns s and t
        for (int s = 0; s < 3; ++s)
            for (int t = s + 1; t < 4; ++t) lower[s][t] = a(p, s) * a(q, t) - a(p, t) * a(q, s);
        for (int c = 0; c < 4; ++c) {
            const int b0 = kOthers[c][0], b1 = kOthers[c][1], b2 = kOthers[c][2];
            const float det3 = a(top, b0) * lower[b1][b2] - a(top, b1) * lower[b0][b2] +
                               a(top, b2) * lower[b0][b1];
            cof[r][c] = ((r + c) % 2 == 0) ? det3 : -det3;
        }
    }
    const float det = m_[0] * cof[0][0] + m_[4] * cof[0][1] + m_[8] * cof[0][2] +
                      m_[12] * cof[0][3];
    if (std::fabs(det) <= kSingularThreshold) return identity();
    const float inverseDet = 1.0f / det;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) (*this)(r, c) = cof[c][r] * inverseDet;
    return *this;
}

Matrix4& Matrix4::translate(float x, float y, float z) {
    for (int i = 0; i < 4; ++i) {
        const float w = m_[4 * i + 3];
        m_[4 * i] += x * w;
        m_[4 * i + 1] += y * w;
        m_[4 * i + 2] += z * w;
    }
    return *this;
}

Matrix4& Matrix4::scale(float s) { return scale(s, s, s); }
Matrix4& Matrix4::scale(float x, float y, float z) {
    for (int i = 0; i < 4; ++i) {
        m_[4 * i] *= x;
        m_[4 * i + 1] *= y;
        m_[4 * i + 2] *= z;
    }
    return *this;
}

Matrix4& Matrix4::rotate(float angle, float x, float y, float z) {
    const float radians = angle * kDegreesToRadians;
    const float s = std::sin(radians);
    const float c = std::cos(radians);
    const float t = 1.0f - c;
    const float r00 = c + x * x * t, r01 = x * y * t - z * s, r02 = x * z * t + y * s;
    const float r10 = x * y * t + z * s, r11 = c + y * y * t, r12 = y * z * t - x * s;
    const float r20 = x * z * t - y * s, r21 = y * z * t + x * s, r22 = c + z * z * t;
    for (int i = 0; i < 4; ++i) {
        const float a = m_[4 * i], b = m_[4 * i + 1], d = m_[4 * i + 2];
        m_[4 * i] = r00 * a + r01 * b + r02 * d;
        m_[4 * i + 1] = r10 * a + r11 * b + r12 * d;
        m_[4 * i + 2] = r20 * a + r21 * b + r22 * d;
    }
    return *this;
}

Matrix4& Matrix4::rotateX(float angle) {
    const float radians = angle * kDegreesToRadians;
    const float s = std::sin(radians), c = std::cos(radians);
    for (int i = 0; i < 4; ++i) {
        const float a = m_[4 * i + 1], b = m_[4 * i + 2];
        m_[4 * i + 1] = c * a - s * b;
        m_[4 * i + 2] = s * a + c * b;
    }
    return *this;
}

Matrix4& Matrix4::rotateY(float angle) {
    const float radians = angle * kDegreesToRadians;
    const float s = std::sin(radians), c = std::cos(radians);
    for (int i = 0; i < 4; ++i) {
        const float a = m_[4 * i], b = m_[4 * i + 2];
        m_[4 * i] = c * a + s * b;
        m_[4 * i + 2] = c * b - s * a;
    }
    return *this;
}

Matrix4& Matrix4::rotateZ(float angle) {
    const float radians = angle * kDegreesToRadians;
    const float s = std::sin(radians), c = std::cos(radians);
    for (int i = 0; i < 4; ++i) {
        const float a = m_[4 * i], b = m_[4 * i + 1];
        m_[4 * i] = c * a - s * b;
        m_[4 * i + 1] = s * a + c * b;
    }
    return *this;
}

Matrix4 Matrix4::operator+(const Matrix4& other) const { return Matrix4(*this) += other; }
Matrix4 Matrix4::operator-(const Matrix4& other) const { return Matrix4(*this) -= other; }
Matrix4& Matrix4::operator+=(const Matrix4& other) {
    for (int i = 0; i < 16; ++i) m_[i] += other.m_[i];
    return *this;
}
Matrix4& Matrix4::operator-=(const Matrix4& other) {
    for (int i = 0; i < 16; ++i) m_[i] -= other.m_[i];
    return *this;
}

Matrix4 Matrix4::operator*(const Matrix4& o) const {
    Matrix4 result;
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) {
            result.m_[4 * c + r] = m_[r] * o.m_[4 * c] + m_[4 + r] * o.m_[4 * c + 1] +
                                   m_[8 + r] * o.m_[4 * c + 2] + m_[12 + r] * o.m_[4 * c + 3];
        }
    }
    return result;
}

Matrix4& Matrix4::operator*=(const Matrix4& other) { return *this = *this * other; }

bool Matrix4::operator==(const Matrix4& other) const {
    for (int i = 0; i < 16; ++i)
        if (m_[i] != other.m_[i]) return false;
    return true;
}

Matrix4& Matrix4::perspective(float fovY, float aspect, float near, float far) {
    return *this = setFrustum(fovY, aspect, near, far);
}

Matrix4 Matrix4::setFrustum(float fovY, float aspect, float near, float far) const {
    const float top = std::tan(fovY / 2.0f * kDegreesToRadians) * near;
    const float right = top * aspect;
    Matrix4 p;
    std::memset(p.m_, 0, sizeof p.m_);
    p.m_[0] = 2.0f * near / (2.0f * right);
    p.m_[5] = 2.0f * near / (2.0f * top);
    p.m_[10] = -(far + near) / (far - near);
    p.m_[11] = -1.0f;
    p.m_[14] = -2.0f * far * near / (far - near);
    return p;
}

Matrix4 Matrix4::setFrustum(float left, float right, float bottom, float top, float near,
                            float far) const {
    Matrix4 p;
    std::memset(p.m_, 0, sizeof p.m_);
    p.m_[0] = 2.0f * near / (right - left);
    p.m_[5] = 2.0f * near / (top - bottom);
    p.m_[8] = (right + left) / (right - left);
    p.m_[9] = (top + bottom) / (top - bottom);
    p.m_[10] = -(far + near) / (far - near);
    p.m_[11] = -1.0f;
    p.m_[14] = -2.0f * far * near / (far - near);
    return p;
}

Matrix4 operator-(const Matrix4& m) {
    Matrix4 r(m);
    for (int i = 0; i < 16; ++i) r[i] = -r[i];
    return r;
}

Matrix4 operator*(float s, const Matrix4& m) {
    Matrix4 r(m);
    for (int i = 0; i < 16; ++i) r[i] *= s;
    return r;
}

std::ostream& operator<<(std::ostream& stream, const Matrix4& m) {
    stream << std::fixed << std::setprecision(5);
    for (int r = 0; r < 4; ++r) {
        stream << "[" << std::setw(10) << m[r] << " " << std::setw(10) << m[4 + r] << " "
               << std::setw(10) << m[8 + r] << " " << std::setw(10) << m[12 + r] << "]";
        if (r < 3) stream << "\n";
    }
    stream.unsetf(std::ios_base::floatfield);
    return stream;
}

}  // namespace norvaso::sdk
