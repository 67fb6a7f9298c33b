#pragma once

#include "vision/compute/features/brisk/ast_ring_detector.h"

// Segment-test corner detector on the 16-pixel circle (arc of 9), border 3; its offsets reach
// images up to 10922 pixels wide.
class OastDetector9_16 : public AstRingDetector<ast::kRing9_16, 16> {
public:
    OastDetector9_16(int width, int height);
    ~OastDetector9_16() override;
    OastDetector9_16(const OastDetector9_16&) = default;
    OastDetector9_16& operator=(const OastDetector9_16&) = default;
};
