#pragma once

#include <TooN/TooN.h>

#include <vector>

namespace ostrel {

// Savitzky-Golay smoothing of a short history of 6-vectors: a least-squares polynomial fit over a
// window of 2m + 1 samples, evaluated (or differentiated) at one point of the window, expressed as
// fixed weights from Gram polynomials. The weights are computed once by init; filtering is a
// weighted sum.
class SavGolFilter {
public:
    // m: half window; t: evaluation offset from the centre (-m..m); n: polynomial order (n < 0
    // gives all-zero weights); s: derivative order; step: sample spacing (the result of a
    // derivative is divided by step^s).
    void init(int m, int t, int n, int s, double step);

    // The 2m + 1 weights; weight i belongs to the sample at offset i - m.
    static std::vector<double> computeFilterWeights(int m, int t, int n, int s);
    // The weight of the sample at offset i (-m..m).
    static double getSingleWeight(int i, int t, int m, int n, int s);
    // a (a - 1) ... (a - b + 1); 1 for b <= 0.
    static double Factorization(int a, int b);
    // The s-th derivative of the Gram polynomial of order k over 2m + 1 points at offset i.
    static double GramPolynomial(int i, int m, int k, int s);

    // Weighted sum of the samples (oldest first) divided by step^s. false, leaving out untouched,
    // when the number of samples differs from the number of weights or there are fewer than two
    // weights.
    bool applyFilter(std::vector<TooN::Vector<6, float>> samples, TooN::Vector<6, float>& out) const;

    std::vector<double> weights;
    double scale = 1.0;
};

}  // namespace ostrel
