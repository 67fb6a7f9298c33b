// The vision engine service where it runs per frame:
//  - camera-thread intake of one 1920x1080 NV21 frame (the engine's copy of the frame handle,
//    the recognizer's hand-off, the replacement of the waiting recognition job, and the camera
//    service's copy of the planes the engine requested) against memcpy of the same bytes;
//  - the JPEG thumbnail of a 1920x1080 processed picture against TurboJPEG compressing the same
//    picture reduced to 640x360;
//  - the state record of a step with 8 trackers carrying 1 KB byte lists against copying the
//    same records into a plain nested std::map.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bench/nv21_frame.h"
#include "bench/side_ratio_reporter.h"
#include "sdk/foundation/free_image_users.h"
#include "vision/compute/engine/compute_engine.h"
#include "vision/compute/kernels/image_scaling.h"
#include "vision/imagetracking/stub_tracker_testing.h"
#include "vision/mapping/state.h"
#include "vision/recognition/service/recognizer_testing.h"
#include "vision/service/falvin_ir3d_service.h"

#ifdef NORVASO_HAVE_TURBOJPEG
#include <turbojpeg.h>
#endif

namespace {

using namespace ostrel;
using Frame1080 = norvaso::bench::Nv21Frame<1920, 1080>;

constexpr int kDefaultQuality = 75;  // the image library's default JPEG quality

// Holds the worker of the pool's recognition queue, so that every intake replaces a waiting job
// and no recognition runs beside the measurement.
class HeldRecognitionQueue {
public:
    HeldRecognitionQueue() {
        task_ = std::make_shared<PoolTaskData>([this] {
            std::unique_lock lock(mutex_);
            released_.wait(lock, [this] { return open_; });
        });
        task_->ownerId = kOwner;
        task_->state = PoolTaskData::kQueued;
        pool().enqueue(task_, TaskPriorityLow);
        while (task_->state.load() != PoolTaskData::kRunning) std::this_thread::yield();
    }
    ~HeldRecognitionQueue() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        released_.notify_all();
        pool().stopForId(kOwner);
    }

private:
    static constexpr long kOwner = 9107;
    static ThreadPool& pool() { return *cmp::ComputeEngine::get_instance()->getThreadPool(); }
    PoolTask task_;
    std::mutex mutex_;
    std::condition_variable released_;
    bool open_ = false;
};

void BM_FrameIntake_Ours(benchmark::State& state) {
    Frame1080 source;
    FalvinIr3dService service(false);
    auto manager = service.getCollectionManager();
    // A dataset the recognizer wants to run for: every frame schedules a job.
    (void)manager->setCollection(1, ostrel::testing::goodMapCollection());
    (void)manager->activateDataset(1);
    HeldRecognitionQueue held;
    long id = 1;
    for (auto _ : state) {
        norvaso::sdk::ManagedCameraFrame frame(source.frame(id++));
        service.newCameraFrameAvailable(frame);
        frame.lockForCopy();
        frame.copyIfNeeded();
        frame.unlockAfterCopy();
    }
    state.SetBytesProcessed(state.iterations() * Frame1080::kBytes);
}
BENCHMARK(BM_FrameIntake_Ours)->Unit(benchmark::kMicrosecond);

void BM_FrameIntake_Memcpy(benchmark::State& state) { norvaso::bench::memcpyNv21<1920, 1080>(state); }
BENCHMARK(BM_FrameIntake_Memcpy)->Unit(benchmark::kMicrosecond);

// A 1920x1080 grey photograph (python3-skimage's astronaut).
const Image<unsigned char>& processedPicture() {
    static const Image<unsigned char> picture = [] {
        Image<unsigned char> photo, grey, scaled;
        Image<unsigned char>::loadFromFile("/usr/lib/python3/dist-packages/skimage/data/astronaut.png", photo);
        Image<unsigned char>::convertToGreyscale(photo, grey);
        if (grey.width == 0) grey = Image<unsigned char>(512, 512, nullptr, FrameColorSpaceGreyscale);
        scaleImage(grey, scaled, 1920, 1080);
        return scaled;
    }();
    return picture;
}

