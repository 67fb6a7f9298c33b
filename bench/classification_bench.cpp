// Recognition of one camera frame against 20 image targets, python3-skimage photographs scaled to
// 320 x 240. The frame: a 640 x 480 scene made by ImageMagick (testdata/recognition/
// make_scene.sh), the astronaut in perspective laid over the moon.
//   Recognition_Ours/collection: BaseClassification::classify against a target collection of the
//     20 targets (BRISK, the collections' default kind), its frame features extracted inside, as
//     the recognizer runs it.
//   Recognition_Ours/HE: the key frame's ORB features, as the recognizer computes them for
//     run-time targets, and classify against an HE run-time dataset of the 20 targets with
//     several results wanted (spatial groups, poses refined on the full frame).
//   Recognition_OpenCV: the same job done the usual OpenCV way: ORB with 512 features, a
//     brute-force Hamming matcher with the ratio test against each target's ORB features, and
//     findHomography(RANSAC) for every target with enough matches.
// Goal: ours at most the peer's time, and a frame budget of 33 ms per recognition (30 frames per
// second on two cores). Both sides run on one thread; what each recognised is printed.
//
// Hard material (testdata/recognition/make_hard_views.py, made at benchmark start): 40 views of
// four targets (tilt to 50 degrees, turns, rotations, scale 0.3 and 2, blur, light, occlusion,
// low light) and 4 without any.
//   HardRecognition_Ours: per view the key frame's ORB features and classify against a run-time
//     dataset of the four targets, one result wanted (the single-target path).
//   HardRecognition_OpenCV: ORB with 1500 features, Lowe's ratio test against each target's ORB
//     features and findHomography(RANSAC) for every target with enough matches.
// Each side reports the views it found within 20 px ("found") and the results it handed on
// that were more than 20 px off or of another target ("wrong"). Goals: our rate at least the
// peer's, our time at most 0.5 of the peer's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/side_ratio_reporter.h"
#include "sdk/foundation/free_image_users.h"
#include "vision/compute/camera/camera_model.h"
#include "vision/map/key_frame.h"
#include "vision/recognition/classification/base_classification.h"
#include "vision/recognition/classification/hard_views_testing.h"
#include "vision/recognition/image_target_collection.h"
#include "vision/recognition/runtime/nvmt_classification.h"
#include "vision/slam/stereo_initializer.h"

#if defined(NORVASO_HAVE_OPENCV)
#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>
#endif

namespace {

constexpr const char* kPhotos[] = {"astronaut.png", "brick.png",       "camera.png",         "cell.png",
                                   "chelsea.png",   "clock_motion.png", "coffee.png",         "coins.png",
                                   "grass.png",     "gravel.png",       "hubble_deep_field.jpg", "ihc.png",
                                   "logo.png",      "microaneurysms.png", "motorcycle_left.png", "page.png",
                                   "retina.jpg",    "rocket.jpg",       "text.png",           "horse.png"};
constexpr const char* kSceneCorners = "0,0 170,100 320,0 450,140 320,240 450,340 0,240 170,380";
constexpr double kFrameBudgetMs = 33.0;

std::string sourceDir() {
    const char* dir = std::getenv("NORVASO_SOURCE_DIR");
    return dir ? dir : NORVASO_BENCH_SOURCE_DIR;
}

std::string skimage(const std::string& name) {
    for (const char* root : {"/usr/lib/python3/dist-packages/skimage/data",
                             "/usr/local/lib/python3/dist-packages/skimage/data"}) {
        const std::filesystem::path path = std::filesystem::path(root) / name;
        if (std::filesystem::exists(path)) return path.string();
    }
    std::fprintf(stderr, "python3-skimage's %s is missing\n", name.c_str());
    std::exit(1);
}

void run(const std::string& command) {
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::exit(1);
    }
}

std::string stem(const std::string& file) { return file.substr(0, file.rfind('.')); }

ostrel::Image<unsigned char> loadGrey(const std::string& path) {
    ostrel::Image<unsigned char> image, grey;
    ostrel::Image<unsigned char>::loadFromFile(path, image);
    ostrel::Image<unsigned char>::convertToGreyscale(image, grey);
    return grey;
}

