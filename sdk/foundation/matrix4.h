#pragma once

#include <ostream>

namespace norvaso::sdk {

// Degrees to radians, in single precision. The constant is one unit in the last place above
// the nearest float to pi/180; results of the framework's rotations depend on it.
inline constexpr float kDegreesToRadians = 0.017453294f;

// 4x4 single-precision matrix in column-major order: element (row r, column c) is m[c*4 + r];
// m[12..14] hold the translation. Every transforming operation multiplies from the left
// (M = T x M), and angles are in degrees.
class Matrix4 {
public:
    Matrix4() { identity(); }
    explicit Matrix4(const float* src) { set(src); }
    Matrix4(float m00, float m01, float m02, float m03, float m04, float m05, float m06,
            float m07, float m08, float m09, float m10, float m11, float m12, float m13,
            float m14, float m15);

    void set(const float* src);
    void set(float m00, float m01, float m02, float m03, float m04, float m05, float m06,
             float m07, float m08, float m09, float m10, float m11, float m12, float m13,
             float m14, float m15);
    void setRow(int row, const float* values);
    void setRow(int row, float a, float b, float c, float d);
    void setColumn(int column, const float* values);
    void setColumn(int column, float a, float b, float c, float d);

    const float* get() const { return m_; }
    float* get() { return m_; }
    float operator[](int i) const { return m_[i]; }
    float& operator[](int i) { return m_[i]; }
    float operator()(int row, int column) const { return m_[row + 4 * column]; }
    float& operator()(int row, int column) { return m_[row + 4 * column]; }

    float getDeterminant() const;
    // Determinant of a 3x3 matrix given row by row.
    static float getCofactor(float m0, float m1, float m2, float m3, float m4, float m5, float m6,
                             float m7, float m8);

    Matrix4& identity();
    Matrix4& transpose();
    // Becomes the identity when |determinant| <= 0.00001.
    Matrix4& invert();
    Matrix4& translate(float x, float y, float z);
    Matrix4& scale(float s);
    Matrix4& scale(float x, float y, float z);
    // Rotation about the axis (x, y, z) exactly as given: the axis is not normalised.
    Matrix4& rotate(float angle, float x, float y, float z);
    Matrix4& rotateX(float angle);
    Matrix4& rotateY(float angle);
    Matrix4& rotateZ(float angle);

    Matrix4 operator+(const Matrix4& other) const;
    Matrix4 operator-(const Matrix4& other) const;
    Matrix4& operator+=(const Matrix4& other);
    Matrix4& operator-=(const Matrix4& other);
    Matrix4 operator*(const Matrix4& other) const;  // this x other
    Matrix4& operator*=(const Matrix4& other);      // this = this x other
    bool operator==(const Matrix4& other) const;

    // Sets this matrix to the symmetric perspective projection.
    Matrix4& perspective(float fovY, float aspect, float near, float far);
    // The same projection as a new matrix; this one is left unchanged.
    Matrix4 setFrustum(float fovY, float aspect, float near, float far) const;
    Matrix4 setFrustum(float left, float right, float bottom, float top, float near,
                       float far) const;

private:
    float m_[16];
};

Matrix4 operator-(const Matrix4& m);
Matrix4 operator*(float s, const Matrix4& m);

// Four lines "[r0c0 r0c1 r0c2 r0c3]", fixed notation, precision 5, width 10; no final newline.
std::ostream& operator<<(std::ostream& stream, const Matrix4& m);

}  // namespace norvaso::sdk
