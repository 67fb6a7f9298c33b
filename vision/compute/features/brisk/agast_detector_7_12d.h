#pragma once

#include <cstdint>
#include <vector>

#include "vision/compute/features/brisk/ast_detector.h"

// Segment-test corner detector on the 12-pixel diamond ring (arc of 7), border 3; its offsets reach
// images up to 10922 pixels wide.
class AgastDetector7_12d : public AstDetector {
public:
    AgastDetector7_12d(int width, int height);
    ~AgastDetector7_12d() override;
    AgastDetector7_12d(const AgastDetector7_12d&) = default;
    AgastDetector7_12d& operator=(const AgastDetector7_12d&) = default;

    std::vector<CvPoint>& detect(const unsigned char* image) override;
    int get_borderWidth() const override;
    void init_pattern() override;
    int cornerScore(const unsigned char* pixel) const override;

    std::int16_t offsets[12];
};
