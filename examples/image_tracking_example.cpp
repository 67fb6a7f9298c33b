// Image tracking end to end through the SDK object, as an application drives it: the SDK object
// on the universal component with the vision plug-in and the product's computer vision service,
// an image tracker on a target collection resource naming a photograph (the engine makes its
// image-target dataset of it), and a render loop that hands the frames of a made camera sequence
// to the component's camera, one render frame each. The sequence is made by the test material
// generator (testdata/tracking/make_sequence.py leaving, ImageMagick): the photograph slides out
// of the camera's view, and the generator knows where its corners truly are, so the tracker's
// reports (new, tracked, lost) can be printed per frame with their corner error. One frame is
// written as an annotated PNG.
#include "examples/image_tracking_example.h"

#include <FreeImage.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "sdk/foundation/camera_frame.h"
#include "sdk/foundation/logger.h"
#include "sdk/foundation/quorvel_resource_manager_worker.h"
#include "sdk/foundation/resource_manager.h"
#include "sdk/foundation/vector3.h"
#include "sdk/plugins/computer_vision_service_types.h"
#include "sdk/plugins/falvin_ir_image_tracking_engine_commands.h"
#include "sdk/plugins/falvin_ir_plugin.h"
#include "sdk/plugins/image_tracker_internal.h"
#include "sdk/plugins/target_collection_resource_internal.h"
#include "sdk/runtime/norvaso_universal_sdk_internal.h"
#include "sdk/runtime/universal_component.h"
#include "vision/base/image.h"
#include "vision/compute/camera/camera_model.h"
#include "vision/map/datasets/dataset_file_settings.h"

namespace {

using namespace norvaso;
using common_code::Logger;
namespace fs = std::filesystem;

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr float kFieldOfView = 60.0f;

void info(const char* format, auto... arguments) {
    if constexpr (sizeof...(arguments) == 0) {
        Logger::log(common_code::LoggerLevelInfo, common_code::category::Runtime, "%s", format);
    } else {
        Logger::log(common_code::LoggerLevelInfo, common_code::category::Runtime, format, arguments...);
    }
}

int run(const std::string& command) { return std::system(command.c_str()); }

std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

using Corners = std::array<std::array<float, 2>, 4>;

// The true corners of every frame, from the generator's truth file.
std::vector<Corners> readTruth(const fs::path& file) {
    std::vector<Corners> truth;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        float skip;
        for (int i = 0; i < 7; ++i) fields >> skip;
        Corners c{};
        for (auto& corner : c) fields >> corner[0] >> corner[1];
        truth.push_back(c);
    }
    return truth;
}

ostrel::Image<unsigned char> grey(const fs::path& path) {
    ostrel::Image<unsigned char> image, out;
    ostrel::Image<unsigned char>::loadFromFile(path.string(), image);
    ostrel::Image<unsigned char>::convertToGreyscale(image, out);
    return out;
}

// One camera frame as a camera hands it over: NV21, the picture's luma and neutral chroma.
std::vector<unsigned char> nv21Of(const ostrel::Image<unsigned char>& picture) {
    std::vector<unsigned char> bytes(static_cast<std::size_t>(picture.width) * picture.height * 3 / 2, 128);
    for (int y = 0; y < picture.height; ++y)
        std::copy_n(picture.ptr(0, y), picture.width, bytes.begin() + static_cast<std::ptrdiff_t>(y) * picture.width);
    return bytes;
}

sdk::ColorCameraFrameMetadata frameMetadata() {
    return {kFieldOfView, {kWidth, kHeight}, sdk::CameraPosition::Back, sdk::ColorSpace::YUV_420_NV21, 1'000'000};
}

