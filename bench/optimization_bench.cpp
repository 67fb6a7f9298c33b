// One linear solve of bundle-adjustment-shaped normal equations (poses of 6 kept, points
// of 3 eliminated, residual blocks of 2 rows): the Schur-complement solver against the
// peer's dense Schur solver on the same equations, and against a dense Cholesky of the
// same Jacobian where that fits in memory.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "bench/side_ratio_reporter.h"
#include "vision/optimization/dense_cholesky_solver.h"
#include "vision/optimization/jacobian_initializer.h"
#include "vision/optimization/linear_solver.h"
#include "vision/optimization/optimization_problem.h"
#include "vision/optimization/schur_complement_solver.h"

#ifdef NORVASO_HAVE_CERES
#include <ceres/ceres.h>
#endif

namespace {

constexpr float kRadius = 1e3f;

// One observation: residual r = r0 + Jp * point + Jc * pose, linear so that every solver
// sees exactly the same normal equations.
struct Observation {
    int point, pose;
    float r0[2];
    float jPoint[2][3];
    float jPose[2][6];
};

template <typename T>
void observationResidual(const Observation& o, const T* point, const T* pose, T* residuals) {
    for (int r = 0; r < 2; ++r) {
        T v = o.r0[r];
        for (int i = 0; i < 3; ++i) v += o.jPoint[r][i] * point[i];
        for (int i = 0; i < 6; ++i) v += o.jPose[r][i] * pose[i];
        residuals[r] = v;
    }
}

class ObservationCost : public ostrel::CostFunction {
public:
    explicit ObservationCost(const Observation* o) : CostFunction(2), o_(o) {}
    bool EvaluateCostFunction(float const* const* x, float* residuals, float** jacobians) const override {
        if (residuals != nullptr) observationResidual(*o_, x[0], x[1], residuals);
        if (jacobians == nullptr) return true;
        for (int r = 0; r < 2; ++r) {
            if (jacobians[0] != nullptr)
                for (int i = 0; i < 3; ++i) jacobians[r][i] = o_->jPoint[r][i];
            if (jacobians[2] != nullptr)
                for (int i = 0; i < 6; ++i) jacobians[2 + r][i] = o_->jPose[r][i];
        }
        return true;
    }

private:
    const Observation* o_;
};

struct BundleProblem {
    int poses = 0, points = 0;
    std::vector<Observation> observations;
    std::vector<float> values;  // points then poses, zero
    ostrel::OptimizationProblem problem;
    ostrel::RowMatrixXf jacobian;  // slot-packed Schur layout
    ostrel::VectorXf b;
};

BundleProblem& bundleProblem(int poses, int points) {
    static std::map<std::pair<int, int>, std::unique_ptr<BundleProblem>> cache;
    auto& slot = cache[{poses, points}];
    if (slot) return *slot;
    slot = std::make_unique<BundleProblem>();
    BundleProblem& p = *slot;
    p.poses = poses;
    p.points = points;
    std::mt19937 random(static_cast<unsigned>(poses * 100003 + points));
    std::normal_distribution<float> normal;
    std::uniform_int_distribution<int> seenBy(3, 6);
    std::vector<int> order(static_cast<std::size_t>(poses));
    for (int i = 0; i < poses; ++i) order[static_cast<std::size_t>(i)] = i;
    for (int point = 0; point < points; ++point) {
        std::shuffle(order.begin(), order.end(), random);
        for (int k = 0; k < seenBy(random); ++k) {
            Observation o{point, order[static_cast<std::size_t>(k)], {}, {}, {}};
            for (auto& r : o.r0) r = normal(random);
            for (auto& row : o.jPoint)
                for (auto& x : row) x = normal(random);
            for (auto& row : o.jPose)
                for (auto& x : row) x = normal(random);
            p.observations.push_back(o);
        }
    }
    p.values.assign(static_cast<std::size_t>(3 * points + 6 * poses), 0.0f);
    auto pointData = [&](int i) { return p.values.data() + 3 * i; };
    auto poseData = [&](int i) { return p.values.data() + 3 * points + 6 * i; };
    p.problem.reserveOptimizationData(static_cast<std::int32_t>(p.observations.size()));
    for (const Observation& o : p.observations) {
        p.problem.addCostFunction(new ObservationCost(&o), {pointData(o.point), poseData(o.pose)}, {3, 6});
    }
    for (int i = 0; i < points; ++i) p.problem.addParameterToGroup(pointData(i), 0);
    for (int i = 0; i < poses; ++i) p.problem.addParameterToGroup(poseData(i), 1);
    p.problem.reorderParameterAndCost();
    ostrel::JacobianRowPointers rows;
    ostrel::JacobianInitializer::initializeSchurSolverJacobian(p.jacobian, rows, p.problem);
    p.b.resize(p.problem.numResiduals);
    for (std::size_t r = 0; r < p.problem.costFunctions.size(); ++r) {
        const float* x[2] = {p.problem.parameterValues.data() + p.problem.residualBlockOffsets[r][0],
                             p.problem.parameterValues.data() + p.problem.residualBlockOffsets[r][1]};
        p.problem.costFunctions[r]->EvaluateCostFunction(x, p.b.data() + 2 * r, rows[r].data());
    }
    p.b = -p.b;
    return p;
}

std::map<std::string, double> schurSeconds, peerSeconds, denseSeconds;
std::map<std::string, ostrel::VectorXf> schurSteps;

std::string sizeName(const benchmark::State& state) {
    return std::to_string(state.range(0)) + " poses, " + std::to_string(state.range(1)) + " points";
}

void BM_SchurSolve(benchmark::State& state) {
    BundleProblem& p = bundleProblem(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    auto solver = ostrel::LinearSolver::create(p.problem.linearSolverOptions(1));
    ostrel::VectorXf step = ostrel::VectorXf::Zero(p.problem.numParameters);
    for (auto _ : state) {
        solver->prepareEquationSystem(p.jacobian, p.b);
        solver->solveEquationSystem(kRadius, step);
        benchmark::DoNotOptimize(step.data());
    }
    const auto* schur = dynamic_cast<const ostrel::SchurComplementSolver<2, 3, 6>*>(solver.get());
    const double nE = 3.0 * p.points, nF = 6.0 * p.poses;
    state.counters["product_MB"] = schur ? schur->productStorageBytes() / 1e6 : -1;
    // What E^T F would take as one dense nE x nF matrix.
    state.counters["denseEtF_MB"] = nE * nF * 4 / 1e6;
    state.counters["observations"] = static_cast<double>(p.observations.size());
    schurSteps[sizeName(state)] = step;
}
BENCHMARK(BM_SchurSolve)
    ->ArgsProduct({{10, 30, 100}, {2000, 10000}})
    ->Unit(benchmark::kMillisecond);

#ifdef NORVASO_HAVE_CERES
struct PeerCost : ceres::SizedCostFunction<2, 3, 6> {
    explicit PeerCost(const Observation* o) : o_(o) {}
    bool Evaluate(double const* const* x, double* residuals, double** jacobians) const override {
        observationResidual(*o_, x[0], x[1], residuals);
        if (jacobians == nullptr) return true;
        for (int r = 0; r < 2; ++r) {
            if (jacobians[0] != nullptr)
                for (int i = 0; i < 3; ++i) jacobians[0][3 * r + i] = o_->jPoint[r][i];
            if (jacobians[1] != nullptr)
                for (int i = 0; i < 6; ++i) jacobians[1][6 * r + i] = o_->jPose[r][i];
        }
        return true;
    }
    const Observation* o_;
};

// The peer's time of its one linear solve, as its own summary measures it.
void BM_PeerDenseSchur(benchmark::State& state) {
    BundleProblem& p = bundleProblem(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    std::vector<double> x(p.values.size(), 0.0);
    ceres::Problem problem;
    for (const Observation& o : p.observations) {
        problem.AddResidualBlock(new PeerCost(&o), nullptr, x.data() + 3 * o.point,
                                 x.data() + 3 * p.points + 6 * o.pose);
    }
    auto ordering = std::make_shared<ceres::ParameterBlockOrdering>();
    for (int i = 0; i < p.points; ++i) ordering->AddElementToGroup(x.data() + 3 * i, 0);
    for (int i = 0; i < p.poses; ++i) ordering->AddElementToGroup(x.data() + 3 * p.points + 6 * i, 1);
    ceres::Solver::Options options;
    options.linear_solver_type = ceres::DENSE_SCHUR;
    options.linear_solver_ordering = ordering;
    options.dense_linear_algebra_library_type = ceres::EIGEN;
    options.num_threads = 1;
    options.max_num_iterations = 1;
    options.jacobi_scaling = false;
    options.initial_trust_region_radius = kRadius;
    options.function_tolerance = options.gradient_tolerance = options.parameter_tolerance = 0.0;
    options.logging_type = ceres::SILENT;
    ceres::Solver::Summary summary;
    for (auto _ : state) {
        std::fill(x.begin(), x.end(), 0.0);
        ceres::Solve(options, &problem, &summary);
        if (summary.num_linear_solves != 1) {
            state.SkipWithError("the peer did not make exactly one linear solve");
            return;
        }
        state.SetIterationTime(summary.linear_solver_time_in_seconds);
    }
    // Its accepted step, against ours on the same equations.
    const auto found = schurSteps.find(sizeName(state));
    if (found != schurSteps.end()) {
        Eigen::VectorXd peer = Eigen::Map<const Eigen::VectorXd>(x.data(), static_cast<Eigen::Index>(x.size()));
        // Our step is in the reordered layout, points then poses, which is the layout of x.
        state.counters["step_rel_diff"] = (found->second.cast<double>() - peer).norm() / peer.norm();
    }
}
BENCHMARK(BM_PeerDenseSchur)
    ->ArgsProduct({{10, 30, 100}, {2000, 10000}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
#endif

// A dense Cholesky of the same Jacobian spread out to all columns. Only the smallest size:
// 10 poses and 10,000 points would already need a 30,060 x 30,060 normal matrix (3.6 GB).
void BM_DenseCholeskySolve(benchmark::State& state) {
    BundleProblem& p = bundleProblem(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    ostrel::RowMatrixXf dense;
    ostrel::JacobianRowPointers rows;
    ostrel::JacobianInitializer::initializeDenseJacobian(dense, rows, p.problem);
    for (std::size_t r = 0; r < p.problem.costFunctions.size(); ++r) {
        const float* x[2] = {p.problem.parameterValues.data(), p.problem.parameterValues.data()};
        p.problem.costFunctions[r]->EvaluateCostFunction(x, nullptr, rows[r].data());
    }
    auto solver = ostrel::LinearSolver::create(p.problem.linearSolverOptions(0));
    ostrel::VectorXf step = ostrel::VectorXf::Zero(p.problem.numParameters);
    for (auto _ : state) {
        solver->prepareEquationSystem(dense, p.b);
        solver->solveEquationSystem(kRadius, step);
        benchmark::DoNotOptimize(step.data());
    }
    state.counters["normal_MB"] = 2.0 * p.problem.numParameters * p.problem.numParameters * 4 / 1e6;
}
BENCHMARK(BM_DenseCholeskySolve)->Args({10, 2000})->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
#ifndef NORVASO_HAVE_CERES
    std::printf("peer solver not found: install it with scripts/install-deps --bench\n");
#endif
    return norvaso::bench::runWithSideRatios(
        argc, argv, nullptr, [](norvaso::bench::SideRatioReporter& r) {
            for (const char* poses : {"10", "30", "100"}) {
                for (const char* points : {"2000", "10000"}) {
                    const std::string args = std::string(poses) + "/" + points;
                    const double ours = r.time("BM_SchurSolve/" + args);
                    r.ratio("Schur solve/peer DENSE_SCHUR (" + args + " poses/points)", ours,
                            r.time("BM_PeerDenseSchur/" + args), 1.0);
                    r.ratio("Schur solve/dense Cholesky (" + args + " poses/points)", ours,
                            r.time("BM_DenseCholeskySolve/" + args), 0);
                }
            }
        });
}
