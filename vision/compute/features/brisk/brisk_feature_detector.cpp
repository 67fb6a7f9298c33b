#include "vision/compute/features/brisk/brisk_feature_detector.h"

#include "vision/compute/features/brisk/brisk_scale_space.h"

namespace dodizoVoduvavu {

BriskFeatureDetector::BriskFeatureDetector(int threshold, int octaves, float patternScale)
    : threshold_(threshold), octaves_(octaves), patternScale_(patternScale) {}

BriskFeatureDetector::~BriskFeatureDetector() = default;

void BriskFeatureDetector::detect(const ostrel::BaseLayer<unsigned char>& image,
                                  std::vector<ostrel::InterestPoint>& keypoints,
                                  const ostrel::BaseLayer<unsigned char>& mask) const {
    detectImpl(image, keypoints, mask);
}

void BriskFeatureDetector::detectImpl(const ostrel::BaseLayer<unsigned char>& image,
                                      std::vector<ostrel::InterestPoint>& keypoints,
                                      const ostrel::BaseLayer<unsigned char>& mask) const {
    BriskScaleSpace scaleSpace(static_cast<std::uint8_t>(octaves_));
    scaleSpace.constructPyramid(image, static_cast<std::uint8_t>(threshold_), patternScale_);
    scaleSpace.getKeypoints(keypoints, mask);
}

}  // namespace dodizoVoduvavu
