// The SDK object per render frame.
//
// With one image target tracked: the real SDK object on the universal component, the vision
// plug-in with its engine and modules, an image tracker the tracker manager made on a resource
// naming a photograph; the frames of a made sequence of the photograph seen by a moving camera
// (testdata/tracking/make_sequence.py smooth, made at benchmark start with ImageMagick), played
// forwards and backwards so that the motion stays smooth. A frame is the camera frame's intake
// and the render frame's update and draw: the plug-in step with the engine step in it, the
// service update (every bound tracker's state, its processState and reports to the observer,
// the bucket), the plug-ins' update and the draw. Each stage's share is measured inside the
// same frames: the engine's step by a forwarding engine around the real one, the plug-in steps
// by two probe plug-ins enabled before and after the vision plug-in. The peer is the OpenCV
// per-frame pipeline of bench/patch_tracker_bench.cpp (ORB 512, brute-force Hamming,
// findHomography RANSAC) on the same frames; goals: at most 0.5 of it, and at most half of the
// 16.7 ms frame of 60 frames per second (run on 2 cores: taskset -c 2-3).
//
// With three fake trackers whose modules answer at once: the SDK object's own cost, against the
// frame budget.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "bench/side_ratio_reporter.h"
#include "sdk/foundation/camera_frame.h"
#include "sdk/foundation/free_image_users.h"
#include "sdk/foundation/private_temporary_directory.h"
#include "sdk/foundation/vector3.h"
#include "sdk/plugins/computer_vision_service_types.h"
#include "sdk/plugins/falvin_ir_plugin.h"
#include "sdk/plugins/image_target.h"
#include "sdk/plugins/tracker_manager_internal.h"
#include "sdk/runtime/norvaso_universal_sdk_internal.h"
#include "sdk/runtime/plugin.h"
#include "sdk/runtime/testing/fake_trackers.h"
#include "sdk/runtime/universal_component.h"
#include "vision/base/image.h"
#include "vision/compute/camera/camera_model.h"
#include "vision/map/datasets/dataset_file_settings.h"
#include "vision/service/falvin_ir3d_interface.h"

#ifdef NORVASO_HAVE_OPENCV
#include "bench/orb_homography_peer.h"
#endif

