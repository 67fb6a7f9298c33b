// One recognition run of the recognizer service, as the vision pool runs it, on one thread:
//   Recognize: a camera frame of 640 x 480 and of 1920 x 1080 (NV21 luma) showing one of 20
//              targets in perspective over a photograph, against a 20-target collection (.nvc,
//              BRISK features, written and read back as a file) and against a 20-target HE
//              run-time dataset. Every run builds the key frames and classifies; the counter
//              "recognised" is the share of runs that found the target.
//   CameraWait: what handing a new frame to the recognizer costs the camera thread while runs
//              of the 1920 x 1080 HE case go on on another thread (they take the frame and its
//              metadata under the frame mutex): the mean per frame, the 99th percentile and the
//              longest wait.
// Goals are stated against the 33 ms of one camera frame at 30 frames per second: a run well
// under it, the camera's wait a small part of it.
// The targets are two halves of ten python3-skimage photographs; ImageMagick makes the scenes
// (testdata/recognition/make_scene.sh) and zip the archive of the HE dataset.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/side_ratio_reporter.h"
#include "sdk/foundation/free_image_users.h"
#include "testsupport/material.h"
#include "vision/recognition/classification/target_collection_testing.h"
#include "vision/recognition/image_target_collection.h"
#include "vision/recognition/nvc_serialization.h"
#include "vision/recognition/runtime/nvmt_classification.h"
#include "vision/recognition/service/recognizer_service.h"

namespace {

using namespace ostrel;

constexpr double kFrameBudgetNanoseconds = 1e9 / 30.0;
const char* const kPhotos[] = {"astronaut.png", "camera.png",          "coffee.png", "chelsea.png", "coins.png",
                               "brick.png",     "motorcycle_left.png", "ihc.png",    "rocket.jpg",  "retina.jpg"};

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "recognizer_bench: %s\n", what.c_str());
    std::exit(1);
}

void run(const std::string& command) {
    if (norvaso::testing::runCommand(command) != 0) fail("failed: " + command);
}

Image<unsigned char> loadGrey(const std::string& path) {
    Image<unsigned char> image, grey;
    Image<unsigned char>::loadFromFile(path, image);
    Image<unsigned char>::convertToGreyscale(image, grey);
    if (grey.width == 0) fail("cannot read " + path);
    return grey;
}

// A target collection as a building tool writes it (BRISK features), read back from its file form.
std::shared_ptr<NVC> collectionOf(const std::vector<std::string>& paths) {
    CCfg config;
    config.descriptorKind = 4;
    std::vector<testing::CollectionTarget> images;
    for (const std::string& path : paths) images.push_back({std::filesystem::path(path).stem().string(), loadGrey(path)});
    std::string error;
    std::shared_ptr<NVC> collection = testing::buildTargetCollection(config, images, error);
    if (!collection) fail(error);
    return collection;
}

struct Material {
    std::shared_ptr<NVC> collection;
    std::shared_ptr<NVMTClassification> he;
    Image<unsigned char> scene640, scene1920;
};

