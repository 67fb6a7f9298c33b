#include "vision/optimization/schur_complement_solver.h"

#include <gtest/gtest.h>

#include <Eigen/Cholesky>
#include <Eigen/LU>
#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <string>

#include "vision/optimization/autodiff_cost_function.h"
#include "vision/optimization/dense_cholesky_solver.h"
#include "vision/optimization/jacobian_initializer.h"
#include "vision/optimization/optimization_problem.h"
#include "vision/optimization/testing/linear_cost_function.h"
#include "vision/optimization/testing/projection_functors.h"
#include "vision/optimization/testing/reference_step.h"

namespace ostrel {
namespace {

using testing::referenceStep;

using testing::LinearCostFunction;

std::string instanceName(const LinearSolver* solver) {
    if (dynamic_cast<const SchurComplementSolver<2, 3, 3>*>(solver)) return "<2,3,3>";
    if (dynamic_cast<const SchurComplementSolver<2, 3, 6>*>(solver)) return "<2,3,6>";
    if (dynamic_cast<const SchurComplementSolver<2, 3, -1>*>(solver)) return "<2,3,-1>";
    if (dynamic_cast<const SchurComplementSolver<-1, 6, 3>*>(solver)) return "<-1,6,3>";
    if (dynamic_cast<const SchurComplementSolver<-1, 3, 6>*>(solver)) return "<-1,3,6>";
    if (dynamic_cast<const SchurComplementSolver<-1, -1, -1>*>(solver)) return "<-1,-1,-1>";
    if (dynamic_cast<const DenseCholeskySolver<-1>*>(solver)) return "dense";
    return "other";
}

// Every instance that accepts the layout (the generic one always does).
std::vector<std::pair<std::string, std::unique_ptr<LinearSolver>>> allInstances(const LinearSolverOptions& options) {
    std::vector<std::pair<std::string, std::unique_ptr<LinearSolver>>> solvers;
    auto tryMake = [&](auto make) {
        try {
            auto solver = make();
            std::string name = instanceName(solver.get());
            solvers.emplace_back(std::move(name), std::move(solver));
        } catch (const std::invalid_argument&) {
        }
    };
    tryMake([&] { return std::make_unique<SchurComplementSolver<2, 3, 3>>(options); });
    tryMake([&] { return std::make_unique<SchurComplementSolver<2, 3, 6>>(options); });
    tryMake([&] { return std::make_unique<SchurComplementSolver<2, 3, -1>>(options); });
    tryMake([&] { return std::make_unique<SchurComplementSolver<-1, 6, 3>>(options); });
    tryMake([&] { return std::make_unique<SchurComplementSolver<-1, 3, 6>>(options); });
    tryMake([&] { return std::make_unique<SchurComplementSolver<-1, -1, -1>>(options); });
    return solvers;
}

TEST(SchurComplementSolver, FactoryPicksInstanceBySelectors) {
    struct Case {
        int row, e, f;
        const char* expected;
    };
    const Case cases[] = {{2, 3, 3, "<2,3,3>"},   {2, 3, 6, "<2,3,6>"},     {2, 3, -1, "<2,3,-1>"},
                          {-1, 6, 3, "<-1,6,3>"}, {-1, 3, 6, "<-1,3,6>"},   {3, 3, 6, "<-1,-1,-1>"},
                          {2, 3, 4, "<-1,-1,-1>"}, {2, 6, 6, "<-1,-1,-1>"}, {-1, -1, -1, "<-1,-1,-1>"}};
    for (const Case& c : cases) {
        LinearSolverOptions options;
        options.solverType = 1;
        options.rowBlockSizeSelector = c.row;
        options.eBlockSizeSelector = c.e;
        options.fBlockSizeSelector = c.f;
        const auto solver = LinearSolver::create(options);
        EXPECT_EQ(instanceName(solver.get()), c.expected) << c.row << " " << c.e << " " << c.f;
        EXPECT_EQ(solver->getGradientNorm(), -1.0f);
    }
}

// A problem linearised into both layouts from the same cost functions, with the same row
// weights and column scale applied to both.
struct Linearized {
    RowMatrixXf dense;
    RowMatrixXf schur;
    VectorXf b;
    LinearSolverOptions options;
};

Linearized linearize(OptimizationProblem& problem, std::mt19937& random) {
    problem.reorderParameterAndCost();
    Linearized out;
    JacobianRowPointers denseRows, schurRows;
    JacobianInitializer::initializeDenseJacobian(out.dense, denseRows, problem);
    JacobianInitializer::initializeSchurSolverJacobian(out.schur, schurRows, problem);
    out.b.resize(problem.numResiduals);
    std::int32_t row = 0;
    for (std::size_t r = 0; r < problem.costFunctions.size(); ++r) {
        const CostFunction& cost = *problem.costFunctions[r];
        const float* parameters[kMaxBlocksPerResidual];
        for (int slot = 0; slot < cost.numParameterBlocks; ++slot) {
            parameters[slot] = problem.parameterValues.data() + problem.residualBlockOffsets[r][slot];
        }
        cost.EvaluateCostFunction(parameters, out.b.data() + row, denseRows[r].empty() ? nullptr : denseRows[r].data());
        cost.EvaluateCostFunction(parameters, nullptr, schurRows[r].empty() ? nullptr : schurRows[r].data());
        row += cost.numResiduals;
    }
    out.b = -out.b;
    out.options = problem.linearSolverOptions(1);

    // Row weights, as robust losses give them, then the column scale.
    std::uniform_real_distribution<float> weight(0.3f, 1.0f);
    const VectorXf weights = VectorXf::NullaryExpr(out.b.size(), [&] { return weight(random); });
    SchurComplementSolver<-1, -1, -1> scaler(out.options);
    scaler.jacobianScalingColWise(out.schur, weights);
    out.dense = weights.asDiagonal() * out.dense;
    VectorXf scale;
    scaler.jacobianScalingRowWise(out.schur, scale, true);
    for (Eigen::Index j = 0; j < out.dense.cols(); ++j) {
        EXPECT_NEAR(scale[j], 1.0f / (1.0f + out.dense.col(j).norm()), 1e-6f);
    }
    out.dense = out.dense * scale.asDiagonal();
    return out;
}

// Bundle-adjustment-shaped problems: poses (kept) and points (eliminated) with residual
// blocks of two rows, plus the degenerate shapes.
struct Shape {
    std::string name;
    int poses = 6, points = 25;
    int poseSize = 6, pointSize = 3;
    bool projection = false;       // automatically differentiated reprojection terms
    bool mixedPoseSizes = false;   // poses of 6 and 3 parameters
    int otherRows = 2;             // every other residual block has this many rows
    int zeroRowBlocks = 0;         // extra residual blocks without rows
    int constantPoses = 0;         // the first poses are held constant
    int constantPoints = 0;        // the first points are held constant
    bool pointsKept = false;       // no group 0: nothing is eliminated
    bool posesInGroupZero = false; // constant poses in group 0: nothing is kept
    int poseOnlyBlocks = 0;        // residual blocks over two poses
    std::string expected;          // instance the factory picks
};

struct BuiltProblem {
    std::vector<std::vector<float>> storage;
    OptimizationProblem problem;
};

void build(const Shape& shape, std::mt19937& random, BuiltProblem& out) {
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    out.storage.reserve(static_cast<std::size_t>(shape.poses + shape.points));
    std::vector<float*> poses, points;
    std::vector<int> poseSizes;
    for (int i = 0; i < shape.poses; ++i) {
        const int size = shape.mixedPoseSizes && i % 2 == 1 ? 3 : shape.poseSize;
        std::vector<float> pose(static_cast<std::size_t>(size));
        for (float& x : pose) x = uniform(random);
        for (int k = 0; k < 3 && shape.projection; ++k) pose[k] *= 0.1f;  // small rotations
        out.storage.push_back(std::move(pose));
        poses.push_back(out.storage.back().data());
        poseSizes.push_back(size);
    }
    for (int i = 0; i < shape.points; ++i) {
        // A block of size 0 still needs an address of its own.
        std::vector<float> point(static_cast<std::size_t>(std::max(shape.pointSize, 1)));
        for (float& x : point) x = uniform(random);
        if (shape.projection) point[2] = 5.0f + 2.0f * uniform(random);
        out.storage.push_back(std::move(point));
        points.push_back(out.storage.back().data());
    }
    OptimizationProblem& problem = out.problem;
    int block = 0;
    // Enough rows that every eliminated block is determined without damping.
    std::uniform_int_distribution<int> observations(shape.pointSize > 3 ? 4 : 3, std::min(shape.poses, 5));
    for (int p = 0; p < shape.points; ++p) {
        std::vector<int> seen(static_cast<std::size_t>(shape.poses));
        for (int i = 0; i < shape.poses; ++i) seen[static_cast<std::size_t>(i)] = i;
        std::shuffle(seen.begin(), seen.end(), random);
        seen.resize(static_cast<std::size_t>(observations(random)));
        for (int c : seen) {
            const int rows = block++ % 2 == 0 ? 2 : shape.otherRows;
            CostFunction* cost;
            if (shape.projection) {
                cost = new CostFunctionWithAutoDiff<testing::PointPoseReprojection, 2, 3, 6>(
                    new testing::PointPoseReprojection{{uniform(random), uniform(random)}, 1.0f});
            } else {
                cost = new LinearCostFunction(rows, {shape.pointSize, poseSizes[c]}, random);
            }
            problem.addCostFunction(cost, {points[p], poses[c]}, {shape.pointSize, poseSizes[c]});
        }
    }
    for (int i = 0; i < shape.zeroRowBlocks; ++i) {
        const int c = i % shape.poses, p = (7 * i) % shape.points;
        problem.addCostFunction(new LinearCostFunction(0, {shape.pointSize, poseSizes[c]}, random),
                                {points[p], poses[c]}, {shape.pointSize, poseSizes[c]});
    }
    for (int i = 0; i < shape.poseOnlyBlocks; ++i) {
        const int a = i % shape.poses, c = (i + 1) % shape.poses;
        problem.addCostFunction(new LinearCostFunction(2, {poseSizes[a], poseSizes[c]}, random), {poses[a], poses[c]},
                                {poseSizes[a], poseSizes[c]});
    }
    // Groups in an order that puts constant blocks ahead of the blocks that follow them.
    if (shape.posesInGroupZero) {
        for (float* pose : poses) problem.addParameterToGroup(pose, 0);
    }
    if (shape.pointsKept) {
        for (float* pose : poses) problem.addParameterToGroup(pose, 1);
        for (float* point : points) problem.addParameterToGroup(point, 1);
    } else {
        for (float* point : points) problem.addParameterToGroup(point, 0);
        for (float* pose : poses) problem.addParameterToGroup(pose, 1);
    }
    for (int i = 0; i < shape.constantPoses; ++i) problem.setParameterConstant(poses[i]);
    for (int i = 0; i < shape.constantPoints; ++i) problem.setParameterConstant(points[i]);
}

TEST(SchurComplementSolver, EveryInstanceMatchesDenseSolverOnBundleShapedProblems) {
    std::vector<Shape> shapes;
    auto add = [&](std::string name, std::string expected, auto tweak) {
        Shape shape;
        shape.name = std::move(name);
        shape.expected = std::move(expected);
        tweak(shape);
        shapes.push_back(shape);
    };
    // Reprojection problems hold two poses constant, as bundle adjustment holds its first
    // key frames: otherwise the gauge freedom leaves the undamped system singular and no
    // single-precision solver can match another to 1e-4 at large radii.
    add("reprojection, poses of 6, points of 3", "<2,3,6>", [](Shape& s) {
        s.projection = true;
        s.constantPoses = 2;
    });
    add("poses of 3", "<2,3,3>", [](Shape& s) { s.poseSize = 3; });
    add("poses of 6 and 3", "<2,3,-1>", [](Shape& s) { s.mixedPoseSizes = true; });
    add("eliminated 6, kept 3, rows 2 and 3", "<-1,6,3>", [](Shape& s) {
        s.pointSize = 6;
        s.poseSize = 3;
        s.otherRows = 3;
    });
    add("rows 2 and 3", "<-1,3,6>", [](Shape& s) { s.otherRows = 3; });
    add("eliminated 6, kept 6", "<-1,-1,-1>", [](Shape& s) {
        s.pointSize = 6;
        s.otherRows = 3;
    });
    add("no eliminated blocks", "<-1,-1,-1>", [](Shape& s) { s.pointsKept = true; });
    add("no kept blocks", "<2,3,3>", [](Shape& s) {
        s.projection = true;
        s.posesInGroupZero = true;
        s.constantPoses = 6;
    });
    add("zero-row blocks", "<-1,3,6>", [](Shape& s) { s.zeroRowBlocks = 9; });
    add("constant kept blocks", "<2,3,6>", [](Shape& s) { s.constantPoses = 3; });
    add("constant eliminated blocks", "<2,3,6>", [](Shape& s) {
        s.projection = true;
        s.constantPoses = 2;
        s.constantPoints = 5;
    });
    add("residual blocks over two poses", "<2,3,6>", [](Shape& s) { s.poseOnlyBlocks = 5; });
    // Eliminated blocks without parameters, which the dense solver takes as they are.
    add("eliminated blocks of size 0", "<-1,-1,-1>", [](Shape& s) { s.pointSize = 0; });

    std::mt19937 random(13);
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        BuiltProblem built;
        build(shape, random, built);
        const Linearized system = linearize(built.problem, random);
        if (shape.pointsKept) {
            EXPECT_EQ(system.options.groupParameterCounts[0], 0);
        }
        if (shape.posesInGroupZero) {
            EXPECT_EQ(system.options.groupParameterCounts.size(), 1u);
        }
        auto factory = LinearSolver::create(system.options);
        EXPECT_EQ(instanceName(factory.get()), shape.expected);

        auto dense = LinearSolver::create(built.problem.linearSolverOptions(0));
        dense->prepareEquationSystem(system.dense, system.b);
        auto solvers = allInstances(system.options);
        ASSERT_GE(solvers.size(), 1u);
        for (float radius : {0.1f, 10.0f, 1e4f}) {
            VectorXf denseStep = VectorXf::Zero(system.dense.cols());
            dense->solveEquationSystem(radius, denseStep);
            const Eigen::VectorXd reference = referenceStep(system.dense, system.b, radius);
            ASSERT_GT(reference.norm(), 0.0);
            EXPECT_LT((denseStep.cast<double>() - reference).norm(), 1e-4 * reference.norm()) << "dense";
            for (auto& [name, solver] : solvers) {
                SCOPED_TRACE(name + " radius " + std::to_string(radius));
                solver->prepareEquationSystem(system.schur, system.b);
                VectorXf step = VectorXf::Constant(system.dense.cols(), 42.0f);
                solver->solveEquationSystem(radius, step);
                ASSERT_EQ(step.size(), denseStep.size());
                EXPECT_LT((step - denseStep).norm(), 1e-4f * denseStep.norm());
                EXPECT_LT((step.cast<double>() - reference).norm(), 1e-4 * reference.norm());
                // Constant blocks and parameters without a Jacobian column do not move.
                for (Eigen::Index j = 0; j < system.dense.cols(); ++j) {
                    if (system.dense.col(j).isZero()) {
                        EXPECT_EQ(step[j], 0.0f) << "parameter " << j;
                    }
                }
            }
        }
    }
}

// Points P, Q (3, group 0), poses C, D (6, group 1); residual blocks R0 = (Q, C),
// R1 = (P, D), R2 = (Q, D) of two rows.
TEST(SchurComplementSolver, WorkedExampleStructure) {
    std::mt19937 random(14);
    std::array<float, 3> p{}, q{};
    std::array<float, 6> c{}, d{};
    OptimizationProblem problem;
    auto* r0 = new LinearCostFunction(2, {3, 6}, random);
    auto* r1 = new LinearCostFunction(2, {3, 6}, random);
    auto* r2 = new LinearCostFunction(2, {3, 6}, random);
    problem.addCostFunction(r0, {q.data(), c.data()}, {3, 6});
    problem.addCostFunction(r1, {p.data(), d.data()}, {3, 6});
    problem.addCostFunction(r2, {q.data(), d.data()}, {3, 6});
    for (float* x : {p.data(), q.data()}) problem.addParameterToGroup(x, 0);
    for (float* x : {c.data(), d.data()}) problem.addParameterToGroup(x, 1);
    problem.reorderParameterAndCost();

    RowMatrixXf jacobian;
    JacobianRowPointers rows;
    JacobianInitializer::initializeSchurSolverJacobian(jacobian, rows, problem);
    EXPECT_EQ(jacobian.rows(), 6);
    EXPECT_EQ(jacobian.cols(), 9);
    VectorXf b(6);
    int row = 0;
    for (std::size_t r = 0; r < 3; ++r) {
        const float* parameters[2] = {nullptr, nullptr};
        problem.costFunctions[r]->EvaluateCostFunction(parameters, b.data() + row, rows[r].data());
        row += 2;
    }
    const LinearSolverOptions options = problem.linearSolverOptions(1);
    EXPECT_EQ(options.parameterCount, 18);
    auto solver = LinearSolver::create(options);
    ASSERT_EQ(instanceName(solver.get()), "<2,3,6>");
    solver->prepareEquationSystem(jacobian, b);
    VectorXf step = VectorXf::Zero(18);
    const float radius = 2.0f;
    solver->solveEquationSystem(radius, step);

    // The block (C, D) of S holds only the elimination of Q; (D, C) stays zero.
    auto block = [](const LinearCostFunction* cost, std::size_t slot, int columns) {
        Eigen::MatrixXd m(2, columns);
        for (int r = 0; r < 2; ++r)
            for (int i = 0; i < columns; ++i) m(r, i) = cost->jacobian(slot, r, i);
        return m;
    };
    const Eigen::MatrixXd eQ0 = block(r0, 0, 3), fC = block(r0, 1, 6);
    const Eigen::MatrixXd eQ2 = block(r2, 0, 3), fD = block(r2, 1, 6);
    Eigen::Matrix3d eeQ = eQ0.transpose() * eQ0 + eQ2.transpose() * eQ2;
    eeQ.diagonal() += (eeQ.diagonal().array().max(1e-6) / radius).matrix();
    const Eigen::MatrixXd expectedCD = -(eQ0.transpose() * fC).transpose() * eeQ.inverse() * (eQ2.transpose() * fD);
    const RowMatrixXf& s = dynamic_cast<SchurComplementSolver<2, 3, 6>*>(solver.get())->reducedSystem();
    EXPECT_LT((s.block(0, 6, 6, 6).cast<double>() - expectedCD).norm(), 1e-5 * expectedCD.norm());
    EXPECT_TRUE(s.block(6, 0, 6, 6).isZero());

    // The whole step agrees with the dense solver on the same Jacobian.
    RowMatrixXf dense;
    JacobianRowPointers denseRows;
    JacobianInitializer::initializeDenseJacobian(dense, denseRows, problem);
    row = 0;
    for (std::size_t r = 0; r < 3; ++r) {
        const float* parameters[2] = {nullptr, nullptr};
        problem.costFunctions[r]->EvaluateCostFunction(parameters, nullptr, denseRows[r].data());
    }
    auto denseSolver = LinearSolver::create(problem.linearSolverOptions(0));
    denseSolver->prepareEquationSystem(dense, b);
    VectorXf denseStep = VectorXf::Zero(18);
    denseSolver->solveEquationSystem(radius, denseStep);
    EXPECT_LT((step - denseStep).norm(), 1e-4f * denseStep.norm());
}

// One kept parameter with a Jacobian column of one entry: S = j^2 + clamp(j^2) / radius.
TEST(SchurComplementSolver, DiagonalClampAndDamping) {
    struct Case {
        float column;
        float clampedDiagonal;
    };
    const Case cases[] = {{1e-5f, 1e-6f}, {2.0f, 4.0f}, {1e17f, 1e32f}, {0.0f, 1e-6f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        LinearSolverOptions options;
        options.solverType = 1;
        options.parameterCount = 1;
        options.groupParameterCounts = {0, 1};
        options.keptOnlyCell.rowCount = 1;
        options.keptOnlyCell.eliminatedSize = -1;
        options.keptOnlyCell.residualRows = {1};
        options.keptOnlyCell.fBlocks = {{0, 1}};
        options.keptOnlyCell.residualFBlocks = {{{0, 1}}};
        options.maxEBlockSize = 1;
        options.maxFBlockSize = 1;
        options.maxFBlocksPerResidual = 1;
        SchurComplementSolver<-1, -1, -1> schur(options);
        DenseCholeskySolver<-1> dense([] {
            LinearSolverOptions o;
            o.parameterCount = 1;
            return o;
        }());
        RowMatrixXf schurJacobian(1, 2);
        schurJacobian << 0.0f, c.column;
        const RowMatrixXf denseJacobian = RowMatrixXf::Constant(1, 1, c.column);
        const VectorXf b = VectorXf::Constant(1, 1.0f);
        schur.prepareEquationSystem(schurJacobian, b);
        dense.prepareEquationSystem(denseJacobian, b);
        for (float radius : {1.0f, 0.5f}) {
            VectorXf schurStep = VectorXf::Zero(1), denseStep = VectorXf::Zero(1);
            schur.solveEquationSystem(radius, schurStep);
            dense.solveEquationSystem(radius, denseStep);
            const float damping = c.clampedDiagonal / radius;
            EXPECT_FLOAT_EQ(schur.reducedSystem()(0, 0), c.column * c.column + damping);
            const float expected = c.column / (c.column * c.column + damping);
            EXPECT_FLOAT_EQ(schurStep[0], expected);
            EXPECT_FLOAT_EQ(denseStep[0], expected);
        }
        // Column scale of a parameter without entries is 1; otherwise 1 / (1 + |column|).
        VectorXf scale;
        schur.jacobianScalingRowWise(schurJacobian, scale, true);
        EXPECT_FLOAT_EQ(scale[0], static_cast<float>(1.0 / (1.0 + std::abs(static_cast<double>(c.column)))));
    }
}

TEST(SchurComplementSolver, RepeatedSolvesAreIdentical) {
    std::mt19937 random(15);
    Shape shape;
    shape.projection = true;
    BuiltProblem built;
    build(shape, random, built);
    const Linearized system = linearize(built.problem, random);
    auto solver = LinearSolver::create(system.options);
    solver->prepareEquationSystem(system.schur, system.b);
    VectorXf first, between, second;
    solver->solveEquationSystem(3.0f, first);
    solver->solveEquationSystem(0.03f, between);
    solver->solveEquationSystem(3.0f, second);
    EXPECT_EQ(first, second);
    EXPECT_NE(first, between);
}

TEST(SchurComplementSolver, RefusesLayoutsThatDoNotFit) {
    std::mt19937 random(16);
    Shape shape;
    shape.otherRows = 3;
    BuiltProblem built;
    build(shape, random, built);
    const Linearized system = linearize(built.problem, random);
    // Rows of 3 do not fit an instance with a fixed row count of 2.
    EXPECT_THROW((SchurComplementSolver<2, 3, 6>(system.options)), std::invalid_argument);
    SchurComplementSolver<-1, 3, 6> solver(system.options);
    EXPECT_THROW(solver.prepareEquationSystem(system.dense, system.b), std::invalid_argument);
    EXPECT_THROW(solver.prepareEquationSystem(system.schur, VectorXf::Zero(3)), std::invalid_argument);
    VectorXf step;
    SchurComplementSolver<-1, 3, 6> unprepared(system.options);
    EXPECT_THROW(unprepared.solveEquationSystem(1.0f, step), std::logic_error);
}

}  // namespace
}  // namespace ostrel
