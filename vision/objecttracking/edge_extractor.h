#pragma once

#include "vision/base/layer.h"
#include "vision/map/key_frame.h"
#include "vision/objecttracking/gradient_match_image.h"

namespace ostrel {

// Turns a key frame's Scharr gradients into a GradientMatchImage: level 0 (the size of pyramid
// level 0) keeps thin, strong, consistently oriented edge pixels, level 1 (the size of pyramid
// level 2) max-pools level 0, so that a ring of radius r there covers four times the displacement
// of level 0.
//
// One extractor belongs to one tracker and is used on its thread; it keeps its working image
// between frames and reallocates only when the frame size changes.
class EdgeExtractor {
public:
    // t: the edge threshold on the gradient magnitude (Scharr units, gain 32). The object
    // tracker uses 100, the joint template-edge tracker 150.
    explicit EdgeExtractor(float t);

    // Builds the two levels from gradient levels 0 and 2 of the key frame (which must hold a
    // record; a gradient level it does not have counts as an empty image, which gives an empty
    // level) and returns an independent copy of them.
    GradientMatchImage prepareFromKeyFrame(const KeyFrame& keyFrame);
    // The same levels built straight into `result`, without `image` and without a copy. A caller
    // that keeps its result from frame to frame reuses its buffers (those it alone holds at the
    // right size; any other buffer is replaced, so a layer shared with an earlier result is never
    // written), where the form above allocates and fills a new image every frame. The form for
    // per-frame use.
    void prepareFromKeyFrame(const KeyFrame& keyFrame, GradientMatchImage& result) const;

    // Magnitude, unit direction and threshold of every pixel in rows 4 to height - 5 and in the
    // groups of four columns that start at 4, 8, 12, ... below width - 4 (see kernels::
    // edgeGradients; the threshold is the square of t truncated to an integer). Other pixels are
    // not written. Nothing happens unless gx, gy and the level's four buffers all share one size
    // of at least 9 x 9.
    void prepareFromLevel(const Layer<short>& gx, const Layer<short>& gy,
                          GradientMatchImage::LevelData& level) const;

    // Keeps an edge pixel's magnitude only where it is a strict maximum across its edge and has
    // two strong, like-oriented neighbours along it (kernels::suppressEdgeRow), which removes
    // isolated responses, line ends and thick edges. The test runs on rows 4, 5, 6, ... in pairs
    // (stopping after the pair starting at y0 once y0 + 2 >= height - 4) and on the groups of
    // four columns starting at 4, 8, ... below width - 8; every pixel outside that region, where
    // the test does not run, gets magnitude 0 as well (a level below 9 x 9 becomes all 0). The
    // normals and squared magnitudes are not changed.
    void nonMaxSuppressGradients(GradientMatchImage::LevelData& level) const;

    // Max-pools `source` into `target`: with f = source width / target width (integer), target
    // pixel (x, y) takes magnitude and normal of the strongest pixel of the f x f source block at
    // (f x, f y), the first one scanning rows top to bottom, left to right, on ties; 0, 0, 0 when
    // none exceeds 0. Rows the source lacks count as no edge. f = 0 clears the target's three float
    // buffers. target.squaredMagnitude is not written. The target's float buffers must have its
    // magnitude's size.
    static void makeMaxpoolLevel(const GradientMatchImage::LevelData& source, GradientMatchImage::LevelData& target);

    // The edge threshold for a frame taken in failing light: `t` while the frame's mean grey level
    // (of its coarsest pyramid level) is at least kLitMeanGrey; below, t scaled by mean /
    // kLitMeanGrey, but not below kFailingLightShare of t. Gradients fall with the light: in an
    // eighth of full light a model's edges had fallen under the threshold made for full light,
    // and the poses lost their edges' support while hundreds of feature points still held them.
    // The floor keeps the sensor's noise (about a fifth of the full-light threshold) out.
    static constexpr float kLitMeanGrey = 64.0f;
    static constexpr float kFailingLightShare = 0.4f;
    static float thresholdInLight(float t, const KeyFrame& keyFrame);

    // The working levels of the first form of prepareFromKeyFrame.
    GradientMatchImage image;
    float minGradientMagnitude;

private:
    // The three steps on levels sized for the key frame.
    void extractInto(const KeyFrame& keyFrame, GradientMatchImage& edges) const;
};

}  // namespace ostrel
