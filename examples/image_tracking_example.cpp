// Image tracking end to end, the way the vision engine will run it: a target collection is built
// from a photograph, the target is recognised in the first frame of a camera sequence and then
// followed frame to frame by the patch tracker. The sequence is made here by the test material
// generator (testdata/tracking/make_sequence.py, ImageMagick), which also knows where the target
// truly is, so every frame's corner error can be printed; one frame is written as an annotated PNG.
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

#include "sdk/foundation/logger.h"
#include "vision/base/image.h"
#include "vision/config/cv_config.h"
#include "vision/imagetracking/patch/patch_tracker.h"
#include "vision/recognition/classification/base_classification.h"
#include "vision/recognition/runtime/nvmt_classification.h"
#include "vision/slam/init_result.h"

namespace {

using norvaso::common_code::Logger;
namespace fs = std::filesystem;

void info(const char* format, auto... arguments) {
    Logger::log(norvaso::common_code::LoggerLevelInfo, norvaso::common_code::category::Runtime, format, arguments...);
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

// The key frame the engine makes of a camera picture: four halving levels, their gradients and,
// for recognition, ORB features.
ostrel::KeyFrame keyFrameOf(const ostrel::Image<unsigned char>& image, const ostrel::CameraModel_<float>& camera,
                            bool withFeatures) {
    ostrel::KeyFrame frame;
    frame.setKfLevelsWithLevel0ImgOnly(image);
    if (withFeatures) {
        std::vector<int> thresholds = {6, 6, 6, 6};
        frame.calculateDescriptorsWithPyramid(false, 4, 512, true, thresholds, ostrel::SubSampling::Half, nullptr,
                                              nullptr, false, 0.0);
    }
    frame.preparePyramid(ostrel::SubSampling::Half);
    frame.computeGradientImage();
    frame.setCameraModel(camera);
    return frame;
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

// The frame with the true outline (green), the tracked outline (red) and the found fine points
// (yellow), as a PNG.
bool writeAnnotated(const ostrel::Image<unsigned char>& image, const std::array<float, 8>& truth,
                    const std::vector<TooN::Vector<2, float>>& tracked, const std::vector<ostrel::TrackingPoint*>& points,
                    const fs::path& out) {
    FIBITMAP* bitmap = FreeImage_Allocate(image.width, image.height, 24);
    if (bitmap == nullptr) return false;
    for (int y = 0; y < image.height; ++y) {
        BYTE* row = FreeImage_GetScanLine(bitmap, image.height - 1 - y);
        for (int x = 0; x < image.width; ++x) row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = *image.ptr(x, y);
    }
    const BYTE green[3] = {0, 220, 0}, red[3] = {255, 40, 40}, yellow[3] = {255, 230, 0};
    for (int k = 0; k < 4; ++k) {
        const int n = (k + 1) % 4;
        line(bitmap, truth[2 * k], truth[2 * k + 1], truth[2 * n], truth[2 * n + 1], green);
    }
    for (std::size_t k = 0; k < tracked.size(); ++k) {
        const std::size_t n = (k + 1) % tracked.size();
        line(bitmap, tracked[k][0], tracked[k][1], tracked[n][0], tracked[n][1], red);
    }
    for (const ostrel::TrackingPoint* p : points) {
        if (p->found) line(bitmap, p->pixFound[0], p->pixFound[1], p->pixFound[0], p->pixFound[1], yellow);
    }
    const bool saved = FreeImage_Save(FIF_PNG, bitmap, out.c_str(), PNG_DEFAULT) != 0;
    FreeImage_Unload(bitmap);
    return saved;
}

}  // namespace

int runImageTrackingExample(const std::string& sourceDir, const std::string& outputPng) {
    const fs::path photo = "/usr/lib/python3/dist-packages/skimage/data/astronaut.png";
    const fs::path background = "/usr/lib/python3/dist-packages/skimage/data/moon.png";
    if (!fs::exists(photo) || !fs::exists(background)) {
        info("image tracking: the python3-skimage photographs are not installed");
        return 1;
    }
    const fs::path work = fs::temp_directory_path() / ("norvaso_tracking_example_" + std::to_string(::getpid()));
    fs::create_directories(work / "targets");
    const fs::path target = work / "targets" / "astronaut.png";
    const fs::path sequence = work / "sequence";
    const fs::path generator = fs::path(sourceDir) / "testdata" / "tracking" / "make_sequence.py";
    if (run("convert " + quoted(photo) + " -resize 320x240! " + quoted(target)) != 0 ||
        run("cd " + quoted(work / "targets") + " && zip -q -r ../targets.zip .") != 0 ||
        run("/usr/bin/python3 " + quoted(generator) + " smooth " + quoted(target) + " " + quoted(background) + " " +
            quoted(sequence)) != 0) {
        info("image tracking: could not make the material (ImageMagick, zip and python3-skimage are needed)");
        fs::remove_all(work);
        return 1;
    }

    const auto dataset = std::make_shared<ostrel::NVMTClassification>(false);
    if (!dataset->createDataset((work / "targets.zip").string())) {
        info("image tracking: the target collection could not be built");
        fs::remove_all(work);
        return 1;
    }
    info("image tracking: a collection of %zu target built from %s", dataset->size(), photo.filename().c_str());

    const norvaso::sdk::ColorCameraFrameMetadata metadata(60.0f, {640, 480}, norvaso::sdk::CameraPosition::Back,
                                                          norvaso::sdk::ColorSpace::YUV_420_NV21, 1);
    ostrel::CameraModel_<float> camera;
    camera.setupCameraWithMetadata(640, 480, metadata);
    const Truth truth = readTruth(sequence / "truth.txt");

    // Recognition in the first frame.
    ostrel::BaseClassification classification;
    const ostrel::Layer<unsigned char> noMask(0, 0, nullptr, ostrel::FrameColorSpaceGreyscale);
    std::vector<ostrel::RecognizedTargetResult> recognised;
    const ostrel::Image<unsigned char> first = grey(sequence / "frame_000.png");
    const auto recognitionStart = std::chrono::steady_clock::now();
    if (!classification.classify(dataset, keyFrameOf(first, camera, true), recognised, noMask, 1, metadata,
                                 ostrel::FramePreProcessingFull)) {
        info("image tracking: the target was not recognised in the first frame");
        fs::remove_all(work);
        return 1;
    }
    const double recognitionMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - recognitionStart).count();
    info("image tracking: \"%s\" recognised in frame 0 (%u matches, %.1f ms)", recognised[0].model->name.c_str(),
         recognised[0].matches, recognitionMs);

    // Tracking, driven as the engine drives its trackers.
    ostrel::PatchTracker tracker(camera, recognised[0].model->name + "_1", 1, 1, ostrel::ImageTrackerConfiguration(false, false),
                                 ostrel::PatchTracker::HandOverCallback());
    ostrel::InitResult start;
    start.model = recognised[0].model;
    start.pose = recognised[0].pose;
    tracker.initTracking(start);
    const unsigned int e = ostrel::CVConfig().MASKING_SCALE_EXP;
    ostrel::Layer<unsigned char> mask(640 >> e, 480 >> e, nullptr, ostrel::FrameColorSpaceGreyscale);
    float smoothedTime = 0.0f;
    double sumSquares = 0.0, sumTime = 0.0;
    int tracked = 0;
    const std::size_t annotate = truth.corners.size() / 2;
    bool written = false;
    for (std::size_t i = 0; i < truth.corners.size(); ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "frame_%03zu.png", i);
        const ostrel::Image<unsigned char> image = grey(sequence / name);
        ostrel::KeyFrame frame = keyFrameOf(image, camera, false);
        std::fill_n(mask.data, static_cast<std::size_t>(mask.width) * static_cast<std::size_t>(mask.height), 0);
        if (!tracker.isTrackerActive() || !tracker.run(frame)) {
            info("frame %2zu: lost", i);
            continue;
        }
        smoothedTime = 0.2f * static_cast<float>(tracker.getTrackerTime()) + 0.8f * smoothedTime;
        std::vector<TooN::Vector<2, float>> corners;
        tracker.getActiveFrameRegion(corners);
        double squares = 0.0;
        for (int k = 0; k < 4; ++k) {
            const float dx = corners[static_cast<std::size_t>(k)][0] - truth.corners[i][2 * k];
            const float dy = corners[static_cast<std::size_t>(k)][1] - truth.corners[i][2 * k + 1];
            squares += dx * dx + dy * dy;
        }
        sumSquares += squares / 4.0;
        sumTime += tracker.lastRunTime;
        ++tracked;
        info("frame %2zu: tracked, corner error %.2f px RMS, %.2f ms", i, std::sqrt(squares / 4.0), tracker.lastRunTime);
        if (i == annotate) written = writeAnnotated(image, truth.corners[i], corners, tracker.finePoints, outputPng);
        tracker.drawTrackingMask(mask, 1);
        tracker.setTrackingConfig(smoothedTime);
        tracker.prepareForNextFrame(mask);
    }
    info("image tracking: %d of %zu frames tracked, corner error %.2f px RMS, %.2f ms per frame", tracked,
         truth.corners.size(), tracked > 0 ? std::sqrt(sumSquares / tracked) : 0.0, tracked > 0 ? sumTime / tracked : 0.0);
    if (written) info("image tracking: frame %zu annotated in %s (green: truth, red: tracked)", annotate, outputPng.c_str());
    fs::remove_all(work);
    return tracked == static_cast<int>(truth.corners.size()) ? 0 : 1;
}
