#include "vision/base/geometry.h"

#include <cfloat>
#include <cmath>
#include <sstream>

namespace ostrel {

namespace {

float cross(const TooN::Vector<2, float>& a, const TooN::Vector<2, float>& b) {
    return a[0] * b[1] - a[1] * b[0];
}

}  // namespace

void transformPoint(TooN::Matrix<3, 3, float>& H, TooN::Vector<2, float>& p,
                    TooN::Vector<2, float>& out) {
    const float x = p[0], y = p[1];
    const float w = H(2, 0) * x + H(2, 1) * y + H(2, 2);
    out = TooN::makeVector((H(0, 0) * x + H(0, 1) * y + H(0, 2)) / w,
                           (H(1, 0) * x + H(1, 1) * y + H(1, 2)) / w);
}

void transformPerspective(std::vector<TooN::Vector<2, float>>& in,
                          std::vector<TooN::Vector<2, float>>& out, TooN::Matrix<3, 3, float>& H) {
    out.clear();
    out.reserve(in.size());
    for (TooN::Vector<2, float>& p : in) {
        TooN::Vector<2, float> transformed;
        transformPoint(H, p, transformed);
        out.push_back(transformed);
    }
}

bool line_intersect(TooN::Vector<2, float> p1, TooN::Vector<2, float> p2,
                    TooN::Vector<2, float> p3, TooN::Vector<2, float> p4) {
    const TooN::Vector<2, float> d1 = p2 - p1, d2 = p4 - p3, w = p1 - p3;
    const float denominator = cross(d1, d2);
    // p1 + t d1 = p3 + s d2.
    const float t = cross(d2, w) / denominator;
    const float s = cross(d1, w) / denominator;
    // Comparisons with a NaN parameter are false, so parallel segments never meet.
    return t >= 0.0f && t <= 1.0f && s >= 0.0f && s <= 1.0f;
}

bool transformAndCalcBoundingBox(std::vector<TooN::Vector<2, float>>& quad,
                                 TooN::Matrix<3, 3, float>& H) {
    if (quad.size() < 4) return false;
    TooN::Vector<2, float> q[4];
    for (int i = 0; i < 4; ++i) transformPoint(H, quad[static_cast<std::size_t>(i)], q[i]);
    if (line_intersect(q[0], q[1], q[2], q[3])) return false;
    return !line_intersect(q[1], q[2], q[3], q[0]);
}

void getBoundingRect(std::vector<TooN::Vector<2, float>>& points, float& x, float& y,
                     float& width, float& height) {
    float minX = FLT_MAX, minY = FLT_MAX, maxX = -FLT_MAX, maxY = -FLT_MAX;
    for (const TooN::Vector<2, float>& p : points) {
        if (p[0] < minX) minX = p[0];
        if (p[1] < minY) minY = p[1];
        if (p[0] > maxX) maxX = p[0];
        if (p[1] > maxY) maxY = p[1];
    }
    x = minX;
    y = minY;
    width = maxX - minX;
    height = maxY - minY;
}

float getDeterminant(const TooN::Matrix<2, 2, float>& m) {
    return m(0, 0) * m(1, 1) - m(0, 1) * m(1, 0);
}

float getDeterminant(const TooN::Matrix<3, 3, float>& m) {
    return m(0, 0) * (m(1, 1) * m(2, 2) - m(1, 2) * m(2, 1)) -
           m(0, 1) * (m(1, 0) * m(2, 2) - m(1, 2) * m(2, 0)) +
           m(0, 2) * (m(1, 0) * m(2, 1) - m(1, 1) * m(2, 0));
}

TooN::Matrix<3, 3, float> invertMatrix(const TooN::Matrix<3, 3, float>& m) {
    const double r = 1.0 / static_cast<double>(getDeterminant(m));
    const auto element = [r](float cofactor) { return static_cast<float>(cofactor * r); };
    TooN::Matrix<3, 3, float> inverse;
    inverse(0, 0) = element(m(1, 1) * m(2, 2) - m(1, 2) * m(2, 1));
    inverse(0, 1) = element(m(0, 2) * m(2, 1) - m(0, 1) * m(2, 2));
    inverse(0, 2) = element(m(0, 1) * m(1, 2) - m(0, 2) * m(1, 1));
    inverse(1, 0) = element(m(1, 2) * m(2, 0) - m(1, 0) * m(2, 2));
    inverse(1, 1) = element(m(0, 0) * m(2, 2) - m(0, 2) * m(2, 0));
    inverse(1, 2) = element(m(0, 2) * m(1, 0) - m(0, 0) * m(1, 2));
    inverse(2, 0) = element(m(1, 0) * m(2, 1) - m(1, 1) * m(2, 0));
    inverse(2, 1) = element(m(0, 1) * m(2, 0) - m(0, 0) * m(2, 1));
    inverse(2, 2) = element(m(0, 0) * m(1, 1) - m(0, 1) * m(1, 0));
    return inverse;
}

TooN::Matrix<2, 2, float> invertMatrix(const TooN::Matrix<2, 2, float>& m) {
    const double r = 1.0 / static_cast<double>(m(0, 0) * m(1, 1) - m(0, 1) * m(1, 0));
    TooN::Matrix<2, 2, float> inverse;
    inverse(0, 0) = static_cast<float>(m(1, 1) * r);
    inverse(0, 1) = static_cast<float>(-m(0, 1) * r);
    inverse(1, 0) = static_cast<float>(-m(1, 0) * r);
    inverse(1, 1) = static_cast<float>(m(0, 0) * r);
    return inverse;
}

bool isImageInTheBorder(const Image<unsigned char>& image, TooN::Vector<2, float> p,
                        unsigned long border) {
    // In float, so that a border wider than the image excludes every point.
    const float margin = static_cast<float>(border);
    return p[0] >= margin && p[1] >= margin &&
           p[0] < static_cast<float>(image.width) - margin &&
           p[1] < static_cast<float>(image.height) - margin;
}

float calcAngleForMeasurements(TooN::Vector<3, float>& a, const TooN::Vector<3, float>& b,
                               TooN::SE3<float>& pose) {
    const TooN::Vector<3, float> rotated = pose.get_rotation() * a;
    return std::acos(rotated * b);
}

std::string getTrackingDebugMessage(int attempted, int kltFound, int kltInliers, int descFound,
                                    int descInliers) {
    std::ostringstream text;
    text.precision(3);
    const int found = kltFound + descFound;
    text << "klt-inl: " << kltInliers << "/" << kltFound << ", desc-inl: " << descInliers << "/"
         << descFound << " (of " << attempted << " att.) , fnd-r: "
         << static_cast<float>(found) / static_cast<float>(attempted)
         << " inl-r: " << static_cast<float>(kltInliers + descInliers) / static_cast<float>(found);
    return text.str();
}

}  // namespace ostrel
