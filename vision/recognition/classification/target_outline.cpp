#include "vision/recognition/classification/target_outline.h"

#include <cmath>

namespace ostrel {
namespace {

float cross(const TooN::Vector<2, float>& a, const TooN::Vector<2, float>& b) { return a[0] * b[1] - a[1] * b[0]; }
float dot(const TooN::Vector<2, float>& a, const TooN::Vector<2, float>& b) { return a[0] * b[0] + a[1] * b[1]; }

}  // namespace

bool isPlausibleTargetOutline(const std::vector<TooN::Vector<2, float>>& p) {
    if (p.size() < 4) return false;
    for (std::size_t k = 0; k < 4; ++k) {
        if (!std::isfinite(p[k][0]) || !std::isfinite(p[k][1])) return false;
    }
    // Corner k's two edges: towards the next and towards the previous corner, k = 3, 2, 1, 0.
    struct Corner {
        int at, next, previous;
    };
    constexpr Corner corners[] = {{3, 2, 0}, {2, 1, 3}, {1, 0, 2}, {0, 3, 1}};
    float c[4], d[4];
    for (int k = 0; k < 4; ++k) {
        const TooN::Vector<2, float> a = p[corners[k].next] - p[corners[k].at];
        const TooN::Vector<2, float> b = p[corners[k].previous] - p[corners[k].at];
        c[k] = cross(a, b);
        d[k] = dot(a, b);
    }
    const bool positive = c[0] > 0.0f;
    for (int k = 1; k < 4; ++k) {
        if ((c[k] > 0.0f) != positive) return false;
    }
    for (int k = 0; k < 4; ++k) {
        const int degrees = static_cast<int>(std::atan2(c[k], d[k]) * 180.0f / 3.141592f + 0.5f);
        if (degrees < 60 || degrees > 120) return false;
    }
    return true;
}

}  // namespace ostrel
