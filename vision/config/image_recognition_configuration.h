#pragma once

#include "vision/config/configuration_class.h"

// Keys of ImageRecognitionConfiguration: KEY(context, type, NAME, default).
#define OSTREL_IMAGE_RECOGNITION_CONFIGURATION_KEYS(KEY, C) \
    KEY(C, int, NUM_INLIERS, 6)                             \
    KEY(C, float, INLIER_FACTOR, 1.0f)                      \
    KEY(C, int, NVC_RECO_THRES, 100)                        \
    KEY(C, int, ZIP_RECO_THRES, 70)                         \
    KEY(C, float, POSE_ACCURACY, 2.5f)                      \
    KEY(C, int, NUM_POINTS, 384)                            \
    KEY(C, float, POINTS_FACTOR, 1.0f)

namespace ostrel {

class ImageRecognitionConfiguration;
OSTREL_DECLARE_CONFIGURATION(ImageRecognitionConfiguration, OSTREL_IMAGE_RECOGNITION_CONFIGURATION_KEYS);

// Thresholds of image-target recognition. Recognition builds no object of this class: it reads
// ConfigurationStore::Defaults<ImageRecognitionConfiguration>::KEY.effectiveValue() at every use,
// so a configuration text reaches it at its next classification.
class ImageRecognitionConfiguration : public Configurable<ImageRecognitionConfiguration, false> {
public:
    ImageRecognitionConfiguration() noexcept;

    OSTREL_CONFIGURATION_MEMBERS(ImageRecognitionConfiguration, OSTREL_IMAGE_RECOGNITION_CONFIGURATION_KEYS)
};

}  // namespace ostrel
