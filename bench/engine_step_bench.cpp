// The vision engine's step. Level 0 of the key frame (a camera picture made grey and reduced by
// the engine's factor: 2 at 1280 x 720, 3 at 1920 x 1080, 4 at 3840 x 2160) against OpenCV's
// cvtColor + resize(INTER_AREA) on the same pictures (goal <= 1.0). And a whole step with one
// tracked target (processSync: key frame, patch tracker, mask, state) on the frames of a made
// sequence (testdata/tracking/make_sequence.py, made at benchmark start) against OpenCV's
// per-frame pipeline (ORB 512, brute-force Hamming, findHomography(RANSAC)) on the same frames
// (goal <= 0.4); both report their corner error (RMS over the frames, pixels).
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/side_ratio_reporter.h"
#include "sdk/foundation/free_image_users.h"
#include "sdk/foundation/managed_camera_frame.h"
#include "vision/map/datasets/dataset_file_settings.h"
#include "vision/map/datasets/falvin_ir_resource_loader.h"
#include "vision/mapping/state.h"
#include "vision/service/falvin_ir3d_service.h"
#include "vision/service/target_corners.h"

#ifdef NORVASO_HAVE_OPENCV
#include <opencv2/imgproc.hpp>

#include "bench/orb_homography_peer.h"
#endif

namespace {

namespace fs = std::filesystem;
using ostrel::Image;

const fs::path kData = "/usr/lib/python3/dist-packages/skimage/data";

std::vector<unsigned char> readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// ---- Level 0.

struct Picture {
    int width = 0, height = 0, channels = 1;
    std::vector<unsigned char> pixels;
};

// The astronaut photograph at that size, grey (1 channel) or RGBA (4), made by ImageMagick.
const Picture& picture(int width, int height, int channels) {
    static std::vector<std::unique_ptr<Picture>> made;
    for (const auto& p : made)
        if (p->width == width && p->height == height && p->channels == channels) return *p;
    const fs::path out = fs::temp_directory_path() / ("norvaso_engine_bench_" + std::to_string(::getpid()) + ".raw");
    const std::string command = "convert '" + (kData / "astronaut.png").string() + "' -resize " + std::to_string(width) +
                                "x" + std::to_string(height) + "! -depth 8 " + (channels == 1 ? "gray:" : "rgba:") +
                                "'" + out.string() + "'";
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "ImageMagick and python3-skimage are needed\n");
        std::exit(1);
    }
    auto p = std::make_unique<Picture>();
    p->width = width;
    p->height = height;
    p->channels = channels;
    p->pixels = readBytes(out);
    fs::remove(out);
    made.push_back(std::move(p));
    return *made.back();
}

ostrel::FalvinIr3dService& engine() {
    static ostrel::FalvinIr3dService service(true);
    return service;
}

std::string level0Label(const Picture& p) {
    return std::string(p.channels == 1 ? "grey " : "RGBA ") + std::to_string(p.width) + "x" + std::to_string(p.height) +
           " /" + std::to_string(engine().calcFrameScaleFactor(p.width, p.height));
}

class PictureLayer : public ostrel::BaseLayer<unsigned char> {};

void BM_Level0_Ours(benchmark::State& state) {
    const Picture& p = picture(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)),
                               static_cast<int>(state.range(2)));
    PictureLayer in;
    in.data = const_cast<unsigned char*>(p.pixels.data());
    in.width = in.stride = p.width;
    in.height = p.height;
    in.channels = p.channels;
    in.colorSpace = p.channels == 1 ? ostrel::FrameColorSpaceGreyscale : ostrel::FrameColorSpaceRGBA;
    Image<unsigned char> level0;
    for (auto _ : state) {
        engine().prepareFrame(level0, in);
        benchmark::DoNotOptimize(level0.data);
    }
    state.SetLabel(level0Label(p));
}

#ifdef NORVASO_HAVE_OPENCV
void BM_Level0_OpenCV(benchmark::State& state) {
    const Picture& p = picture(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)),
                               static_cast<int>(state.range(2)));
    const int factor = engine().calcFrameScaleFactor(p.width, p.height);
    const cv::Mat in(p.height, p.width, p.channels == 1 ? CV_8UC1 : CV_8UC4, const_cast<unsigned char*>(p.pixels.data()));
    cv::Mat grey, level0;
    for (auto _ : state) {
        if (p.channels == 4) cv::cvtColor(in, grey, cv::COLOR_RGBA2GRAY);
        cv::resize(p.channels == 4 ? grey : in, level0, cv::Size(p.width / factor, p.height / factor), 0, 0,
                   cv::INTER_AREA);
        benchmark::DoNotOptimize(level0.data);
    }
    state.SetLabel(level0Label(p));
}
#endif

