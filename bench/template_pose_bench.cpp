// The template pose optimiser against Ceres on the same photometric residuals, and the template
// trackers per frame. Material: the POV-Ray renders of make_textured_cube.py's cube of
// vision/objecttracking/tracking/template_sequence_testing.h (made at benchmark start).
//  - One optimisation of frame 0 from a 3 degree, 3 cm start, at most 10 iterations. Ours: the
//    whole optimize call (start render and point selection, a texture renderer projection per
//    trial on the GPU layer, llvmpipe here). Ceres (dense QR, automatic differentiation, one
//    thread, 10 iterations): the same points our term accepted at the start, with its gain and
//    offset, the frame sampled bicubically, the same start. Both final poses and their distance
//    to the truth are printed once. Goal: ours / Ceres at most 0.5.
//    Both times are the benchmark thread's processor time (Google Benchmark's default, not the
//    process's): llvmpipe's rasterising threads are not counted on our side, while this thread's
//    waking them at every pass (four for the frame render, one per trial projection) is, and
//    that waking costs most on an idle machine (a virtual one here: half this thread's time in
//    the kernel). So the ratio moves with the machine's load: the same code measured 3.9-4.5 ms
//    against Ceres's 11.3-11.7 in earlier runs (a busier machine, by Ceres's time), 10.5-12.4
//    against 5.6-7.6 on a quiet one and 8.3 against 8.2 beside six busy loops. With
//    LP_NUM_THREADS=0 the renderer's whole work (about 10 ms: the frame render 5.7, each
//    projection 0.43) runs on this thread, and the optimisation's clock time is half of that
//    with the threads.
//  - Each tracker along the 100 frames, started at the true pose of frame 0 (key frames made
//    beforehand and not timed): milliseconds per frame and the worst pose error (share of the
//    cube's size). No peer.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "bench/side_ratio_reporter.h"
#include "platform/shims/gpu/context.h"
#include "platform/shims/gpu/context_bracket.h"
#include "testsupport/capture.h"
#include "vision/objecttracking/tracking/joint_template_edge_tracker.h"
#include "vision/objecttracking/tracking/template_generic_optimizer.h"
#include "vision/objecttracking/tracking/template_model_tracker.h"
#include "vision/objecttracking/tracking/template_sequence_testing.h"
#include "vision/slam/init_result.h"

#ifdef NORVASO_HAVE_CERES
#include "vision/objecttracking/tracking/template_pose_ceres_testing.h"
#endif

namespace {

using namespace ostrel;

struct Material {
    std::optional<testing::TemplateSequence> sequence;
    std::vector<KeyFrame> frames;
};

const Material& material() {
    static const Material* made = [] {
        auto* m = new Material;
        m->sequence = testing::templateSequence();
        if (m->sequence)
            for (int i = 0; i < testing::kTemplateFrames; ++i) m->frames.push_back(testing::templateKeyFrame(*m->sequence, i));
        return m;
    }();
    return *made;
}

TooN::SE3<float> perturbedStart(const TooN::SE3<float>& truth) {
    const TooN::Vector<3, float> axis = TooN::unit(TooN::makeVector(1.0f, -2.0f, 0.5f));
    const TooN::Vector<3, float> along = TooN::unit(TooN::makeVector(0.6f, 0.3f, -1.0f));
    return TooN::SE3<float>(TooN::SO3<float>(3.0f * std::numbers::pi_v<float> / 180.0f * axis) * truth.get_rotation(),
                            truth.get_translation() + 0.03f * along);
}

TemplateGenericOptimizer::OptimizerOptions tenIterations() {
    TemplateGenericOptimizer::OptimizerOptions options = TemplateModelTracker::frameOptions();
    options.maxIterations = 10;
    return options;
}

// The optimiser set up on frame 0; the map outlives it.
struct OptimizerScene {
    Map map;
    CameraModel_<float> camera = testing::templateCamera();
    TooN::SE3<float> truth, start;
    std::unique_ptr<TemplateGenericOptimizer> optimizer;