norvaso::sdk::ColorCameraFrameMetadata metadata() {
    return {60.0f, norvaso::sdk::Size<int>(640, 480), norvaso::sdk::CameraPosition::Back,
            norvaso::sdk::ColorSpace::YUV_420_NV21, 1};
}

struct Material {
    std::filesystem::path dir;
    std::vector<std::string> targets;  // grey 320 x 240 PNG paths, in kPhotos order
    ostrel::Image<unsigned char> scene;
    std::shared_ptr<ostrel::NVC> collection;
    std::shared_ptr<ostrel::NVMTClassification> heDataset;
};

// The collection a building tool would make: BRISK features of every target (rows of 64 bytes),
// their points as model points, the forest over all of them.
std::shared_ptr<ostrel::NVC> buildCollection(const std::vector<std::string>& targets) {
    auto collection = std::make_shared<ostrel::NVC>();
    collection->configure(ostrel::CCfg{});
    ostrel::BaseClassification extractor;
    std::vector<ostrel::NVCTarget> records;
    std::vector<KPD> keypoints;
    std::vector<std::vector<std::uint8_t>> thumbnails;
    const ostrel::Layer<unsigned char> noMask(0, 0, nullptr, ostrel::FrameColorSpaceGreyscale);
    for (const std::string& path : targets) {
        const ostrel::Image<unsigned char> image = loadGrey(path);
        KPD& record = keypoints.emplace_back();
        record.width = image.width;
        record.height = image.height;
        extractor.extractDescriptors(collection, image, record.keypoints, record.descriptors, noMask);
        record.modelPoints = record.keypoints;
        ostrel::Image<unsigned char>::toStream(thumbnails.emplace_back(), image);
        records.push_back({stem(std::filesystem::path(path).filename().string()), -1});
    }
    collection->getForest()->train(keypoints);
    collection->setVersion(5, 0);
    if (!collection->load(records, keypoints, thumbnails)) {
        std::fprintf(stderr, "the collection was refused\n");
        std::exit(1);
    }
    return collection;
}

const Material& material() {
    static const Material m = [] {
        norvaso::common_code::InitializeFreeImageIfNeeded();
        Material made;
        made.dir = std::filesystem::temp_directory_path() / "norvaso_classification_bench";
        std::filesystem::remove_all(made.dir);
        std::filesystem::create_directories(made.dir / "targets");
        for (const char* photo : kPhotos) {
            const std::string target = (made.dir / "targets" / (stem(photo) + ".png")).string();
            run("convert '" + skimage(photo) + "' -resize 320x240! -colorspace Gray '" + target + "'");
            made.targets.push_back(target);
        }
        const std::string scene = (made.dir / "scene.png").string();
        run("'" + sourceDir() + "/testdata/recognition/make_scene.sh' '" + made.targets[0] + "' '" +
            skimage("moon.png") + "' 640x480 '" + scene + "' '" + kSceneCorners + "'");
        made.scene = loadGrey(scene);
        const std::string archive = (made.dir / "targets.zip").string();
        run("'" + sourceDir() + "/testdata/recognition/target_archive.sh' '" + (made.dir / "targets").string() +
            "' '" + archive + "'");
        made.heDataset = std::make_shared<ostrel::NVMTClassification>(true);
        if (!made.heDataset->createDataset(archive)) {
            std::fprintf(stderr, "the HE dataset was not built\n");
            std::exit(1);
        }
        made.collection = buildCollection(made.targets);
        return made;
    }();
    return m;
}

// What each side recognised in its last run, printed after the table.
std::map<std::string, std::string>& recognised() {
    static std::map<std::string, std::string> lines;
    return lines;
}

std::string centreText(float x, float y) {
    char text[64];
    std::snprintf(text, sizeof text, " centre (%.1f, %.1f)", x, y);
    return text;
}

