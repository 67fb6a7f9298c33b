#include "vision/compute/features/brisk/agast_detector_5_8.h"

AgastDetector5_8::AgastDetector5_8(int width, int height) : AstRingDetector(width, height) {}

AgastDetector5_8::~AgastDetector5_8() = default;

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
