#pragma once

// What the engine service's tests put around it: a door to the members the step owns, the
// receiver of its states, trackers, an initializer and a plane detection that record what the
// engine asks of them, and commands made of a function.

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "vision/imagetracking/stub_tracker_testing.h"
#include "vision/recognition/service/recognizer_testing.h"
#include "vision/mapping/state.h"
#include "vision/service/falvin_ir3d_service.h"
#include "vision/slam/init_result.h"
#include "vision/slam/initializer.h"

namespace ostrel::testing {

// The members of the service that only the step's thread touches, for tests that play that
// thread.
struct FalvinIr3dServiceAccess {
    static const CameraModel_<float>& cameraModel(FalvinIr3dService& service) { return service.cameraModel_; }
    static Image<unsigned char>& mask(FalvinIr3dService& service) { return *service.maskLayer_; }
    static norvaso::sdk::Rectangle<int>& maskRectangle(FalvinIr3dService& service) { return *service.maskRectangle_; }
    static bool cameraReady(FalvinIr3dService& service) { return service.cameraReady_; }
    // What every step does before its trackers run.
    static void clearMask(FalvinIr3dService& service) { service.clearMask(); }
    static bool hdTrackingActive(FalvinIr3dService& service) { return service.hdTrackingActive_; }
    static RecognizerService& recognizer(FalvinIr3dService& service) { return *service.recognizer_; }
    // The command factory is bound to the replacement too.
    static void setDatasetManager(FalvinIr3dService& service, std::shared_ptr<CollectionManager> manager) {
        service.datasetManager_ = std::move(manager);
        rebindCommandFactory(service);
    }
    static void setPlaneDetection(FalvinIr3dService& service, std::shared_ptr<ReconstructionInterface> detection) {
        service.planeDetection_ = std::move(detection);
        rebindCommandFactory(service);
    }
    static void rebindCommandFactory(FalvinIr3dService& service) {
        service.commandFactory_ = std::make_unique<FvCommandFactory>(
            &service, service.datasetManager_.get(), service.planeDetection_.get(), service.recognizer_.get());
    }
    static void setFrameScaleRatio(FalvinIr3dService& service, float ratio) { service.frameScaleRatio_ = ratio; }
    static void queuePendingTracker(FalvinIr3dService& service, long id, std::shared_ptr<TrackerBase> tracker) {
        std::lock_guard lock(service.trackerMutex_);
        service.pendingTrackers_.push_back({id, std::move(tracker), std::nullopt});
    }
    static std::size_t pendingCount(FalvinIr3dService& service) {
        std::lock_guard lock(service.trackerMutex_);
        return service.pendingTrackers_.size();
    }
    // The start poses of the trackers waiting for adoption that were made for a creation.
    static std::vector<TooN::SE3<float>> pendingPoses(FalvinIr3dService& service) {
        std::lock_guard lock(service.trackerMutex_);
        std::vector<TooN::SE3<float>> poses;
        for (const auto& pending : service.pendingTrackers_) {
            if (pending.request) poses.push_back(pending.request->pose);
        }
        return poses;
    }
    static void setTrackerCounter(FalvinIr3dService& service, int value) { service.trackerCounter_ = value; }
    static bool waiting(FalvinIr3dService& service) {
        std::lock_guard lock(service.wakeMutex_);
        return service.waiting_;
    }
    // A wake-up that clears nothing, as a spurious one would be.
    static void notifyWithoutFrame(FalvinIr3dService& service) { service.wakeCondition_.notify_all(); }
};

// A requested NV21 frame of that size whose luma is all `level` (no chroma plane: the engine
// reads only the luma).
inline norvaso::sdk::ManagedCameraFrame greyFrameOfSize(int width, int height, long id = 1,
                                                        unsigned char level = 128) {
    const std::vector<unsigned char> luma(static_cast<std::size_t>(std::max(width, 0)) * std::max(height, 0), level);
    return requestedFrame(norvaso::sdk::ColorSpace::YUV_420_NV21, width, height,
                          {norvaso::sdk::CameraFramePlane(luma.data(), static_cast<unsigned>(luma.size()), 1, width)},
                          60.0f, id);
}

// Keeps a copy of every state, and a count that other threads may read.
class StateRecorder : public UpdateCallback {
public:
    void FalvinIr_onUpdate(State& state) override {
        std::lock_guard lock(mutex_);
        states_.push_back(state);
        count_ = states_.size();
    }
    std::vector<State> states() const {
        std::lock_guard lock(mutex_);
        return states_;
    }
    State last() const {
        std::lock_guard lock(mutex_);
        return states_.empty() ? State() : states_.back();
    }
    std::size_t count() const { return count_; }

private:
    mutable std::mutex mutex_;
    std::vector<State> states_;
    std::atomic<std::size_t> count_{0};
};

// A tracker that reports a given target state while active and counts what the engine asks of
// it. The target state's name is the target's own name ("instant" for instant tracking), the
// unique name the key in the engine's state.
class ReportingTracker : public StubTracker {
public:
    explicit ReportingTracker(std::string uniqueName, bool active = true, std::string targetName = "")
        : StubTracker(std::move(uniqueName)), active(active) {
        getTargetState().targetName = targetName.empty() ? getUniqueTargetName() : std::move(targetName);
    }

