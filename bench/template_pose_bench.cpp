// The template pose optimiser against Ceres on the same photometric residuals, and the template
// trackers per frame. Material: the POV-Ray renders of make_textured_cube.py's cube of
// vision/objecttracking/tracking/template_sequence_testing.h (made at benchmark start).
//  - One optimisation of frame 0 from a 3 degree, 3 cm start, at most 10 iterations. Ours: the
//    whole optimize call (start render and point selection, a texture renderer projection per
//    trial on the GPU layer, llvmpipe here), its log lines written to a file that standard
//    output is redirected to once per benchmark (redirecting it around every call cost a file's
//    creation and removal each time, about 0.2 ms that is the harness's, not the optimiser's). Ceres (dense QR, automatic differentiation, one
//    thread, 10 iterations): the same points our term accepted at the start, with its gain and
//    offset, the frame sampled bicubically, the same start. Both final poses and their distance
//    to the truth are printed once.
//  - What is compared. GPU times on llvmpipe say nothing about a device, so the goal (ours /
//    Ceres at most 0.5) is on processor cost outside the driver, and the GL calls are counted:
//      BM_TemplatePose_Ours, BM_TemplatePose_Ceres: the benchmark thread's processor time per
//        optimisation (Google Benchmark's CPU time). Ours includes the driver's work on this
//        thread: Mesa's state handling and, mostly, the kernel cost of waking llvmpipe's
//        rasterising threads at every flush (four passes for the frame render, one per trial
//        projection), which is largest on an idle machine. Their ratio is printed as
//        "thread CPU", without a goal; it moves with the machine's load.
//      BM_TemplatePoseMetered: the same optimisation with every GL and EGL call interposed
//        (gl_call_meter.h). Per optimisation: gl_calls, gl_cpu_ms (this thread's processor time
//        inside those calls) and our_cpu_ms (the thread's processor time outside them: our
//        code's cost), both less the meter's own clock reads; thread_cpu_ms is their sum and
//        should come near BM_TemplatePose_Ours's time, within the runs' spread. The ratio
//        "CPU outside GL" of our_cpu_ms to BM_TemplatePose_Ceres carries the goal. The calls
//        per entry point are printed once.
//    llvmpipe's own threads are counted on neither side. Our code itself runs slower beside them
//    when the process spreads over several processors: outside GL it takes 3.2-3.8 ms per
//    optimisation on processors 2-7 (with even one rasterising thread), 1.8 ms there with
//    LP_NUM_THREADS=0 (all rasterising inside the GL calls, so this thread never sleeps in them)
//    and 1.5 ms with the whole process on one processor (taskset -c 3). The profile puts those
//    samples in loads of our own passes over the points and the frame: this thread's caches are
//    lost while it sleeps in each read-back and wakes elsewhere. Hence a trial touches no
//    point: the selected points' template is copied once per optimisation, their projections
//    are read from the read-back, their tracking counts kept in a copy until optimize returns,
//    and the renderer writes only the visible points' projections at the start. What remains is
//    the selection at the start (a quarter), the residual rows (a quarter), the visibility pass
//    and the counts' weighting. (Before these: 6.6-7.6 ms and 968 GL calls, then 685.) The
//    renderer's read-backs land bottom-up, as GL holds the rows, straight in its buffers (no rows
//    turned over by the layer and back by the renderer), and the layer sets pack state only
//    where the caller's differs from what the read needs instead of saving and restoring all of
//    it around each read: 529 GL calls, none of them glPixelStorei.
//  - Each tracker along the 100 frames, started at the true pose of frame 0 (key frames made
//    beforehand and not timed): milliseconds per frame and the worst pose error (share of the
//    cube's size). No peer.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "bench/gl_call_meter.h"
#include "bench/side_ratio_reporter.h"
#include "gpu/context.h"
#include "gpu/context_bracket.h"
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

std::string residuals(const OptimizerScene& s) {
    return std::to_string(s.optimizer->templateTerm().acceptedPoints().size()) + " residuals";
}

// The label names what the time column counts, and so the ratio line of the pair.
void label(benchmark::State& state, const OptimizerScene& s) { state.SetLabel(residuals(s) + ", thread CPU"); }