const Material& material() {
    static const Material m = [] {
        norvaso::common_code::InitializeFreeImageIfNeeded();
        static const std::filesystem::path dir = std::filesystem::temp_directory_path() / "norvaso_recognizer_bench";
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir / "targets");
        std::vector<std::string> targets;
        for (const char* photo : kPhotos) {
            const auto path = norvaso::testing::skimageImage(photo);
            if (!path) fail(std::string("python3-skimage's ") + photo + " is missing");
            const std::string stem = std::filesystem::path(photo).stem().string();
            for (const char* half : {"West", "East"}) {
                targets.push_back((dir / "targets" / (stem + "_" + half + ".png")).string());
                run("convert '" + path->string() + "' -gravity " + half +
                    " -crop 50%x100%+0+0 +repage -resize 320x240! -colorspace Gray '" + targets.back() + "'");
            }
        }
        Material made;
        made.collection = collectionOf(targets);
        run(norvaso::testing::testData("recognition/target_archive.sh").string() + " '" + (dir / "targets").string() +
            "' '" + (dir / "targets.zip").string() + "'");
        made.he = std::make_shared<NVMTClassification>(true);
        if (!made.he->createDataset((dir / "targets.zip").string())) fail("HE dataset not built");

        const auto moon = norvaso::testing::skimageImage("moon.png");
        if (!moon) fail("python3-skimage's moon.png is missing");
        const std::string scene = norvaso::testing::testData("recognition/make_scene.sh").string() + " '" +
                                  (dir / "targets" / "coffee_West.png").string() + "' '" + moon->string() + "' ";
        run(scene + "640x480 '" + (dir / "scene640.png").string() +
            "' '0,0 170,100 320,0 450,140 320,240 450,340 0,240 170,380'");
        run(scene + "1920x1080 '" + (dir / "scene1920.png").string() +
            "' '0,0 510,230 320,0 1350,350 320,240 1350,800 0,240 510,900'");
        made.scene640 = loadGrey((dir / "scene640.png").string());
        made.scene1920 = loadGrey((dir / "scene1920.png").string());
        std::filesystem::remove_all(dir);
        return made;
    }();
    return m;
}

class Callbacks : public RecognizerServiceInterface {
public:
    void createPatchTracker(const std::pair<long, std::shared_ptr<DatasetBase>>&, const TooN::SE3<float>&,
                            const Model2d&) override {
        ++recognised;
    }
    void createSlamTracker(const std::pair<long, std::shared_ptr<DatasetBase>>&, const Result3D&) override {}
    void readAlignmentPose(TooN::SE3<float>& pose) const override { pose = TooN::SE3<float>(); }
    std::atomic<int> recognised{0};
};

// The one active dataset of a run.
class OneDataset : public CollectionManager {
public:
    explicit OneDataset(std::shared_ptr<DatasetBase> dataset) : dataset_(std::move(dataset)) {}
    ReturnStatus activateDataset(long) override { return {}; }
    ReturnStatus deactivateDataset(long) override { return {}; }
    ReturnStatus destroyDataset(long) override { return {}; }
    void startMap(long) override {}
    ReturnStatus setCollection(long, const std::shared_ptr<DatasetBase>&) override { return {}; }
    std::map<long, std::shared_ptr<DatasetBase>> getActiveDatasets() override { return {{1, dataset_}}; }
    std::shared_ptr<DatasetBase> getDatasetForId(long) override { return dataset_; }
    ReturnStatus changeDatasetPropertiesForDataset(long, const DatasetProperties&, const PropertiesChanged&) override {
        return {};
    }
    DatasetProperties getDatasetPropertiesForName(long, const std::string&) override { return {}; }
    bool isDatasetExtended(long, const std::string&) const override { return false; }
    bool isDatasetColorInvariant(long, const std::string&) const override { return false; }
    bool isDatasetHybrid(long, const std::string&) const override { return false; }
    TargetProperties getPropertiesForTarget(long, const std::string&) const override { return {}; }
    ReturnStatus resetActiveMap(long) override { return {}; }
    std::shared_ptr<MapCollection> getExtendedCollection(long) override { return nullptr; }
    ActiveDatasetsStatus getActiveDatasetsStatus() override { return {}; }

private:
    std::shared_ptr<DatasetBase> dataset_;
};

// A camera frame as the engine hands it on: the luma plane of an NV21 frame, requested.
norvaso::sdk::ManagedCameraFrame frameOf(const Image<unsigned char>& picture) {
    const norvaso::sdk::CameraFrame frame(
        1, 1,
        {60.0f, {picture.width, picture.height}, norvaso::sdk::CameraPosition::Back,
         norvaso::sdk::ColorSpace::YUV_420_NV21, 1},
        {norvaso::sdk::CameraFramePlane(picture.data, static_cast<unsigned>(picture.width * picture.height), 1,
                                        picture.width)});
    norvaso::sdk::ManagedCameraFrame managed(frame);
    managed.addRequestor();
    managed.lockForCopy();
    managed.copyIfNeeded();
    managed.unlockAfterCopy();
    return managed;
}