namespace {

using namespace norvaso;
using namespace norvaso::universal_sdk;
using runtime_testing::FakeComputerVisionService;
using runtime_testing::FakeTrackingPlugin;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr double kFrameBudgetNanoseconds = 1e9 / 60.0;
constexpr int kWidth = 640;
constexpr int kHeight = 480;

// ---- Three fake trackers: the SDK object's own cost.

void BM_SdkFrameWithThreeTrackers(benchmark::State& state) {
    const std::string folder = common_code::privateTemporaryDirectory();
    auto component = std::make_shared<sdk::UniversalComponent>(folder, folder, "Linux");
    auto sdk = std::make_unique<NorvasoUniversalSDKInternal>(component);
    sdk->setComputerVisionServiceMaker(runtime_testing::fakeComputerVisionServiceMaker());
    auto plugin = std::make_shared<FakeTrackingPlugin>(
        "vision", FakeTrackingPlugin::Engines{"image-engine", "object-engine", "instant-engine"},
        nullptr);
    sdk->getInternalPluginManager().addPlugin(plugin);
    sdk->start([](sdk::StartupConfiguration& c) { c.setEnsureRunningCameraOnStartup(true); }, {});
    ServiceManager& services = sdk->getServiceManager();
    services.registerService(ServiceIdentifier::ComputerVision);
    auto vision = std::dynamic_pointer_cast<FakeComputerVisionService>(
        services.getServiceForName(ServiceIdentifier::ComputerVision));

    runtime_testing::FakeImageTracker image("I", "image-engine", nullptr);
    runtime_testing::FakeObjectTracker object("O", "object-engine", nullptr);
    runtime_testing::FakeInstantTracker instant("N", "instant-engine", nullptr);
    vision->addImageTracker(image);
    vision->addObjectTracker(object);
    vision->addInstantTracker(instant);
    instant.setTrackingState(1);
    plugin->image->setState(image, {41, {{"poster"}}});
    plugin->object->setState(object, {41, {{"mug", true}}});
    plugin->instant->setStates({41, {}}, {41, {{"ground"}}});

    for (auto _ : state) {
        component->update();
        component->draw();
    }

    vision->removeImageTracker(image);
    vision->removeObjectTracker(object);
    vision->removeInstantTracker(instant);
    vision.reset();
    sdk->stop();
}
BENCHMARK(BM_SdkFrameWithThreeTrackers)->UseRealTime()->Repetitions(7)->ReportAggregatesOnly();

// ---- One image target tracked by the real plug-in.

using Corners = std::array<std::array<float, 2>, 4>;

struct Material {
    fs::path folder;   // the photograph's folder, which "file" URLs may name
    fs::path target;   // the photograph
    std::vector<std::vector<unsigned char>> grey;  // the frames, 640 x 480
    std::vector<std::vector<unsigned char>> nv21;  // the same as a camera hands them over
    std::vector<Corners> truth;
};

std::vector<unsigned char> greyPixels(const fs::path& png, int& width, int& height) {
    ostrel::Image<unsigned char> loaded, grey;
    ostrel::Image<unsigned char>::loadFromFile(png.string(), loaded);
    ostrel::Image<unsigned char>::convertToGreyscale(loaded, grey);
    width = grey.width;
    height = grey.height;
    std::vector<unsigned char> pixels(static_cast<std::size_t>(grey.width) * static_cast<std::size_t>(grey.height));
    for (int y = 0; y < grey.height; ++y)
        std::copy_n(grey.ptr(0, y), grey.width, pixels.begin() + static_cast<std::ptrdiff_t>(y) * grey.width);
    return pixels;
}

// Made once per run in a folder of its own, removed at exit.
const Material& material() {
    static const Material made = [] {
        common_code::InitializeFreeImageIfNeeded();
        Material m;
        const fs::path data = "/usr/lib/python3/dist-packages/skimage/data";
        m.folder = fs::temp_directory_path() / ("norvaso_sdk_frame_bench_" + std::to_string(::getpid()));
        fs::create_directories(m.folder);
        m.target = m.folder / "astronaut.png";
        const std::string script = std::string(NORVASO_BENCH_SOURCE_DIR) + "/testdata/tracking/make_sequence.py";
        const fs::path sequence = m.folder / "smooth";
        if (std::system(("convert '" + (data / "astronaut.png").string() + "' -resize 320x240! '" + m.target.string() + "'")
                            .c_str()) != 0 ||
            std::system(("/usr/bin/python3 '" + script + "' smooth '" + m.target.string() + "' '" +
                         (data / "moon.png").string() + "' '" + sequence.string() + "'")
                            .c_str()) != 0) {
            std::fprintf(stderr, "ImageMagick and python3-skimage are needed to make the sequence\n");
            std::exit(1);
        }
        std::ifstream truth(sequence / "truth.txt");
        std::string line;
        while (std::getline(truth, line)) {
            std::istringstream fields(line);
            float skip;
            for (int i = 0; i < 7; ++i) fields >> skip;
            Corners corners{};
            for (auto& corner : corners) fields >> corner[0] >> corner[1];
            char name[32];
            std::snprintf(name, sizeof name, "frame_%03zu.png", m.truth.size());
            int width = 0, height = 0;
            m.grey.push_back(greyPixels(sequence / name, width, height));
            if (width != kWidth || height != kHeight) std::exit(1);
            std::vector<unsigned char> nv21(m.grey.back().size() * 3 / 2, 128);
            std::copy(m.grey.back().begin(), m.grey.back().end(), nv21.begin());
            m.nv21.push_back(std::move(nv21));
            m.truth.push_back(corners);
        }
        std::atexit([] { fs::remove_all(fs::temp_directory_path() / ("norvaso_sdk_frame_bench_" + std::to_string(::getpid()))); });
        return m;
    }();
    return made;
}

sdk::ColorCameraFrameMetadata frameMetadata() {
    return {60.0f, {kWidth, kHeight}, sdk::CameraPosition::Back, sdk::ColorSpace::YUV_420_NV21, 1'000'000};
}

// The image target's corners in the frame by its adjusted model-view matrix (target
// coordinates: centred, the longer side 1, in the x-z plane, the picture's rows along +z).
Corners projectedCorners(const sdk::Matrix4& modelView, sdk::Size<int> size) {
    static const ostrel::CameraModel_<float> camera = [] {
        ostrel::CameraModel_<float> model;
        model.setupCameraWithMetadata(kWidth, kHeight, frameMetadata());
        return model;
    }();
    const float w = static_cast<float>(size.width), h = static_cast<float>(size.height), longer = std::max(w, h);
    const float corners[4][2] = {{0.0f, 0.0f}, {w, 0.0f}, {w, h}, {0.0f, h}};
    Corners out{};
    for (std::size_t k = 0; k < 4; ++k) {
        sdk::Vector3 point((corners[k][0] - 0.5f * w) / longer, 0.0f, (corners[k][1] - 0.5f * h) / longer);
        point.apply(modelView);
        TooN::Vector<2, float> pixel;
        camera.projectPt(TooN::makeVector(point.x / -point.z, -point.y / -point.z), pixel);
        out[k] = {pixel[0], pixel[1]};
    }
    return out;
}

double squaredCornerError(const Corners& a, const Corners& b) {
    double sum = 0.0;
    for (std::size_t k = 0; k < 4; ++k) {
        const double dx = a[k][0] - b[k][0], dy = a[k][1] - b[k][1];
        sum += dx * dx + dy * dy;
    }
    return sum / 4.0;
}

// The real engine, its step timed; everything else forwarded unchanged.
class TimedEngine : public ostrel::FalvinIr3dInterface {
public:
    explicit TimedEngine(std::unique_ptr<ostrel::FalvinIr3dInterface> engine) : engine_(std::move(engine)) {}

