#include "vision/compute/features/brisk/agast_detector_7_12s.h"

#include "vision/compute/features/brisk/ast_segment_test.h"

AgastDetector7_12s::AgastDetector7_12s(int width, int height)
    : AstDetector(usableWidth(width, height, ast::kRing7_12s),
                  usableHeight(width, height, ast::kRing7_12s)) {
    ast::ringOffsets(ast::kRing7_12s, this->width, offsets);
}

AgastDetector7_12s::~AgastDetector7_12s() = default;

std::vector<CvPoint>& AgastDetector7_12s::detect(const unsigned char* image) {
    scan(ast::kRing7_12s, offsets, image, 2, width - 1 - 2, 2, height - 1 - 2, corners);
    return corners;
}

int AgastDetector7_12s::get_borderWidth() const {
    return 2;
}

void AgastDetector7_12s::init_pattern() {
    ast::ringOffsets(ast::kRing7_12s, width, offsets);
}

int AgastDetector7_12s::cornerScore(const unsigned char* pixel) const {
    return ast::cornerScore(ast::kRing7_12s, offsets, pixel, threshold);
}
