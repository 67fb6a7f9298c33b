#pragma once

#include <vector>

#include "vision/base/image.h"
#include "vision/base/interest_point.h"
#include "vision/compute/features/keypoints/vexholm_keypoint_detector_config.h"
#include "vision/compute/features/keypoints/vexholm_keypoint_detector_layer.h"

namespace ostrel {

// Corner-like keypoints of an 8-bit grey image over several pyramid levels (each half the size
// of the one before), strongest first per level and spread over each level by a grid quota.
// A detector is used by one thread at a time.
class VexholmKeypointDetector {
public:
    // Takes `levels` and `maxKeypoints` of `config`; the per-level configurations are always
    // derived from the built-in base configuration.
    explicit VexholmKeypointDetector(const VexholmKeypointDetectorConfig& config);
    virtual ~VexholmKeypointDetector() = default;

    // Replaces `keypoints` with the keypoints of `image` under `detectionConfig` (the
    // detector's own when null), level 0 first, in level-0 pixels, each with its response on
    // every level it can be looked up on. With `smooth` every level is blurred with the 5 x 5
    // Gaussian first. A configuration with fewer layer configurations than levels detects
    // nothing. Keeps the levels' layers and selections until the next detection.
    void getKeypoints(const Image<unsigned char>& image, std::vector<InterestPoint>& keypoints,
                      const VexholmKeypointDetectorConfig* detectionConfig, bool smooth);

    VexholmKeypointDetectorConfig config;
    VexholmKeypointDetectorConfig lastConfig{4, 2073600, {}};
    std::vector<VexholmKeypointDetectorLayer> layers;
    std::vector<std::vector<InterestPoint>> selected;
    double maxResponse = 0.0;  // of the strongest candidates of the last detection's levels
};

}  // namespace ostrel
