#pragma once

// What the object tracker's and object tracking module's tests share: an observer that records
// every report as text, handler doubles standing in for the module, the engine's commands
// recorded as text, a map collection loader held open until the test lets it finish, resources
// answered at once or never, and object states and engine steps.

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "sdk/plugins/object_tracker_internal.h"
#include "sdk/plugins/object_tracking_engine_commands.h"
#include "sdk/plugins/plugin_test_events.h"
#include "sdk/plugins/target_collection_resource_internal.h"
#include "vision/map/datasets/collection_manager.h"
#include "vision/mapping/state.h"

namespace norvaso::object_tracking_testing {

using plugin_testing::Events;
using universal_sdk::ObjectTrackerConfigurationInternal;
using universal_sdk::ObjectTrackerInternal;
using universal_sdk::ObjectTrackerInternalHandlers;
using Strings = std::vector<std::string>;

inline std::string objectErrorText(const sdk::Error& error) {
    std::string text = std::to_string(error.getCode()) + " " + error.getDomain() + " '" +
                       error.getMessage() + "'";
    if (const sdk::Error* underlying = error.getUnderlyingError()) {
        text += " over " + objectErrorText(*underlying);
    }
    return text;
}

// Records "begin <frame>", "recognized|tracked|lost <name>", "quality <name> <previous>
// <current>", "finished", "failed <error>", "forceDisabled".
class RecordingObjectObserver : public sdk::ObjectTrackerObserver {
public:
    explicit RecordingObjectObserver(Events& events) : events_(events) {}

    void finishedLoadingTargets() override { events_.record("finished"); }
    void failedLoadingTargets(const sdk::Error& error) override {
        events_.record("failed " + objectErrorText(error));
    }
    void trackingUpdatesBegin(const sdk::TrackingInfo& info) override {
        events_.record("begin " + std::to_string(info.getProcessedFrameId()));
    }
    void recognizedTarget(sdk::ObjectTarget& target) override {
        events_.record("recognized " + target.getName());
    }
    void trackedTarget(sdk::ObjectTarget& target) override {
        events_.record("tracked " + target.getName());
    }
    void lostTarget(sdk::ObjectTarget& target) override { events_.record("lost " + target.getName()); }
    void updatedExtendedTrackingQuality(sdk::ObjectTarget& target, sdk::ExtendedTrackingQuality previous,
                                        sdk::ExtendedTrackingQuality current) override {
        events_.record("quality " + target.getName() + " " + std::to_string(static_cast<int>(previous)) +
                       " " + std::to_string(static_cast<int>(current)));
    }
    void forceDisabled() override { events_.record("forceDisabled"); }

private:
    Events& events_;
};

// The object tracking module's six handlers, recording "create <path>", "destroy", "state
// on|off", "stop extended", "recognition <name> <type>", "alignment <x>". createDataset answers
// with `createAnswer` (none: the completion is not called).
struct ObjectHandlerDoubles {
    explicit ObjectHandlerDoubles(Events& trace) : events(trace) {}

    ObjectTrackerInternalHandlers handlers() {
        return ObjectTrackerInternalHandlers(
            [this](ObjectTrackerInternal&, const std::string& path, ObjectTrackerInternalHandlers::Completion completion) {
                events.record("create " + path);
                if (createAnswer) completion(*createAnswer);
            },
            [this](ObjectTrackerInternal&) { events.record("destroy"); },
            [this](ObjectTrackerInternal&, bool active) {
                events.record(std::string("state ") + (active ? "on" : "off"));
            },
            [this] { events.record("stop extended"); },
            [this](ObjectTrackerInternal&, const std::string& name, sdk::ObjectTrackerRecognitionType type,
                   ObjectTrackerInternalHandlers::Completion completion) {
                events.record("recognition " + name + " " + std::to_string(static_cast<int>(type)));
                if (completion) completion(sdk::CallStatus::Success());
            },
            [this](const sdk::Matrix4& pose) { events.record("alignment " + std::to_string(static_cast<int>(pose[12]))); });
    }

