#pragma once

#include <cstdint>
#include <vector>

#include "vision/base/point2d.h"
#include "vision/compute/features/brisk/cv_point.h"

namespace ast {
struct Ring;
}

// Accelerated segment-test corner detector for one image size: detection of every pixel that
// passes the test at `threshold`, corner scores and non-maximum suppression. Images are 8-bit
// grey with rows `width` apart, given by the address of pixel (0, 0); a pixel to score is given
// by its own address and must lie at least get_borderWidth() pixels inside every edge.
//
// Lists keep their capacity between calls; a detector serves one thread at a time. Copies carry
// everything, lists and threshold included.
class AstDetector {
public:
    // Sizes beyond what the ring's 16-bit offsets can reach (see the derived classes) give a
    // detector of an empty image, which finds nothing.
    AstDetector(int width, int height);
    virtual ~AstDetector();
    AstDetector(const AstDetector&) = default;
    AstDetector& operator=(const AstDetector&) = default;

    // Empties `corners` and fills it with every passing pixel of the scan range, in scan order.
    virtual std::vector<CvPoint>& detect(const unsigned char* image) = 0;
    virtual int get_borderWidth() const = 0;
    // score(image), then nonMaximumSuppression(), over the corners of the last detect.
    virtual std::vector<CvPoint>& nms(const unsigned char* image);
    // Recomputes the ring offsets from `width`.
    virtual void init_pattern() = 0;
    // The highest threshold above `threshold` (at most 254) at which the pixel still passes, or
    // `threshold` when there is none.
    virtual int cornerScore(const unsigned char* pixel) const = 0;

    // scores[i] = cornerScore of corner i.
    void score(const unsigned char* image);
    void score(const unsigned char* image, const std::vector<ostrel::Point2d_<int>>& points);

    // Of every group of corners joined through horizontal or vertical neighbours, the one with
    // the best score survives. The input is in scan order with its scores in `scores`.
    std::vector<CvPoint>& nonMaximumSuppression();
    // The same over `points`; `kept` is emptied and receives the survivors. `scores` shorter
    // than `points` is misuse (std::invalid_argument).
    void nonMaximumSuppression(const std::vector<ostrel::Point2d_<int>>& points,
                               std::vector<ostrel::Point2d_<int>>& kept);

    std::vector<CvPoint> corners;
    std::vector<CvPoint> nmsCorners;
    std::vector<std::int32_t> scores;
    // -1 for a corner that is a maximum, else the index of a corner of its group that beat it.
    std::vector<std::int32_t> suppressedBy;
    std::int16_t width;
    std::int16_t height;
    std::int32_t threshold = 0;  // -1 to 255

protected:
    // Clears `out` and appends the pixels of columns x0..x1 and rows y0..y1 that pass at
    // `threshold` (empty ranges give nothing).
    template <class Point>
    void scan(const ast::Ring& ring, const std::int16_t* offsets, const unsigned char* image,
              int x0, int x1, int y0, int y1, std::vector<Point>& out) const;

    // `width` and `height` when `ring`'s offsets can address such an image, else 0.
    static int usableWidth(int width, int height, const ast::Ring& ring);
    static int usableHeight(int width, int height, const ast::Ring& ring);
};
