#include "vision/imagetracking/sav_gol_filter.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testsupport/material.h"

namespace ostrel {
namespace {

using Samples = std::vector<TooN::Vector<6, float>>;

Samples ones(std::size_t count) { return Samples(count, TooN::Vector<6, float>(TooN::Ones)); }

void expectEqual(const TooN::Vector<6, float>& a, const TooN::Vector<6, float>& b) {
    for (int c = 0; c < 6; ++c) EXPECT_EQ(a[c], b[c]) << c;
}

// Weights computed by scipy.signal.savgol_coeffs (testdata/tracking/savgol_reference.py).
TEST(SavGolFilterTest, WeightsEqualScipysCoefficients) {
    std::ifstream in(norvaso::testing::testData("tracking/savgol_reference.txt"));
    ASSERT_TRUE(in) << "missing savgol_reference.txt";
    std::string line;
    int cases = 0;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        int m, t, n, s;
        fields >> m >> t >> n >> s;
        std::vector<double> expected;
        for (double w; fields >> w;) expected.push_back(w);
        SCOPED_TRACE(line.substr(0, 12));
        const std::vector<double> weights = SavGolFilter::computeFilterWeights(m, t, n, s);
        ASSERT_EQ(weights.size(), expected.size());
        for (std::size_t i = 0; i < weights.size(); ++i) {
            EXPECT_NEAR(weights[i], expected[i], 1e-9);
            EXPECT_DOUBLE_EQ(SavGolFilter::getSingleWeight(int(i) - m, t, m, n, s), weights[i]);
        }
        ++cases;
    }
    EXPECT_EQ(cases, 7);
}

TEST(SavGolFilterTest, TrackerConfigurationReproducesACubicAtTheLastSample) {
    SavGolFilter filter;
    filter.init(4, 4, 3, 0, 1.0);
    const double exact[] = {-7 / 99.0, 8 / 99.0, 8 / 99.0, 0, -1 / 11.0, -4 / 33.0, -2 / 99.0, 28 / 99.0, 85 / 99.0};
    double sum = 0;
    for (int i = 0; i < 9; ++i) {
        EXPECT_NEAR(filter.weights[i], exact[i], 1e-12);
        sum += filter.weights[i];
    }
    EXPECT_NEAR(sum, 1.0, 1e-12);

    auto cubic = [](float x, int c) { return 0.01f * x * x * x - 0.2f * x * x + (c + 1) * x + c; };
    std::vector<TooN::Vector<6, float>> samples(9);
    for (int j = 0; j < 9; ++j)
        for (int c = 0; c < 6; ++c) samples[j][c] = cubic(float(j), c);
    TooN::Vector<6, float> out;
    ASSERT_TRUE(filter.applyFilter(samples, out));
    for (int c = 0; c < 6; ++c) EXPECT_NEAR(out[c], cubic(8.0f, c), 1e-4f);
}

TEST(SavGolFilterTest, DerivativeIsScaledByTheStep) {
    // Samples of a quadratic x(t) = 3 t^2 - t + 2 at times 0, h, ..., 6h; the first derivative at
    // the last sample is 6 t - 1.
    const double h = 0.25;
    SavGolFilter filter;
    filter.init(3, 3, 2, 1, h);
    EXPECT_DOUBLE_EQ(filter.scale, h);
    std::vector<TooN::Vector<6, float>> samples(7);
    for (int j = 0; j < 7; ++j) samples[j] = TooN::Ones * float(3 * (j * h) * (j * h) - j * h + 2);
    TooN::Vector<6, float> out;
    ASSERT_TRUE(filter.applyFilter(samples, out));
    for (int c = 0; c < 6; ++c) EXPECT_NEAR(out[c], 6 * (6 * h) - 1, 1e-4);
}

TEST(SavGolFilterTest, WrongLengthsAreRefusedAndNegativeOrderGivesZero) {
    SavGolFilter filter;
    filter.init(4, 4, 3, 0, 1.0);
    const TooN::Vector<6, float> untouched = TooN::makeVector(1, 2, 3, 4, 5, 6);
    TooN::Vector<6, float> out = untouched;
    for (std::size_t size : {0, 1, 8, 10}) {
        EXPECT_FALSE(filter.applyFilter(ones(size), out)) << size;
        expectEqual(out, untouched);
    }
    SavGolFilter single;
    single.init(0, 0, 0, 0, 1.0);  // one weight: refuses everything
    EXPECT_EQ(single.weights.size(), 1u);
    EXPECT_FALSE(single.applyFilter(ones(1), out));
    expectEqual(out, untouched);
    SavGolFilter none;  // never initialised
    EXPECT_FALSE(none.applyFilter(ones(2), out));

    SavGolFilter zero;
    zero.init(2, 0, -1, 0, 1.0);
    for (double w : zero.weights) EXPECT_EQ(w, 0.0);
    ASSERT_TRUE(zero.applyFilter(ones(5), out));
    expectEqual(out, TooN::Zeros);
}

}  // namespace
}  // namespace ostrel
