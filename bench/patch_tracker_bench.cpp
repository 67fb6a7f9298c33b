// The patch tracker per frame against an OpenCV per-frame pipeline on the same frames: a
// sequence of a photograph seen by a moving camera (testdata/tracking/make_sequence.py, made at
// benchmark start with ImageMagick), tracked by PatchTracker::run in the default and the
// low-power presets, and found anew in every frame by ORB (512 features) + brute-force Hamming
// matching + findHomography(RANSAC) against the target's own ORB features. Each side reports its
// time per frame and its corner error (RMS over the frames, pixels); the ratios are ours / OpenCV
// (goal <= 0.5) and ours / the 20 ms frame budget that the tracker's effort adapts to.
//
// Hard sequences (testdata/tracking/make_hard_sequence.py: fast motion, exposure blur, light and
// shadow, low light, a target that leaves and returns, a fast roll, a tilt, a still target; made
// at benchmark start): PatchTracker::run against an OpenCV chain of pyramidal Lucas-Kanade flow
// and RANSAC homographies (vision/imagetracking/patch/hard_sequences_testing.h), both from the
// same start and both started again from the run-time recognition's result after a loss (not
// timed). Each side reports its frames within 10 px; goals: at least the chain's frames, at most
// 0.6 of its time per frame.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>

#include "bench/side_ratio_reporter.h"
#include "sdk/foundation/camera_frame.h"
#include "sdk/foundation/free_image_users.h"
#include "vision/base/image.h"
#include "vision/config/cv_config.h"
#include "vision/imagetracking/patch/patch_tracker.h"
#include "vision/recognition/runtime/target_entry.h"
#include "vision/slam/init_result.h"

#ifdef NORVASO_HAVE_OPENCV
#include <opencv2/calib3d.hpp>
#include <opencv2/features2d.hpp>

#include "bench/orb_homography_peer.h"

#include "vision/imagetracking/patch/hard_sequences_testing.h"
#include "vision/recognition/classification/base_classification.h"
#include "vision/recognition/runtime/nvmt_classification.h"
#include "vision/slam/stereo_initializer.h"
#endif

