#include "vision/compute/features/brisk/agast_detector_5_8.h"

#include "vision/compute/features/brisk/ast_segment_test.h"

AgastDetector5_8::AgastDetector5_8(int width, int height)
    : AstDetector(usableWidth(width, height, ast::kRing5_8),
                  usableHeight(width, height, ast::kRing5_8)) {
    ast::ringOffsets(ast::kRing5_8, this->width, offsets);
}

AgastDetector5_8::~AgastDetector5_8() = default;

std::vector<CvPoint>& AgastDetector5_8::detect(const unsigned char* image) {
    scan(ast::kRing5_8, offsets, image, 1, width - 1 - 1, 1, height - 1 - 1, corners);
    return corners;
}

int AgastDetector5_8::get_borderWidth() const {
    return 1;
}

void AgastDetector5_8::init_pattern() {
    ast::ringOffsets(ast::kRing5_8, width, offsets);
}

int AgastDetector5_8::cornerScore(const unsigned char* pixel) const {
    return ast::cornerScore(ast::kRing5_8, offsets, pixel, threshold);
}

void AgastDetector5_8::detect(const unsigned char* image,
                              std::vector<ostrel::Point2d_<int>>& points) {
    scan(ast::kRing5_8, offsets, image, 1, width - 1 - 1, 1, height - 1 - 1, points);
}

void AgastDetector5_8::detect(const unsigned char* image,
                              std::vector<ostrel::Point2d_<int>>& points,
                              const ostrel::Point2d_<int>& origin,
                              const ostrel::Point2d_<int>& size) {
    scan(ast::kRing5_8, offsets, image, origin.x + 1, origin.x + size.x - 2, origin.y + 1,
         origin.y + size.y - 2, points);
}

void AgastDetector5_8::nms(const unsigned char* image,
                           const std::vector<ostrel::Point2d_<int>>& points,
                           std::vector<ostrel::Point2d_<int>>& kept) {
    score(image, points);
    nonMaximumSuppression(points, kept);
}
