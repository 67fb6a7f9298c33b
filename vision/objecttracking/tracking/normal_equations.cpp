#include "vision/objecttracking/tracking/normal_equations.h"

#include <TooN/Cholesky.h>

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace ostrel::normalequations {

void accumulate(const std::vector<TooN::Vector<6, float>>& jacobians, const std::vector<float>& residuals,
                const std::vector<float>& weights, float factor, TooN::Vector<6, float>& g,
                TooN::Matrix<6, 6, float>& H) {
    const std::size_t count = std::min({jacobians.size(), residuals.size(), weights.size()});
    // Thousands of rows per iteration: through plain floats (a 6 x 6 TooN matrix is stored row by
    // row), as element calls each cost a call in the sanitizer builds. The sums run in local
    // copies, which no row can alias, so that they stay in registers rather than going through
    // memory at every row; each element still adds its terms in row order, from its value on entry.
    float h[36], gradient[6];
    std::copy_n(&H(0, 0), 36, h);
    std::copy_n(&g[0], 6, gradient);
    for (std::size_t i = 0; i < count; ++i) {
        if (weights[i] == 0.0f) continue;
        const float w = factor * weights[i];
        const float* J = &jacobians[i][0];
        const float wr = w * residuals[i];
        for (int r = 0; r < 6; ++r) {
            gradient[r] += wr * J[r];
            const float wj = w * J[r];
            for (int c = r; c < 6; ++c) h[6 * r + c] += wj * J[c];
        }
    }
    std::copy_n(h, 36, &H(0, 0));
    std::copy_n(gradient, 6, &g[0]);
}

TooN::Matrix<6, 6, float> symmetric(const TooN::Matrix<6, 6, float>& H) {
    TooN::Matrix<6, 6, float> full = H;
    for (int r = 0; r < 6; ++r)
        for (int c = 0; c < r; ++c) full(r, c) = full(c, r);
    return full;
}

TooN::Vector<6, float> solveDamped(const TooN::Matrix<6, 6, float>& H, const TooN::Vector<6, float>& g, float lambda) {
    TooN::Matrix<6, 6, float> damped = symmetric(H);
    for (int i = 0; i < 6; ++i) damped(i, i) += lambda * std::clamp(damped(i, i), 1e-6f, 1e16f);
    TooN::Cholesky<6, float> cholesky(damped);
    return cholesky.backsub(g);
}

bool hasNaN(const TooN::Vector<6, float>& step) {
    for (int i = 0; i < 6; ++i)
        if (std::isnan(step[i])) return true;
    return false;
}

void scaleColumns(std::vector<TooN::Vector<6, float>>& jacobians, TooN::Vector<6, float>& scale, bool recompute) {
    if (recompute) {
        TooN::Vector<6, double> sums = TooN::Zeros;
        for (const TooN::Vector<6, float>& row : jacobians)
            for (int k = 0; k < 6; ++k) sums[k] += static_cast<double>(row[k]) * row[k];
        for (int k = 0; k < 6; ++k) scale[k] = static_cast<float>(1.0 / (1.0 + std::sqrt(sums[k])));
    }
    for (TooN::Vector<6, float>& row : jacobians)
        for (int k = 0; k < 6; ++k) row[k] *= scale[k];
}

}  // namespace ostrel::normalequations
