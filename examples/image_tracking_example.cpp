// Image tracking end to end through the vision engine: a photograph becomes an image-target
// dataset, a camera thread hands the frames of a made sequence to the engine service, the
// recognizer finds the target on the vision thread pool, and a render loop runs one engine step
// per rendered frame and reads the target's state from the engine's update. The sequence is
// made by the test material generator (testdata/tracking/make_sequence.py, ImageMagick), which
// also knows where the target truly is, so every state's corner error can be printed; one frame
// is written as an annotated PNG.
#include "examples/image_tracking_example.h"

#include <FreeImage.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>

#include "sdk/foundation/logger.h"
#include "sdk/foundation/managed_camera_frame.h"
#include "vision/base/image.h"
#include "vision/map/datasets/dataset_file_settings.h"
#include "vision/map/datasets/falvin_ir_resource_loader.h"
#include "vision/mapping/state.h"
#include "vision/service/falvin_ir3d_service.h"
#include "vision/service/target_corners.h"

namespace {

using norvaso::common_code::Logger;
namespace fs = std::filesystem;

void info(const char* format, auto... arguments) {
    if constexpr (sizeof...(arguments) == 0) {
        Logger::log(norvaso::common_code::LoggerLevelInfo, norvaso::common_code::category::Runtime, "%s", format);
    } else {
        Logger::log(norvaso::common_code::LoggerLevelInfo, norvaso::common_code::category::Runtime, format, arguments...);
    }
}

int run(const std::string& command) { return std::system(command.c_str()); }

std::string quoted(const fs::path& p) {
    std::string out(1, '\'');
    out += p.string();
    out += '\'';
    return out;
}

struct Truth {
    std::vector<std::array<float, 8>> corners;
};

Truth readTruth(const fs::path& file) {
    Truth truth;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        float skip;
        for (int i = 0; i < 7; ++i) fields >> skip;
        std::array<float, 8> c{};
        for (float& v : c) fields >> v;
        truth.corners.push_back(c);
    }
    return truth;
}