    bool start() override { return engine_->start(); }
    void stop() override { engine_->stop(); }
    bool isStarted() const override { return engine_->isStarted(); }
    void newCameraFrameAvailable(sdk::ManagedCameraFrame& frame) override { engine_->newCameraFrameAvailable(frame); }
    void registerCallback(ostrel::UpdateCallback* callback) override { engine_->registerCallback(callback); }
    void processSync() override {
        const auto begin = Clock::now();
        engine_->processSync();
        stepNanoseconds += std::chrono::duration<double, std::nano>(Clock::now() - begin).count();
    }
    void startRender() override { engine_->startRender(); }
    void endRender() override { engine_->endRender(); }
    void pauseRender() override { engine_->pauseRender(); }
    void resumeRender() override { engine_->resumeRender(); }
    ostrel::FvBaseCommandFactory* getCommandFactory() override { return engine_->getCommandFactory(); }
    void sendCommand(std::unique_ptr<ostrel::FvBaseCommand> command) override { engine_->sendCommand(std::move(command)); }
    void executeCommandSync(std::unique_ptr<ostrel::FvBaseCommand> command) override {
        engine_->executeCommandSync(std::move(command));
    }

    double stepNanoseconds = 0.0;  // since the last reset, render thread only

private:
    std::unique_ptr<ostrel::FalvinIr3dInterface> engine_;
};

// A plug-in that only notes when the plug-in manager reached it in each pass.
class ProbePlugin : public sdk::Plugin {
public:
    explicit ProbePlugin(const std::string& identifier) : Plugin(identifier) {}
    void prepareUpdate() override { prepared = Clock::now(); }
    void update(const sdk::RecognizedTargetsBucket&) override { updated = Clock::now(); }
    Clock::time_point prepared, updated;
};

// The scene layer: where the tracker put the target in the last frame.
class TrackedCorners : public sdk::ImageTrackerObserver {
public:
    void finishedLoadingTargets() override { loaded = true; }
    void trackingUpdatesBegin(const sdk::TrackingInfo&) override { tracked = false; }
    void recognizedTarget(sdk::ImageTarget&) override {}
    void trackedTarget(sdk::ImageTarget& target) override {
        tracked = true;
        corners = projectedCorners(target.getAdjustedModelViewMatrix(), target.getTargetSize());
    }
    void lostTarget(sdk::ImageTarget&) override {}

