#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "vision/base/image.h"
#include "vision/base/interest_point.h"
#include "vision/base/layer.h"
#include "vision/compute/features/brisk/brisk_pattern.h"

namespace dodizoVoduvavu {

// BRISK binary descriptors: each sample of a circular pattern of points is smoothed by a box
// average, the keypoint's orientation comes from the intensity gradient over the long point
// pairs, and each short pair gives one bit (first sample brighter than the second), bit n in bit
// n mod 8 of byte n / 8. Images are 8-bit grey with packed rows; keypoint sizes are 10 pixels
// times their scale, as the BRISK detector gives them.
//
// Immutable after construction: one extractor may serve several threads at once as long as
// they do not share keypoint lists or outputs.
class BriskDescriptorExtractor {
public:
    static constexpr float basicSize_ = 10.0f;
    static constexpr int scales_ = BriskPattern::kScales;
    static constexpr float scalerange_ = 20.0f;
    static constexpr int n_rot_ = BriskPattern::kRotations;

    // The standard pattern: 60 points on rings of radii 0, 2.9, 4.9, 7.4 and 10.8 times
    // 0.85 x patternScale, giving 512-bit descriptors at pattern scale 1. A pattern scale that is
    // not a positive finite number, or one too large for the tables, is misuse
    // (std::invalid_argument).
    BriskDescriptorExtractor(bool rotationInvariant, bool scaleInvariant, float patternScale);
    // A pattern of one's own (see BriskPattern::shared for what is refused).
    BriskDescriptorExtractor(const std::vector<float>& radiusList,
                             const std::vector<int>& numberList, bool rotationInvariant,
                             bool scaleInvariant, float dMax, float dMin,
                             const std::vector<int>& indexChange);
    virtual ~BriskDescriptorExtractor();

    // Removes, in place, the keypoints whose pattern would leave the image, and gives the kept
    // ones' scale indices in `scales`, in the same order.
    void removeBorderKeypoints(const ostrel::BaseLayer<unsigned char>& image,
                               std::vector<ostrel::InterestPoint>& keypoints,
                               std::vector<int>& scales) const;

    // Appends one feature point per kept keypoint (their positions stay in `keypoints`).
    virtual void compute(const ostrel::BaseLayer<unsigned char>& image,
                         std::vector<ostrel::InterestPoint>& keypoints,
                         std::vector<ostrel::FeaturePoint>& featurePoints) const;
    // Replaces `descriptors` with one row of descriptorSize() bytes per kept keypoint.
    virtual void compute(const ostrel::BaseLayer<unsigned char>& image,
                         std::vector<ostrel::InterestPoint>& keypoints,
                         ostrel::Layer<unsigned char>& descriptors) const;
    // Border removal and the orientation of every remaining keypoint, written to its angle.
    virtual void computeAngle(const ostrel::BaseLayer<unsigned char>& image,
                              std::vector<ostrel::InterestPoint>& keypoints) const;

    // 1024 x the smoothed grey value of pattern point `point` at the given scale and rotation
    // indices around (keyX, keyY). `integral` is the (width + 1) x (height + 1) integral image.
    int smoothedIntensity(const ostrel::BaseLayer<unsigned char>& image,
                          const ostrel::Image<int>& integral, float keyX, float keyY,
                          unsigned scale, unsigned rotation, unsigned point) const;

    int descriptorSize() const { return pattern_->descriptorLength; }
    const BriskPattern& pattern() const { return *pattern_; }

    // The pattern scale index of a keypoint of `size`, 0 to 47 (with scale invariance off,
    // that of size 14.5 whatever the size).
    int scaleIndex(double size) const;
    // The pattern rotation index, 0 to 511, of an angle in degrees.
    static int rotationIndex(double angleDegrees);

protected:
    virtual void computeImpl(const ostrel::BaseLayer<unsigned char>& image,
                             std::vector<ostrel::InterestPoint>& keypoints,
                             std::vector<ostrel::FeaturePoint>& featurePoints) const;
    virtual void computeImpl(const ostrel::BaseLayer<unsigned char>& image,
                             std::vector<ostrel::InterestPoint>& keypoints,
                             ostrel::Layer<unsigned char>& descriptors) const;

private:
    void generateKernel(const std::vector<float>& radiusList, const std::vector<int>& numberList,
                        float dMax, float dMin, const std::vector<int>& indexChange);
    // The descriptor of one kept keypoint (orienting it first with rotation invariance) into
    // `descriptor`, which holds descriptorSize() zero bytes.
    void describe(const ostrel::BaseLayer<unsigned char>& image, const ostrel::Image<int>& integral,
                  ostrel::InterestPoint& keypoint, int scale, std::vector<int>& samples,
                  unsigned char* descriptor) const;
    // The orientation from the rotation-0 samples, in degrees.
    double orientation(const std::vector<int>& samples) const;
    // Fills descriptor bytes (descriptorSize() of them, zero on entry) from the samples.
    void writeBits(const std::vector<int>& samples, unsigned char* descriptor) const;
    void sample(const ostrel::BaseLayer<unsigned char>& image, const ostrel::Image<int>& integral,
                const ostrel::InterestPoint& keypoint, int scale, int rotation,
                std::vector<int>& samples) const;

    bool rotationInvariance_;
    bool scaleInvariance_;
    std::shared_ptr<const BriskPattern> pattern_;
};

}  // namespace dodizoVoduvavu