// Where each pose puts the centre of its target (of the model's size) in the frame.
std::string describe(const std::vector<ostrel::RecognizedTargetResult>& results) {
    std::string text;
    ostrel::CameraModel_<float> camera;
    camera.setupCameraWithMetadata(640, 480, metadata());
    for (const ostrel::RecognizedTargetResult& result : results) {
        TooN::Matrix<3, 3, float> normalised, H;
        ostrel::StereoInitializer::calculateHomographyFromSE3(result.pose, normalised);
        ostrel::StereoInitializer::deNormalizeHomography(camera, result.model->width, result.model->height,
                                                         normalised, H);
        const float cx = 0.5f * static_cast<float>(result.model->width - 1);
        const float cy = 0.5f * static_cast<float>(result.model->height - 1);
        const TooN::Vector<3, float> c = H * TooN::makeVector(cx, cy, 1.0f);
        text += (text.empty() ? "" : "; ") + result.model->name + centreText(c[0] / c[2], c[1] / c[2]);
    }
    return text.empty() ? "nothing" : text;
}

// The target centre in the scene: where the diagonals of its corners' images meet (ImageMagick's
// control points are pixel edges; ours are pixel centres, half a pixel less).
std::string trueCentre() {
    std::istringstream in(kSceneCorners);
    float x[4], y[4], unused;
    char comma;
    for (int i = 0; i < 4; ++i) in >> unused >> comma >> unused >> x[i] >> comma >> y[i];
    // p0 + s (p2 - p0) = p1 + u (p3 - p1)
    const float ax = x[2] - x[0], ay = y[2] - y[0], bx = x[3] - x[1], by = y[3] - y[1];
    const float s = ((x[1] - x[0]) * by - (y[1] - y[0]) * bx) / (ax * by - ay * bx);
    return centreText(x[0] + s * ax - 0.5f, y[0] + s * ay - 0.5f);
}

enum Dataset { kCollection = 0, kHE = 1 };

void labelOf(benchmark::State& state) { state.SetLabel(state.range(0) == kCollection ? "collection" : "HE"); }

void BM_Recognition_Ours(benchmark::State& state) {
    const Material& m = material();
    ostrel::BaseClassification classification;
    const ostrel::Layer<unsigned char> noMask(0, 0, nullptr, ostrel::FrameColorSpaceGreyscale);
    std::vector<int> thresholds = {6, 6, 6, 6};
    std::vector<ostrel::RecognizedTargetResult> out;
    const auto recognise = [&] {
        out.clear();
        ostrel::KeyFrame frame;
        frame.setKfLevelsWithLevel0ImgOnly(m.scene);
        if (state.range(0) == kCollection) {
            classification.classify(m.collection, frame, out, noMask, 1, metadata(), ostrel::FramePreProcessingFull);
        } else {
            frame.calculateDescriptorsWithPyramid(false, 4, 512, false, thresholds, ostrel::SubSampling::Half, nullptr,
                                                  nullptr, false, -1.0);
            classification.classify(m.heDataset, frame, out, noMask, 3, metadata(), ostrel::FramePreProcessingFull);
        }
    };
    // The FAST thresholds settle from frame to frame, as they do on a camera stream.
    for (int i = 0; i < 10; ++i) recognise();
    for (auto _ : state) {
        recognise();
        benchmark::DoNotOptimize(out.data());
    }
    recognised()["ours, " + std::string(state.range(0) == kCollection ? "collection" : "HE dataset")] = describe(out);
    labelOf(state);
}
BENCHMARK(BM_Recognition_Ours)->Arg(kCollection)->Arg(kHE)->Unit(benchmark::kMillisecond);

#if defined(NORVASO_HAVE_OPENCV)
struct OpenCvTargets {
    cv::Ptr<cv::ORB> orb = cv::ORB::create(512);
    std::vector<std::vector<cv::KeyPoint>> keypoints;
    std::vector<cv::Mat> descriptors;
};

const OpenCvTargets& openCvTargets() {
    static const OpenCvTargets t = [] {
        OpenCvTargets made;
        for (const std::string& path : material().targets) {
            const ostrel::Image<unsigned char> image = loadGrey(path);
            const cv::Mat target(image.height, image.width, CV_8UC1, image.data, image.stride);
            made.orb->detectAndCompute(target, cv::noArray(), made.keypoints.emplace_back(),
                                       made.descriptors.emplace_back());
        }
        return made;
    }();
    return t;
}

