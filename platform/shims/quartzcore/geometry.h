#pragma once

namespace norvaso::quartzcore {

// Sizes and places in points (a screen's scale turns them into pixels).
struct CGPoint {
    double x = 0;
    double y = 0;
};

struct CGSize {
    double width = 0;
    double height = 0;
};

struct CGRect {
    CGPoint origin;
    CGSize size;
};

inline CGRect CGRectMake(double x, double y, double width, double height) {
    return CGRect{{x, y}, {width, height}};
}

}  // namespace norvaso::quartzcore
