#pragma once

#include "platform/shims/pvrt/pvrt_math.h"

namespace norvaso::sdk_render_core {

// Distance-based scaling against the current projection, and the ray-triangle test.
// Render thread.
class Utility3d {
  public:
    static Utility3d& getInstance();

    // Keeps the projection and derives the frustum's upper edge line: |a d + b| is the half
    // height of the view at depth d.
    void setViewport(const PVRTMat4& projection);
    // The on-screen size of a unit at depth d: 1 / |a d + b|.
    float f_p(float distance) const;
    // r(d) = f_p(min) / f_p(d) below min; blends towards factor x r(d) up to max; factor x r(d)
    // beyond. Without a middle band (max <= min) the step is at min. A zero or non-finite r
    // (a degenerate projection or minimum) gives 1.
    float scalingFunction(float distance, float factor, float minDistance, float maxDistance) const;
    // Moller-Trumbore: the ray parameter of the hit, or a quiet NaN. Negative parameters are
    // returned too.
    float intersect(PVRTVec3 origin, PVRTVec3 direction, PVRTVec3 p0, PVRTVec3 p1, PVRTVec3 p2, bool cullNegative,
                    bool cullPositive) const;
    void calculateIntersectionLinePlane(PVRTVECTOR3f* out, const float* plane, const PVRTVECTOR3f* p0,
                                        const PVRTVECTOR3f* p1) const;

    float a() const { return _a; }
    float b() const { return _b; }

  private:
    Utility3d() = default;

    float _projection[16] = {};
    float _a = 1;
    float _b = 0;
};

}  // namespace norvaso::sdk_render_core