void level0Sizes(benchmark::internal::Benchmark* b) {
    for (const int channels : {1, 4}) {
        b->Args({1280, 720, channels});
        b->Args({1920, 1080, channels});
        b->Args({3840, 2160, channels});
    }
}
BENCHMARK(BM_Level0_Ours)->Apply(level0Sizes)->Unit(benchmark::kMicrosecond)->Repetitions(3);
#ifdef NORVASO_HAVE_OPENCV
BENCHMARK(BM_Level0_OpenCV)->Apply(level0Sizes)->Unit(benchmark::kMicrosecond)->Repetitions(3);
#endif

// ---- The whole step.

struct SequenceFrame {
    Image<unsigned char> grey;
    std::vector<unsigned char> nv21;
    std::array<float, 8> corners{};
};

struct Sequence {
    fs::path work;
    fs::path target;
    std::vector<SequenceFrame> frames;
};

const Sequence& sequence() {
    static const Sequence made = [] {
        norvaso::common_code::InitializeFreeImageIfNeeded();
        Sequence s;
        s.work = fs::temp_directory_path() / ("norvaso_engine_bench_" + std::to_string(::getpid()));
        fs::create_directories(s.work);
        s.target = s.work / "astronaut.png";
        const std::string script = std::string(NORVASO_BENCH_SOURCE_DIR) + "/testdata/tracking/make_sequence.py";
        if (std::system(("convert '" + (kData / "astronaut.png").string() + "' -resize 320x240! '" + s.target.string() + "'").c_str()) != 0 ||
            std::system(("/usr/bin/python3 '" + script + "' smooth '" + s.target.string() + "' '" + (kData / "moon.png").string() +
                         "' '" + (s.work / "smooth").string() + "'").c_str()) != 0) {
            std::fprintf(stderr, "ImageMagick and python3-skimage are needed to make the sequence\n");
            std::exit(1);
        }
        std::ifstream truth(s.work / "smooth" / "truth.txt");
        std::string line;
        while (std::getline(truth, line)) {
            std::istringstream fields(line);
            int index = 0;
            float skip = 0.0f;
            fields >> index;
            for (int i = 0; i < 6; ++i) fields >> skip;
            SequenceFrame f;
            for (float& c : f.corners) fields >> c;
            char name[32];
            std::snprintf(name, sizeof name, "frame_%03d.png", index);
            Image<unsigned char> image;
            Image<unsigned char>::loadFromFile((s.work / "smooth" / name).string(), image);
            Image<unsigned char>::convertToGreyscale(image, f.grey);
            f.nv21.assign(static_cast<std::size_t>(f.grey.width) * f.grey.height * 3 / 2, 128);
            std::copy_n(f.grey.data, static_cast<std::size_t>(f.grey.width) * f.grey.height, f.nv21.begin());
            s.frames.push_back(std::move(f));
        }
        return s;
    }();
    return made;
}

// Frames from which both sides are timed: the engine recognises the target in frame 1 (frame 0
// sets its camera up).
constexpr std::size_t kFirstTimedFrame = 2;

double squaredCornerError(const std::array<TooN::Vector<2, float>, 4>& corners, const std::array<float, 8>& truth) {
    double sum = 0.0;
    for (std::size_t k = 0; k < 4; ++k) {
        const double dx = corners[k][0] - truth[2 * k];
        const double dy = corners[k][1] - truth[2 * k + 1];
        sum += dx * dx + dy * dy;
    }
    return sum / 4.0;
}

class LatestState : public ostrel::UpdateCallback {
public:
    void FalvinIr_onUpdate(ostrel::State& state) override { latest = state; }
    ostrel::State latest;
};

// The corners of the tracked target in the latest state; false when none is tracked.
bool trackedCorners(const ostrel::State& state, const ostrel::CameraModel_<float>& camera,
                    std::array<TooN::Vector<2, float>, 4>& corners) {
    const auto entry = state.targets.find(1);
    if (entry == state.targets.end()) return false;
    for (const auto& [name, target] : entry->second) {
        if (!target.isTracked) continue;
        corners = ostrel::flatTargetCorners(target, camera);
        return true;
    }
    return false;
}

