#include "vision/recognition/classification/target_outline.h"

#include <algorithm>
#include <cmath>

#include "vision/slam/homography_fit.h"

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

bool isWellSupportedFit(const std::vector<TooN::Vector<2, float>>& reference,
                        const std::vector<TooN::Vector<2, float>>& frame, double cornerSpread, int width, int height) {
    if (reference.empty() || reference.size() != frame.size() || width <= 0 || height <= 0) return false;
    float left = reference[0][0], right = left, top = reference[0][1], bottom = top;
    for (const TooN::Vector<2, float>& p : reference) {
        left = std::min(left, p[0]);
        right = std::max(right, p[0]);
        top = std::min(top, p[1]);
        bottom = std::max(bottom, p[1]);
    }
    if (!(right - left >= kSupportSpread * static_cast<float>(width)) ||
        !(bottom - top >= kSupportSpread * static_cast<float>(height))) {
        return false;
    }
    if (!(cornerSpread < kMaxCornerSpread)) return false;
    return cornerInstability(reference, frame, width, height) < kMaxCornerInstability;
}

float cornerInstability(const std::vector<TooN::Vector<2, float>>& reference,
                        const std::vector<TooN::Vector<2, float>>& frame, int width, int height) {
    const std::size_t n = std::min(reference.size(), frame.size());
    if (n >= kConvincingInliers) return 0.0f;
    if (n < 5) return INFINITY;
    std::vector<Eigen::Vector2d> from(n), to(n);
    for (std::size_t i = 0; i < n; ++i) {
        from[i] = Eigen::Vector2d(reference[i][0], reference[i][1]);
        to[i] = Eigen::Vector2d(frame[i][0], frame[i][1]);
    }
    const PointNormalization a = PointNormalization::of(from), b = PointNormalization::of(to);
    std::vector<Eigen::Vector2d> normalisedFrom(n), normalisedTo(n);
    for (std::size_t i = 0; i < n; ++i) {
        normalisedFrom[i] = a.apply(from[i]);
        normalisedTo[i] = b.apply(to[i]);
    }
    const Eigen::Matrix3d back = b.matrix().inverse(), forth = a.matrix();
    const Eigen::Vector2d corners[4] = {{0.0, 0.0}, {double(width), 0.0}, {double(width), double(height)},
                                        {0.0, double(height)}};
    // The corners of the fit without pair `left` (none when it is n).
    const auto cornersWithout = [&](std::size_t left, Eigen::Vector2d out[4]) {
        std::vector<int> pairs;
        for (std::size_t i = 0; i < n; ++i) {
            if (i != left) pairs.push_back(static_cast<int>(i));
        }
        Eigen::Matrix3d H;
        if (!fitHomography(normalisedFrom, normalisedTo, pairs, H)) return false;
        const Eigen::Matrix3d pixels = back * H * forth;
        for (int k = 0; k < 4; ++k) out[k] = transfer(pixels, corners[k]);
        return out[0].allFinite() && out[1].allFinite() && out[2].allFinite() && out[3].allFinite();
    };
    Eigen::Vector2d all[4], without[4];
    if (!cornersWithout(n, all)) return INFINITY;
    double worst = 0.0;
    for (std::size_t left = 0; left < n; ++left) {
        if (!cornersWithout(left, without)) return INFINITY;
        for (int k = 0; k < 4; ++k) worst = std::max(worst, (without[k] - all[k]).norm());
    }
    return static_cast<float>(worst);
}

}  // namespace ostrel
