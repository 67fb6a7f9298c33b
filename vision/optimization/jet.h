#pragma once

// Forward-mode dual number: a value and its derivatives with respect to N parameters.
// Residual functors are written once as templates and run either on plain floats or on
// Jets, which then carry the exact Jacobian along with the residual.

#include <array>
#include <cmath>

namespace ostrel {

template <typename T, int N>
struct Jet {
    T a{};                 // value
    std::array<T, N> v{};  // derivatives

    Jet() = default;
    // A plain scalar is a constant: value s, no derivatives.
    Jet(const T& s) : a(s) {}  // NOLINT(google-explicit-constructor): mixed arithmetic
    // Parameter k of the derivative space with value s.
    Jet(const T& s, int k) : a(s) { v[k] = T(1); }

    Jet& operator+=(const Jet& y) {
        a += y.a;
        for (int i = 0; i < N; ++i) v[i] += y.v[i];
        return *this;
    }
    Jet& operator-=(const Jet& y) {
        a -= y.a;
        for (int i = 0; i < N; ++i) v[i] -= y.v[i];
        return *this;
    }
    Jet& operator*=(const Jet& y) { return *this = *this * y; }
    Jet& operator/=(const Jet& y) { return *this = *this / y; }
    Jet& operator+=(const T& s) {
        a += s;
        return *this;
    }
    Jet& operator-=(const T& s) {
        a -= s;
        return *this;
    }
    Jet& operator*=(const T& s) {
        a *= s;
        for (int i = 0; i < N; ++i) v[i] *= s;
        return *this;
    }
    Jet& operator/=(const T& s) {
        a /= s;
        for (int i = 0; i < N; ++i) v[i] /= s;
        return *this;
    }
};

// Builds a Jet with value a whose derivatives are scale * x.v.
template <typename T, int N>
inline Jet<T, N> scaledJet(const T& a, const T& scale, const Jet<T, N>& x) {
    Jet<T, N> r;
    r.a = a;
    for (int i = 0; i < N; ++i) r.v[i] = scale * x.v[i];
    return r;
}

template <typename T, int N>
inline Jet<T, N> operator+(const Jet<T, N>& x) {
    return x;
}
template <typename T, int N>
inline Jet<T, N> operator-(const Jet<T, N>& x) {
    return scaledJet(-x.a, T(-1), x);
}

template <typename T, int N>
inline Jet<T, N> operator+(Jet<T, N> x, const Jet<T, N>& y) {
    return x += y;
}
template <typename T, int N>
inline Jet<T, N> operator-(Jet<T, N> x, const Jet<T, N>& y) {
    return x -= y;
}
template <typename T, int N>
inline Jet<T, N> operator*(const Jet<T, N>& x, const Jet<T, N>& y) {
    Jet<T, N> r;
    r.a = x.a * y.a;
    for (int i = 0; i < N; ++i) r.v[i] = x.a * y.v[i] + y.a * x.v[i];
    return r;
}
template <typename T, int N>
inline Jet<T, N> operator/(const Jet<T, N>& x, const Jet<T, N>& y) {
    // (v - (a/b) w) / b, with one reciprocal of b.
    const T inverse = T(1) / y.a;
    const T quotient = x.a * inverse;
    Jet<T, N> r;
    r.a = quotient;
    for (int i = 0; i < N; ++i) r.v[i] = (x.v[i] - quotient * y.v[i]) * inverse;
    return r;
}

template <typename T, int N>
inline Jet<T, N> operator+(Jet<T, N> x, const T& s) {
    return x += s;
}
template <typename T, int N>
inline Jet<T, N> operator+(const T& s, Jet<T, N> x) {
    return x += s;
}
template <typename T, int N>
inline Jet<T, N> operator-(Jet<T, N> x, const T& s) {
    return x -= s;
}
template <typename T, int N>
inline Jet<T, N> operator-(const T& s, const Jet<T, N>& x) {
    return scaledJet(s - x.a, T(-1), x);
}
template <typename T, int N>
inline Jet<T, N> operator*(Jet<T, N> x, const T& s) {
    return x *= s;
}
template <typename T, int N>
inline Jet<T, N> operator*(const T& s, Jet<T, N> x) {
    return x *= s;
}
template <typename T, int N>
inline Jet<T, N> operator/(Jet<T, N> x, const T& s) {
    return x /= s;
}
template <typename T, int N>
inline Jet<T, N> operator/(const T& s, const Jet<T, N>& x) {
    // d(s/x) = -s/x^2 dx
    const T inverse = T(1) / x.a;
    return scaledJet(s * inverse, -s * inverse * inverse, x);
}

// Comparisons and branch decisions look at the value only.
#define OSTREL_JET_COMPARISON(op)                                                     \
    template <typename T, int N>                                                      \
    inline bool operator op(const Jet<T, N>& x, const Jet<T, N>& y) {                 \
        return x.a op y.a;                                                            \
    }                                                                                 \
    template <typename T, int N>                                                      \
    inline bool operator op(const Jet<T, N>& x, const T& s) {                         \
        return x.a op s;                                                              \
    }                                                                                 \
    template <typename T, int N>                                                      \
    inline bool operator op(const T& s, const Jet<T, N>& y) {                         \
        return s op y.a;                                                              \
    }
OSTREL_JET_COMPARISON(<)
OSTREL_JET_COMPARISON(<=)
OSTREL_JET_COMPARISON(>)
OSTREL_JET_COMPARISON(>=)
OSTREL_JET_COMPARISON(==)
OSTREL_JET_COMPARISON(!=)
#undef OSTREL_JET_COMPARISON

template <typename T, int N>
inline Jet<T, N> sqrt(const Jet<T, N>& x) {
    using std::sqrt;
    const T root = sqrt(x.a);
    return scaledJet(root, T(1) / (T(2) * root), x);
}
template <typename T, int N>
inline Jet<T, N> sin(const Jet<T, N>& x) {
    using std::cos;
    using std::sin;
    return scaledJet(T(sin(x.a)), T(cos(x.a)), x);
}
template <typename T, int N>
inline Jet<T, N> cos(const Jet<T, N>& x) {
    using std::cos;
    using std::sin;
    return scaledJet(T(cos(x.a)), T(-sin(x.a)), x);
}
template <typename T, int N>
inline Jet<T, N> atan(const Jet<T, N>& x) {
    using std::atan;
    return scaledJet(T(atan(x.a)), T(1) / (T(1) + x.a * x.a), x);
}
// atan2(y, x) with d = (x dy - y dx) / (x^2 + y^2).
template <typename T, int N>
inline Jet<T, N> atan2(const Jet<T, N>& y, const Jet<T, N>& x) {
    using std::atan2;
    const T inverse = T(1) / (x.a * x.a + y.a * y.a);
    Jet<T, N> r;
    r.a = atan2(y.a, x.a);
    for (int i = 0; i < N; ++i) r.v[i] = (x.a * y.v[i] - y.a * x.v[i]) * inverse;
    return r;
}
template <typename T, int N>
inline Jet<T, N> atan2(const Jet<T, N>& y, const T& x) {
    return atan2(y, Jet<T, N>(x));
}
template <typename T, int N>
inline Jet<T, N> atan2(const T& y, const Jet<T, N>& x) {
    return atan2(Jet<T, N>(y), x);
}

// The value part of a plain scalar or of a Jet, for branch decisions in generic code.
template <typename T>
inline const T& scalarValue(const T& x) {
    return x;
}
template <typename T, int N>
inline const T& scalarValue(const Jet<T, N>& x) {
    return x.a;
}

}  // namespace ostrel