// One pass over the sequence per iteration with a new engine; only processSync of the frames
// from kFirstTimedFrame is timed. A frame without the tracked target counts the frame's
// diagonal as its corner error.
void BM_EngineStep_Ours(benchmark::State& state) {
    const Sequence& s = sequence();
    ostrel::CameraModel_<float> camera;
    camera.setupCameraWithMetadata(640, 480, {60.0f, {640, 480}, norvaso::sdk::CameraPosition::Back,
                                              norvaso::sdk::ColorSpace::YUV_420_NV21, 1});
    double squares = 0.0;
    std::size_t frames = 0;
    for (auto _ : state) {
        ostrel::FalvinIr3dService service(true);
        LatestState update;
        service.registerCallback(&update);
        const ostrel::DatasetFileSettings settings = ostrel::datasetFileSettings();
        ostrel::setDatasetFileSettings({settings.saveFolder, {s.work.string()}});
        std::shared_ptr<ostrel::DatasetBase> dataset;
        const bool built = ostrel::FalvinIrResourceLoader::createNVCFromFile(s.target.string(), dataset);
        ostrel::setDatasetFileSettings(settings);
        if (!built || !service.getCollectionManager()->setCollection(1, dataset).success ||
            !service.getCollectionManager()->activateDataset(1).success) {
            state.SkipWithError("the dataset could not be built");
            return;
        }
        double seconds = 0.0;
        for (std::size_t i = 0; i < s.frames.size(); ++i) {
            const SequenceFrame& f = s.frames[i];
            const long id = static_cast<long>(i) + 1;
            norvaso::sdk::ManagedCameraFrame frame(norvaso::sdk::CameraFrame(
                id, id, {60.0f, {640, 480}, norvaso::sdk::CameraPosition::Back, norvaso::sdk::ColorSpace::YUV_420_NV21, 1},
                {norvaso::sdk::CameraFramePlane(f.nv21.data(), 640 * 480, 1, 640),
                 norvaso::sdk::CameraFramePlane(f.nv21.data() + 640 * 480, 640 * 240, 2, 640)}));
            service.newCameraFrameAvailable(frame);
            frame.lockForCopy();
            frame.copyIfNeeded();
            frame.unlockAfterCopy();
            const auto begin = std::chrono::steady_clock::now();
            service.processSync();
            if (i < kFirstTimedFrame) continue;
            seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
            std::array<TooN::Vector<2, float>, 4> corners;
            squares += trackedCorners(update.latest, camera, corners) ? squaredCornerError(corners, f.corners)
                                                                      : 800.0 * 800.0;
            ++frames;
        }
        service.stopRecognitionService();
        state.SetIterationTime(seconds);
    }
    state.counters["frames"] = static_cast<double>(s.frames.size() - kFirstTimedFrame);
    state.counters["corner_rms_px"] = std::sqrt(squares / static_cast<double>(frames));
}
BENCHMARK(BM_EngineStep_Ours)->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(3);

#ifdef NORVASO_HAVE_OPENCV
void BM_EngineStep_OpenCV(benchmark::State& state) {
    const Sequence& s = sequence();
    Image<unsigned char> target, targetGrey;
    Image<unsigned char>::loadFromFile(s.target.string(), target);
    Image<unsigned char>::convertToGreyscale(target, targetGrey);
    norvaso::bench::OrbHomographyPeer peer(cv::Mat(targetGrey.height, targetGrey.width, CV_8UC1, targetGrey.data));
    double squares = 0.0;
    std::size_t frames = 0;
    for (auto _ : state) {
        double seconds = 0.0;
        for (std::size_t i = kFirstTimedFrame; i < s.frames.size(); ++i) {
            const SequenceFrame& f = s.frames[i];
            const cv::Mat image(f.grey.height, f.grey.width, CV_8UC1, f.grey.data);
            std::array<TooN::Vector<2, float>, 4> corners;
            const auto begin = std::chrono::steady_clock::now();
            const bool found = peer.locate(image, corners);
            seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
            squares += found ? squaredCornerError(corners, f.corners) : 800.0 * 800.0;
            ++frames;
        }
        state.SetIterationTime(seconds);
    }
    state.counters["frames"] = static_cast<double>(s.frames.size() - kFirstTimedFrame);
    state.counters["corner_rms_px"] = std::sqrt(squares / static_cast<double>(frames));
}
BENCHMARK(BM_EngineStep_OpenCV)->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(3);
#endif

}  // namespace

int main(int argc, char** argv) {
    norvaso::common_code::InitializeFreeImageIfNeeded();
    const auto goalOf = [](const std::string& kernel) { return kernel == "EngineStep" ? 0.4 : 1.0; };
    const int result = norvaso::bench::runWithSideRatios(argc, argv, goalOf, [](norvaso::bench::SideRatioReporter& r) {
        r.note("step with one tracked target, corner error RMS: engine " +
               std::to_string(r.counter("BM_EngineStep_Ours", "corner_rms_px")) + " px, OpenCV " +
               std::to_string(r.counter("BM_EngineStep_OpenCV", "corner_rms_px")) + " px");
    });
    fs::remove_all(sequence().work);
    return result;
}
