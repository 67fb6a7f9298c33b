#include "render/scene/renderables/utility_3d.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace norvaso::sdk_render_core {

Utility3d& Utility3d::getInstance() {
    static Utility3d* instance = new Utility3d;  // never destroyed: used until exit
    return *instance;
}

void Utility3d::setViewport(const PVRTMat4& projection) {
    std::memcpy(_projection, projection.f, sizeof _projection);
    PVRTMATRIXf m;
    PVRTMatrixInverseExF(m, projection);
    const float* M = m.f;
    float y[2], z[2];
    for (int i = 0; i < 2; ++i) {
        const float depth = static_cast<float>(i);
        const float w = M[3] + M[7] + depth * M[11] + M[15];
        y[i] = (M[1] + M[5] + depth * M[9] + M[13]) / w;
        z[i] = (M[2] + M[6] + depth * M[10] + M[14]) / w;
    }
    _a = (y[0] - y[1]) / (z[0] - z[1]);
    _b = y[0] - z[0] * _a;
    // A perspective frustum's edges pass through the eye, where the half height is 0: what the
    // subtraction leaves there is rounding of the inverse, and whether it comes out exactly 0
    // depends on how the compiler schedules the sums. Taken as the 0 it stands for, a minimum
    // scaling distance of 0 meets the rule for a zero height (scale 1) in every build, instead of
    // a ratio over a residue of 10^-8 that blows the drawables up 10^8 times.
    if (std::fabs(_b) <= 1e-5f * std::max(std::fabs(y[0]), std::fabs(z[0] * _a))) {
        _b = 0.0f;
    }
}

float Utility3d::f_p(float distance) const {
    return 1.0f / std::fabs(_a * distance + _b);
}

float Utility3d::scalingFunction(float distance, float factor, float minDistance, float maxDistance) const {
    // r(d) as the ratio of half heights: the distances and the projection come from the world's
    // script, so a zero minimum height or an infinite ratio must not reach the matrices.
    const float r = std::fabs(_a * distance + _b) / std::fabs(_a * minDistance + _b);
    if (r == 0.0f || !std::isfinite(r)) {
        return 1.0f;
    }
    if (distance < minDistance) {
        return r;
    }
    if (maxDistance <= minDistance) {
        return distance <= minDistance ? r : factor * r;
    }
    if (distance <= maxDistance) {
        const float t = std::pow((distance - minDistance) / (maxDistance - minDistance), 0.2f);
        return (t * factor + (1.0f - t)) * r;
    }
    return factor * r;
}

float Utility3d::intersect(PVRTVec3 origin, PVRTVec3 direction, PVRTVec3 p0, PVRTVec3 p1, PVRTVec3 p2,
                           bool cullNegative, bool cullPositive) const {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    if (cullNegative && cullPositive) {
        return nan;
    }
    const PVRTVec3 e1 = p1 - p0;
    const PVRTVec3 e2 = p2 - p0;
    const PVRTVec3 h = direction.cross(e2);
    const float det = h.dot(e1);
    if ((det > 0.0f && cullPositive) || det == 0.0f || (det < 0.0f && cullNegative)) {
        return nan;
    }
    const PVRTVec3 s = origin - p0;
    const float u = h.dot(s) / det;
    if (u < 0.0f || u > 1.0f) {
        return nan;
    }
    const PVRTVec3 q = s.cross(e1);
    const float v = q.dot(direction) / det;
    if (v < 0.0f || u + v > 1.0f) {
        return nan;
    }
    return q.dot(e2) / det;
}

void Utility3d::calculateIntersectionLinePlane(PVRTVECTOR3f* out, const float* plane, const PVRTVECTOR3f* p0,
                                               const PVRTVECTOR3f* p1) const {
    if (out == nullptr || plane == nullptr || p0 == nullptr || p1 == nullptr) {
        return;
    }
    PVRTMatrixLinePlaneIntersectionF(*out, plane, *p0, *p1);
}

}  // namespace norvaso::sdk_render_core
