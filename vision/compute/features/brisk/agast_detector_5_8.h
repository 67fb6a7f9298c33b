#pragma once

#include <vector>

#include "vision/base/point2d.h"
#include "vision/compute/features/brisk/ast_ring_detector.h"

// Segment-test corner detector on the 8-pixel ring (arc of 5), border 1; its offsets reach images
// up to 32766 pixels wide.
class AgastDetector5_8 : public AstRingDetector<ast::kRing5_8, 8> {
public:
    AgastDetector5_8(int width, int height);
    ~AgastDetector5_8() override;
    AgastDetector5_8(const AgastDetector5_8&) = default;
    AgastDetector5_8& operator=(const AgastDetector5_8&) = default;

    using AstRingDetector::detect;
    using AstDetector::nms;

    // detect(image) written into `points` (emptied first); `corners` is left alone.
    void detect(const unsigned char* image, std::vector<ostrel::Point2d_<int>>& points);
    // Detection inside the size.x x size.y rectangle whose top-left pixel is `origin`, with a
    // border of 1 inside it; points hold image coordinates. The rectangle must lie inside the
    // image.
    void detect(const unsigned char* image, std::vector<ostrel::Point2d_<int>>& points,
                const ostrel::Point2d_<int>& origin, const ostrel::Point2d_<int>& size);
    // score(image, points), then nonMaximumSuppression(points, kept).
    void nms(const unsigned char* image, const std::vector<ostrel::Point2d_<int>>& points,
             std::vector<ostrel::Point2d_<int>>& kept);
};