void BM_Thumbnail_Ours(benchmark::State& state) {
    FalvinIr3dService service(true);
    const Image<unsigned char>& picture = processedPicture();
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::vector<unsigned char> jpeg = service.prepareThumbnail(picture);
        bytes = jpeg.size();
        benchmark::DoNotOptimize(jpeg.data());
    }
    state.counters["jpeg_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_Thumbnail_Ours)->Unit(benchmark::kMicrosecond);

#ifdef NORVASO_HAVE_TURBOJPEG
void BM_Thumbnail_TurboJPEG(benchmark::State& state) {
    Image<unsigned char> reduced;
    scaleImage(processedPicture(), reduced, 640, 360);
    tjhandle handle = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    for (auto _ : state) {
        if (tjCompress2(handle, reduced.data, reduced.width, 0, reduced.height, TJPF_GRAY, &jpeg, &size, TJSAMP_GRAY,
                        kDefaultQuality, 0) != 0)
            state.SkipWithError(tjGetErrorStr2(handle));
        benchmark::DoNotOptimize(jpeg);
    }
    state.counters["jpeg_bytes"] = static_cast<double>(size);
    tjFree(jpeg);
    tjDestroy(handle);
}
BENCHMARK(BM_Thumbnail_TurboJPEG)->Unit(benchmark::kMicrosecond);
#endif

// Eight active trackers over four datasets, each target with a 1 KB byte list.
std::vector<std::pair<long, std::shared_ptr<ostrel::testing::StubTracker>>> eightTrackers() {
    class ActiveTracker : public ostrel::testing::StubTracker {
    public:
        using StubTracker::StubTracker;
        bool isTrackerActive() const override { return true; }
    };
    std::vector<std::pair<long, std::shared_ptr<ostrel::testing::StubTracker>>> trackers;
    for (int i = 0; i < 8; ++i) {
        auto tracker = std::make_shared<ActiveTracker>("target_" + std::to_string(i));
        tracker->getTargetState().targetName = "target_" + std::to_string(i);
        tracker->getTargetState().thumbnail.assign(1024, static_cast<std::uint8_t>(i));
        trackers.emplace_back(i / 2 + 1, tracker);
    }
    return trackers;
}

class DiscardingCallback : public UpdateCallback {
public:
    void FalvinIr_onUpdate(State& state) override { benchmark::DoNotOptimize(state.targets.size()); }
};

void BM_UpdateState_Ours(benchmark::State& state) {
    FalvinIr3dService service(true);
    for (auto& [id, tracker] : eightTrackers()) service.trackingTables().trackers[id].push_back(tracker);
    DiscardingCallback callback;
    service.registerCallback(&callback);
    std::int64_t frame = 1;
    for (auto _ : state) service.updateState(frame * 1000, frame), ++frame;
}
BENCHMARK(BM_UpdateState_Ours)->Unit(benchmark::kMicrosecond);

void BM_UpdateState_NestedMap(benchmark::State& state) {
    const auto trackers = eightTrackers();
    for (auto _ : state) {
        std::map<long, std::map<std::string, TargetState>> copy;
        for (const auto& [id, tracker] : trackers)
            copy[id][tracker->getUniqueTargetName()] = tracker->getTargetState();
        benchmark::DoNotOptimize(copy.size());
    }
}
BENCHMARK(BM_UpdateState_NestedMap)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    norvaso::common_code::InitializeFreeImageIfNeeded();
#if !defined(NORVASO_HAVE_TURBOJPEG)
    std::printf("TurboJPEG not found at build time: no thumbnail ratio\n");
#endif
    const int status = norvaso::bench::runWithSideRatios(argc, argv, [](const std::string&) { return 1.5; });
    norvaso::common_code::DeInitialiseFreeImageIfNeeded();
    return status;
}
