#pragma once

// What the pose estimators read and write of one tracking point: its world position, where it
// was found in the image, the pixel size of the pyramid level it was found on, and two flags.
// The members carry the names of the tracking point's own, so binding the estimators to the
// map's tracking points changes this header and nothing else.

#include <TooN/TooN.h>

#include <memory>

namespace ostrel {

struct EstimatorPoint : std::enable_shared_from_this<EstimatorPoint> {
    TooN::Vector<3, float> worldPos = TooN::Zeros;
    TooN::Vector<2, float> pixFound = TooN::Zeros;  // level-0 pixels
    // Pixel size of the point's pyramid level in level-0 pixels (x, y); with the estimators'
    // use of scale factors on, residuals are measured in these level pixels.
    TooN::Vector<2, float> scaleFactors = TooN::makeVector(1.0f, 1.0f);
    bool found = false;      // only found points take part in an estimate
    bool lossScale = false;  // the bundle-adjustment estimator gives its cost half the weight
    bool isInlier = false;   // written by every estimate
};

}  // namespace ostrel