// Lowe's ratio, and as many matches, inliers and RANSAC iterations as our verification asks for
// at least (its default inlier count is 6, its iterations 300).
constexpr float kRatio = 0.75f;
constexpr std::size_t kMinMatches = 12;
constexpr int kRansacIterations = 300;

void BM_Recognition_OpenCV(benchmark::State& state) {
    const Material& m = material();
    const OpenCvTargets& targets = openCvTargets();
    const cv::Mat scene(m.scene.height, m.scene.width, CV_8UC1, m.scene.data, m.scene.stride);
    const cv::Ptr<cv::ORB> orb = cv::ORB::create(512);
    const cv::BFMatcher matcher(cv::NORM_HAMMING);
    std::vector<cv::KeyPoint> keypoints;
    cv::Mat descriptors;
    std::vector<std::vector<cv::DMatch>> knn;
    std::string found;
    const auto recognise = [&] {
        found.clear();
        orb->detectAndCompute(scene, cv::noArray(), keypoints, descriptors);
        for (std::size_t t = 0; t < targets.descriptors.size(); ++t) {
            if (targets.descriptors[t].empty() || descriptors.empty()) continue;
            knn.clear();  // knnMatch appends
            matcher.knnMatch(descriptors, targets.descriptors[t], knn, 2);
            std::vector<cv::Point2f> from, to;
            for (const std::vector<cv::DMatch>& pair : knn) {
                if (pair.size() < 2 || pair[0].distance >= kRatio * pair[1].distance) continue;
                from.push_back(targets.keypoints[t][pair[0].trainIdx].pt);
                to.push_back(keypoints[pair[0].queryIdx].pt);
            }
            if (from.size() < kMinMatches) continue;
            cv::Mat inliers;
            const cv::Mat H = cv::findHomography(from, to, cv::RANSAC, 3.0, inliers, kRansacIterations);
            if (H.empty() || cv::countNonZero(inliers) < static_cast<int>(kMinMatches)) continue;
            const cv::Mat c = H * (cv::Mat_<double>(3, 1) << 159.5, 119.5, 1.0);
            found += (found.empty() ? "" : "; ") + stem(kPhotos[t]) +
                     centreText(static_cast<float>(c.at<double>(0) / c.at<double>(2)),
                                static_cast<float>(c.at<double>(1) / c.at<double>(2)));
        }
    };
    // OpenCV sets some of its machinery up on first use.
    for (int i = 0; i < 3; ++i) recognise();
    for (auto _ : state) {
        recognise();
        benchmark::DoNotOptimize(found.data());
    }
    recognised()["OpenCV"] = found.empty() ? "nothing" : found;
    labelOf(state);
}
BENCHMARK(BM_Recognition_OpenCV)->Arg(kCollection)->Arg(kHE)->Unit(benchmark::kMillisecond);
#endif

// ---- Hard material ----

struct HardMaterial {
    std::vector<ostrel::hard_views::View> views;
    std::vector<ostrel::Image<unsigned char>> scenes;
    std::vector<std::string> targets;  // grey 320 x 240 PNG paths
    std::shared_ptr<ostrel::NVMTClassification> dataset;
};

const HardMaterial& hardMaterial() {
    static const HardMaterial m = [] {
        norvaso::common_code::InitializeFreeImageIfNeeded();
        HardMaterial made;
        const std::filesystem::path dir = std::filesystem::temp_directory_path() / "norvaso_classification_bench_hard";
        std::filesystem::remove_all(dir);
        run("/usr/bin/python3 '" + sourceDir() + "/testdata/recognition/make_hard_views.py' '" + dir.string() + "'");
        made.views = ostrel::hard_views::readViews(dir);
        for (const auto& view : made.views) made.scenes.push_back(loadGrey(view.file));
        for (const auto& entry : std::filesystem::directory_iterator(dir / "targets")) made.targets.push_back(entry.path().string());
        std::sort(made.targets.begin(), made.targets.end());
        const std::string archive = (dir / "targets.zip").string();
        run("'" + sourceDir() + "/testdata/recognition/target_archive.sh' '" + (dir / "targets").string() + "' '" +
            archive + "'");
        made.dataset = std::make_shared<ostrel::NVMTClassification>(false);
        if (!made.dataset->createDataset(archive)) {
            std::fprintf(stderr, "the hard run-time dataset was not built\n");
            std::exit(1);
        }
        return made;
    }();
    return m;
}