    explicit OptimizerScene(const Material& m) : truth(m.sequence->truth[0]), start(perturbedStart(truth)) {
        testing::giveTemplateEdgeModel(map, *m.sequence);
        optimizer = std::make_unique<TemplateGenericOptimizer>(map);
        optimizer->initialize(camera, start);
        optimizer->setCurrentFrame(m.frames[0].getLevel(0).im, m.frames[0].getGradientLevel(0), camera);
        // One run selects the points the Ceres side uses (the same every run from this start).
        TooN::SE3<float> pose = start;
        testing::optimizeQuietly(*optimizer, pose, tenIterations());
    }
};

OptimizerScene* scene() {
    static OptimizerScene* made = material().sequence ? new OptimizerScene(material()) : nullptr;
    return made;
}

void printPose(const char* side, const TooN::SE3<float>& pose, const TooN::SE3<float>& truth) {
    const TooN::Vector<6, float> x = pose.ln();
    const auto [degrees, metres] = testing::poseDifference(pose, truth);
    std::fprintf(stderr, "%s final pose ln: %.6f %.6f %.6f %.6f %.6f %.6f (%.4f deg, %.5f m from the truth)\n", side,
                 x[0], x[1], x[2], x[3], x[4], x[5], degrees, metres);
}

void label(benchmark::State& state, const OptimizerScene& s) {
    state.SetLabel(std::to_string(s.optimizer->templateTerm().acceptedPoints().size()) + " residuals");
}

void BM_TemplatePose_Ours(benchmark::State& state) {
    OptimizerScene* s = scene();
    if (s == nullptr) {
        state.SkipWithError("the cube sequence could not be rendered");
        return;
    }
    TooN::SE3<float> pose;
    for (auto _ : state) {
        pose = s->start;
        benchmark::DoNotOptimize(testing::optimizeQuietly(*s->optimizer, pose, tenIterations()));
    }
    static bool printed = false;
    if (!printed) printPose("ours", pose, s->truth), printed = true;
    state.counters["iterations"] = s->optimizer->iteration;
    label(state, *s);
}
BENCHMARK(BM_TemplatePose_Ours)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

#ifdef NORVASO_HAVE_CERES
void BM_TemplatePose_Ceres(benchmark::State& state) {
    OptimizerScene* s = scene();
    if (s == nullptr) {
        state.SkipWithError("the cube sequence could not be rendered");
        return;
    }
    const testing::PhotometricFrame frame(material().frames[0].getLevel(0).im);
    std::vector<double> parameters = testing::ceresPose(s->start);
    ceres::Problem problem;
    testing::addPhotometricResiduals(problem, s->optimizer->templateTerm(), s->camera, frame, parameters.data());
    ceres::Solver::Options options;
    options.linear_solver_type = ceres::DENSE_QR;
    options.max_num_iterations = 10;
    options.num_threads = 1;
    ceres::Solver::Summary summary;
    for (auto _ : state) {
        // The problem holds the parameters' address: refill them in place.
        const std::vector<double> from = testing::ceresPose(s->start);
        std::copy(from.begin(), from.end(), parameters.begin());
        ceres::Solve(options, &problem, &summary);
        benchmark::DoNotOptimize(parameters.data());
    }
    static bool printed = false;
    if (!printed) printPose("ceres", testing::poseOfCeres(parameters), s->truth), printed = true;
    state.counters["iterations"] = static_cast<double>(summary.iterations.size());
    label(state, *s);
}
BENCHMARK(BM_TemplatePose_Ceres)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
#endif

const TooN::SE3<float>& trackedPose(const TemplateModelTracker& tracker) { return tracker.pose; }
const TooN::SE3<float>& trackedPose(const JointTemplateEdgeTracker& tracker) { return tracker.currentPose; }

// prepareForNextFrame + run of every frame, timed; the worst error of the frames tracked.
template <typename Tracker>
void runSequence(benchmark::State& state) {
    const Material& m = material();
    if (!m.sequence) {
        state.SkipWithError("the cube sequence could not be rendered");
        return;
    }
    int tracked = 0;
    float worst = 0.0f;
    for (auto _ : state) {
        Map map;
        testing::giveTemplateEdgeModel(map, *m.sequence);
        Tracker tracker(map, false, 0, nullptr, nullptr);
        tracker.init(testing::kTemplateWidth, testing::kTemplateHeight, testing::templateMetadata());
        InitResult start;
        start.type = 3;
        start.pose = m.sequence->truth[0];
        start.keyFrame = start.secondKeyFrame = std::make_shared<KeyFrame>(m.frames[0]);
        tracker.initTracking(start);
        tracked = 0;
        worst = 0.0f;
        double seconds = 0.0;
        norvaso::testing::CapturedFd out(1);  // the optimisers' log lines
        for (std::size_t i = 0; i < m.frames.size(); ++i) {
            KeyFrame frame = m.frames[i];
            const auto begin = std::chrono::steady_clock::now();
            tracker.prepareForNextFrame(Layer<unsigned char>());
            const bool active = tracker.run(frame);
            seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
            if (!active) continue;
            ++tracked;
            worst = std::max(worst, testing::templatePoseError(*m.sequence, trackedPose(tracker), m.sequence->truth[i]));
        }
        state.SetIterationTime(seconds / static_cast<double>(m.frames.size()));
    }
    state.counters["tracked"] = tracked;
    state.counters["worst_error_pct"] = 100.0 * worst;
}

void BM_TemplateModelTracker(benchmark::State& state) { runSequence<TemplateModelTracker>(state); }
BENCHMARK(BM_TemplateModelTracker)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

void BM_JointTemplateEdgeTracker(benchmark::State& state) { runSequence<JointTemplateEdgeTracker>(state); }
BENCHMARK(BM_JointTemplateEdgeTracker)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
#ifndef NORVASO_HAVE_CERES
    std::printf("Ceres not found: no ratio, our side only\n");
#endif
    // The template term and its renderer draw on the thread that runs them: one context, current
    // on this thread for the whole run.
    norvaso::sdk::CallValue<norvaso::gpu::Context> context = norvaso::gpu::Context::create(norvaso::gpu::GlesVersion::Gles3);
    if (!context.isSuccess()) {
        std::printf("no OpenGL ES context\n");
        return 1;
    }
    const norvaso::gpu::ContextBracket bracket(context.value);
    return norvaso::bench::runWithSideRatios(argc, argv, [](const std::string&) { return 0.5; });
}
