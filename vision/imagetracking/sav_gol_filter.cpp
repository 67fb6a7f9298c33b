#include "vision/imagetracking/sav_gol_filter.h"

#include <cmath>

namespace ostrel {

void SavGolFilter::init(int m, int t, int n, int s, double step) {
    weights = computeFilterWeights(m, t, n, s);
    scale = std::pow(step, s);
}

double SavGolFilter::Factorization(int a, int b) {
    double result = 1.0;
    for (int j = a - b + 1; j <= a; ++j) result *= j;
    return result;
}

double SavGolFilter::GramPolynomial(int i, int m, int k, int s) {
    if (k <= 0) return (k == 0 && s == 0) ? 1.0 : 0.0;
    const double denominator = double(k) * (2 * m - k + 1);
    return (4.0 * k - 2.0) / denominator * (i * GramPolynomial(i, m, k - 1, s) + s * GramPolynomial(i, m, k - 1, s - 1)) -
           (double(k - 1) * (2 * m + k)) / denominator * GramPolynomial(i, m, k - 2, s);
}

double SavGolFilter::getSingleWeight(int i, int t, int m, int n, int s) {
    double sum = 0.0;
    for (int k = 0; k <= n; ++k)
        sum += (2 * k + 1) * (Factorization(2 * m, k) / Factorization(2 * m + k + 1, k + 1)) * GramPolynomial(i, m, k, 0) *
               GramPolynomial(t, m, k, s);
    return sum;
}

std::vector<double> SavGolFilter::computeFilterWeights(int m, int t, int n, int s) {
    std::vector<double> result(m >= 0 ? 2 * m + 1 : 0);
    for (int i = 0; i < static_cast<int>(result.size()); ++i) result[i] = getSingleWeight(i - m, t, m, n, s);
    return result;
}

bool SavGolFilter::applyFilter(std::vector<TooN::Vector<6, float>> samples, TooN::Vector<6, float>& out) const {
    if (weights.size() < 2 || samples.size() != weights.size()) return false;
    out = TooN::Zeros;
    for (std::size_t j = 0; j < samples.size(); ++j)
        for (int c = 0; c < 6; ++c) out[c] = static_cast<float>(double(out[c]) + weights[j] * double(samples[j][c]));
    const float divisor = static_cast<float>(scale);
    for (int c = 0; c < 6; ++c) out[c] /= divisor;
    return true;
}

}  // namespace ostrel
