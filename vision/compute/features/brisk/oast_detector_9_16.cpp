#include "vision/compute/features/brisk/oast_detector_9_16.h"

#include "vision/compute/features/brisk/ast_segment_test.h"

OastDetector9_16::OastDetector9_16(int width, int height)
    : AstDetector(usableWidth(width, height, ast::kRing9_16),
                  usableHeight(width, height, ast::kRing9_16)) {
    ast::ringOffsets(ast::kRing9_16, this->width, offsets);
}

OastDetector9_16::~OastDetector9_16() = default;

std::vector<CvPoint>& OastDetector9_16::detect(const unsigned char* image) {
    scan(ast::kRing9_16, offsets, image, 3, width - 1 - 3, 3, height - 1 - 3, corners);
    return corners;
}

int OastDetector9_16::get_borderWidth() const {
    return 3;
}

void OastDetector9_16::init_pattern() {
    ast::ringOffsets(ast::kRing9_16, width, offsets);
}

int OastDetector9_16::cornerScore(const unsigned char* pixel) const {
    return ast::cornerScore(ast::kRing9_16, offsets, pixel, threshold);
}
