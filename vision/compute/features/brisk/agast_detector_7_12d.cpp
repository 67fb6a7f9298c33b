#include "vision/compute/features/brisk/agast_detector_7_12d.h"

#include "vision/compute/features/brisk/ast_segment_test.h"

AgastDetector7_12d::AgastDetector7_12d(int width, int height)
    : AstDetector(usableWidth(width, height, ast::kRing7_12d),
                  usableHeight(width, height, ast::kRing7_12d)) {
    ast::ringOffsets(ast::kRing7_12d, this->width, offsets);
}

AgastDetector7_12d::~AgastDetector7_12d() = default;

std::vector<CvPoint>& AgastDetector7_12d::detect(const unsigned char* image) {
    scan(ast::kRing7_12d, offsets, image, 3, width - 1 - 3, 3, height - 1 - 3, corners);
    return corners;
}

int AgastDetector7_12d::get_borderWidth() const {
    return 3;
}

void AgastDetector7_12d::init_pattern() {
    ast::ringOffsets(ast::kRing7_12d, width, offsets);
}

int AgastDetector7_12d::cornerScore(const unsigned char* pixel) const {
    return ast::cornerScore(ast::kRing7_12d, offsets, pixel, threshold);
}
