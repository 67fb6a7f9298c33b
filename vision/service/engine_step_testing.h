#pragma once

// Doubles of the engine step's tests, derived from the real classes the step tells apart: a
// SLAM tracker and a hybrid tracker that only record what the engine asks of them, an
// initializer whose progress a test scripts, a tracker that keeps the key frames it was run on,
// and a service that makes these doubles where it would make the real trackers.

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "vision/map/collection/map_collection.h"
#include "vision/map/key_frame.h"
#include "vision/objecttracking/tracking/hybrid_tracker.h"
#include "vision/service/service_testing.h"
#include "vision/slam/tracking/slam_descriptor_tracker.h"

namespace ostrel::testing {

// A SLAM tracker that tracks nothing: active once started, as long as a test leaves it so.
class RecordingSlamTracker : public SlamDescriptorTracker {
public:
    RecordingSlamTracker(Map& map, const CameraModel_<float>& camera, bool extended, TrackMode mode, int serial,
                         bool withMask)
        : SlamDescriptorTracker(map, camera, true, extended, false, mode, serial, nullptr, nullptr, false),
          serial(serial),
          withMask(withMask) {}

    void initTracking(InitResult& result) override {
        ++starts;
        started = result;
        trackingActive = true;
    }
    bool run(KeyFrame&) override {
        ++runs;
        return trackingActive;
    }
    void init(int width, int height, const norvaso::sdk::ColorCameraFrameMetadata&) override {
        ++inits;
        initSize = {width, height};
    }
    void reset() override {}
    void stopTracking() override { trackingActive = false; }
    void registerMapInfoCallback(MapInfoCallback callback) override { mapInfo = std::move(callback); }
    void prepareForNextFrame(const Layer<unsigned char>&) override {}

    const int serial;
    const bool withMask;
    int starts = 0, runs = 0, inits = 0;
    std::pair<int, int> initSize;
    InitResult started;
    MapInfoCallback mapInfo;
};

// A hybrid tracker that tracks nothing; `calls` records "prepare" and "run" in their order.
class RecordingHybridTracker : public HybridTracker {
public:
    RecordingHybridTracker(Map& map, int serial) : HybridTracker(map, true, serial, nullptr, nullptr) {}
    void initTracking(InitResult&) override {
        active = true;
        ++starts;
    }
    bool run(KeyFrame&) override {
        calls.push_back("run");
        return active;
    }
    void init(int, int, const norvaso::sdk::ColorCameraFrameMetadata&) override {}
    void prepareForNextFrame(const Layer<unsigned char>&) override { calls.push_back("prepare"); }
    std::vector<std::string> calls;
    int starts = 0;
};

// An initializer that reports `progress` from its next process() on.
class ScriptedInitializer : public TestInitializer {
public:
    explicit ScriptedInitializer(std::string name = "map", int progress = 0)
        : TestInitializer(std::move(name), 0), progress(progress) {}
    int process(KeyFrame&, std::int64_t) override {
        ++processed;
        return progress;
    }
    int progress;
    int processed = 0;
};

// A tracker that keeps every key frame it runs on.
class KeyFrameRecorder : public ReportingTracker {
public:
    using ReportingTracker::ReportingTracker;
    bool run(KeyFrame& frame) override {
        frames.push_back(frame);
        return active;
    }
    std::vector<KeyFrame> frames;
};

// A tracker that notes the thread it is destroyed on.
class ThreadNotingTracker : public ReportingTracker {
public:
    ThreadNotingTracker(std::atomic<std::thread::id>* destroyedOn) : ReportingTracker("noting", false), destroyedOn_(destroyedOn) {}
    ~ThreadNotingTracker() override { *destroyedOn_ = std::this_thread::get_id(); }

private:
    std::atomic<std::thread::id>* destroyedOn_;
};

// A map collection of one empty map named `name`.
inline std::shared_ptr<MapCollection> oneMapCollection(const std::string& name) {
    auto collection = std::make_shared<MapCollection>();
    collection->getMapForIndex(collection->expand()).mapName = name;
    return collection;
}

// A synchronous service that makes recording doubles in place of SLAM and hybrid trackers and,
// when `extendedInitializers` is set, scripted extended initializers; patch trackers are real.
class DoublesService : public FalvinIr3dService {
public:
    DoublesService() : FalvinIr3dService(true) {}
    ~DoublesService() override { stopRecognitionService(); }

    std::vector<std::shared_ptr<RecordingSlamTracker>> slamTrackers;
    std::vector<std::shared_ptr<HybridTracker>> hybridTrackers;
    std::vector<std::shared_ptr<ScriptedInitializer>> extendedInitializers;
    struct ExtendedRequest {
        std::string name;
        TooN::SE3<float> pose;
        std::int32_t targetIndex;
    };
    std::vector<ExtendedRequest> extendedRequests;
    std::vector<std::shared_ptr<PatchTracker>> patchTrackers;

protected:
    std::shared_ptr<PatchTracker> makePatchTracker(const CameraModel_<float>& camera, const std::string& name,
                                                   int serial, std::int64_t datasetId,
                                                   const ImageTrackerConfiguration& config,
                                                   PatchTracker::HandOverCallback callback) override {
        auto tracker = FalvinIr3dService::makePatchTracker(camera, name, serial, datasetId, config, std::move(callback));
        patchTrackers.push_back(tracker);
        return tracker;
    }
    std::shared_ptr<SlamDescriptorTracker> makeSlamDescriptorTracker(
        Map& map, const CameraModel_<float>& camera, bool extended, TrackMode mode, int serial,
        std::shared_ptr<Image<unsigned char>> mask, std::shared_ptr<norvaso::sdk::Rectangle<int>>) override {
        auto tracker = std::make_shared<RecordingSlamTracker>(map, camera, extended, mode, serial, mask != nullptr);
        slamTrackers.push_back(tracker);
        return tracker;
    }
    std::shared_ptr<HybridTracker> makeHybridTracker(Map& map, int serial) override {
        auto tracker = std::make_shared<RecordingHybridTracker>(map, serial);
        hybridTrackers.push_back(tracker);
        return tracker;
    }
    std::shared_ptr<Initializer> makeExtendedInitializer(const std::string& name, const TooN::SE3<float>& pose,
                                                         std::int32_t targetIndex) override {
        extendedRequests.push_back({name, pose, targetIndex});
        auto initializer = std::make_shared<ScriptedInitializer>(name);
        extendedInitializers.push_back(initializer);
        return initializer;
    }
};

}  // namespace ostrel::testing
