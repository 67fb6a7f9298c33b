// Sub-pixel and scale refinement of the BRISK scale space: the quadratic fit of a 3 x 3 score
// patch, the comparison with the layers above and below, and the fit across three layers.
#include <algorithm>

#include "vision/compute/features/brisk/brisk_scale_space.h"

namespace dodizoVoduvavu {

namespace {

float clampUnit(float v) {
    return std::max(-1.0f, std::min(1.0f, v));
}

// A window [xLo, xHi] x [yLo, yHi] of a neighbouring layer, in that layer's pixels.
struct Window {
    float xLo, xHi, yLo, yHi;
};

struct WindowMaximum {
    bool beaten;  // a score outside the bottom row exceeded the threshold
    float max;
    int mx, my;
};

// The scan of a neighbouring layer's window: the edge rows and columns are read at their float
// positions, the inner cells at whole pixels. Scores are compared in float. With `breakTies`,
// an inner cell equal to the maximum takes its place when the weighted scores of its eight
// neighbours add up to more.
WindowMaximum searchWindow(BriskLayer& layer, const Window& w, int threshold, bool breakTies) {
    const float limit = static_cast<float>(threshold);
    const auto at = [&layer](float xf, float yf) {
        return static_cast<float>(layer.getAgastScore(xf, yf, 1));
    };
    const auto ring = [&layer](int u, int v) {
        const auto s = [&layer](int x, int y) { return layer.getAgastScore(x, y, 1); };
        return 2 * (s(u - 1, v) + s(u + 1, v) + s(u, v + 1) + s(u, v - 1)) + s(u + 1, v + 1) +
               s(u - 1, v + 1) + s(u + 1, v - 1) + s(u - 1, v - 1);
    };
    const int first = static_cast<int>(w.xLo + 1), last = static_cast<int>(w.xHi);
    const int top = static_cast<int>(w.yLo + 1), bottom = static_cast<int>(w.yHi);
    WindowMaximum found{false, -1.0f, first, top};
    // One score of the window; false when it beats the threshold (where that is checked).
    const auto offer = [&](float t, int u, int v, bool checked) {
        if (checked && t > limit) return false;
        if (t > found.max) found = {false, t, u, v};
        return true;
    };
    // One row: its two edge cells at their float positions, the cells between at whole pixels
    // (`whole`) or on the row's float position.
    const auto row = [&](float yf, int v, bool checked, bool whole) {
        if (!offer(at(w.xLo, yf), first, v, checked)) return false;
        for (int u = first; u <= last; ++u) {
            if (!whole) {
                if (!offer(at(static_cast<float>(u), yf), u, v, checked)) return false;
                continue;
            }
            const auto t = static_cast<float>(layer.getAgastScore(u, v, 1));
            if (t > limit) return false;
            if (breakTies && t == found.max && ring(u, v) > ring(found.mx, found.my)) {
                found.mx = u;
                found.my = v;
            }
            offer(t, u, v, false);
        }
        return offer(at(w.xHi, yf), last, v, checked);
    };
    // The top row moves the maximum along x only; the bottom row is not held against the
    // threshold.
    if (!row(w.yLo, top, true, false)) return {true, 0, 0, 0};
    for (int v = top; v <= bottom; ++v)
        if (!row(static_cast<float>(v), v, true, true)) return {true, 0, 0, 0};
    row(w.yHi, bottom, false, false);
    return found;
}

// The result of a neighbour search once the sub-pixel offset (dx, dy) of its maximum is known in
// the searching layer's pixels: a clamped offset leaves the refined value unused.
float settle(float max, float refined, double offsetX, double offsetY, bool& ismax, float& dx,
             float& dy) {
    dx = static_cast<float>(offsetX);
    dy = static_cast<float>(offsetY);
    const bool clamped = dx < -1.0f || dx > 1.0f || dy < -1.0f || dy > 1.0f;
    dx = clampUnit(dx);
    dy = clampUnit(dy);
    ismax = true;
    return clamped ? max : std::max(refined, max);
}

}  // namespace

float BriskScaleSpace::subpixel2D(int s_0_0, int s_0_1, int s_0_2, int s_1_0, int s_1_1, int s_1_2,
                                  int s_2_0, int s_2_1, int s_2_2, float& delta_x, float& delta_y) {
    const int t1 = s_0_0 + s_0_2 - 2 * s_1_1 + s_2_0 + s_2_2;
    const int coeff1 = 3 * (t1 + s_0_1 - 2 * (s_1_0 + s_1_2) + s_2_1);
    const int coeff2 = 3 * (t1 - 2 * (s_0_1 + s_2_1) + s_1_0 + s_1_2);
    const int t2 = s_0_2 - s_2_0;
    const int t3 = s_0_0 + t2 - s_2_2;
    const int t4 = t3 - 2 * t2;
    const int coeff3 = -3 * (t3 + s_0_1 - s_2_1);
    const int coeff4 = -3 * (t4 + s_1_0 - s_1_2);
    const int coeff5 = 4 * (s_0_0 - s_0_2 - s_2_0 + s_2_2);
    const int coeff6 =
        2 * (5 * s_1_1 + 2 * (s_1_0 + s_0_1 + s_1_2 + s_2_1) - (s_0_0 + s_0_2 + s_2_0 + s_2_2));
    const int H = 4 * coeff1 * coeff2 - coeff5 * coeff5;
    const auto f = [&](float dx, float dy) {
        return (static_cast<float>(coeff1) * dx * dx + static_cast<float>(coeff2) * dy * dy +
                static_cast<float>(coeff3) * dx + static_cast<float>(coeff4) * dy +
                static_cast<float>(coeff5) * dx * dy + static_cast<float>(coeff6)) /
               18.0f;
    };

    if (H == 0) {
        delta_x = delta_y = 0;
        return static_cast<float>(coeff6) / 18.0f;
    }
    if (!(H > 0 && coeff1 < 0)) {
        // No interior maximum: the best corner of the patch, earlier corners winning ties.
        int best = coeff3 + coeff4 + coeff5;
        delta_x = 1.0f;
        delta_y = 1.0f;
        const int candidates[3][3] = {{-coeff3 + coeff4 - coeff5, -1, 1},
                                      {coeff3 - coeff4 - coeff5, 1, -1},
                                      {-coeff3 - coeff4 + coeff5, -1, -1}};
        for (const auto& c : candidates) {
            if (c[0] > best) {
                best = c[0];
                delta_x = static_cast<float>(c[1]);
                delta_y = static_cast<float>(c[2]);
            }
        }
        return static_cast<float>(best + coeff1 + coeff2 + coeff6) / 18.0f;
    }

    delta_x = static_cast<float>(2 * coeff2 * coeff3 - coeff4 * coeff5) / static_cast<float>(-H);
    delta_y = static_cast<float>(2 * coeff1 * coeff4 - coeff3 * coeff5) / static_cast<float>(-H);
    if (delta_x >= -1.0f && delta_x <= 1.0f && delta_y >= -1.0f && delta_y <= 1.0f)
        return f(delta_x, delta_y);

    // The maximum lies outside the patch: the best point on its border.
    float x1 = 0, y1 = 0;
    if (delta_x > 1.0f) {
        x1 = 1.0f;
        y1 = clampUnit(static_cast<float>(-(coeff4 + coeff5)) / static_cast<float>(2 * coeff2));
    } else if (delta_x < -1.0f) {
        x1 = -1.0f;
        y1 = clampUnit(static_cast<float>(-(coeff4 - coeff5)) / static_cast<float>(2 * coeff2));
    }
    float x2 = 0, y2 = 0;
    if (delta_y > 1.0f) {
        y2 = 1.0f;
        x2 = clampUnit(static_cast<float>(-(coeff3 + coeff5)) / static_cast<float>(2 * coeff1));
    } else if (delta_y < -1.0f) {
        y2 = -1.0f;
        x2 = clampUnit(static_cast<float>(-(coeff3 - coeff5)) / static_cast<float>(2 * coeff1));
    }
    const float m1 = f(x1, y1), m2 = f(x2, y2);
    if (m1 > m2) {
        delta_x = x1;
        delta_y = y1;
        return m1;
    }
    delta_x = x2;
    delta_y = y2;
    return m2;
}

float BriskScaleSpace::subpixelAt(int layer, int x, int y, float& dx, float& dy) {
    BriskLayer& l = pyramid_[layer];
    return subpixel2D(l.getAgastScore(x - 1, y - 1, 1), l.getAgastScore(x - 1, y, 1),
                      l.getAgastScore(x - 1, y + 1, 1), l.getAgastScore(x, y - 1, 1),
                      l.getAgastScore(x, y, 1), l.getAgastScore(x, y + 1, 1),
                      l.getAgastScore(x + 1, y - 1, 1), l.getAgastScore(x + 1, y, 1),
                      l.getAgastScore(x + 1, y + 1, 1), dx, dy);
}

float BriskScaleSpace::getScoreMaxAbove(int layer, int x_layer, int y_layer, int threshold,
                                        bool& ismax, float& dx, float& dy) {
    ismax = false;
    const bool octave = layer % 2 == 0;
    const auto lo = [octave](int v) {
        return octave ? static_cast<float>(4 * v - 3) / 6.0f : static_cast<float>(6 * v - 4) / 8.0f;
    };
    const auto hi = [octave](int v) {
        return octave ? static_cast<float>(4 * v + 1) / 6.0f : static_cast<float>(6 * v + 2) / 8.0f;
    };
    const WindowMaximum found =
        searchWindow(pyramid_[layer + 1], {lo(x_layer), hi(x_layer), lo(y_layer), hi(y_layer)},
                     threshold, false);
    if (found.beaten) return 0;
    float ex = 0, ey = 0;
    const float refined = subpixelAt(layer + 1, found.mx, found.my, ex, ey);
    const float rx = static_cast<float>(found.mx) + ex, ry = static_cast<float>(found.my) + ey;
    if (octave)
        return settle(found.max, refined, (rx * 6.0f + 1.0f) * 0.25f - static_cast<float>(x_layer),
                      (ry * 6.0f + 1.0f) * 0.25f - static_cast<float>(y_layer), ismax, dx, dy);
    return settle(found.max, refined, (static_cast<double>(rx) * 8.0 + 1.0) / 6.0 - x_layer,
                  (static_cast<double>(ry) * 8.0 + 1.0) / 6.0 - y_layer, ismax, dx, dy);
}

float BriskScaleSpace::getScoreMaxBelow(int layer, int x_layer, int y_layer, int threshold,
                                        bool& ismax, float& dx, float& dy) {
    ismax = false;
    const bool octave = layer % 2 == 0;
    const auto lo = [octave](int v) {
        return octave ? static_cast<float>(8 * v - 3) / 6.0f : static_cast<float>(6 * v - 2) / 4.0f;
    };
    const auto hi = [octave](int v) {
        return octave ? static_cast<float>(8 * v + 5) / 6.0f : static_cast<float>(6 * v + 4) / 4.0f;
    };
    const WindowMaximum found = searchWindow(
        pyramid_[layer - 1], {lo(x_layer), hi(x_layer), lo(y_layer), hi(y_layer)}, threshold, true);
    if (found.beaten) return 0;
    float ex = 0, ey = 0;
    const float refined = subpixelAt(layer - 1, found.mx, found.my, ex, ey);
    const double rx = static_cast<float>(found.mx) + ex, ry = static_cast<float>(found.my) + ey;
    if (octave)
        return settle(found.max, refined, (rx * 6.0 + 1.0) * 0.125 - x_layer,
                      (ry * 6.0 + 1.0) * 0.125 - y_layer, ismax, dx, dy);
    return settle(found.max, refined, (rx * 4.0 - 1.0) / 6.0 - x_layer,
                  (ry * 4.0 - 1.0) / 6.0 - y_layer, ismax, dx, dy);
}

float BriskScaleSpace::refine3D(int layer, int x_layer, int y_layer, float& x, float& y,
                                float& scale, bool& ismax) {
    ismax = false;
    BriskLayer& here = pyramid_[layer];
    const int centre = here.getAgastScore(x_layer, y_layer, 1);

    float dxAbove = 0, dyAbove = 0;
    bool found = false;
    const float maxAbove =
        getScoreMaxAbove(layer, x_layer, y_layer, centre, found, dxAbove, dyAbove);
    if (!found) return 0;

    float maxBelow = 0, dxBelow = 0, dyBelow = 0;
    if (layer == 0) {
        // No layer below: the AGAST 5-8 scores of the input image stand in for it.
        int s[3][3];
        int best = 0;
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b) {
                s[a][b] = here.getAgastScore_5_8(x_layer + a - 1, y_layer + b - 1);
                best = std::max(best, s[a][b]);
            }
        maxBelow = static_cast<float>(best);
        subpixel2D(s[0][0], s[0][1], s[0][2], s[1][0], s[1][1], s[1][2], s[2][0], s[2][1], s[2][2],
                   dxBelow, dyBelow);
    } else {
        maxBelow = getScoreMaxBelow(layer, x_layer, y_layer, centre, found, dxBelow, dyBelow);
        if (!found) return 0;
    }

