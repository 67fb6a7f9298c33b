#pragma once

#include <cstdint>
#include <vector>

#include "vision/compute/features/brisk/ast_detector.h"

// Segment-test corner detector on the 12-pixel square ring (arc of 7), border 2; its offsets reach
// images up to 16383 pixels wide.
class AgastDetector7_12s : public AstDetector {
public:
    AgastDetector7_12s(int width, int height);
    ~AgastDetector7_12s() override;
    AgastDetector7_12s(const AgastDetector7_12s&) = default;
    AgastDetector7_12s& operator=(const AgastDetector7_12s&) = default;

    std::vector<CvPoint>& detect(const unsigned char* image) override;
    int get_borderWidth() const override;
    void init_pattern() override;
    int cornerScore(const unsigned char* pixel) const override;

    std::int16_t offsets[12];
};
