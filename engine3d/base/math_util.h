#pragma once

#include "engine3d/base/matrix_product.h"

namespace gameplay {

// Tolerances shared by the engine's math. They are single-precision constants: results that
// other parts compare bit for bit (culling, decomposition, picking) depend on their exact values.
inline constexpr float NEAR_ZERO = 1.0e-6f;
inline constexpr float LENGTH_TOLERANCE = 2.0e-37f;
inline constexpr float ANGLE_BIAS = 1.0e-37f;

// pi/180 rounded to float, the factor of every degree-to-radian conversion in the engine.
inline constexpr float DEGREES_TO_RADIANS = 0.0174532924f;
// pi/2 rounded to float.
inline constexpr float PI_OVER_2 = 1.57079637f;

// Scalar helpers of the engine's math. All static; no state.
class MathUtil {
public:
    MathUtil() = delete;

    // Moves *x toward target by elapsedTime/(elapsedTime + responseTime) of the way; nothing
    // happens unless elapsedTime > 0. A responseTime of 0 jumps to the target.
    static void smooth(float* x, float target, float elapsedTime, float responseTime);
    // The same with separate response times for rising (target above *x) and falling values.
    static void smooth(float* x, float target, float elapsedTime, float riseTime, float fallTime);

    // dst = a·b on column-major 4x4 arrays (b acts first on a column vector). Both inputs are
    // read completely before dst is written, so dst may be a or b. Every matrix product of the
    // engine goes through here; the result is bit-identical on every machine.
    static void multiplyMatrix(const float* a, const float* b, float* dst) {
#if defined(__SSE2__)
        detail::multiplyMatrixSse2(a, b, dst);
#else
        detail::multiplyMatrixPortable(a, b, dst);
#endif
    }
};

}  // namespace gameplay