// Where a target's corners appear in the camera frame by its model-view matrix (the SDK's
// target coordinates: centred, the longer side 1, in the x-z plane with the picture's rows
// along +z; the SDK's camera looks down -z with y up).
Corners projectedCorners(const sdk::Matrix4& modelView, sdk::Size<int> size) {
    ostrel::CameraModel_<float> camera;
    camera.setupCameraWithMetadata(kWidth, kHeight, frameMetadata());
    const float w = static_cast<float>(size.width), h = static_cast<float>(size.height);
    const float longer = std::max(w, h);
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

bool wholeInView(const Corners& corners) {
    return std::all_of(corners.begin(), corners.end(), [](const std::array<float, 2>& c) {
        return c[0] >= 0.0f && c[1] >= 0.0f && c[0] < static_cast<float>(kWidth) && c[1] < static_cast<float>(kHeight);
    });
}

double rmsCornerError(const Corners& a, const Corners& b) {
    double squares = 0.0;
    for (std::size_t k = 0; k < 4; ++k) {
        const double dx = a[k][0] - b[k][0], dy = a[k][1] - b[k][1];
        squares += dx * dx + dy * dy;
    }
    return std::sqrt(squares / 4.0);
}

// Draws a line of `rgb` into a 24-bit bitmap (rows stored bottom-up).
void line(FIBITMAP* bitmap, float x0, float y0, float x1, float y1, const BYTE rgb[3]) {
    const int width = static_cast<int>(FreeImage_GetWidth(bitmap)), height = static_cast<int>(FreeImage_GetHeight(bitmap));
    const int steps = static_cast<int>(std::max(std::fabs(x1 - x0), std::fabs(y1 - y0))) + 1;
    for (int i = 0; i <= steps; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(steps);
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                const int x = static_cast<int>(x0 + t * (x1 - x0)) + dx, y = static_cast<int>(y0 + t * (y1 - y0)) + dy;
                if (x < 0 || y < 0 || x >= width || y >= height) continue;
                BYTE* pixel = FreeImage_GetScanLine(bitmap, height - 1 - y) + 3 * x;
                pixel[FI_RGBA_RED] = rgb[0];
                pixel[FI_RGBA_GREEN] = rgb[1];
                pixel[FI_RGBA_BLUE] = rgb[2];
            }
        }
    }
}

// The frame with the true outline (green) and the tracked outline (red), as a PNG.
bool writeAnnotated(const ostrel::Image<unsigned char>& image, const Corners& truth, const Corners& tracked,
                    const fs::path& out) {
    FIBITMAP* bitmap = FreeImage_Allocate(image.width, image.height, 24);
    if (bitmap == nullptr) return false;
    for (int y = 0; y < image.height; ++y) {
        BYTE* row = FreeImage_GetScanLine(bitmap, image.height - 1 - y);
        for (int x = 0; x < image.width; ++x) row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = *image.ptr(x, y);
    }
    const BYTE green[3] = {0, 220, 0}, red[3] = {255, 40, 40};
    for (std::size_t k = 0; k < 4; ++k) {
        const std::size_t n = (k + 1) % 4;
        line(bitmap, truth[k][0], truth[k][1], truth[n][0], truth[n][1], green);
        line(bitmap, tracked[k][0], tracked[k][1], tracked[n][0], tracked[n][1], red);
    }
    const bool saved = FreeImage_Save(FIF_PNG, bitmap, out.c_str(), PNG_DEFAULT) != 0;
    FreeImage_Unload(bitmap);
    return saved;
}

// The scene layer's part: what the tracker reports in a render frame, collected for the render
// loop to print (the tracker reports on the render thread, inside the frame's update).
class FrameReports : public sdk::ImageTrackerObserver {
public:
    struct Tracked {
        std::string name;
        Corners corners;
    };

    void finishedLoadingTargets() override { record(loaded_, "loaded"); }
    void failedLoadingTargets(const sdk::Error& error) override {
        record(loaded_, "failed: " + error.getFormattedDescription());
    }
    void trackingUpdatesBegin(const sdk::TrackingInfo& info) override {
        std::lock_guard lock(mutex_);
        frameId_ = info.getProcessedFrameId();
    }
    void recognizedTarget(sdk::ImageTarget& target) override { record(events_, "new \"" + target.getName() + "\""); }
    void trackedTarget(sdk::ImageTarget& target) override {
        std::lock_guard lock(mutex_);
        tracked_.push_back({target.getName(), projectedCorners(target.getAdjustedModelViewMatrix(), target.getTargetSize())});
    }
    void lostTarget(sdk::ImageTarget& target) override { record(events_, "lost \"" + target.getName() + "\""); }

    std::string loading() {
        std::lock_guard lock(mutex_);
        return loaded_;
    }
    // What the last render frame reported, and the frame id it processed; cleared.
    void take(long& frameId, std::string& events, std::vector<Tracked>& tracked) {
        std::lock_guard lock(mutex_);
        frameId = frameId_;
        events.swap(events_);
        events_.clear();
        tracked.swap(tracked_);
        tracked_.clear();
    }

private:
    void record(std::string& into, const std::string& text) {
        std::lock_guard lock(mutex_);
        into += into.empty() ? text : ", " + text;
    }