namespace {

namespace fs = std::filesystem;
using ostrel::Image;

constexpr double kBudgetMs = 20.0;

struct Frame {
    Image<unsigned char> image;
    ostrel::KeyFrame keyFrame;
    std::array<float, 8> corners{};
};

struct Material {
    Image<unsigned char> target;
    ostrel::Model2d model;
    TooN::SE3<float> start;
    ostrel::CameraModel_<float> camera;
    std::vector<Frame> frames;
};

Image<unsigned char> grey(const fs::path& path) {
    Image<unsigned char> image, out;
    Image<unsigned char>::loadFromFile(path.string(), image);
    Image<unsigned char>::convertToGreyscale(image, out);
    return out;
}

// The frames of a sequence the generators wrote into `dir` (truth.txt and frame_NNN.png), as the
// engine's key frames with their true corners; `poses` gets every frame's true pose.
std::vector<Frame> readFrames(const fs::path& dir, const ostrel::CameraModel_<float>& camera,
                              std::vector<TooN::SE3<float>>& poses) {
    std::vector<Frame> frames;
    std::ifstream truth(dir / "truth.txt");
    std::string line;
    while (std::getline(truth, line)) {
        std::istringstream fields(line);
        int index;
        float t[3], w[3];
        fields >> index >> t[0] >> t[1] >> t[2] >> w[0] >> w[1] >> w[2];
        Frame f;
        for (float& c : f.corners) fields >> c;
        char name[32];
        std::snprintf(name, sizeof name, "frame_%03d.png", index);
        f.image = grey(dir / name);
        f.keyFrame.setKfLevelsWithLevel0ImgOnly(f.image);
        f.keyFrame.preparePyramid(ostrel::SubSampling::Half);
        f.keyFrame.computeGradientImage();
        f.keyFrame.setCameraModel(camera);
        poses.push_back(TooN::SE3<float>(TooN::SO3<float>(TooN::makeVector(w[0], w[1], w[2])),
                                         TooN::makeVector(t[0], t[1], t[2])));
        frames.push_back(std::move(f));
    }
    return frames;
}

const Material& material() {
    static const Material made = [] {
        norvaso::common_code::InitializeFreeImageIfNeeded();
        Material m;
        const fs::path data = "/usr/lib/python3/dist-packages/skimage/data";
        const fs::path work = fs::temp_directory_path() / ("norvaso_patch_bench_" + std::to_string(::getpid()));
        fs::create_directories(work);
        const fs::path target = work / "astronaut.png";
        const std::string script = std::string(NORVASO_BENCH_SOURCE_DIR) + "/testdata/tracking/make_sequence.py";
        if (std::system(("convert '" + (data / "astronaut.png").string() + "' -resize 320x240! '" + target.string() + "'").c_str()) != 0 ||
            std::system(("/usr/bin/python3 '" + script + "' smooth '" + target.string() + "' '" + (data / "moon.png").string() +
                         "' '" + (work / "smooth").string() + "'").c_str()) != 0) {
            std::fprintf(stderr, "ImageMagick and python3-skimage are needed to make the sequence\n");
            std::exit(1);
        }
        m.target = grey(target);
        m.model->image = m.target;
        m.model->width = m.target.width;
        m.model->height = m.target.height;
        m.model->name = "astronaut";
        ostrel::buildTargetEntry(m.model, false);
        m.camera.setupCameraWithMetadata(640, 480, {60.0f, norvaso::sdk::Size<int>(640, 480), norvaso::sdk::CameraPosition::Back,
                                                    norvaso::sdk::ColorSpace::YUV_420_NV21, 1});
        std::vector<TooN::SE3<float>> poses;
        m.frames = readFrames(work / "smooth", m.camera, poses);
        if (!poses.empty()) m.start = poses[0];
        fs::remove_all(work);
        return m;
    }();
    return made;
}

double squaredCornerError(const std::array<TooN::Vector<2, float>, 4>& corners, const std::array<float, 8>& truth) {
    double sum = 0.0;
    for (int k = 0; k < 4; ++k) {
        const double dx = corners[static_cast<std::size_t>(k)][0] - truth[2 * k];
        const double dy = corners[static_cast<std::size_t>(k)][1] - truth[2 * k + 1];
        sum += dx * dx + dy * dy;
    }
    return sum / 4.0;
}

// One pass over the sequence per iteration, only the runs timed; a frame the tracker lost counts
// its corner error as the frame's diagonal.
void BM_PatchTracker(benchmark::State& state, bool lowPower) {
    const Material& m = material();
    const unsigned int e = ostrel::CVConfig().MASKING_SCALE_EXP;
    ostrel::Layer<unsigned char> mask(640 >> e, 480 >> e, nullptr, ostrel::FrameColorSpaceGreyscale);
    double squares = 0.0;
    std::size_t frames = 0;
    for (auto _ : state) {
        ostrel::PatchTracker tracker(m.camera, "astronaut_1", 1, 1, ostrel::ImageTrackerConfiguration(lowPower, false),
                                     ostrel::PatchTracker::HandOverCallback());
        ostrel::InitResult start;
        start.model = m.model;
        start.pose = m.start;
        tracker.initTracking(start);
        double seconds = 0.0;
        float smoothed = 0.0f;
        for (const Frame& f : m.frames) {
            ostrel::KeyFrame frame = f.keyFrame;
            const auto begin = std::chrono::steady_clock::now();
            const bool tracked = tracker.isTrackerActive() && tracker.run(frame);
            seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
            std::array<TooN::Vector<2, float>, 4> corners;
            if (tracked) {
                std::vector<TooN::Vector<2, float>> region;
                tracker.getActiveFrameRegion(region);
                std::copy_n(region.begin(), 4, corners.begin());
                squares += squaredCornerError(corners, f.corners);
                smoothed = 0.2f * static_cast<float>(tracker.getTrackerTime()) + 0.8f * smoothed;
                std::fill_n(mask.data, static_cast<std::size_t>(mask.width) * static_cast<std::size_t>(mask.height), 0);
                tracker.drawTrackingMask(mask, 1);
                tracker.setTrackingConfig(smoothed);
                tracker.prepareForNextFrame(mask);
            } else {
                squares += 800.0 * 800.0;
            }
            ++frames;
        }
        state.SetIterationTime(seconds);
    }
    state.counters["frames"] = static_cast<double>(m.frames.size());
    state.counters["corner_rms_px"] = std::sqrt(squares / static_cast<double>(frames));
    state.SetLabel(std::to_string(m.frames.size()) + " frames");
}

#ifdef NORVASO_HAVE_OPENCV
void BM_OpenCV(benchmark::State& state) {
    const Material& m = material();
    const cv::Mat target(m.target.height, m.target.width, CV_8UC1, m.target.data);
    norvaso::bench::OrbHomographyPeer peer(target);
    double squares = 0.0;
    std::size_t frames = 0;
    for (auto _ : state) {
        double seconds = 0.0;
        for (const Frame& f : m.frames) {
            const cv::Mat image(f.image.height, f.image.width, CV_8UC1, f.image.data);
            std::array<TooN::Vector<2, float>, 4> corners;
            const auto begin = std::chrono::steady_clock::now();
            const bool found = peer.locate(image, corners);
            seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
            squares += found ? squaredCornerError(corners, f.corners) : 800.0 * 800.0;
            ++frames;
        }
        state.SetIterationTime(seconds);
    }
    state.counters["frames"] = static_cast<double>(m.frames.size());
    state.counters["corner_rms_px"] = std::sqrt(squares / static_cast<double>(frames));
    state.SetLabel(std::to_string(m.frames.size()) + " frames");
}
BENCHMARK(BM_OpenCV)->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(3);
#endif

#ifdef NORVASO_HAVE_OPENCV
// ---- Hard sequences ----

struct HardSequence {
    std::string kind;
    std::vector<Frame> frames;
    std::vector<TooN::SE3<float>> truth;
    // The run-time recognition's pose of the target in each frame, when it found one.
    std::vector<std::optional<TooN::SE3<float>>> recognised;
};

struct HardMaterial {
    ostrel::Model2d model;
    std::vector<HardSequence> sequences;
    std::size_t frames = 0;
};

const HardMaterial& hardMaterial() {
    static const HardMaterial made = [] {
        const Material& base = material();  // the image library and the camera
        HardMaterial m;
        const fs::path data = "/usr/lib/python3/dist-packages/skimage/data";
        const fs::path work = fs::temp_directory_path() / ("norvaso_patch_bench_hard_" + std::to_string(::getpid()));
        fs::create_directories(work);
        const fs::path target = work / "motorcycle.png";
        const std::string script = std::string(NORVASO_BENCH_SOURCE_DIR) + "/testdata/tracking/make_hard_sequence.py";
        if (std::system(("convert '" + (data / "motorcycle_right.png").string() + "' -resize 320x240! -colorspace Gray '" +
                         target.string() + "'").c_str()) != 0) {
            std::fprintf(stderr, "ImageMagick is needed to make the hard sequences\n");
            std::exit(1);
        }
        m.model->image = grey(target);
        m.model->width = m.model->image.width;
        m.model->height = m.model->image.height;
        m.model->name = "motorcycle";
        ostrel::buildTargetEntry(m.model, false);
        const auto dataset = std::make_shared<ostrel::NVMTClassification>(false);
        if (!dataset->createDataset(target.string())) std::exit(1);
        ostrel::BaseClassification classification;
        const ostrel::Layer<unsigned char> noMask(0, 0, nullptr, ostrel::FrameColorSpaceGreyscale);
        const norvaso::sdk::ColorCameraFrameMetadata metadata{60.0f, norvaso::sdk::Size<int>(640, 480),
                                                              norvaso::sdk::CameraPosition::Back,
                                                              norvaso::sdk::ColorSpace::YUV_420_NV21, 1};
        for (const char* kind : ostrel::hard_sequences::kKinds) {
            const std::string background = std::string(ostrel::hard_sequences::backgroundOf(kind)) == "facade"
                                               ? "facade"
                                               : (data / ostrel::hard_sequences::backgroundOf(kind)).string();
            const fs::path dir = work / kind;
            if (std::system(("/usr/bin/python3 '" + script + "' " + kind + " '" + target.string() + "' '" + background +
                             "' '" + dir.string() + "'").c_str()) != 0) {
                std::fprintf(stderr, "python3-skimage is needed to make the hard sequences\n");
                std::exit(1);
            }
            HardSequence& sequence = m.sequences.emplace_back();
            sequence.kind = kind;
            sequence.frames = readFrames(dir, base.camera, sequence.truth);
            for (const Frame& f : sequence.frames) {
                ostrel::KeyFrame recognitionFrame;
                recognitionFrame.setKfLevelsWithLevel0ImgOnly(f.image);
                std::vector<int> thresholds = {6, 6, 6, 6};
                recognitionFrame.calculateDescriptorsWithPyramid(false, 4, 512, true, thresholds, ostrel::SubSampling::Half,
                                                                 nullptr, nullptr, false, 0.0);
                std::vector<ostrel::RecognizedTargetResult> found;
                if (classification.classify(dataset, recognitionFrame, found, noMask, 1, metadata,
                                            ostrel::FramePreProcessingFull)) {
                    sequence.recognised.emplace_back(found[0].pose);
                } else {
                    sequence.recognised.emplace_back();
                }
            }
            m.frames += sequence.frames.size();
        }
        fs::remove_all(work);
        return m;
    }();
    return made;
}

// A start pose a few pixels off the truth, as recognition gives it.
TooN::SE3<float> disturbed(const TooN::SE3<float>& truth) {
    return TooN::SE3<float>::exp(TooN::makeVector(0.006f, -0.004f, 0.01f, 0.004f, -0.006f, 0.003f)) * truth;
}

double rmsCornerError(const std::array<TooN::Vector<2, float>, 4>& corners, const std::array<float, 8>& truth) {
    return std::sqrt(squaredCornerError(corners, truth));
}

// One side over every hard sequence, per iteration all of them, only the tracking timed. A side
// is made fresh for each sequence; side.track(frame, restart, corners) tracks frame `frame` of the
// sequence, starting again from `restart` when it holds a pose, and gives the corners of what it
// tracked. After a loss the side starts again from the recognised pose of the frame it lost on.
template <typename MakeSide>
void trackHardSequences(benchmark::State& state, MakeSide makeSide) {
    const HardMaterial& m = hardMaterial();
    int within = 0;
    for (auto _ : state) {
        double seconds = 0.0;
        within = 0;
        for (const HardSequence& s : m.sequences) {
            auto side = makeSide();
            std::optional<TooN::SE3<float>> restart = disturbed(s.truth[0]);
            for (std::size_t i = 0; i < s.frames.size(); ++i) {
                std::array<TooN::Vector<2, float>, 4> corners;
                const auto begin = std::chrono::steady_clock::now();
                const bool tracked = side.track(s.frames[i], restart, corners);
                seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
                restart.reset();
                if (tracked) {
                    within += rmsCornerError(corners, s.frames[i].corners) <= ostrel::hard_sequences::kWithin ? 1 : 0;
                } else if (s.recognised[i]) {
                    restart = s.recognised[i];
                }
            }
        }
        state.SetIterationTime(seconds);
    }
    state.counters["within_10px"] = within;
    state.counters["frames"] = static_cast<double>(m.frames);
}

struct PatchTrackerSide {
    std::unique_ptr<ostrel::PatchTracker> tracker;

