#pragma once

#include <cstdint>
#include <vector>

#include "vision/compute/features/brisk/ast_detector.h"
#include "vision/compute/features/brisk/ast_segment_test.h"

// What every segment-test detector does with its ring: offsets for its width, detection over
// the whole image inside the ring's border, and the corner score, all through the shared
// segment test (ast_segment_test.h). The detectors of the family differ only in `kRing`, whose
// `kPositions` ring offsets each keeps.
template <const ast::Ring& kRing, int kPositions>
class AstRingDetector : public AstDetector {
public:
    ~AstRingDetector() override = default;

    std::vector<CvPoint>& detect(const unsigned char* image) override {
        const int border = kRing.border;
        scan(kRing, offsets, image, border, width - 1 - border, border, height - 1 - border, corners);
        return corners;
    }
    int get_borderWidth() const override { return kRing.border; }
    void init_pattern() override { ast::ringOffsets(kRing, width, offsets); }
    int cornerScore(const unsigned char* pixel) const override {
        return ast::cornerScore(kRing, offsets, pixel, threshold);
    }

    // Whether the ring's 16-bit offsets reach every pixel of a width x height image; a detector
    // made for a larger one sees an empty image and finds nothing.
    static bool reaches(int width, int height) {
        return width >= 0 && height >= 0 && usableWidth(width, height, kRing) == width &&
               usableHeight(width, height, kRing) == height;
    }

    std::int16_t offsets[kPositions];

protected:
    // An image beyond what the ring's 16-bit offsets can reach gives a detector of an empty image.
    AstRingDetector(int width, int height)
        : AstDetector(usableWidth(width, height, kRing), usableHeight(width, height, kRing)) {
        ast::ringOffsets(kRing, this->width, offsets);
    }
    AstRingDetector(const AstRingDetector&) = default;
    AstRingDetector& operator=(const AstRingDetector&) = default;
};
