#pragma once

// The steps the three ORB extractors share: feature budgets per level, detection margins from a
// region of interest, the mask view of a level, detection and description on one blurred level,
// and writing the levels' features out as points and descriptor rows.
#include <memory>
#include <optional>
#include <vector>

#include "vision/base/interest_point.h"
#include "vision/base/layer.h"
#include "vision/base/layer_views.h"
#include "vision/base/level.h"
#include "vision/compute/engine/kernel_signatures.h"
#include "vision/compute/engine/scratch_buffer.h"

namespace cmp::orb {

enum class BudgetWeights {
    Recognition,  // (1 / mean scale)^2, five times that on the upper half of the levels
    Flat,         // 1 / mean scale
};

// Each level's share of `total` by its weight, from the levels' scale factors, rounded half to
// even. 0 means no cap.
std::vector<int> featureBudgets(const std::vector<ostrel::Level>& levels, int total, BudgetWeights weights);

struct Margins {
    int left = 0, right = 0, top = 0, bottom = 0;
};

// Margins in level pixels that keep detection inside `region` (level-0 pixels) on a W x H level
// with scale factors (sx, sy), each truncated toward zero and never below 0 (a region reaching
// outside the image is detected up to the image's border). `widened` moves each margin 20 pixels
// out, to the region's own edge. No region: all 0.
Margins regionMargins(const RegionOfInterest* region, float sx, float sy, int width, int height, bool widened);

// The caller's mask for a level k times smaller than level 0: a copy of the view at k times its
// scale. None without a mask.
std::optional<FeatureMask> levelMask(const FeatureMask* mask, int k);

// Level-0 width over the level width in integers, 0 for an empty level.
int maskStep(int baseWidth, int levelWidth);

// FAST threshold after one image: one step toward 15 corners per unit of budget, within 2 .. 100
// (wide) or 6 .. 70.
int adaptedThreshold(int threshold, int detected, int budget, bool wideRange);

// The features one level keeps, in order, with their descriptors.
struct LevelFeatures {
    int kept = 0;
    float scaleX = 1.0f, scaleY = 1.0f;
    std::shared_ptr<Buffer<unsigned short>> scaledCorners;
    std::shared_ptr<Buffer<float>> scores, angles;
    std::shared_ptr<Buffer<unsigned int>> words;
};

// Detection and description on one blurred level. Several detection windows may be run in turn
// (the strips of a level): each appends its corners and its survivors after those before.
class LevelDetector {
public:
    LevelDetector(const unsigned char* blurred, int width, int height);

    // orb_fast, orb_response and orb_nonmax over one window; returns the number of FAST corners.
    int detect(int threshold, const Margins& margins, const FeatureMask* mask, bool maskMode, int radius, int cap);
    int detected() const { return detected_; }
    int kept() const { return kept_; }

    // Orientation, descriptors, scores and level-0 positions of the corners kept so far.
    LevelFeatures describe(bool truncatingRounding, float scaleX, float scaleY) const;

private:
    const unsigned char* blurred_;
    int width_, height_;
    int capacity_;
    std::shared_ptr<Buffer<unsigned short>> candidates_, keptCorners_;
    std::shared_ptr<Buffer<float>> responses_;
    int detected_ = 0, kept_ = 0;
};

// Scratch image of `width` x `height` bytes, as the pool hands it out or all 0.
std::shared_ptr<Buffer<unsigned char>> scratchImage(int width, int height);
std::shared_ptr<Buffer<unsigned char>> clearedImage(int width, int height);

// Replaces the points and the descriptor image with the levels' features in level order.
void writeFeatures(const std::vector<LevelFeatures>& levels, std::vector<ostrel::InterestPoint>& points,
                   ostrel::Layer<unsigned char>& descriptors);

}  // namespace cmp::orb