void reportTally(benchmark::State& state, const ostrel::hard_views::Tally& tally) {
    state.counters["found"] = tally.found;
    state.counters["views"] = tally.views;
    state.counters["wrong"] = tally.wrong;
}

void BM_HardRecognition_Ours(benchmark::State& state) {
    const HardMaterial& m = hardMaterial();
    ostrel::BaseClassification classification;
    const ostrel::Layer<unsigned char> noMask(0, 0, nullptr, ostrel::FrameColorSpaceGreyscale);
    ostrel::hard_views::Tally tally;
    for (auto _ : state) {
        tally = ostrel::hard_views::Tally();
        for (std::size_t v = 0; v < m.views.size(); ++v) {
            ostrel::KeyFrame frame;
            frame.setKfLevelsWithLevel0ImgOnly(m.scenes[v]);
            std::vector<int> thresholds = {6, 6, 6, 6};
            frame.calculateDescriptorsWithPyramid(false, 4, 512, true, thresholds, ostrel::SubSampling::Half, nullptr,
                                                  nullptr, false, 0.0);
            std::vector<ostrel::RecognizedTargetResult> out;
            classification.classify(m.dataset, frame, out, noMask, 1, metadata(), ostrel::FramePreProcessingFull);
            tally.add(m.views[v], out);
        }
    }
    reportTally(state, tally);
}
BENCHMARK(BM_HardRecognition_Ours)->Unit(benchmark::kMillisecond);

#if defined(NORVASO_HAVE_OPENCV)
// The pose whose homography is H (pixels of a 320 x 240 target to frame pixels), decomposed as the
// frame's camera sees it; a pose behind the camera for an H that is none.
TooN::SE3<float> poseOfHomography(const cv::Mat& H) {
    ostrel::CameraModel_<float> camera;
    camera.setupCameraWithMetadata(640, 480, metadata());
    std::vector<TooN::Vector<2, float>> reference, frame;
    for (const auto& [x, y] : {std::pair{0.0f, 0.0f}, std::pair{320.0f, 0.0f}, std::pair{320.0f, 240.0f},
                               std::pair{0.0f, 240.0f}, std::pair{160.0f, 120.0f}}) {
        const cv::Mat q = H * (cv::Mat_<double>(3, 1) << x, y, 1.0);
        reference.push_back(TooN::makeVector(x, y));
        frame.push_back(TooN::makeVector(static_cast<float>(q.at<double>(0) / q.at<double>(2)),
                                         static_cast<float>(q.at<double>(1) / q.at<double>(2))));
    }
    ostrel::PoseConfig config;
    config.referenceWidth = 320;
    config.referenceHeight = 240;
    config.cameraWidth = 640;
    config.cameraHeight = 480;
    config.metadata = metadata();
    ostrel::StereoInitializer initializer;
    std::vector<int> flags;
    TooN::SE3<float> pose(TooN::SO3<float>(), TooN::makeVector(0.0f, 0.0f, -10.0f));
    initializer.calculatePose(reference, frame, {}, flags, pose, false, config);
    return pose;
}

