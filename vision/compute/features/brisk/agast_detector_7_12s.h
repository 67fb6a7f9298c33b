#pragma once

#include "vision/compute/features/brisk/ast_ring_detector.h"

// Segment-test corner detector on the 12-pixel square ring (arc of 7), border 2; its offsets reach
// images up to 16383 pixels wide.
class AgastDetector7_12s : public AstRingDetector<ast::kRing7_12s, 12> {
public:
    AgastDetector7_12s(int width, int height);
    ~AgastDetector7_12s() override;
    AgastDetector7_12s(const AgastDetector7_12s&) = default;
    AgastDetector7_12s& operator=(const AgastDetector7_12s&) = default;
};