    bool track(const Frame& f, const std::optional<TooN::SE3<float>>& restart, std::array<TooN::Vector<2, float>, 4>& corners) {
        if (restart) {
            tracker = std::make_unique<ostrel::PatchTracker>(material().camera, "motorcycle_1", 1, 1,
                                                             ostrel::ImageTrackerConfiguration(false, false),
                                                             ostrel::PatchTracker::HandOverCallback());
            ostrel::InitResult start;
            start.model = hardMaterial().model;
            start.pose = *restart;
            tracker->initTracking(start);
        }
        ostrel::KeyFrame frame = f.keyFrame;
        if (!tracker->isTrackerActive() || !tracker->run(frame)) return false;
        std::vector<TooN::Vector<2, float>> region;
        tracker->getActiveFrameRegion(region);
        std::copy_n(region.begin(), 4, corners.begin());
        return true;
    }
};

struct LucasKanadeSide {
    ostrel::hard_sequences::LucasKanadeChain chain{320, 240};

    bool track(const Frame& f, const std::optional<TooN::SE3<float>>& restart, std::array<TooN::Vector<2, float>, 4>& corners) {
        const cv::Mat image(f.image.height, f.image.width, CV_8UC1, f.image.data, f.image.stride);
        bool tracked;
        if (restart) {
            TooN::Matrix<3, 3, float> normalised, H;
            ostrel::StereoInitializer::calculateHomographyFromSE3(*restart, normalised);
            ostrel::StereoInitializer::deNormalizeHomography(material().camera, 320, 240, normalised, H);
            cv::Mat homography(3, 3, CV_64F);
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c) homography.at<double>(r, c) = H(r, c);
            chain.start(image, homography);
            tracked = chain.tracked();
        } else {
            tracked = chain.step(image);
        }
        if (!tracked) return false;
        const std::array<cv::Point2d, 4> c = chain.corners();
        for (std::size_t k = 0; k < 4; ++k) corners[k] = TooN::makeVector(static_cast<float>(c[k].x), static_cast<float>(c[k].y));
        return true;
    }
};

