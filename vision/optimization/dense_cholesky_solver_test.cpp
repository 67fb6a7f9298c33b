#include "vision/optimization/dense_cholesky_solver.h"

#include <gtest/gtest.h>

#include <Eigen/Cholesky>
#include <random>

#include "vision/optimization/testing/reference_step.h"

namespace ostrel {
namespace {

using testing::referenceStep;

LinearSolverOptions denseOptions(int parameters, int solverType = 0) {
    LinearSolverOptions options;
    options.solverType = solverType;
    options.parameterCount = parameters;
    return options;
}

double relativeError(const VectorXf& step, const Eigen::VectorXd& reference) {
    return (step.cast<double>() - reference).norm() / reference.norm();
}

TEST(DenseCholeskySolver, FactoryPicksBySize) {
    struct Case {
        int solverType, parameters;
        const char* expected;
    };
    const Case cases[] = {{0, 6, "6"}, {0, 7, "7"}, {0, 5, "dynamic"}, {0, 8, "dynamic"},
                          {2, 6, "dynamic"}, {-3, 7, "dynamic"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "type " << c.solverType << " count " << c.parameters);
        const auto solver = LinearSolver::create(denseOptions(c.parameters, c.solverType));
        const std::string kind = dynamic_cast<DenseCholeskySolver<6>*>(solver.get())   ? "6"
                                 : dynamic_cast<DenseCholeskySolver<7>*>(solver.get()) ? "7"
                                 : dynamic_cast<DenseCholeskySolver<-1>*>(solver.get()) ? "dynamic"
                                                                                         : "other";
        EXPECT_EQ(kind, c.expected);
    }
}

// The full-product path (up to 12 parameters), the upper-triangle path (13 and more) and
// the fixed sizes all solve the same damped system.
TEST(DenseCholeskySolver, MatchesDoublePrecisionReference) {
    std::mt19937 random(10);
    std::normal_distribution<float> normal;
    for (int n : {6, 7, 12, 13, 40}) {
        const RowMatrixXf jacobian = RowMatrixXf::NullaryExpr(n + 7, n, [&] { return normal(random); });
        const VectorXf b = VectorXf::NullaryExpr(n + 7, [&] { return normal(random); });
        for (float radius : {0.5f, 1e4f}) {
            SCOPED_TRACE(::testing::Message() << n << " parameters, radius " << radius);
            auto solver = LinearSolver::create(denseOptions(n));
            solver->prepareEquationSystem(jacobian, b);
            VectorXf step = VectorXf::Zero(n);
            solver->solveEquationSystem(radius, step);
            EXPECT_LT(relativeError(step, referenceStep(jacobian, b, radius)), 1e-5);

            DenseCholeskySolver<-1> dynamic(denseOptions(n));
            dynamic.prepareEquationSystem(jacobian, b);
            VectorXf dynamicStep;
            dynamic.solveEquationSystem(radius, dynamicStep);
            EXPECT_LT((dynamicStep - step).norm(), 1e-5f * step.norm());
            EXPECT_EQ(dynamic.getGradientNorm(), solver->getGradientNorm());
        }
    }
}

TEST(DenseCholeskySolver, SolvesRepeatWithoutTouchingThePreparedSystem) {
    std::mt19937 random(11);
    std::normal_distribution<float> normal;
    const RowMatrixXf jacobian = RowMatrixXf::NullaryExpr(20, 13, [&] { return normal(random); });
    const VectorXf b = VectorXf::NullaryExpr(20, [&] { return normal(random); });
    auto solver = LinearSolver::create(denseOptions(13));
    solver->prepareEquationSystem(jacobian, b);
    const float gradientNorm = solver->getGradientNorm();
    EXPECT_FLOAT_EQ(gradientNorm, (jacobian.transpose() * b).cwiseAbs().maxCoeff());

    VectorXf first, between, second;
    solver->solveEquationSystem(10.0f, first);
    solver->solveEquationSystem(0.01f, between);
    solver->solveEquationSystem(10.0f, second);
    EXPECT_EQ(first, second);
    EXPECT_NE(first, between);
    EXPECT_EQ(solver->getGradientNorm(), gradientNorm);
}

TEST(DenseCholeskySolver, ZeroColumnGetsZeroStep) {
    std::mt19937 random(12);
    std::normal_distribution<float> normal;
    for (int n : {6, 7, 15}) {
        RowMatrixXf jacobian = RowMatrixXf::NullaryExpr(n + 3, n, [&] { return normal(random); });
        jacobian.col(2).setZero();
        const VectorXf b = VectorXf::NullaryExpr(n + 3, [&] { return normal(random); });
        auto solver = LinearSolver::create(denseOptions(n));
        solver->prepareEquationSystem(jacobian, b);
        VectorXf step = VectorXf::Zero(n);
        solver->solveEquationSystem(1.0f, step);
        EXPECT_EQ(step[2], 0.0f) << n;
        EXPECT_TRUE(step.allFinite());
    }
}

TEST(DenseCholeskySolver, RefusesJacobianOfOtherShape) {
    DenseCholeskySolver<6> solver(denseOptions(6));
    EXPECT_THROW(solver.prepareEquationSystem(RowMatrixXf::Zero(4, 5), VectorXf::Zero(4)), std::invalid_argument);
    EXPECT_THROW(solver.prepareEquationSystem(RowMatrixXf::Zero(4, 6), VectorXf::Zero(3)), std::invalid_argument);
    EXPECT_THROW(DenseCholeskySolver<7>(denseOptions(6)), std::invalid_argument);
}

}  // namespace
}  // namespace ostrel
