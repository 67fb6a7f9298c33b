#pragma once

// Sub-pixel positions for the descriptor initialiser's trails. Interest points sit on whole
// pixels of their pyramid level (two level-0 pixels apart on level 1, eight on level 3), so a
// trail's matched position is up to half that off the true one; on a plane approached straight
// on, that error alone puts the relative pose's translation direction a few percent off. The
// refiner finds the first frame's window around a trail's first position again in a later frame
// by Lucas-Kanade tracking, on level 1 (for matches above level 0) and then on level 0, started
// at the matched interest point: the correspondence of the first position is then measured, not
// rounded.
//
// The rule: a window of kWindow pixels, at most kIterations steps per level. A result is refused
// (the matched position stands) when the window has too little texture or leaves an image, or
// when it lies more than a level pixel of the match's level (plus kSlackPixels) away from the
// matched position: a descriptor match is right to within its level's pixel, so a position
// farther off is a window that slid onto other texture.
//
// Threads: one refiner belongs to one initialiser, called on its processing thread only (the
// first-frame windows it keeps are its own).

#include <optional>
#include <vector>

#include "vision/base/layer.h"
#include "vision/base/point2d.h"
#include "vision/map/key_frame.h"
#include "vision/slam/slam_trail.h"

namespace ostrel {

class TrailRefiner {
public:
    static constexpr int kWindow = 8;
    static constexpr int kIterations = 20;
    static constexpr float kSlackPixels = 1.0f;

    // Keeps levels 0 and 1 of the trails' first frame (the pixels shared) with their gradients;
    // false (nothing kept) when the frame has fewer than two levels or an empty one.
    bool setFirstFrame(const KeyFrameData& first);
    void clear();

    // The sub-pixel position in `frame` (level-0 pixels) of `trail`'s first position, searched
    // from the trail's current (matched) position; nothing when refused (see above), when no first
    // frame is kept, or when `frame`'s levels differ in size from the first frame's.
    std::optional<Point2d_<float>> refine(const SlamTrail& trail, const KeyFrameData& frame);

private:
    struct LevelCopy {
        Image<unsigned char> image;
        Layer<short> gradientX, gradientY;
    };
    // A trail's first-frame window on one level, sampled once: it depends on the first frame
    // only, while the trail is refined on every later frame.
    struct Template {
        enum : unsigned char { kUnsampled, kRefused, kUsable } state = kUnsampled;
        float x = 0.0f, y = 0.0f;  // the window centre it was sampled at (level pixels)
        float sxx = 0.0f, syy = 0.0f, sxy = 0.0f, det = 0.0f;
        float t[kWindow * kWindow], gx[kWindow * kWindow], gy[kWindow * kWindow];
    };
    // The template of the first-frame point `index` on `level`, sampled on first use.
    const Template& templateOf(int index, int level, float x, float y);
    // Lucas-Kanade tracking of `window` (at level pixels), started at (x, y) in `current`; the
    // window centre in (x, y) when true. The same steps and refusals as
    // TrackingPoint::calcPositionKLT with this refiner's settings and no region.
    static bool track(const Template& window, const Image<unsigned char>& current, float& x, float& y);

    LevelCopy levels_[2];
    bool ready_ = false;
    // Per level, per first-frame interest point; `spare_` for a trail without one.
    std::vector<Template> templates_[2];
    Template spare_;
};

}  // namespace ostrel