void BM_HardTracking_Ours(benchmark::State& state) { trackHardSequences(state, [] { return PatchTrackerSide(); }); }
void BM_HardTracking_LK(benchmark::State& state) { trackHardSequences(state, [] { return LucasKanadeSide(); }); }
BENCHMARK(BM_HardTracking_Ours)->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(BM_HardTracking_LK)->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(3);
#endif

BENCHMARK_CAPTURE(BM_PatchTracker, default, false)->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK_CAPTURE(BM_PatchTracker, low_power, true)->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(3);

}  // namespace

int main(int argc, char** argv) {
    const auto goalOf = [](const std::string& kernel) { return kernel == "HardTracking" ? 0.6 : 1.0; };
    return norvaso::bench::runWithSideRatios(argc, argv, goalOf, [](norvaso::bench::SideRatioReporter& r) {
#ifdef NORVASO_HAVE_OPENCV
        {
            const double ours = r.counter("BM_HardTracking_Ours", "within_10px");
            const double peer = r.counter("BM_HardTracking_LK", "within_10px");
            const double frames = r.counter("BM_HardTracking_Ours", "frames");
            if (frames > 0) {
                r.note("hard sequences, frames within 10 px: patch tracker " + std::to_string(static_cast<int>(ours)) +
                       ", Lucas-Kanade chain " + std::to_string(static_cast<int>(peer)) + " of " +
                       std::to_string(static_cast<int>(frames)));
                r.note("hard sequences, ms per frame: patch tracker " + std::to_string(r.time("BM_HardTracking_Ours") / frames) +
                       ", Lucas-Kanade chain " + std::to_string(r.time("BM_HardTracking_LK") / frames));
                // Frames by count: peer over ours, so that at least the chain's frames read <= 1.
                if (ours > 0) r.ratio("hard sequences, frames within 10 px, chain / patch tracker", peer, ours, 1.0);
            }
        }
#endif
        const double frames = static_cast<double>(material().frames.size());
        for (const char* preset : {"default", "low_power"}) {
            const std::string name = std::string("BM_PatchTracker/") + preset;
            const double ours = r.time(name) / frames;  // ms per frame
            r.ratio(std::string("PatchTracker::run ") + preset + " / 20 ms frame budget", ours, kBudgetMs, 0.5);
#ifdef NORVASO_HAVE_OPENCV
            const double peer = r.time("BM_OpenCV") / frames;
            r.ratio(std::string("PatchTracker::run ") + preset + " / OpenCV ORB+BF+RANSAC per frame", ours, peer, 0.5);
#endif
            r.note(std::string("corner error ") + preset + ": " + std::to_string(r.counter(name, "corner_rms_px")) +
                   " px RMS; ms per frame: " + std::to_string(ours));
        }
#ifdef NORVASO_HAVE_OPENCV
        r.note("corner error OpenCV: " + std::to_string(r.counter("BM_OpenCV", "corner_rms_px")) +
               " px RMS; ms per frame: " + std::to_string(r.time("BM_OpenCV") / frames));
#endif
    });
}