    float dxLayer = 0, dyLayer = 0;
    const float maxLayer = subpixelAt(layer, x_layer, y_layer, dxLayer, dyLayer);
    const float s0 = std::max(maxLayer, static_cast<float>(centre));

    // A parabola over the scale axis through the three scores, by the kind of layer.
    const auto quantised = [](float v) { return static_cast<int>(1024.0 * v + 0.5); };
    const int qLo = quantised(maxBelow), q0 = quantised(s0), qHi = quantised(maxAbove);
    int a, b, c, divisor;
    double lowest, highest;
    if (layer == 0) {
        a = 2 * qLo - 4 * q0 + 2 * qHi;
        b = -5 * qLo + 8 * q0 - 3 * qHi;
        c = 3 * qLo - 3 * q0 + qHi;
        divisor = 1024;
        lowest = 0.7;
        highest = 1.5;
    } else if (layer % 2 == 0) {
        a = 16 * qLo - 24 * q0 + 8 * qHi;
        b = -40 * qLo + 54 * q0 - 14 * qHi;
        c = 24 * qLo - 27 * q0 + 6 * qHi;
        divisor = 3072;
        lowest = 0.75;
        highest = 1.5;
    } else {
        a = 9 * qLo - 18 * q0 + 9 * qHi;
        b = -21 * qLo + 36 * q0 - 15 * qHi;
        c = 12 * qLo - 16 * q0 + 6 * qHi;
        divisor = 2048;
        lowest = 2.0 / 3.0;
        highest = 4.0 / 3.0;
    }