    bool isTrackerActive() const override { return active; }
    void stopTracking() override { active = false; }
    void stop() override { ++stops; }
    void reset() override { ++resets; }
    void setLowPowerMode(bool lowPower) override { lowPowerModes.push_back(lowPower); }
    void prepareForNextFrame(const Layer<unsigned char>&) override { ++handOffs; }
    void pauseRender() override { ++pauses; }
    void resumeRender() override { ++resumes; }
    void updateOrientation(float* orientation) override { lastOrientation.assign(orientation, orientation + 16); }

    std::atomic<bool> active;
    std::atomic<int> stops{0};
    int resets = 0;
    int handOffs = 0;
    int pauses = 0;
    int resumes = 0;
    std::vector<bool> lowPowerModes;
    std::vector<float> lastOrientation;
};

// A map initializer whose result has the given type code.
class TestInitializer : public Initializer {
public:
    TestInitializer(std::string name, std::int32_t resultType) : name_(std::move(name)) {
        result_.type = resultType;
        state_.targetName = name_;
    }

    void initialize() override { ++initializations; }
    int process(KeyFrame&, std::int64_t) override { return 0; }
    InitResult& getResult() override { return result_; }
    void reset() override { ++resets; }
    void updateOrientation(float* orientation) override { lastOrientation.assign(orientation, orientation + 16); }
    int getState() override { return 0; }
    void updateInternalStats(InternalStats&) override {}
    TargetState& getTargetState() override { return state_; }
    const std::string& getUniqueTargetName() override { return name_; }

    int initializations = 0;
    int resets = 0;
    std::vector<float> lastOrientation;

private:
    std::string name_;
    InitResult result_;
    TargetState state_;
};

// Plane detection that records the target updates and the gravity it is given and adds one
// plane to every state.
class RecordingPlaneDetection : public ReconstructionInterface {
public:
    void update(const TargetState& target, const float* projection) override {
        updates.push_back(target.targetName);
        lastProjection.assign(projection, projection + 16);
    }
    void updateState(State& state) override {
        ++stateUpdates;
        state.planes.emplace_back().id = 42;
    }
    void updateMapInfo(CachedMapInfo&) override {}
    void setGravity(const float* values) override { gravity.assign(values, values + 3); }
    void setEppConfiguration(bool) override {}
    void reset() override { ++resets; }
    void setPlaneDetectionMode(PlaneDetection::Mode) override {}
    PlaneDetection::Mode getPlaneDetectionMode() const override { return PlaneDetection::ModeOff; }
    void setPlaneFilter(PlaneType) override {}
    PlaneType getPlaneFilter() const override { return PlaneTypeNone; }
    bool getSceneHitPoint(float, float, std::vector<PointXYZ>&, Eigen::Vector3f&) override { return false; }

    std::vector<std::string> updates;
    std::vector<float> lastProjection;
    std::vector<float> gravity;
    int stateUpdates = 0;
    int resets = 0;
};

// A command that runs a function and counts its own destruction.
class FunctionCommand : public FvBaseCommand {
public:
    explicit FunctionCommand(std::function<void()> body, std::atomic<int>* destroyed = nullptr)
        : body_(std::move(body)), destroyed_(destroyed) {}
    ~FunctionCommand() override {
        if (destroyed_) ++*destroyed_;
    }
    void execute() override { body_(); }

private:
    std::function<void()> body_;
    std::atomic<int>* destroyed_;
};

inline std::unique_ptr<FvBaseCommand> command(std::function<void()> body, std::atomic<int>* destroyed = nullptr) {
    return std::make_unique<FunctionCommand>(std::move(body), destroyed);
}

}  // namespace ostrel::testing