    Events& events;
    std::optional<sdk::CallStatus> createAnswer = sdk::CallStatus::Success();
};

// The tracker manager's options (on, on, on, on, range extension 2).
inline std::shared_ptr<ObjectTrackerConfigurationInternal> objectTrackerConfiguration() {
    using C = ObjectTrackerConfigurationInternal;
    return std::make_shared<C>(C::Enabled::On, C::OnLoadedTriggerState::On, C::OnErrorTriggerState::On,
                               C::OnDisabledTriggerState::On, sdk::ImageRecognitionRangeExtension{2});
}

// A resource manager that answers at once with `path` or `error`, or, with `silent`, never.
class ObjectCollectionFetcher : public universal_sdk::CollectionFileFetcher {
public:
    void newRequest(const std::string&, const void* requestor,
                    universal_sdk::ResourceManagerCallbackInterface& callback) override {
        if (silent) return;
        if (error)
            callback.responseError(requestor, *error);
        else
            callback.responseFile(requestor, path, 1);
    }
    void cancelRequest(const std::string&, const void*) override {}

    std::string path = "/cache/box.nvo";
    std::optional<sdk::Error> error;
    bool silent = false;
};

inline std::shared_ptr<universal_sdk::TargetCollectionResourceInternal> objectResourceOn(
    std::shared_ptr<ObjectCollectionFetcher> fetcher) {
    using R = universal_sdk::TargetCollectionResourceInternal;
    return std::make_shared<R>(std::move(fetcher), "https://example.org/box.nvo", R::OnProgressTriggerState::On,
                               R::OnLoadedTriggerState::On, R::OnErrorTriggerState::On);
}

// An engine target entry of an object: name, serial number, tracked flag, bounds and pose
// translation (engine convention).
inline ostrel::TargetState engineObject(const std::string& name, std::int32_t serial, bool tracked,
                                        std::array<float, 6> bounds = {-1, -1, -1, 1, 1, 1},
                                        float x = 0.0f) {
    ostrel::TargetState s;
    s.targetMatrix = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, 0, 2, 1};
    s.cameraMatrix = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    s.isTracked = tracked;
    s.targetName = name;
    s.serialNumber = serial;
    s.boundingBox[0] = TooN::makeVector(bounds[0], bounds[1], bounds[2]);
    s.boundingBox[1] = TooN::makeVector(bounds[3], bounds[4], bounds[5]);
    return s;
}

// An engine step holding the given (dataset id, target) entries.
inline ostrel::State engineStep(std::int64_t frameId,
                                const std::vector<std::pair<std::int64_t, ostrel::TargetState>>& entries) {
    ostrel::State state;
    state.frameId = frameId;
    for (const auto& [datasetId, target] : entries) state.targets[datasetId][target.targetName] = target;
    return state;
}

// Records every command as text: "set <id>", "activate <id>", "deactivate <id>", "destroy
// <id>", "stop extended <id>", "properties <id> <name> extended on|off type <n>", "max <id>
// <n>", "low power on|off", "reset", "alignment <x> <y> <z>". Keeps the completions of property
// changes for the test to run, as the engine would in a later step.
class RecordingObjectCommands : public universal_sdk::ObjectTrackingEngineCommands {
public:
    void setDataset(DatasetId id, std::shared_ptr<ostrel::DatasetBase>) override { record("set " + std::to_string(id)); }
    void activateDataset(DatasetId id) override { record("activate " + std::to_string(id)); }
    void deactivateDataset(DatasetId id) override { record("deactivate " + std::to_string(id)); }
    void destroyDataset(DatasetId id) override { record("destroy " + std::to_string(id)); }
    void stopExtendedTracking(DatasetId id) override { record("stop extended " + std::to_string(id)); }
    void changeDatasetPropertiesForTarget(DatasetId id, const ostrel::DatasetProperties& p,
                                          Completion completion) override {
        record("properties " + std::to_string(id) + " " + p.targetName + " extended " + (p.extended ? "on" : "off") +
               " type " + std::to_string(p.recognitionType));
        std::lock_guard lock(mutex);
        propertyCompletions.push_back(std::move(completion));
    }
    void setMaxNumberOfTargets(DatasetId id, int count) override {
        record("max " + std::to_string(id) + " " + std::to_string(count));
    }
    void setLowPowerMode(bool on) override { record(std::string("low power ") + (on ? "on" : "off")); }
    void reset() override { record("reset"); }
    void updateAlignmentPose(const sdk::Matrix4& pose) override {
        char text[96];
        std::snprintf(text, sizeof text, "alignment %g %g %g", static_cast<double>(pose[12]),
                      static_cast<double>(pose[13]), static_cast<double>(pose[14]));
        record(text);
    }

