#include "vision/compute/features/brisk/brisk_feature_detector.h"

#include <string>

#include "vision/compute/features/brisk/brisk_scale_space.h"
#include "vision/compute/features/brisk/oast_detector_9_16.h"

namespace dodizoVoduvavu {

BriskFeatureDetector::BriskFeatureDetector(int threshold, int octaves, float patternScale)
    : threshold_(threshold), octaves_(octaves), patternScale_(patternScale) {}

BriskFeatureDetector::~BriskFeatureDetector() = default;

norvaso::sdk::CallStatus BriskFeatureDetector::detect(const ostrel::BaseLayer<unsigned char>& image,
                                                      std::vector<ostrel::InterestPoint>& keypoints,
                                                      const ostrel::BaseLayer<unsigned char>& mask) const {
    // The first layer is the image itself and the largest: the detectors of every layer reach
    // their layer when they reach it.
    if (!OastDetector9_16::reaches(image.width, image.height)) {
        keypoints.clear();
        return norvaso::sdk::CallStatus(
            false, norvaso::sdk::Error(kImageTooLarge, kErrorDomain,
                                       "BRISK detection refuses an image of " + std::to_string(image.width) + " x " +
                                           std::to_string(image.height) + " pixels: at most " +
                                           std::to_string(kMaxImageWidth) + " x " + std::to_string(kMaxImageHeight),
                                       nullptr, false));
    }
    detectImpl(image, keypoints, mask);
    return norvaso::sdk::CallStatus::Success();
}

void BriskFeatureDetector::detectImpl(const ostrel::BaseLayer<unsigned char>& image,
                                      std::vector<ostrel::InterestPoint>& keypoints,
                                      const ostrel::BaseLayer<unsigned char>& mask) const {
    BriskScaleSpace scaleSpace(static_cast<std::uint8_t>(octaves_));
    scaleSpace.constructPyramid(image, static_cast<std::uint8_t>(threshold_), patternScale_);
    scaleSpace.getKeypoints(keypoints, mask);
}

}  // namespace dodizoVoduvavu
