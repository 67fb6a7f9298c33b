#include "engine3d/base/math_util.h"

namespace gameplay {

void MathUtil::smooth(float* x, float target, float elapsedTime, float responseTime) {
    if (elapsedTime > 0.0f) *x += ((target - *x) * elapsedTime) / (elapsedTime + responseTime);
}

void MathUtil::smooth(float* x, float target, float elapsedTime, float riseTime, float fallTime) {
    if (elapsedTime > 0.0f) {
        const float delta = target - *x;
        const float responseTime = delta > 0.0f ? riseTime : fallTime;
        *x += (delta * elapsedTime) / (responseTime + elapsedTime);
    }
}

}  // namespace gameplay