struct Service {
    Service(std::shared_ptr<DatasetBase> dataset, const Image<unsigned char>& picture)
        : manager(std::make_shared<OneDataset>(std::move(dataset))),
          recognizer(std::make_unique<RecognizerService>(manager, callbacks)),
          frame(frameOf(picture)) {
        recognizer->newCameraFrameAvailable(frame);
    }
    std::shared_ptr<CollectionManager> manager;
    Callbacks callbacks;
    std::unique_ptr<RecognizerService> recognizer;
    norvaso::sdk::ManagedCameraFrame frame;
};

void recognizeRuns(benchmark::State& state, const std::shared_ptr<DatasetBase>& dataset) {
    const Image<unsigned char>& picture = state.range(0) == 640 ? material().scene640 : material().scene1920;
    Service service(dataset, picture);
    for (auto _ : state) {
        service.recognizer->recognize();
        state.PauseTiming();
        InternalStats stats;
        service.recognizer->updateInternalStats(stats);
        state.ResumeTiming();
    }
    state.counters["recognised"] = static_cast<double>(service.callbacks.recognised.load()) /
                                   static_cast<double>(std::max<std::int64_t>(state.iterations(), 1));
}

void BM_RecognizeNvc(benchmark::State& state) { recognizeRuns(state, material().collection); }
void BM_RecognizeHE(benchmark::State& state) { recognizeRuns(state, material().he); }
BENCHMARK(BM_RecognizeNvc)->Arg(640)->Arg(1920)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_RecognizeHE)->Arg(640)->Arg(1920)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_CameraWait(benchmark::State& state) {
    Service service(material().he, material().scene1920);
    std::atomic<bool> stop{false};
    std::atomic<int> runs{0};
    std::thread pool([&] {
        while (!stop.load()) {
            service.recognizer->recognize();
            ++runs;
        }
    });
    std::vector<double> waits;
    waits.reserve(static_cast<std::size_t>(state.max_iterations));
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        service.recognizer->newCameraFrameAvailable(service.frame);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        waits.push_back(seconds);
        // Frames arrive some time apart, not back to back.
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    stop = true;
    pool.join();
    std::sort(waits.begin(), waits.end());
    state.counters["p99_ms"] = waits[waits.size() * 99 / 100] * 1e3;
    state.counters["longest_ms"] = waits.back() * 1e3;
    state.counters["runs"] = runs.load();
}
BENCHMARK(BM_CameraWait)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(4000);

}  // namespace

int main(int argc, char** argv) {
    return norvaso::bench::runWithSideRatios(argc, argv, nullptr, [](norvaso::bench::SideRatioReporter& r) {
        // Times are in each benchmark's unit: milliseconds for the runs, microseconds for the wait.
        const double frameMs = kFrameBudgetNanoseconds / 1e6;
        for (const char* size : {"640", "1920"}) {
            r.ratio(std::string("recognize .nvc (20 targets) ") + size + "/frame budget (33 ms)",
                    r.time(std::string("BM_RecognizeNvc/") + size), frameMs, 0.5);
            r.ratio(std::string("recognize HE (20 targets) ") + size + "/frame budget (33 ms)",
                    r.time(std::string("BM_RecognizeHE/") + size), frameMs, 0.5);
        }
        r.ratio("camera thread's mean wait on the frame mutex during 1920x1080 runs/frame budget (33 ms)",
                r.time("BM_CameraWait"), frameMs * 1e3, 0.05);
        r.ratio("camera thread's 99th percentile wait/frame budget (33 ms)", r.counter("BM_CameraWait", "p99_ms"),
                frameMs, 0.05);
        // The longest single wait is mostly the scheduler's doing on a busy machine.
        r.ratio("camera thread's longest wait/frame budget (33 ms)", r.counter("BM_CameraWait", "longest_ms"), frameMs,
                0.0);
    });
}
