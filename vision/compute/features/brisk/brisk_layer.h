#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "vision/base/image.h"
#include "vision/base/layer.h"
#include "vision/compute/features/brisk/agast_detector_5_8.h"
#include "vision/compute/features/brisk/cv_point.h"
#include "vision/compute/features/brisk/oast_detector_9_16.h"

namespace dodizoVoduvavu {

// One layer of the BRISK scale space: its image, a map of corner scores filled lazily, its
// place in the input image (input coordinate = layer coordinate x scale + offset) and its own
// two corner detectors. Score cells holding 0, 1 or 2 count as not yet computed.
//
// Copies share the image and the score map and get detectors of their own.
class BriskLayer {
public:
    enum Mode { HalfSample = 0, TwoThirdSample = 1 };

    // Layer 0: width x height x bytes-per-pixel bytes copied from the image's first pixel.
    explicit BriskLayer(const ostrel::BaseLayer<unsigned char>& image, float scale = 1.0f,
                        float offset = 0.0f);
    // The next layer: the parent half-sampled (scale x 2) or two-thirds-sampled (scale x 1.5).
    BriskLayer(const BriskLayer& parent, int mode);
    BriskLayer(const BriskLayer& other);
    BriskLayer& operator=(const BriskLayer& other);
    BriskLayer(BriskLayer&&) noexcept;
    BriskLayer& operator=(BriskLayer&&) noexcept;
    virtual ~BriskLayer();

    // OAST 9-16 corners at `threshold` in scan order; their scores go to the score map.
    void getAgastPoints(std::uint8_t threshold, std::vector<CvPoint>& corners);
    // The OAST score (0 when below `threshold`) at a position at least 3 pixels inside the
    // layer, cached in the score map; 0 elsewhere.
    int getAgastScore(int x, int y, int threshold);
    // Bilinear blend of the four integer scores around (xf, yf) for scale <= 1; a box average
    // of the score map for larger scales.
    int getAgastScore(float xf, float yf, int threshold, float scale = 1.0f);
    // The AGAST 5-8 score at threshold 0 of a pixel at least 2 inside the layer, else 0; not
    // cached.
    int getAgastScore_5_8(int x, int y);

    // The score map averaged over the scale x scale square around (xf, yf), for scale > 1.
    // Cells outside the map count as 0.
    static int value(const ostrel::Layer<unsigned char>& map, float xf, float yf, float scale);
    // 3 x 3 blocks to 2 x 2; sources of at most 2 columns or rows, or at most 8 pixels, leave
    // the destination as it is.
    static void twothirdsample(const ostrel::Image<unsigned char>& source,
                               ostrel::Image<unsigned char>& destination);

    const ostrel::Image<unsigned char>& img() const { return img_; }
    const ostrel::Layer<unsigned char>& scores() const { return scores_; }
    ostrel::Layer<unsigned char>& scores() { return scores_; }
    float scale() const { return scale_; }
    float offset() const { return offset_; }

private:
    void makeDetectors();

    ostrel::Image<unsigned char> img_;
    ostrel::Layer<unsigned char> scores_;
    // 1 + the full OAST score (at least 0) of each pixel once computed, 0 before: a score map
    // cell of 0, 1 or 2 is asked for again and again, and its answer at any threshold from 1
    // up follows from the full score.
    ostrel::Layer<unsigned char> fullScores_;
    float scale_ = 1.0f;
    float offset_ = 0.0f;
    std::unique_ptr<OastDetector9_16> oast_;
    std::unique_ptr<AgastDetector5_8> agast_;
};

}  // namespace dodizoVoduvavu