    std::atomic<bool> loaded{false};
    bool tracked = false;
    Corners corners{};
};

// Nanoseconds per stage, summed over every timed frame of the run.
struct Stages {
    double intake = 0, pluginStep = 0, engineStep = 0, serviceUpdate = 0, pluginUpdate = 0, draw = 0, rest = 0;
    double frames = 0;
    double total() const { return intake + pluginStep + engineStep + serviceUpdate + pluginUpdate + draw + rest; }
};
Stages stages;

double nanoseconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::nano>(to - from).count();
}

class ImageTrackingRig {
public:
    ImageTrackingRig()
        : folder_(common_code::privateTemporaryDirectory()),
          component_(std::make_shared<sdk::UniversalComponent>(folder_, folder_, "Linux")),
          sdk_(std::make_unique<NorvasoUniversalSDKInternal>(component_)) {
        const fs::path content = material().folder;
        sdk_->setComputerVisionServiceMaker(computerVisionServiceMaker());
        sdk_->setTrackerManagerMaker(
            [content](SDKInterface& s, ResourceManager& resources, CalibrationManagerInternal& calibration) {
                resources.setLocalFileRoots({content.string()});
                return trackerManagerMaker()(s, resources, calibration);
            });
        saved_ = ostrel::datasetFileSettings();
        ostrel::setDatasetFileSettings({saved_.saveFolder, {content.string()}});
        sdk_->start([](sdk::StartupConfiguration& c) { c.setEnsureRunningCameraOnStartup(true); }, {});

        // The probes and the vision plug-in enabled in this order, one pass each; the manager
        // then finds the plug-in registered.
        PluginManagerInternal& plugins = sdk_->getInternalPluginManager();
        plugins.addPlugin(before_);
        component_->update();
        auto engine = std::make_unique<TimedEngine>(ostrel::FalvinIr3dInterface::createFalvinIr3dService(false));
        engine_ = engine.get();
        auto vision = std::make_shared<FalvinIrPlugin>(TrackerManagerInternal::Kinds::moduleFactories(), std::move(engine));
        plugins.addPlugin(vision);
        vision->initializeRenderingAPI(component_->getPlatformRenderingModule()->getActiveRenderingAPI());
        component_->update();
        plugins.addPlugin(after_);
        component_->update();

        TrackerManagerInternal& manager = sdk_->getTrackerManager();
        resource_ = manager.createTargetCollectionResource("file://" + fs::canonical(material().target).string()).value;
        tracker_ = manager.createImageTracker(resource_, observer_, {}).value;
        for (int i = 0; i < 1000 && !observer_->loaded; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    ~ImageTrackingRig() {
        tracker_.reset();
        resource_.reset();
        sdk_->stop();
        sdk_.reset();
        component_.reset();
        ostrel::setDatasetFileSettings(saved_);
    }

    // Shows the first frame until the target is tracked (recognition runs on the vision pool);
    // false when it was not within 10 s.
    bool recognise() {
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (Clock::now() < deadline) {
            frame(0, nullptr);
            if (observer_->tracked) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // One whole frame on picture `index`; its stages added to `into` when given. True when the
    // target was tracked in it.
    bool frame(std::size_t index, Stages* into) {
        const std::vector<unsigned char>& nv21 = material().nv21[index];
        const auto luma = static_cast<unsigned>(kWidth * kHeight);
        const long id = nextId_++;
        engine_->stepNanoseconds = 0.0;
        const auto begin = Clock::now();
        component_->getCameraModule().notifyNewCameraFrame(sdk::CameraFrame(
            id, id * 33'333'333LL, frameMetadata(),
            {sdk::CameraFramePlane(nv21.data(), luma, 1, kWidth), sdk::CameraFramePlane(nv21.data() + luma, luma / 2, 2, kWidth)}));
        const auto taken = Clock::now();
        component_->update();
        const auto updated = Clock::now();
        component_->draw();
        const auto drawn = Clock::now();
        if (into != nullptr) {
            into->intake += nanoseconds(begin, taken);
            into->engineStep += engine_->stepNanoseconds;
            into->pluginStep += nanoseconds(before_->prepared, after_->prepared) - engine_->stepNanoseconds;
            into->serviceUpdate += nanoseconds(after_->prepared, before_->updated);
            into->pluginUpdate += nanoseconds(before_->updated, after_->updated);
            into->draw += nanoseconds(updated, drawn);
            into->rest += nanoseconds(taken, updated) - nanoseconds(before_->prepared, after_->updated);
            into->frames += 1;
        }
        return observer_->tracked;
    }

    const Corners& corners() const { return observer_->corners; }

private:
    std::string folder_;
    std::shared_ptr<sdk::UniversalComponent> component_;
    std::unique_ptr<NorvasoUniversalSDKInternal> sdk_;
    ostrel::DatasetFileSettings saved_;
    std::shared_ptr<ProbePlugin> before_ = std::make_shared<ProbePlugin>("bench.probe.before");
    std::shared_ptr<ProbePlugin> after_ = std::make_shared<ProbePlugin>("bench.probe.after");
    TimedEngine* engine_ = nullptr;  // owned by the vision plug-in
    std::shared_ptr<TrackedCorners> observer_ = std::make_shared<TrackedCorners>();
    std::shared_ptr<sdk::TargetCollectionResource> resource_;
    std::shared_ptr<sdk::ImageTracker> tracker_;
    long nextId_ = 1;
};

// The sequence forwards, then backwards, and so on: frame k of the endless walk.
std::size_t walk(std::size_t k, std::size_t frames) {
    if (frames < 2) return 0;
    const std::size_t period = 2 * frames - 2;
    const std::size_t p = k % period;
    return p < frames ? p : period - p;
}

// One frame per iteration; the frame's whole time is the iteration's.
void BM_SdkFrameOneImageTarget(benchmark::State& state) {
    const Material& m = material();
    ImageTrackingRig rig;
    if (!rig.recognise()) {
        state.SkipWithError("the target was not recognised");
        return;
    }
    std::size_t k = 0;
    double tracked = 0, frames = 0, squares = 0;
    for (auto _ : state) {
        const std::size_t index = walk(++k, m.nv21.size());
        const double before = stages.total();
        const bool found = rig.frame(index, &stages);
        state.SetIterationTime((stages.total() - before) * 1e-9);
        frames += 1;
        if (found) {
            tracked += 1;
            squares += squaredCornerError(rig.corners(), m.truth[index]);
        }
    }
    state.counters["tracked_pct"] = frames > 0 ? 100.0 * tracked / frames : 0.0;
    state.counters["corner_rms_px"] = tracked > 0 ? std::sqrt(squares / tracked) : 0.0;
}
BENCHMARK(BM_SdkFrameOneImageTarget)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0)->Repetitions(3);

#ifdef NORVASO_HAVE_OPENCV
void BM_OpenCVPerFrame(benchmark::State& state) {
    const Material& m = material();
    int width = 0, height = 0;
    std::vector<unsigned char> target = greyPixels(m.target, width, height);
    const cv::Mat targetImage(height, width, CV_8UC1, target.data());
    bench::OrbHomographyPeer peer(targetImage);
    std::size_t k = 0;
    double found = 0, frames = 0, squares = 0;
    for (auto _ : state) {
        const std::size_t index = walk(++k, m.grey.size());
        const cv::Mat image(kHeight, kWidth, CV_8UC1, const_cast<unsigned char*>(m.grey[index].data()));
        std::array<TooN::Vector<2, float>, 4> corners;
        const auto begin = Clock::now();
        const bool located = peer.locate(image, corners);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - begin).count());
        frames += 1;
        if (located) {
            found += 1;
            Corners c{};
            for (std::size_t i = 0; i < 4; ++i) c[i] = {corners[i][0], corners[i][1]};
            squares += squaredCornerError(c, m.truth[index]);
        }
    }
    state.counters["tracked_pct"] = frames > 0 ? 100.0 * found / frames : 0.0;
    state.counters["corner_rms_px"] = found > 0 ? std::sqrt(squares / found) : 0.0;
}
BENCHMARK(BM_OpenCVPerFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0)->Repetitions(3);
#endif

std::string share(const char* what, double nanoseconds, double total) {
    char line[160];
    std::snprintf(line, sizeof line, "  %-62s %7.3f ms  %5.1f %%", what, nanoseconds / stages.frames * 1e-6,
                  total > 0 ? 100.0 * nanoseconds / total : 0.0);
    return line;
}

}  // namespace

