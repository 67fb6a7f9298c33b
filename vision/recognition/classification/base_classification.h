#pragma once

#include <vector>

#include "sdk/foundation/camera_frame.h"
#include "vision/base/image_size.h"
#include "vision/base/interest_point.h"
#include "vision/base/layer.h"
#include "vision/recognition/classification_records.h"

namespace ostrel {

// Decides which image targets of a dataset are in a camera frame and where. Every
// classification is independent of the one before; one instance is used by one thread at a time.
class BaseClassification {
public:
    BaseClassification() = default;
    virtual ~BaseClassification() = default;
    BaseClassification(const BaseClassification&) = delete;
    BaseClassification& operator=(const BaseClassification&) = delete;

    // Verifies one planar candidate by a homography from its reference keypoints to the frame's.
    // The frame's features may come from a crop of the frame starting at (offsetX, offsetY);
    // targetSize is the reference image's size, imageSize that of the image the frame features
    // were taken from. An empty mask (height, stride or bytes per pixel 0) masks nothing;
    // maxResults of 2 or more switches on spatial clustering (images at least 321 wide) and the
    // PROSAC search.
    //
    // False rejects the candidate: mismatched or empty point and descriptor lists, too few
    // matches or inliers (NUM_INLIERS x INLIER_FACTOR), no pose, or a projected outline that is
    // not a simple quadrilateral. Whatever was written before the rejection stays in `result`
    // (queryPointCount, matchCount, pose, inlierCount, in that order); matchCountOut gets
    // matchCount.
    bool verifySpatiallyH(ClassifyResult& result, const std::vector<InterestPoint>& targetPoints,
                          const Layer<unsigned char>& targetDescriptors, const std::vector<InterestPoint>& framePoints,
                          const Layer<unsigned char>& frameDescriptors, Size targetSize, Size imageSize,
                          int& matchCountOut, int offsetX, int offsetY, const BaseLayer<unsigned char>& mask,
                          const norvaso::sdk::ColorCameraFrameMetadata& metadata, int maxResults) const;
};

}  // namespace ostrel
