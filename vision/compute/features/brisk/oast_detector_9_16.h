#pragma once

#include <cstdint>
#include <vector>

#include "vision/compute/features/brisk/ast_detector.h"

// Segment-test corner detector on the 16-pixel circle (arc of 9), border 3; its offsets reach
// images up to 10922 pixels wide.
class OastDetector9_16 : public AstDetector {
public:
    OastDetector9_16(int width, int height);
    ~OastDetector9_16() override;
    OastDetector9_16(const OastDetector9_16&) = default;
    OastDetector9_16& operator=(const OastDetector9_16&) = default;

    std::vector<CvPoint>& detect(const unsigned char* image) override;
    int get_borderWidth() const override;
    void init_pattern() override;
    int cornerScore(const unsigned char* pixel) const override;

    std::int16_t offsets[16];
};