    float max = 0;
    float refinedScale = 0;
    bool fitted = a < 0;
    if (!fitted) {
        // No maximum along the scale axis: the best of the three layers.
        if (s0 >= maxBelow && s0 >= maxAbove) {
            refinedScale = 1.0f;
            max = s0;
        } else if (maxBelow >= s0 && maxBelow >= maxAbove) {
            refinedScale = static_cast<float>(lowest);
            max = maxBelow;
        } else if (maxAbove >= s0 && maxAbove >= maxBelow) {
            refinedScale = static_cast<float>(highest);
            max = maxAbove;
        } else {
            fitted = true;
        }
    }
    if (fitted) {
        refinedScale = static_cast<float>(-b) / static_cast<float>(2 * a);
        if (static_cast<double>(refinedScale) < lowest)
            refinedScale = static_cast<float>(lowest);
        else if (static_cast<double>(refinedScale) > highest)
            refinedScale = static_cast<float>(highest);
        max = (static_cast<float>(c) + static_cast<float>(a) * refinedScale * refinedScale +
               static_cast<float>(b) * refinedScale) /
              static_cast<float>(divisor);
    }

    // The position, blended between this layer's fit and that of the layer on the scale's side.
    const float fx = static_cast<float>(x_layer), fy = static_cast<float>(y_layer);
    const float layerScale = here.scale(), layerOffset = here.offset();
    float r = 0, dxOther = 0, dyOther = 0;
    if (layer % 2 == 0) {
        if (refinedScale > 1.0f) {
            r = 2.0f * (1.5f - refinedScale);
            dxOther = dxAbove;
            dyOther = dyAbove;
        } else {
            r = layer == 0 ? 2.0f * (refinedScale - 0.5f) : 4.0f * (refinedScale - 0.75f);
            dxOther = dxBelow;
            dyOther = dyBelow;
        }
    } else if (refinedScale > 1.0f) {
        r = 4.0f - 3.0f * refinedScale;
        dxOther = dxAbove;
        dyOther = dyAbove;
    } else {
        r = 3.0f * refinedScale - 2.0f;
        dxOther = dxBelow;
        dyOther = dyBelow;
    }
    x = (r * dxLayer + (1.0f - r) * dxOther + fx) * layerScale + layerOffset;
    y = (r * dyLayer + (1.0f - r) * dyOther + fy) * layerScale + layerOffset;
    scale = refinedScale * layerScale;
    ismax = true;
    return max;
}

}  // namespace dodizoVoduvavu
