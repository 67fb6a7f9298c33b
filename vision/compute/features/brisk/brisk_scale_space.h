#pragma once

#include <cstdint>
#include <vector>

#include "vision/base/interest_point.h"
#include "vision/base/layer.h"
#include "vision/compute/features/brisk/brisk_layer.h"

namespace dodizoVoduvavu {

// The BRISK scale space of one image: octaves (even layers, halving) and intra-octaves (odd
// layers, starting at two thirds), corners scored with OAST 9-16 on every layer, kept when they
// are maxima in their 3 x 3 neighbourhood and against the neighbouring layers, and refined in
// position and scale. Lives for one detection.
//
// brisk_scale_space.cpp builds the pyramid and finds the keypoints; the refinement (subpixel2D,
// getScoreMaxAbove, getScoreMaxBelow and refine3D) is in brisk_refinement.cpp.
class BriskScaleSpace {
public:
    static constexpr float basicsSize_ = 10.0f;  // keypoint size on a layer of scale 1

    // 2 x octaves layers (computed in 8 bits), or 1 for octaves 0.
    explicit BriskScaleSpace(std::uint8_t octaves, bool unused = false);
    virtual ~BriskScaleSpace();

    // Builds the layers from an 8-bit grey image with contiguous rows. A pattern scale other
    // than 1 builds four octaves of scales 1, 2, 4 and 8 whatever the layer count.
    void constructPyramid(const ostrel::BaseLayer<unsigned char>& image, std::uint8_t threshold,
                          float patternScale);
    // Replaces `keypoints` with the keypoints of the pyramid, layer by layer in corner order.
    // Corners whose mask byte (at the corner's input-image position) lies in 32..223 are
    // skipped; an empty mask keeps all, and a position outside the mask keeps its corner.
    void getKeypoints(std::vector<ostrel::InterestPoint>& keypoints,
                      const ostrel::BaseLayer<unsigned char>& mask);

    // Whether the score at (x, y) of the layer is not beaten by a neighbour in the score map as
    // it stands; ties go by the 1-2-1 smoothed scores. (x, y) lies 2 or more inside the layer.
    bool isMax2D(int layer, int x, int y) const;

    // Quadratic fit of a 3 x 3 patch of scores s_ab (a: column, b: row, each -1..1 mapped to
    // 0..2): the refined score, with the offset of its maximum in dx, dy (within -1..1).
    static float subpixel2D(int s_0_0, int s_0_1, int s_0_2, int s_1_0, int s_1_1, int s_1_2,
                            int s_2_0, int s_2_1, int s_2_2, float& delta_x, float& delta_y);
    // The best score of the layer above (below) around (x, y); 0 with ismax false when a score
    // there beats `threshold`, else ismax true and the offset of the maximum in layer pixels.
    float getScoreMaxAbove(int layer, int x_layer, int y_layer, int threshold, bool& ismax,
                           float& dx, float& dy);
    float getScoreMaxBelow(int layer, int x_layer, int y_layer, int threshold, bool& ismax,
                           float& dx, float& dy);
    // Position (input pixels), scale and score of the corner (x, y) refined across the layer,
    // the one above and the one below; 0 with ismax false when it is beaten there.
    float refine3D(int layer, int x_layer, int y_layer, float& x, float& y, float& scale,
                   bool& ismax);

    std::uint8_t layerCount() const { return layers_; }
    std::vector<BriskLayer>& pyramid() { return pyramid_; }
    const std::vector<BriskLayer>& pyramid() const { return pyramid_; }

private:
    // subpixel2D of the nine scores (threshold 1) around (x, y) of a layer.
    float subpixelAt(int layer, int x, int y, float& dx, float& dy);

    std::uint8_t layers_;
    std::vector<BriskLayer> pyramid_;
    std::uint8_t threshold_ = 0;
};

}  // namespace dodizoVoduvavu
