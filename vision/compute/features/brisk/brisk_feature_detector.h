#pragma once

#include <cstdint>
#include <vector>

#include "sdk/foundation/error.h"
#include "vision/base/interest_point.h"
#include "vision/base/layer.h"

namespace dodizoVoduvavu {

// BRISK keypoints of an 8-bit grey image: corners of the OAST 9-16 test that are maxima in
// position and scale across a pyramid of octaves and intra-octaves, refined to sub-pixel
// positions and continuous scales. Keypoints are in input-image pixels with size 10 x their
// scale, angle -1 (the descriptor sets it), the refined score as response and the layer index
// as level.
//
// detect only reads the settings, so one detector may serve several threads at once.
class BriskFeatureDetector {
public:
    // Only the low 8 bits of threshold and octaves are used (as stored values may come).
    BriskFeatureDetector(int threshold, int octaves, float patternScale);
    virtual ~BriskFeatureDetector();

    // Replaces `keypoints`. `mask` (input-image pixels, at least the image's size) drops corners
    // whose byte lies in 32..223; an empty mask keeps all.
    //
    // An image larger than the corner detectors can address (see kMaxImageWidth and
    // kMaxImageHeight) is refused: an error (code kImageTooLarge, domain kErrorDomain) and no
    // keypoints, rather than the empty list of an image without corners.
    norvaso::sdk::CallStatus detect(const ostrel::BaseLayer<unsigned char>& image,
                                    std::vector<ostrel::InterestPoint>& keypoints,
                                    const ostrel::BaseLayer<unsigned char>& mask) const;

    static constexpr int kImageTooLarge = 1;
    static constexpr const char* kErrorDomain = "com.norvaso.vision.brisk";
    // The OAST 9-16 ring's row offsets are 16 bits wide, and so are its image sizes.
    static constexpr int kMaxImageWidth = 10922;
    static constexpr int kMaxImageHeight = 32767;

    int threshold() const { return threshold_; }
    int octaves() const { return octaves_; }
    float patternScale() const { return patternScale_; }

protected:
    virtual void detectImpl(const ostrel::BaseLayer<unsigned char>& image,
                            std::vector<ostrel::InterestPoint>& keypoints,
                            const ostrel::BaseLayer<unsigned char>& mask) const;

private:
    std::int32_t threshold_;
    std::int32_t octaves_;
    float patternScale_;
};

}  // namespace dodizoVoduvavu
