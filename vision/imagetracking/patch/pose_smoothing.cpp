#include "vision/imagetracking/patch/pose_smoothing.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace ostrel {

PoseVector poseToVector(const TooN::SE3<float>& pose) {
    const TooN::Vector<3, float> w = pose.get_rotation().ln();
    const TooN::Vector<3, float>& t = pose.get_translation();
    return TooN::makeVector(t[0], t[1], t[2], w[0], w[1], w[2]);
}

TooN::SE3<float> vectorToPose(const PoseVector& v) {
    return TooN::SE3<float>(TooN::SO3<float>(TooN::makeVector(v[3], v[4], v[5])), TooN::makeVector(v[0], v[1], v[2]));
}

double poseChange(const PoseVector& optimized, const PoseVector& reference) {
    const float cosine = (optimized * reference) / (std::sqrt(optimized * optimized) * std::sqrt(reference * reference));
    const float angle = std::acos(cosine);
    double S = 80.0 * static_cast<double>(angle);
    // Written so that a NaN fails the first test and becomes 6.
    if (!(S < 6.0)) S = 6.0;
    if (!(S > 0.1)) S = 0.1;
    return S;
}

void gaussianPoseFilter(int n, double sigma, const std::vector<PoseVector>& list, PoseVector& out) {
    out = TooN::Zeros;
    n = std::min<int>(n, static_cast<int>(list.size()));
    if (n <= 0) return;
    constexpr int kMaxTaps = 16;
    n = std::min(n, kMaxTaps);
    std::array<float, kMaxTaps> weights{};
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
        const double d = static_cast<double>(i);
        weights[static_cast<std::size_t>(i)] =
            static_cast<float>(std::exp(-0.5 * d * d / (sigma * sigma)) / std::sqrt(2.0 * M_PI * sigma * sigma));
        sum += weights[static_cast<std::size_t>(i)];
    }
    for (int c = 0; c < 6; ++c) {
        float acc = 0.0f;
        for (int i = 0; i < n; ++i) {
            const double w = weights[static_cast<std::size_t>(i)] / sum;
            acc = static_cast<float>(static_cast<double>(acc) +
                                     w * static_cast<double>(list[list.size() - 1 - static_cast<std::size_t>(i)][c]));
        }
        out[c] = acc;
    }
}

}  // namespace ostrel
