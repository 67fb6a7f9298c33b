#pragma once

// What the instant tracking tests share: instant states made by hand, an observer that records
// its reports as text, a handler set whose completions the test runs when it likes (as the
// engine would in a later step), and the tracker's configuration.

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sdk/plugins/instant_tracker_internal.h"
#include "sdk/plugins/plugin_test_events.h"
#include "sdk/plugins/tracking_states.h"
#include "vision/mapping/plane.h"

namespace norvaso::instant_tracking_testing {

using plugin_testing::Events;
using namespace universal_sdk;

// A plane entry of the engine's class `engineClass` (1, 2, 4, 8) with `hullPoints` hull points.
inline PlaneState planeEntry(int id, int engineClass = 1, std::size_t hullPoints = 3,
                             float confidence = 0.5f) {
    ostrel::Plane plane;
    plane.id = id;
    plane.type = static_cast<ostrel::PlaneType>(engineClass);
    plane.confidence = confidence;
    plane.extentX = {-1.0f, 2.0f};
    plane.extentY = {-3.0f, 4.0f};
    plane.rotation = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (std::size_t i = 0; i < hullPoints; ++i) {
        plane.convexHull.push_back({static_cast<float>(i), static_cast<float>(i) + 0.5f});
    }
    return PlaneState(plane, InstantTargetState(sdk::Matrix4(), sdk::Matrix4(), true));
}

// A frame with one instant target entry (tracked or not) and the given planes.
inline InstantState instantFrame(std::int64_t frameId, bool tracked, std::vector<int> planeIds = {}) {
    InstantState state;
    state.frameId = frameId;
    sdk::Matrix4 model;
    model.translate(0.0f, 0.0f, static_cast<float>(frameId));
    state.targets.emplace_back(model, sdk::Matrix4(), tracked);
    for (int id : planeIds) state.planes.push_back(planeEntry(id));
    return state;
}

inline std::string stateName(sdk::InstantTrackingState state) {
    return state == sdk::InstantTrackingState::Tracking ? "Tracking" : "Initializing";
}

inline std::string describe(const sdk::Error& error) {
    return error.getDomain() + " " + std::to_string(error.getCode());
}

class RecordingInstantObserver : public sdk::InstantTrackerObserver {
public:
    explicit RecordingInstantObserver(Events& events) : events_(events) {}

    void trackingUpdatesBegin(const sdk::TrackingInfo& info) override {
        events_.record("begin " + std::to_string(info.getProcessedFrameId()));
    }
    void changedState(sdk::InstantTrackingState state) override {
        events_.record("changed " + stateName(state));
    }
    void failedStateChange(sdk::InstantTrackingState state, const sdk::Error& error) override {
        events_.record("failed change " + stateName(state) + " " + describe(error));
    }
    void failedWithError(const sdk::Error& error) override { events_.record("error " + describe(error)); }
    void changedInitializationPose(sdk::InitializationPose& pose) override {
        events_.record("pose z " + std::to_string(static_cast<int>(pose.getModelMatrix()[14])));
    }
    void startedTracking(sdk::InstantTarget& target) override {
        events_.record("started z " + std::to_string(static_cast<int>(target.getModelMatrix()[14])));
    }
    void didTrack(sdk::InstantTarget& target) override {
        events_.record("tracked z " + std::to_string(static_cast<int>(target.getModelMatrix()[14])));
    }
    void stoppedTracking() override { events_.record("stopped"); }
    void recognizedPlane(sdk::Plane& plane) override {
        events_.record("new plane " + std::to_string(plane.getUniqueId()));
    }
    void trackedPlane(sdk::Plane& plane) override {
        events_.record("plane " + std::to_string(plane.getUniqueId()));
    }
    void lostPlane(sdk::Plane& plane) override {
        events_.record("lost plane " + std::to_string(plane.getUniqueId()));
    }

private:
    Events& events_;
};

// A serving module's handler set that records each request and keeps the state completions
// for the test to run.
struct DoubleHandlers {
    explicit DoubleHandlers(Events& log) : events(log) {}

    InstantTrackerInternalHandlers make() {
        InstantTrackerInternalHandlers set;
        set.canStartTracking = [this] {
            events.record("module canStart");
            return sdk::CallStatus::Success();
        };
        set.changeInstantTrackingState = [this](InstantTrackerInternal&, sdk::InstantTrackingState state,
                                                InstantTrackerInternalHandlers::StateCompletion done) {
            events.record("module change " + stateName(state));
            pending.emplace_back(state, std::move(done));
            return sdk::CallStatus::Success();
        };
        set.saveCurrentScene = [this](InstantTrackerInternal&, const std::string& path,
                                      InstantTrackerInternalHandlers::PathCompletion success,
                                      std::function<void(sdk::Error&)>) {
            events.record("module save " + path);
            success(path);
        };
        set.loadScene = [this](InstantTrackerInternal&, const std::string& path,
                               InstantTargetRestorationConfigurationInternal& restoration,
                               InstantTrackerInternalHandlers::PathCompletion,
                               std::function<void(const sdk::Error&)>) {
            events.record("module load " + path + " policy " +
                          std::to_string(static_cast<int>(restoration.getInstantTargetExpansionPolicy())));
        };
        set.convertScreenCoordinate = [this](sdk::Point<float>, InstantTrackerInternalHandlers::ConversionCompletion done) {
            events.record("module convert");
            done(true, {1, 2, 3});
        };
        set.requestCurrentPointCloud = [this](InstantTrackerInternalHandlers::PointCloudCompletion done) {
            events.record("module cloud");
            done({});
        };
        return set;
    }

    // Runs the kept state completions, successful or failed.
    void complete(bool success = true) {
        auto due = std::move(pending);
        pending.clear();
        for (auto& [state, done] : due) {
            done(success ? sdk::CallStatus::Success()
                         : sdk::CallStatus(false, sdk::Error(1008, "test", "refused", nullptr, true)),
                 state);
        }
    }

    Events& events;
    std::vector<std::pair<sdk::InstantTrackingState, InstantTrackerInternalHandlers::StateCompletion>> pending;
};

inline std::shared_ptr<InstantTrackerConfigurationInternal> instantConfiguration() {
    using C = InstantTrackerConfigurationInternal;
    return std::make_shared<C>(C::Enabled::On, C::OnLoadedTriggerState::On, C::OnErrorTriggerState::On,
                               C::OnDisabledTriggerState::On, sdk::ImageRecognitionRangeExtension{2},
                               C::OnStateChangedTriggerState::On);
}

}  // namespace norvaso::instant_tracking_testing