void BM_HardRecognition_OpenCV(benchmark::State& state) {
    const HardMaterial& m = hardMaterial();
    const cv::Ptr<cv::ORB> orb = cv::ORB::create(1500);
    std::vector<std::vector<cv::KeyPoint>> targetKeypoints;
    std::vector<cv::Mat> targetDescriptors;
    std::vector<std::string> names;
    for (const std::string& path : m.targets) {
        const ostrel::Image<unsigned char> image = loadGrey(path);
        const cv::Mat target(image.height, image.width, CV_8UC1, image.data, image.stride);
        orb->detectAndCompute(target.clone(), cv::noArray(), targetKeypoints.emplace_back(),
                              targetDescriptors.emplace_back());
        names.push_back(stem(std::filesystem::path(path).filename().string()));
    }
    const cv::BFMatcher matcher(cv::NORM_HAMMING);
    ostrel::hard_views::Tally tally;
    for (auto _ : state) {
        tally = ostrel::hard_views::Tally();
        for (std::size_t v = 0; v < m.views.size(); ++v) {
            const ostrel::Image<unsigned char>& grey = m.scenes[v];
            const cv::Mat scene(grey.height, grey.width, CV_8UC1, grey.data, grey.stride);
            std::vector<cv::KeyPoint> keypoints;
            cv::Mat descriptors;
            orb->detectAndCompute(scene, cv::noArray(), keypoints, descriptors);
            std::vector<ostrel::RecognizedTargetResult> out;
            for (std::size_t t = 0; t < targetDescriptors.size(); ++t) {
                if (targetDescriptors[t].empty() || descriptors.empty()) continue;
                std::vector<std::vector<cv::DMatch>> knn;
                matcher.knnMatch(descriptors, targetDescriptors[t], knn, 2);
                std::vector<cv::Point2f> from, to;
                for (const std::vector<cv::DMatch>& pair : knn) {
                    if (pair.size() < 2 || pair[0].distance >= kRatio * pair[1].distance) continue;
                    from.push_back(targetKeypoints[t][pair[0].trainIdx].pt);
                    to.push_back(keypoints[pair[0].queryIdx].pt);
                }
                if (from.size() < kMinMatches) continue;
                cv::Mat inliers;
                const cv::Mat H = cv::findHomography(from, to, cv::RANSAC, 3.0, inliers, kRansacIterations);
                if (H.empty() || cv::countNonZero(inliers) < static_cast<int>(kMinMatches)) continue;
                // The homography as the pose of a 320 x 240 target seen by the frame's camera, so
                // that both sides are judged alike.
                ostrel::RecognizedTargetResult result;
                result.model->name = names[t];
                result.model->width = 320;
                result.model->height = 240;
                result.pose = poseOfHomography(H);
                out.push_back(result);
            }
            tally.add(m.views[v], out);
        }
    }
    reportTally(state, tally);
}
BENCHMARK(BM_HardRecognition_OpenCV)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

int main(int argc, char** argv) {
#if defined(NORVASO_HAVE_OPENCV)
    cv::setNumThreads(1);
#else
    std::printf("OpenCV not found: no ratios\n");
#endif
    const auto goalOf = [](const std::string& kernel) { return kernel == "HardRecognition" ? 0.5 : 1.0; };
    return norvaso::bench::runWithSideRatios(argc, argv, goalOf, [](norvaso::bench::SideRatioReporter& reporter) {
        const double ours = reporter.counter("BM_HardRecognition_Ours", "found");
        const double peer = reporter.counter("BM_HardRecognition_OpenCV", "found");
        if (ours > 0 && peer > 0) {
            char line[200];
            std::snprintf(line, sizeof line, "hard views found within 20 px: ours %.0f (wrong %.0f), OpenCV %.0f (wrong %.0f) of %.0f",
                          ours, reporter.counter("BM_HardRecognition_Ours", "wrong"), peer,
                          reporter.counter("BM_HardRecognition_OpenCV", "wrong"),
                          reporter.counter("BM_HardRecognition_Ours", "views"));
            reporter.note(line);
            // Rate by views found: peer over ours, so that at least the peer's rate reads <= 1.
            reporter.ratio("hard views found, OpenCV / ours", peer, ours, 1.0);
        }
        for (const char* side : {"BM_Recognition_Ours/0", "BM_Recognition_Ours/1"}) {
            const double ms = reporter.time(side);
            if (ms <= 0) continue;
            char line[160];
            std::snprintf(line, sizeof line, "%s: %.1f ms per recognition (budget %.0f ms)", side, ms, kFrameBudgetMs);
            reporter.note(line);
        }
        reporter.note("the astronaut's centre is in the scene at" + trueCentre());
        for (const auto& [side, text] : recognised()) reporter.note("recognised by " + side + ": " + text);
    });
}
