#pragma once

#include <TooN/TooN.h>
#include <TooN/se3.h>

#include <string>
#include <vector>

#include "vision/base/image.h"

// Homographies, small matrices and pose helpers shared by recognition, tracking and mapping.
// Points are float 2-vectors, matrices row-major floats; arithmetic is single precision unless
// stated.
namespace ostrel {

// out = (H (p, 1)) with perspective division; no test for a zero divisor.
void transformPoint(TooN::Matrix<3, 3, float>& H, TooN::Vector<2, float>& p,
                    TooN::Vector<2, float>& out);
// Clears `out`, then appends the transform of every input point in order.
void transformPerspective(std::vector<TooN::Vector<2, float>>& in,
                          std::vector<TooN::Vector<2, float>>& out, TooN::Matrix<3, 3, float>& H);

// Whether segment p1-p2 meets segment p3-p4, endpoints included; parallel segments never meet.
bool line_intersect(TooN::Vector<2, float> p1, TooN::Vector<2, float> p2,
                    TooN::Vector<2, float> p3, TooN::Vector<2, float> p4);
// Transforms the quadrilateral q0 .. q3 and tells whether it stays simple (q0-q1 against q2-q3,
// then q1-q2 against q3-q0). Fewer than four points is no quadrilateral: false.
bool transformAndCalcBoundingBox(std::vector<TooN::Vector<2, float>>& quad,
                                 TooN::Matrix<3, 3, float>& H);
// Smallest coordinates and the spans to the largest ones.
void getBoundingRect(std::vector<TooN::Vector<2, float>>& points, float& x, float& y,
                     float& width, float& height);

float getDeterminant(const TooN::Matrix<2, 2, float>& m);
float getDeterminant(const TooN::Matrix<3, 3, float>& m);
// Adjugate over determinant: the determinant in single precision, its reciprocal in double, each
// cofactor times that reciprocal rounded to single precision. Singular input gives non-finite
// elements.
TooN::Matrix<3, 3, float> invertMatrix(const TooN::Matrix<3, 3, float>& m);
TooN::Matrix<2, 2, float> invertMatrix(const TooN::Matrix<2, 2, float>& m);

// True when p keeps at least `border` pixels from every edge of the image.
bool isImageInTheBorder(const Image<unsigned char>& image, TooN::Vector<2, float> p,
                        unsigned long border);
// acos of (R a) . b in radians, R the pose's rotation; unit vectors expected, no clamping.
float calcAngleForMeasurements(TooN::Vector<3, float>& a, const TooN::Vector<3, float>& b,
                               TooN::SE3<float>& pose);

// The tracker's one-line statistics: inlier and found counts of both trackers and the found and
// inlier ratios with three significant digits.
std::string getTrackingDebugMessage(int attempted, int kltFound, int kltInliers, int descFound,
                                    int descInliers);

}  // namespace ostrel
