#pragma once

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "platform/shims/quartzcore/geometry.h"

// One touch as the scene engine takes it: the platform touch's identity (the ordering key of a
// touch set) and its place as fractions of the view's width and height.
struct NVNormalizedTouch {
    const void* identity;
    float x;
    float y;
};

// A touch in the view's coordinates.
struct NVViewTouch {
    const void* identity;
    norvaso::quartzcore::CGPoint location;
};

// The touch set of `touches` on a view of `size`, ordered by identity. A size that is not above
// zero in both directions (before the first layout) gives no set: dividing by it would hand inf
// or NaN to the engine. Only finite places are handed on.
inline bool NVNormalizeTouches(norvaso::quartzcore::CGSize size, const std::vector<NVViewTouch>& touches,
                               std::vector<NVNormalizedTouch>& out) {
    out.clear();
    if (!(size.width > 0) || !(size.height > 0)) return false;
    out.reserve(touches.size());
    for (const NVViewTouch& touch : touches) {
        const float x = static_cast<float>(touch.location.x / size.width);
        const float y = static_cast<float>(touch.location.y / size.height);
        // A place the platform cannot have given (not finite, or beyond float range) is dropped.
        if (!std::isfinite(x) || !std::isfinite(y)) continue;
        out.push_back({touch.identity, x, y});
    }
    std::sort(out.begin(), out.end(), [](const NVNormalizedTouch& a, const NVNormalizedTouch& b) {
        return std::less<const void*>()(a.identity, b.identity);
    });
    return true;
}