    void record(const std::string& text) {
        events.record(text);
        if (onCommand) onCommand(text);
    }
    // The engine applies the property changes queued so far, with `success`.
    void completePropertyChanges(bool success) {
        std::vector<Completion> due;
        {
            std::lock_guard lock(mutex);
            due.swap(propertyCompletions);
        }
        for (Completion& completion : due) {
            if (completion) completion(success);
        }
    }

    Events events;
    // Called after each command is recorded, on the sender's thread.
    std::function<void(const std::string&)> onCommand;
    std::mutex mutex;
    std::vector<Completion> propertyCompletions;
};

// A map collection loader whose loads are held open until the test releases them with an
// outcome. Like the engine's loader, a load runs on its own thread, a cancelled load calls
// nothing, and the destructor waits for a load that was not cancelled.
class HeldLoader : public universal_sdk::ObjectMapCollectionLoader {
public:
    // What every loader of one test shares: the outcome to give and the trace.
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        bool released = false;
        bool fail = false;
        bool hybrid = false;
        int started = 0;
        int finished = 0;
        Events* trace = nullptr;

        void release(bool failing, bool hybridMap = false) {
            std::lock_guard lock(mutex);
            released = true;
            fail = failing;
            hybrid = hybridMap;
            changed.notify_all();
        }
        // Waits (bounded) until `count` loads have ended, delivered or not.
        bool waitFinished(int count) {
            std::unique_lock lock(mutex);
            return changed.wait_for(lock, std::chrono::seconds(30), [&] { return finished >= count; });
        }
    };

    explicit HeldLoader(std::shared_ptr<Gate> gate) : gate_(std::move(gate)) {}
    ~HeldLoader() override {
        if (!thread_.joinable()) return;
        if (state_->cancelled) {
            thread_.detach();
        } else {
            thread_.join();
        }
    }

    void loadMapCollection(const std::string& path, Loaded onLoaded, Failed onFailed) override {
        {
            std::lock_guard lock(gate_->mutex);
            ++gate_->started;
        }
        if (gate_->trace != nullptr) gate_->trace->record("load " + path);
        thread_ = std::thread([gate = gate_, state = state_, path, onLoaded = std::move(onLoaded),
                               onFailed = std::move(onFailed)] {
            bool fail = false;
            bool hybrid = false;
            {
                std::unique_lock lock(gate->mutex);
                gate->changed.wait(lock, [&] { return gate->released || state->cancelled.load(); });
                fail = gate->fail;
                hybrid = gate->hybrid;
            }
            state->running = false;
            if (!state->cancelled) {
                if (fail)
                    onFailed(1002, "Unable to create input stream from path '" + path + "'.");
                else
                    onLoaded(nullptr, hybrid);
            }
            std::lock_guard lock(gate->mutex);
            ++gate->finished;
            gate->changed.notify_all();
        });
    }
    bool isLoading() const override { return state_->running; }
    void cancel() override {
        state_->cancelled = true;
        std::lock_guard lock(gate_->mutex);
        gate_->changed.notify_all();
    }

private:
    struct State {
        std::atomic<bool> running{true};
        std::atomic<bool> cancelled{false};
    };
    std::shared_ptr<Gate> gate_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
    std::thread thread_;
};

}  // namespace norvaso::object_tracking_testing