int main(int argc, char** argv) {
    return norvaso::bench::runWithSideRatios(argc, argv, nullptr, [](norvaso::bench::SideRatioReporter& r) {
        // The fraction of the frame budget the goal is stated in, from the median.
        r.ratio("SDK update+draw (3 fake trackers, no vision work)/frame budget (16.7 ms at 60 fps)",
                r.time("BM_SdkFrameWithThreeTrackers"), kFrameBudgetNanoseconds, 0.01);
        const double ours = r.time("BM_SdkFrameOneImageTarget");  // ms per frame
        if (ours <= 0 || stages.frames <= 0) return;
        r.ratio("whole frame with one image target tracked/frame budget (16.7 ms at 60 fps)", ours,
                kFrameBudgetNanoseconds * 1e-6, 0.5);
#ifdef NORVASO_HAVE_OPENCV
        r.ratio("whole frame with one image target tracked/OpenCV ORB+BF+RANSAC per frame", ours,
                r.time("BM_OpenCVPerFrame"), 0.5);
        r.note("OpenCV per frame: " + std::to_string(r.time("BM_OpenCVPerFrame")) + " ms, located in " +
               std::to_string(r.counter("BM_OpenCVPerFrame", "tracked_pct")) + " % of the frames, corner error " +
               std::to_string(r.counter("BM_OpenCVPerFrame", "corner_rms_px")) + " px RMS");
#endif
        r.note("whole frame: " + std::to_string(ours) + " ms, tracked in " +
               std::to_string(r.counter("BM_SdkFrameOneImageTarget", "tracked_pct")) + " % of the frames, corner error " +
               std::to_string(r.counter("BM_SdkFrameOneImageTarget", "corner_rms_px")) + " px RMS");
        const double total = stages.total();
        r.note("stages of the whole frame, mean over " + std::to_string(static_cast<long>(stages.frames)) + " frames:");
        r.note(share("camera frame intake (the camera thread's part on a device)", stages.intake, total));
        r.note(share("plug-in step without the engine step (context, startRender)", stages.pluginStep, total));
        r.note(share("engine step (commands, key frame, tracker, state to modules)", stages.engineStep, total));
        r.note(share("service update (tracker states, processState, reports, bucket)", stages.serviceUpdate, total));
        r.note(share("plug-ins' update (modules, endRender)", stages.pluginUpdate, total));
        r.note(share("draw (services' startRender and endRender)", stages.draw, total));
        r.note(share("rest of update (tracking parameters, probes)", stages.rest, total));
    });
}
