// Reference problems nobody on the project wrote: the NIST StRD nonlinear regression problems
// of lower and average difficulty, fitted from both published starting points and compared
// with the certified parameter values.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <Eigen/Dense>

#include "testsupport/material.h"
#include "vision/optimization/autodiff_cost_function.h"
#include "vision/optimization/levenberg_marquardt.h"
#include "vision/optimization/minimizer.h"

namespace ostrel {
namespace {

// exp on plain numbers and on Jets (d exp(v) = exp(v) dv).
template <typename T>
T expOf(const T& v) {
    return std::exp(v);
}
template <int N>
Jet<float, N> expOf(const Jet<float, N>& v) {
    const float e = std::exp(v.a);
    return scaledJet(e, e, v);
}

// The published models y = f(x; b).
struct Misra1a {
    template <typename T>
    static T f(T x, const T* b) { return b[0] * (T(1) - expOf(-b[1] * x)); }
};
struct Misra1b {
    template <typename T>
    static T f(T x, const T* b) {
        const T u = T(1) + b[1] * x / T(2);
        return b[0] * (T(1) - T(1) / (u * u));
    }
};
struct Misra1c {
    template <typename T>
    static T f(T x, const T* b) {
        using std::sqrt;
        return b[0] * (T(1) - T(1) / sqrt(T(1) + T(2) * b[1] * x));
    }
};
struct Misra1d {
    template <typename T>
    static T f(T x, const T* b) { return b[0] * b[1] * x / (T(1) + b[1] * x); }
};
struct Chwirut {
    template <typename T>
    static T f(T x, const T* b) { return expOf(-b[0] * x) / (b[1] + b[2] * x); }
};
struct DanWood {
    // x^b2 = exp(b2 ln x); x > 0 in every observation.
    template <typename T>
    static T f(T x, const T* b) {
        using std::log;
        return b[0] * expOf(b[1] * log(x));
    }
};
struct Lanczos {
    template <typename T>
    static T f(T x, const T* b) {
        return b[0] * expOf(-b[1] * x) + b[2] * expOf(-b[3] * x) + b[4] * expOf(-b[5] * x);
    }
};
struct Mgh17 {
    template <typename T>
    static T f(T x, const T* b) { return b[0] + b[1] * expOf(-x * b[3]) + b[2] * expOf(-x * b[4]); }
};

template <typename Model>
struct Observation {
    float x, y;
    template <typename T>
    bool operator()(T const* const* blocks, T* residual) const {
        // DanWood's log of x is taken on the plain value: x is data, not a parameter.
        if constexpr (std::is_same_v<Model, DanWood>) {
            const T* b = blocks[0];
            residual[0] = T(y) - b[0] * expOf(b[1] * T(std::log(x)));
        } else {
            residual[0] = T(y) - Model::f(T(x), blocks[0]);
        }
        return true;
    }
};

struct Dataset {
    std::vector<std::vector<double>> starts;
    std::vector<double> certified;
    double residualSumOfSquares = 0;
    std::vector<double> y, x;
};

Dataset readDataset(const std::string& name) {
    std::ifstream in(norvaso::testing::testData("nist/" + name + ".txt"));
    EXPECT_TRUE(in.is_open()) << name;
    Dataset d;
    std::string line;
    int parameters = 0;
    int observations = -1;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string key;
        fields >> key;
        auto readValues = [&](std::vector<double>& to) {
            to.resize(static_cast<std::size_t>(parameters));
            for (double& v : to) fields >> v;
        };
        if (key == "parameters") {
            fields >> parameters;
        } else if (key.rfind("start", 0) == 0) {
            readValues(d.starts.emplace_back());
        } else if (key == "certified") {
            readValues(d.certified);
        } else if (key == "residual_sum_of_squares") {
            fields >> d.residualSumOfSquares;
        } else if (key == "observations") {
            fields >> observations;
        } else {
            d.y.push_back(std::stod(key));
            fields >> d.x.emplace_back();
        }
    }
    EXPECT_EQ(static_cast<int>(d.y.size()), observations) << name;
    return d;
}

struct NistCase {
    const char* name;
    // Double-precision sum of squared residuals at b, and the parameters' standard errors.
    double (*sumOfSquares)(const Dataset&, const double* b);
    std::vector<double> (*standardErrors)(const Dataset&, const double* b);
    // Single-precision fit from the start values in b.
    void (*fit)(const Dataset&, float* b, Summary& summary, std::int32_t minimizerType);
    // Published starting points (1-based) from which each minimiser is fitted: Levenberg-
    // Marquardt, then the reweighting one.
    std::vector<int> levenbergMarquardtStarts;
    std::vector<int> reweightingStarts;
    // How close single precision can come: parameters within this many standard errors of
    // their certified values, twice the final cost within this relative distance of the
    // certified residual sum.
    double errorsAllowed = 0.05;
    double costTolerance = 1e-3;
};

void PrintTo(const NistCase& c, std::ostream* out) { *out << c.name; }

template <typename Model>
double sumOfSquares(const Dataset& d, const double* b) {
    double sum = 0;
    for (std::size_t i = 0; i < d.y.size(); ++i) {
        const double r = d.y[i] - Model::f(d.x[i], b);
        sum += r * r;
    }
    return sum;
}

// sqrt(diag(s^2 (J^T J)^-1)) with s^2 = RSS / (n - p), J by central differences.
template <typename Model>
std::vector<double> standardErrors(const Dataset& d, const double* b) {
    const auto n = static_cast<Eigen::Index>(d.y.size());
    const auto p = static_cast<Eigen::Index>(d.certified.size());
    Eigen::MatrixXd jacobian(n, p);
    std::vector<double> shifted(b, b + p);
    for (Eigen::Index k = 0; k < p; ++k) {
        const double h = 1e-6 * std::fabs(b[k]);
        for (Eigen::Index i = 0; i < n; ++i) {
            shifted[k] = b[k] + h;
            const double up = Model::f(d.x[i], shifted.data());
            shifted[k] = b[k] - h;
            const double down = Model::f(d.x[i], shifted.data());
            jacobian(i, k) = (up - down) / (2 * h);
        }
        shifted[k] = b[k];
    }
    const Eigen::MatrixXd covariance = (jacobian.transpose() * jacobian).inverse() *
                                       (sumOfSquares<Model>(d, b) / static_cast<double>(n - p));
    std::vector<double> errors(static_cast<std::size_t>(p));
    for (Eigen::Index k = 0; k < p; ++k) errors[k] = std::sqrt(covariance(k, k));
    return errors;
}

template <typename Model, int P>
void buildProblem(const Dataset& d, float* b, OptimizationProblem& problem) {
    for (std::size_t i = 0; i < d.y.size(); ++i) {
        auto* observation =
            new Observation<Model>{static_cast<float>(d.x[i]), static_cast<float>(d.y[i])};
        problem.addCostFunction(new CostFunctionWithAutoDiff<Observation<Model>, 1, P>(observation),
                                {b}, {P});
    }
    // For the reweighting minimiser: one loss record without robust effect, whose scale the
    // first stage estimates as the root mean square.
    problem.LossFunctionForSigma(EstimatorSquared, 1.0f, 0.0f);
    problem.lossBlockCounts.push_back(static_cast<std::int32_t>(d.y.size()));
}

// Run until the step itself vanishes: the default tolerances stop where a slow start's cost
// change first drops below float resolution, and the certified minima of some problems lie
// below the default cost threshold.
Options fitOptions(std::int32_t minimizerType) {
    Options options;
    options.minimizerType = minimizerType;
    options.maxIterations = 2000;
    options.functionTolerance = 0.0f;
    options.parameterTolerance = 0.0f;
    options.costThreshold = 0.0f;
    return options;
}

template <typename Model, int P>
void fit(const Dataset& d, float* b, Summary& summary, std::int32_t minimizerType) {
    OptimizationProblem problem;
    buildProblem<Model, P>(d, b, problem);
    const Options options = fitOptions(minimizerType);
    std::unique_ptr<Minimizer> minimizer = Minimizer::create(options, problem.numParameters);
    minimizer->minimize(problem, options, summary);
}

class NistRegression : public ::testing::TestWithParam<NistCase> {};

// In single precision the residuals of these problems (differences of nearly equal numbers)
// and hence the cost are exact only to a few parts in 1e5, so a fit can find the minimum
// only to where the cost stops changing at that resolution. Measured in the parameters'
// standard errors that region is small: every fitted parameter must lie within 1/20 of a
// standard error of its certified value (at most a few parts in 1e4 for these problems), and
// the cost within 1e-3 of the certified minimum. Lanczos3 is far worse conditioned (its
// normal equations lose all but the first few digits of a float): there the cost is resolved
// to 2e-2, which holds the parameters within a standard error.
TEST_P(NistRegression, ConvergesToCertifiedValues) {
    const NistCase& c = GetParam();
    const Dataset d = readDataset(c.name);
    ASSERT_EQ(d.starts.size(), 2u);
    // The data file is intact: the certified values reproduce the certified residual sum.
    ASSERT_NEAR(c.sumOfSquares(d, d.certified.data()) / d.residualSumOfSquares, 1.0, 1e-8);
    const std::vector<double> errors = c.standardErrors(d, d.certified.data());

    for (std::int32_t minimizerType : {0, 1}) {
        for (int start : minimizerType == 0 ? c.levenbergMarquardtStarts : c.reweightingStarts) {
            const std::vector<double>& from = d.starts[static_cast<std::size_t>(start - 1)];
            std::vector<float> b(from.begin(), from.end());
            Summary summary;
            c.fit(d, b.data(), summary, minimizerType);
            SCOPED_TRACE(std::string(c.name) + " from start " + std::to_string(start) +
                         (minimizerType == 0 ? ", Levenberg-Marquardt" : ", reweighting"));
            for (std::size_t k = 0; k < b.size(); ++k) {
                EXPECT_NEAR(b[k], d.certified[k], c.errorsAllowed * errors[k]) << "parameter b" << k + 1;
            }
            EXPECT_NEAR(2.0 * summary.finalCost / d.residualSumOfSquares, 1.0, c.costTolerance);
        }
    }
}

// Every problem is fitted from both published starts, but not with both minimisers from each
// where single precision cannot get there:
// - MGH17 from its first start (b4 = 1, b5 = 2 make both exponentials vanish beyond the first
//   observations): Levenberg-Marquardt reaches a plateau with b2 = -b3 = 125 whose normal
//   equations are singular in single precision, so no step predicts a decrease there (a
//   double-precision solver crosses it in some 600 iterations); the reweighting minimiser's
//   first stage, which takes its steps without comparing costs, leaves the range of a float.
// - Lanczos3: from each start one of the two ends where no step predicts a decrease, at two
//   to three times the certified cost.
INSTANTIATE_TEST_SUITE_P(
    LowerAndAverageDifficulty, NistRegression,
    ::testing::Values(
        NistCase{"Misra1a", sumOfSquares<Misra1a>, standardErrors<Misra1a>, fit<Misra1a, 2>, {1, 2}, {1, 2}},
        NistCase{"Misra1b", sumOfSquares<Misra1b>, standardErrors<Misra1b>, fit<Misra1b, 2>, {1, 2}, {1, 2}},
        NistCase{"Chwirut2", sumOfSquares<Chwirut>, standardErrors<Chwirut>, fit<Chwirut, 3>, {1, 2}, {1, 2}},
        NistCase{"DanWood", sumOfSquares<DanWood>, standardErrors<DanWood>, fit<DanWood, 2>, {1, 2}, {1, 2}},
        NistCase{"Misra1c", sumOfSquares<Misra1c>, standardErrors<Misra1c>, fit<Misra1c, 2>, {1, 2}, {1, 2}},
        NistCase{"Misra1d", sumOfSquares<Misra1d>, standardErrors<Misra1d>, fit<Misra1d, 2>, {1, 2}, {1, 2}},
        NistCase{"MGH17", sumOfSquares<Mgh17>, standardErrors<Mgh17>, fit<Mgh17, 5>, {2}, {2}},
        NistCase{"Lanczos3", sumOfSquares<Lanczos>, standardErrors<Lanczos>, fit<Lanczos, 6>, {2}, {1}, 1.0, 2e-2}),
    [](const ::testing::TestParamInfo<NistCase>& info) { return std::string(info.param.name); });

// The six-parameter problem runs through the fixed-size minimiser; the dynamic one must
// compute the same thing.
TEST(NistRegression, FixedSizeMinimiserEqualsDynamicOnLanczos3) {
    const Dataset d = readDataset("Lanczos3");
    ASSERT_NEAR(sumOfSquares<Lanczos>(d, d.certified.data()) / d.residualSumOfSquares, 1.0, 1e-8);
    std::vector<float> fixed(d.starts[1].begin(), d.starts[1].end());
    std::vector<float> dynamic = fixed;
    Summary fixedSummary, dynamicSummary;
    const Options options = fitOptions(0);
    {
        OptimizationProblem problem;
        buildProblem<Lanczos, 6>(d, fixed.data(), problem);
        LevenbergMarquardt<6>().minimize(problem, options, fixedSummary);
    }
    {
        OptimizationProblem problem;
        buildProblem<Lanczos, 6>(d, dynamic.data(), problem);
        LevenbergMarquardt<-1>().minimize(problem, options, dynamicSummary);
    }
    EXPECT_EQ(fixed, dynamic);
    EXPECT_EQ(fixedSummary.iterations, dynamicSummary.iterations);
    EXPECT_EQ(fixedSummary.finalCost, dynamicSummary.finalCost);
    EXPECT_NEAR(2.0 * fixedSummary.finalCost / d.residualSumOfSquares, 1.0, 1e-2);
}

}  // namespace
}  // namespace ostrel