ostrel::Image<unsigned char> grey(const fs::path& path) {
    ostrel::Image<unsigned char> image, out;
    ostrel::Image<unsigned char>::loadFromFile(path.string(), image);
    ostrel::Image<unsigned char>::convertToGreyscale(image, out);
    return out;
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
bool writeAnnotated(const ostrel::Image<unsigned char>& image, const std::array<float, 8>& truth,
                    const std::array<TooN::Vector<2, float>, 4>& tracked, const fs::path& out) {
    FIBITMAP* bitmap = FreeImage_Allocate(image.width, image.height, 24);
    if (bitmap == nullptr) return false;
    for (int y = 0; y < image.height; ++y) {
        BYTE* row = FreeImage_GetScanLine(bitmap, image.height - 1 - y);
        for (int x = 0; x < image.width; ++x) row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = *image.ptr(x, y);
    }
    const BYTE green[3] = {0, 220, 0}, red[3] = {255, 40, 40};
    for (int k = 0; k < 4; ++k) {
        const int n = (k + 1) % 4;
        line(bitmap, truth[2 * k], truth[2 * k + 1], truth[2 * n], truth[2 * n + 1], green);
    }
    for (std::size_t k = 0; k < tracked.size(); ++k) {
        const std::size_t n = (k + 1) % tracked.size();
        line(bitmap, tracked[k][0], tracked[k][1], tracked[n][0], tracked[n][1], red);
    }
    const bool saved = FreeImage_Save(FIF_PNG, bitmap, out.c_str(), PNG_DEFAULT) != 0;
    FreeImage_Unload(bitmap);
    return saved;
}

// One camera frame as a camera hands it over: NV21, the picture's luma and neutral chroma.
struct Nv21Frame {
    std::vector<unsigned char> bytes;
    int width = 0, height = 0;
};

Nv21Frame nv21Of(const ostrel::Image<unsigned char>& grey) {
    Nv21Frame frame;
    frame.width = grey.width;
    frame.height = grey.height;
    frame.bytes.assign(static_cast<std::size_t>(grey.width) * grey.height * 3 / 2, 128);
    for (int y = 0; y < grey.height; ++y) std::copy_n(grey.ptr(0, y), grey.width, frame.bytes.begin() + y * grey.width);
    return frame;
}

// The engine's update, read by the render loop: the latest state.
class LatestState : public ostrel::UpdateCallback {
public:
    void FalvinIr_onUpdate(ostrel::State& state) override {
        std::lock_guard lock(mutex_);
        state_ = state;
    }
    ostrel::State take() {
        std::lock_guard lock(mutex_);
        return state_;
    }

private:
    std::mutex mutex_;
    ostrel::State state_;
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
    fs::create_directories(work);
    const fs::path target = work / "astronaut.png";
    const fs::path sequence = work / "sequence";
    const fs::path generator = fs::path(sourceDir) / "testdata" / "tracking" / "make_sequence.py";
    if (run("convert " + quoted(photo) + " -resize 320x240! " + quoted(target)) != 0 ||
        run("/usr/bin/python3 " + quoted(generator) + " smooth " + quoted(target) + " " + quoted(background) + " " +
            quoted(sequence)) != 0) {
        info("image tracking: could not make the material (ImageMagick and python3-skimage are needed)");
        fs::remove_all(work);
        return 1;
    }
    const Truth truth = readTruth(sequence / "truth.txt");
    std::vector<Nv21Frame> frames;
    std::vector<ostrel::Image<unsigned char>> pictures;
    for (std::size_t i = 0; i < truth.corners.size(); ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "frame_%03zu.png", i);
        pictures.push_back(grey(sequence / name));
        frames.push_back(nv21Of(pictures.back()));
    }

    // The engine, with the photograph as its image-target dataset (the loader reads only below
    // its load roots: the application's content folder, here the work folder).
    ostrel::FalvinIr3dService engine(false);
    LatestState update;
    engine.registerCallback(&update);
    const ostrel::DatasetFileSettings settings = ostrel::datasetFileSettings();
    ostrel::setDatasetFileSettings({settings.saveFolder, {work.string()}});
    std::shared_ptr<ostrel::DatasetBase> dataset;
    const bool built = ostrel::FalvinIrResourceLoader::createNVCFromFile(target.string(), dataset);
    ostrel::setDatasetFileSettings(settings);
    if (!built || !engine.getCollectionManager()->setCollection(1, dataset).success ||
        !engine.getCollectionManager()->activateDataset(1).success) {
        info("image tracking: the image-target dataset could not be built");
        fs::remove_all(work);
        return 1;
    }
    info("image tracking: a dataset of %zu target built from %s", dataset->size(), photo.filename().c_str());

    // The camera shows the sequence forwards, then backwards: frame id k (from 1) is picture
    // shown[k - 1].
    std::vector<std::size_t> shown;
    for (std::size_t i = 0; i < frames.size(); ++i) shown.push_back(i);
    for (std::size_t i = frames.size() - 1; i-- > 0;) shown.push_back(i);

    // The camera thread: one frame every 33 ms, each handed over as a platform would (the engine
    // asks for a copy; the buffer is reclaimed after the hand-over).
    constexpr auto kFramePeriod = std::chrono::milliseconds(33);
    std::atomic<long> lastFed{0};
    std::thread cameraThread([&] {
        auto next = std::chrono::steady_clock::now();
        for (std::size_t k = 0; k < shown.size(); ++k) {
            std::this_thread::sleep_until(next);
            next += kFramePeriod;
            const Nv21Frame& f = frames[shown[k]];
            const long id = static_cast<long>(k) + 1;
            norvaso::sdk::ManagedCameraFrame frame(norvaso::sdk::CameraFrame(
                id, id * 33333, {60.0f, {f.width, f.height}, norvaso::sdk::CameraPosition::Back,
                                 norvaso::sdk::ColorSpace::YUV_420_NV21, 1000000},
                {norvaso::sdk::CameraFramePlane(f.bytes.data(), static_cast<unsigned>(f.width * f.height), 1, f.width),
                 norvaso::sdk::CameraFramePlane(f.bytes.data() + f.width * f.height,
                                                static_cast<unsigned>(f.width * f.height / 2), 2, f.width)}));
            engine.newCameraFrameAvailable(frame);
            frame.lockForCopy();
            frame.copyIfNeeded();
            frame.unlockAfterCopy();
            lastFed = id;
        }
    });

    // The render loop: one engine step per rendered frame, until the last frame was processed.
    ostrel::CameraModel_<float> camera;
    camera.setupCameraWithMetadata(640, 480, {60.0f, {640, 480}, norvaso::sdk::CameraPosition::Back,
                                              norvaso::sdk::ColorSpace::YUV_420_NV21, 1});
    double sumSquares = 0.0, sumStepMs = 0.0;
    int tracked = 0, steps = 0, lostSteps = 0, stepsSinceRecognition = 0;
    long firstTracked = -1;
    std::int64_t lastReported = -1;
    const std::size_t annotate = truth.corners.size() / 2;
    bool written = false;
    int stepsAfterLastFrame = 0;
    const auto lastId = static_cast<std::int64_t>(shown.size());
    while (lastReported < lastId && stepsAfterLastFrame < 10) {
        if (lastFed == lastId) ++stepsAfterLastFrame;
        const auto stepStart = std::chrono::steady_clock::now();
        engine.processSync();
        engine.startRender();
        engine.endRender();
        const double stepMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - stepStart).count();
        const ostrel::State state = update.take();
        ++steps;
        sumStepMs += stepMs;
        std::this_thread::sleep_for(std::chrono::milliseconds(16));  // the rest of a 60 Hz render frame
        const ostrel::TargetState* found = nullptr;
        if (const auto entry = state.targets.find(1); entry != state.targets.end()) {
            for (const auto& [name, candidate] : entry->second)
                if (candidate.isTracked) found = &candidate;
        }
        if (firstTracked >= 0) ++stepsSinceRecognition;
        if (found == nullptr) {
            if (firstTracked >= 0) ++lostSteps;
            info("step %3d: camera at frame %ld, target not tracked, step %.2f ms", steps, lastFed.load(), stepMs);
            continue;
        }
        // The render loop runs faster than the camera: a frame is reported once.
        if (state.frameId <= lastReported || state.frameId < 1) continue;
        lastReported = state.frameId;
        const std::size_t i = shown[static_cast<std::size_t>(state.frameId - 1)];
        const std::array<TooN::Vector<2, float>, 4> corners = ostrel::flatTargetCorners(*found, camera);
        double squares = 0.0;
        for (std::size_t k = 0; k < 4; ++k) {
            const float dx = corners[k][0] - truth.corners[i][2 * k];
            const float dy = corners[k][1] - truth.corners[i][2 * k + 1];
            squares += dx * dx + dy * dy;
        }
        sumSquares += squares / 4.0;
        ++tracked;
        if (firstTracked < 0) firstTracked = static_cast<long>(state.frameId);
        info("step %3d: frame %3ld (picture %2zu), \"%s\" tracked, corner error %.2f px RMS, step %.2f ms", steps,
             static_cast<long>(state.frameId), i, found->targetName.c_str(), std::sqrt(squares / 4.0), stepMs);
        if (i == annotate && !written) written = writeAnnotated(pictures[i], truth.corners[i], corners, outputPng);
    }
    cameraThread.join();
    engine.stopRecognitionService();
    const double rms = tracked > 0 ? std::sqrt(sumSquares / tracked) : 0.0;
    info("image tracking: first tracked in frame %ld of %ld; target lost in %d of the %d steps after it; %d frames "
         "tracked, corner error %.2f px RMS; %.2f ms per engine step",
         firstTracked, static_cast<long>(lastId), lostSteps, stepsSinceRecognition, tracked, rms,
         steps > 0 ? sumStepMs / steps : 0.0);
    if (written) info("image tracking: frame %zu annotated in %s (green: truth, red: tracked)", annotate, outputPng.c_str());
    fs::remove_all(work);
    return firstTracked >= 0 && lostSteps * 10 <= stepsSinceRecognition && rms < 2.0 ? 0 : 1;
}