    std::mutex mutex_;
    std::string loaded_, events_;
    std::vector<Tracked> tracked_;
    long frameId_ = -1;
};

}  // namespace

int runImageTrackingExample(const std::string& sourceDir, const std::string& outputPng) {
    const fs::path photo = "/usr/lib/python3/dist-packages/skimage/data/astronaut.png";
    const fs::path background = "/usr/lib/python3/dist-packages/skimage/data/moon.png";
    if (!fs::exists(photo) || !fs::exists(background)) {
        info("image tracking: the python3-skimage photographs are not installed");
        return 1;
    }
    const fs::path work = fs::temp_directory_path() / ("norvaso_tracking_example_" + std::to_string(::getpid()));
    fs::create_directories(work / "content");
    const fs::path target = work / "content" / "astronaut.png";
    const fs::path sequence = work / "sequence";
    const fs::path generator = fs::path(sourceDir) / "testdata" / "tracking" / "make_sequence.py";
    if (run("convert " + quoted(photo) + " -resize 320x240! " + quoted(target)) != 0 ||
        run("/usr/bin/python3 " + quoted(generator) + " leaving " + quoted(target) + " " + quoted(background) + " " +
            quoted(sequence)) != 0) {
        info("image tracking: could not make the material (ImageMagick and python3-skimage are needed)");
        fs::remove_all(work);
        return 1;
    }
    const std::vector<Corners> truth = readTruth(sequence / "truth.txt");
    std::vector<ostrel::Image<unsigned char>> pictures;
    std::vector<std::vector<unsigned char>> frames;
    for (std::size_t i = 0; i < truth.size(); ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "frame_%03zu.png", i);
        pictures.push_back(grey(sequence / name));
        frames.push_back(nv21Of(pictures.back()));
    }

    // The application: the SDK object with the vision plug-in (its engine and image tracking
    // module) and the computer vision service that binds image trackers to that module.
    auto component = std::make_shared<sdk::UniversalComponent>(work.string(), work.string(), "Linux");
    auto sdkObject = std::make_unique<universal_sdk::NorvasoUniversalSDKInternal>(component);
    sdkObject->setComputerVisionServiceMaker(universal_sdk::computerVisionServiceMaker());
    universal_sdk::FalvinIrModuleFactories modules;
    modules.image = universal_sdk::makeImageTrackingModule;
    auto plugin = std::make_shared<universal_sdk::FalvinIrPlugin>(modules);
    sdkObject->getInternalPluginManager().addPlugin(plugin);
    sdkObject->start(
        [](sdk::StartupConfiguration& c) {
            c.setEnsureRunningCameraOnStartup(true);
            c.setLoggingLevel(sdk::LoggingLevel::Info);
        },
        {});
    auto& services = sdkObject->getServiceManager();
    services.registerService(universal_sdk::ServiceIdentifier::ComputerVision);
    auto vision = std::dynamic_pointer_cast<universal_sdk::ComputerVisionService>(
        services.getServiceForName(universal_sdk::ServiceIdentifier::ComputerVision));

    // The tracker's collection: a resource naming the photograph, served from the application's
    // content folder; the engine's loader makes an image-target dataset of the picture.
    sdk_core::QuorvelResourceManagerWorker resourceWorker((work / "cache").string());
    universal_sdk::ResourceManager resources(resourceWorker);
    resources.setLocalFileRoots({(work / "content").string()});
    const ostrel::DatasetFileSettings settings = ostrel::datasetFileSettings();
    ostrel::setDatasetFileSettings({settings.saveFolder, {(work / "content").string()}});
    using Resource = universal_sdk::TargetCollectionResourceInternal;
    auto resource = std::make_shared<Resource>(resources, "file://" + fs::canonical(target).string(),
                                               Resource::OnProgressTriggerState::On, Resource::OnLoadedTriggerState::On,
                                               Resource::OnErrorTriggerState::On);
    using Configuration = universal_sdk::ImageTrackerConfigurationInternal;
    auto configuration = std::make_shared<Configuration>(
        Configuration::Enabled::On, Configuration::OnLoadedTriggerState::On, Configuration::OnErrorTriggerState::On,
        Configuration::OnDisabledTriggerState::On, sdk::ImageRecognitionRangeExtension{2},
        Configuration::PerformRecognitionOnly::Off);
    auto reports = std::make_shared<FrameReports>();
    auto tracker = std::make_shared<universal_sdk::ImageTrackerInternal>(resource, configuration, reports);
    vision->addImageTracker(*tracker);
    for (int i = 0; i < 500 && reports->loading().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    info("image tracking: image tracker on %s: %s", target.filename().c_str(), reports->loading().c_str());

    // The render loop at 30 frames a second: each frame hands the next camera frame to the
    // component, then renders. The camera holds the first picture until the recognizer, which
    // runs beside the loop, has found the target; then the photograph slides out of view.
    constexpr auto kFramePeriod = std::chrono::milliseconds(33);
    constexpr long kMaxHeldFrames = 150;
    std::vector<std::size_t> shown;
    std::size_t picture = 0;
    bool recognized = false, written = false, lost = false;
    double sumSquares = 0.0, sumFrameMs = 0.0;
    int trackedFrames = 0, inView = 0;  // tracked frames; those with the target wholly in view
    const std::size_t annotate = 6;
    auto next = std::chrono::steady_clock::now();
    while (picture < frames.size() && static_cast<long>(shown.size()) < kMaxHeldFrames + static_cast<long>(frames.size())) {
        std::this_thread::sleep_until(next);
        next += kFramePeriod;
        shown.push_back(picture);
        const long id = static_cast<long>(shown.size());
        const std::vector<unsigned char>& nv21 = frames[picture];
        const auto luma = static_cast<unsigned>(kWidth * kHeight);
        const auto start = std::chrono::steady_clock::now();
        component->getCameraModule().notifyNewCameraFrame(sdk::CameraFrame(
            id, id * 33'333'333LL, frameMetadata(),
            {sdk::CameraFramePlane(nv21.data(), luma, 1, kWidth),
             sdk::CameraFramePlane(nv21.data() + luma, luma / 2, 2, kWidth)}));
        component->update();
        component->draw();
        const double frameMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        sumFrameMs += frameMs;

        long processed = -1;
        std::string events;
        std::vector<FrameReports::Tracked> tracked;
        reports->take(processed, events, tracked);
        recognized = recognized || !events.empty() || !tracked.empty();
        lost = lost || events.find("lost") != std::string::npos;
        std::string line = events;
        const std::size_t seen = processed >= 1 ? shown[static_cast<std::size_t>(processed - 1)] : picture;
        for (const FrameReports::Tracked& t : tracked) {
            const double error = rmsCornerError(t.corners, truth[seen]);
            ++trackedFrames;
            if (wholeInView(truth[seen])) {
                sumSquares += error * error;
                ++inView;
            }
            char text[160];
            std::snprintf(text, sizeof text, "%stracked \"%s\", corner error %.2f px RMS", line.empty() ? "" : ", ",
                          t.name.c_str(), error);
            line += text;
            if (seen == annotate && !written) written = writeAnnotated(pictures[seen], truth[seen], t.corners, outputPng);
        }
        if (recognized || picture > 0) {
            info("frame %3ld (picture %2zu): %s; render frame %.2f ms", id, seen, line.empty() ? "nothing" : line.c_str(),
                 frameMs);
        }
        if (recognized) ++picture;  // the camera moves on once the target was found
    }

    vision->removeImageTracker(*tracker);
    tracker.reset();
    vision.reset();
    sdkObject->stop();
    sdkObject.reset();
    component.reset();
    plugin.reset();
    ostrel::setDatasetFileSettings(settings);
    resource.reset();

    const double rms = inView > 0 ? std::sqrt(sumSquares / inView) : 0.0;
    info("image tracking: %s after %zu frames; %d frames tracked, corner error %.2f px RMS over the %d with the "
         "target wholly in view; %s; %.2f ms per render frame",
         recognized ? "recognised" : "not recognised", shown.size(), trackedFrames, rms, inView,
         lost ? "lost as it left the view" : "never lost", shown.empty() ? 0.0 : sumFrameMs / static_cast<double>(shown.size()));
    if (written) info("image tracking: picture %zu annotated in %s (green: truth, red: tracked)", annotate, outputPng.c_str());
    fs::remove_all(work);
    return recognized && lost && inView > 0 && rms < 2.0 ? 0 : 1;
}