void BM_TemplatePose_Ours(benchmark::State& state) {
    OptimizerScene* s = scene();
    if (s == nullptr) {
        state.SkipWithError("the cube sequence could not be rendered");
        return;
    }
    TooN::SE3<float> pose;
    const norvaso::testing::CapturedFd out(1);  // the log lines, captured once for the run
    for (auto _ : state) {
        pose = s->start;
        TemplateGenericOptimizer::OptimizerOptions options = tenIterations();
        benchmark::DoNotOptimize(s->optimizer->optimize(pose, options));
    }
    static bool printed = false;
    if (!printed) printPose("ours", pose, s->truth), printed = true;
    state.counters["iterations"] = s->optimizer->iteration;
    label(state, *s);
}
BENCHMARK(BM_TemplatePose_Ours)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

double threadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

void printCalls(const norvaso::bench::GlCallTally& tally, double optimisations) {
    std::string line;
    for (const auto& [entry, calls] : tally.callsByEntry) {
        char count[32];
        std::snprintf(count, sizeof count, " %.3g", static_cast<double>(calls) / optimisations);
        line += " " + entry + count;
    }
    std::fprintf(stderr, "GL calls per optimisation:%s\n", line.c_str());
}

void BM_TemplatePoseMetered(benchmark::State& state) {
    // A scene of its own: an optimiser keeps state from one optimisation to the next (the same
    // start ends 0.23 degrees off the truth in the first run, 0.38 once settled), so only a
    // fresh one's first pose shows whether interposing changed the result.
    static OptimizerScene* own = material().sequence ? new OptimizerScene(material()) : nullptr;
    OptimizerScene* s = own;
    if (s == nullptr) {
        state.SkipWithError("the cube sequence could not be rendered");
        return;
    }
    const double clockRead = norvaso::bench::GlCallMeter::clockReadSeconds();
    TooN::SE3<float> pose;
    double thread = 0.0, inside = 0.0, calls = 0.0;
    norvaso::bench::GlCallTally all;
    const norvaso::testing::CapturedFd out(1);  // the log lines, captured once for the run
    for (auto _ : state) {
        pose = s->start;
        TemplateGenericOptimizer::OptimizerOptions options = tenIterations();
        const double begin = threadCpuSeconds();
        norvaso::bench::GlCallMeter::start();
        benchmark::DoNotOptimize(s->optimizer->optimize(pose, options));
        const norvaso::bench::GlCallTally tally = norvaso::bench::GlCallMeter::stop();
        thread += threadCpuSeconds() - begin;
        inside += tally.threadCpuInsideSeconds;
        calls += static_cast<double>(tally.calls);
        for (const auto& [entry, n] : tally.callsByEntry) all.callsByEntry[entry] += n;
    }
    const double n = static_cast<double>(state.iterations());
    // Each metered call reads the clock twice: about one read lands inside it, one around it.
    const double meter = calls * clockRead;
    state.counters["gl_calls"] = calls / n;
    state.counters["gl_cpu_ms"] = 1e3 * (inside - meter) / n;
    state.counters["our_cpu_ms"] = 1e3 * (thread - inside - meter) / n;
    state.counters["thread_cpu_ms"] = 1e3 * (thread - 2.0 * meter) / n;
    state.counters["meter_ms"] = 1e3 * 2.0 * meter / n;
    static bool printed = false;
    if (!printed) {
        printPose("ours, GL metered", pose, s->truth);
        printCalls(all, n);
        printed = true;
    }
    state.SetLabel(residuals(*s) + ", GL metered");
}
BENCHMARK(BM_TemplatePoseMetered)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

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

// The goal's ratio: our processor time outside the GL calls against Ceres's thread time.
void reportCpuOutsideGl(norvaso::bench::SideRatioReporter& reporter) {
    const std::string metered = "BM_TemplatePoseMetered";
    const double ours = reporter.counter(metered, "our_cpu_ms");
    const double ceres = reporter.time("BM_TemplatePose_Ceres");
    if (ours <= 0 || ceres <= 0) {
        reporter.note("no CPU-outside-GL ratio: the metered run or Ceres's did not run");
        return;
    }
    reporter.ratio("ours/Ceres TemplatePose CPU outside GL", ours, ceres, 0.5);
    char line[256];
    std::snprintf(line, sizeof line,
                  "per optimisation: %.0f GL calls, %.2f ms thread CPU inside GL, %.2f ms outside (ours), Ceres %.2f ms",
                  reporter.counter(metered, "gl_calls"), reporter.counter(metered, "gl_cpu_ms"), ours, ceres);
    reporter.note(line);
}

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
    // The pair's thread-CPU ratio is shown without a goal; the goal is on the CPU outside GL.
    return norvaso::bench::runWithSideRatios(argc, argv, [](const std::string&) { return 0.0; }, reportCpuOutsideGl);
}
