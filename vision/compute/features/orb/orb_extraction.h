#pragma once

#include <utility>
#include <vector>

#include "vision/compute/engine/kernel_signatures.h"

// ORB feature extraction over an image pyramid: one interest point per feature in level-0 pixels
// (with its level, orientation in degrees and score) and one 32-byte descriptor row per point,
// level 0's features first and each level's in the order of non-maximum suppression.
//
// Every pixel step runs in the kernels of this folder: pyramid levels by subsampling, a Gaussian
// blur of each level, FAST corners, their scores and suppression, and the descriptors on the
// blurred level. Scratch memory comes from the pool and goes back to it.
//
// Regions are x, y, width, height in level-0 pixels; a region reaching outside the image is
// detected up to the image's border. A mask keeps a corner by its value (mask mode true: non-zero;
// false: 0 .. 31 or 224 .. 255); half levels sample it at their subsampling factor.
//
// Each extractor returns false, and changes nothing, without levels or with fewer suppression
// radii (or thresholds) than levels.
namespace cmp {

// Extraction from camera images with the pyramid the levels' `subSampling` describe and a FAST
// threshold per level that the caller keeps from image to image: each is moved one step toward
// 15 corners per unit of the level's feature budget and held within 2 .. 100 (wide range) or
// 6 .. 70. Budgets: (1 / mean scale)^2, five times that on the upper half of the levels, shared
// out of `featureBudget`. Detection on levels 0 and 1 stays 20 pixels inside the region; higher
// levels reach its edge. `truncatingRounding` selects orb_descriptors_wrong_rounding.
bool orb_recognition_CPU(bool wideThresholdRange, const GreyLayer& image, std::vector<ostrel::Level>& levels,
                         std::vector<ostrel::InterestPoint>& points, ostrel::Layer<unsigned char>& descriptors,
                         std::vector<int> suppressionRadii, std::vector<int>& thresholds, int featureBudget,
                         const RegionOfInterest* region, const FeatureMask* mask, bool maskMode,
                         bool truncatingRounding);

// Extraction from reference images: its own pyramid of three-quarter steps, threshold 6, budgets
// by 1 / mean scale. In strip mode each level is searched in six vertical strips of a sixth of
// the level-0 width, each with a sixth of the level's budget and the mask on every level; the
// region is then not used. Otherwise the mask applies on level 0 only. Every level's image
// becomes its unblurred pyramid level.
bool orb_recognition_HE_CPU(bool stripMode, const GreyLayer& image, std::vector<ostrel::Level>& levels,
                            std::vector<ostrel::InterestPoint>& points, ostrel::Layer<unsigned char>& descriptors,
                            std::vector<int> suppressionRadii, int featureBudget, const RegionOfInterest* region,
                            const FeatureMask* mask);

// Key-frame extraction for the hybrid tracker: the features of orb_recognition_CPU with threshold
// 6 and the region on levels 0 and 1 only, plus the Scharr gradients of every blurred level
// (pixels the blur does not write are 0), one pair per level in `gradients`. Every level's image
// is set again to its pyramid level.
bool hybrid_CPU(const GreyLayer& image, std::vector<ostrel::Level>& levels, std::vector<ostrel::InterestPoint>& points,
                ostrel::Layer<unsigned char>& descriptors, std::vector<int> suppressionRadii, int featureBudget,
                std::vector<std::pair<ostrel::Layer<short>, ostrel::Layer<short>>>& gradients,
                const RegionOfInterest* region, const FeatureMask* mask, bool maskMode, bool truncatingRounding);

}  // namespace cmp
