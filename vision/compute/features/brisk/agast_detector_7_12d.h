#pragma once

#include "vision/compute/features/brisk/ast_ring_detector.h"

// Segment-test corner detector on the 12-pixel diamond ring (arc of 7), border 3; its offsets reach
// images up to 10922 pixels wide.
class AgastDetector7_12d : public AstRingDetector<ast::kRing7_12d, 12> {
public:
    AgastDetector7_12d(int width, int height);
    ~AgastDetector7_12d() override;
    AgastDetector7_12d(const AgastDetector7_12d&) = default;
    AgastDetector7_12d& operator=(const AgastDetector7_12d&) = default;
};
