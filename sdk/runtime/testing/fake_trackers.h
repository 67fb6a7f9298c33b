#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "sdk/foundation/matrix4.h"
#include "sdk/runtime/base_tracker.h"
#include "sdk/runtime/computer_vision_service.h"
#include "sdk/runtime/plugin.h"
#include "sdk/runtime/recognized_targets_bucket_internal.h"
#include "sdk/runtime/testing/recording_component.h"
#include "sdk/runtime/tracking_plugin_module.h"
#include "sdk/runtime/tracking_types.h"
#include "sdk/runtime/universal_sdk_service_manager_worker.h"

// Trackers, tracking modules and a tracking plug-in standing in for the tracking plug-ins, so
// that the computer vision service, the tracker coordinator and the per-frame loop can be
// driven without a vision engine. Every call is recorded as "<name> <operation>" in a shared
// CallTrace when one is given. The fakes may be driven from several threads at once.
namespace norvaso::runtime_testing {

struct FakeTarget {
    std::string name;
};

struct FakeImageState {
    std::int64_t frameId = -1;
    std::vector<FakeTarget> targets;
};

struct FakeObjectTargetState {
    std::string name;
    bool tracking = false;
};

struct FakeObjectState {
    std::int64_t frameId = -1;
    std::vector<FakeObjectTargetState> targets;
};

struct FakeInstantState {
    std::int64_t frameId = -1;
    std::vector<FakeTarget> targets;
};

// What an instant tracker hands back for one frame; the pointers are the tracker's own.
struct FakeInstantResult {
    std::list<FakeTarget*> instantTargets;
    std::list<FakeTarget*> planes;
    std::list<FakeTarget*> initializationPoses;
};

inline universal_sdk::BaseTrackerConfiguration fakeTrackerConfiguration(bool enabled) {
    using C = universal_sdk::BaseTrackerConfiguration;
    return C(enabled ? C::Enabled::On : C::Enabled::Off, C::OnLoadedTriggerState::On,
             C::OnErrorTriggerState::On, C::OnDisabledTriggerState::On,
             sdk::ImageRecognitionRangeExtension{2});
}

inline std::string onOff(bool value) {
    return value ? "on" : "off";
}

class FakeTracker : public universal_sdk::BaseTracker {
public:
    FakeTracker(std::string name, std::string engine, CallTrace* trace, bool enabled = true)
        : BaseTracker(std::move(engine), fakeTrackerConfiguration(enabled)),
          name_(std::move(name)),
          trace_(trace) {}

    std::string getIdentifier() const override { return name_; }
    const std::string& name() const { return name_; }

protected:
    void doEnabledInternal(bool enabled) override { record("doEnabledInternal " + onOff(enabled)); }
    void record(const std::string& operation) const {
        if (trace_ != nullptr) trace_->record(name_ + " " + operation);
    }

private:
    const std::string name_;
    CallTrace* const trace_;
};

inline std::string describe(const sdk::CameraRenderingParameters& parameters) {
    return "angle " + std::to_string(static_cast<int>(parameters.cameraToSurfaceAngle)) +
           " position " + std::to_string(static_cast<int>(parameters.cameraPosition));
}

// Tracks whatever targets the state holds.
class FakeImageTracker : public FakeTracker {
public:
    using FakeTracker::FakeTracker;

    bool isEnabled() const { return isEnabledInternal(); }
    std::list<FakeTarget>& processState(const FakeImageState& state, sdk::Matrix4& /*view*/,
                                        const sdk::CameraRenderingParameters& parameters) {
        record("processState " + std::to_string(state.frameId) + " " + describe(parameters));
        tracked_.assign(state.targets.begin(), state.targets.end());
        return tracked_;
    }

private:
    std::list<FakeTarget> tracked_;
};

// Tracks the targets of the state that are present.
class FakeObjectTracker : public FakeTracker {
public:
    using FakeTracker::FakeTracker;

    bool isEnabled() const { return isEnabledInternal(); }
    std::list<FakeTarget>& processState(const FakeObjectState& state, sdk::Matrix4& /*view*/,
                                        const sdk::CameraRenderingParameters& parameters) {
        record("processState " + std::to_string(state.frameId) + " " + describe(parameters));
        tracked_.clear();
        for (const FakeObjectTargetState& target : state.targets) {
            if (target.tracking) tracked_.push_back(FakeTarget{target.name});
        }
        return tracked_;
    }

private:
    std::list<FakeTarget> tracked_;
};

// Initialising (0) until told otherwise. While initialising it hands back one initialisation
// pose; while tracking, one instant target per target state and one plane.
class FakeInstantTracker : public FakeTracker {
public:
    using FakeTracker::FakeTracker;

    void setTrackingState(int state) { state_.store(state); }
    int getActiveInstantTrackingState() const { return state_.load(); }
    // The scene layer's switch, apart from the coordinator's flag.
    void setEnabled(bool enabled) { enabled_.store(enabled); }
    bool isEnabled() const { return enabled_.load(); }
    FakeInstantResult processState(const FakeInstantState& state,
                                   const sdk::CameraRenderingParameters& parameters) {
        record("processState " + std::to_string(state.frameId) + " " + describe(parameters));
        FakeInstantResult result;
        if (state_.load() == 0) {
            pose_.name = name() + " pose";
            result.initializationPoses.push_back(&pose_);
        } else {
            targets_.assign(state.targets.begin(), state.targets.end());
            for (FakeTarget& target : targets_) result.instantTargets.push_back(&target);
            plane_.name = name() + " plane";
            result.planes.push_back(&plane_);
        }
        return result;
    }

private:
    std::atomic<int> state_{0};
    std::atomic<bool> enabled_{true};
    FakeTarget pose_;
    FakeTarget plane_;
    std::list<FakeTarget> targets_;
};

// A tracking module whose answers the test sets. Its identifier is the engine identifier its
// trackers name.
class FakeTrackingModule : public sdk::TrackingPluginModule {
public:
    FakeTrackingModule(std::string identifier, CallTrace* trace)
        : identifier_(std::move(identifier)), trace_(trace) {}

    std::string getIdentifier() const override { return identifier_; }
    bool canAddActiveTracker() const override { return canAddActiveTracker_.load(); }
    void setCanAddActiveTracker(bool can) { canAddActiveTracker_.store(can); }
    void setActiveTracker(universal_sdk::BaseTracker& tracker) override {
        record("setActiveTracker", tracker);
    }
    void resetActiveTracker(universal_sdk::BaseTracker& tracker) override {
        record("resetActiveTracker", tracker);
    }
    void addTracker(universal_sdk::BaseTracker& tracker) override { record("addTracker", tracker); }
    void removeTracker(universal_sdk::BaseTracker& tracker) override {
        record("removeTracker", tracker);
    }

protected:
    void record(const std::string& operation, universal_sdk::BaseTracker& tracker) const {
        if (trace_ != nullptr) {
            trace_->record(identifier_ + " " + operation + " " + tracker.getIdentifier());
        }
    }

    mutable std::mutex stateMutex_;

private:
    const std::string identifier_;
    CallTrace* const trace_;
    std::atomic<bool> canAddActiveTracker_{true};
};

// A view matrix that names its origin in its x translation.
inline sdk::Matrix4 taggedViewMatrix(float tag) {
    return sdk::Matrix4().translate(tag, 0.0f, 0.0f);
}

// An image or object module: a state per tracker (a default one for a tracker it was given
// none for) and one view matrix.
template <typename Tracker, typename State>
class FakeTargetModule : public FakeTrackingModule {
public:
    using FakeTrackingModule::FakeTrackingModule;

    State getTrackingState(Tracker& tracker) const {
        std::lock_guard lock(stateMutex_);
        const auto it = states_.find(&tracker);
        return it == states_.end() ? State{} : it->second;
    }
    sdk::Matrix4 getViewMatrix() const {
        std::lock_guard lock(stateMutex_);
        return viewMatrix_;
    }
    void setState(const Tracker& tracker, State state) {
        std::lock_guard lock(stateMutex_);
        states_[&tracker] = std::move(state);
    }
    void setViewMatrix(const sdk::Matrix4& viewMatrix) {
        std::lock_guard lock(stateMutex_);
        viewMatrix_ = viewMatrix;
    }

private:
    std::map<const Tracker*, State> states_;
    sdk::Matrix4 viewMatrix_;
};

using FakeImageModule = FakeTargetModule<FakeImageTracker, FakeImageState>;
using FakeObjectModule = FakeTargetModule<FakeObjectTracker, FakeObjectState>;

class FakeInstantModule : public FakeTrackingModule {
public:
    using FakeTrackingModule::FakeTrackingModule;

    FakeInstantState getInitializationState() const {
        std::lock_guard lock(stateMutex_);
        return initializationState_;
    }
    FakeInstantState getTrackingState() const {
        std::lock_guard lock(stateMutex_);
        return trackingState_;
    }
    void setStates(FakeInstantState initialization, FakeInstantState tracking) {
        std::lock_guard lock(stateMutex_);
        initializationState_ = std::move(initialization);
        trackingState_ = std::move(tracking);
    }

private:
    FakeInstantState initializationState_;
    FakeInstantState trackingState_;
};

// A plug-in that brings up to one module of each tracker kind, with the two answers the
// coordinator asks of a plug-in set by the test.
class FakeTrackingPlugin : public sdk::Plugin {
public:
    struct Engines {
        std::string image;
        std::string object;
        std::string instant;
    };

    FakeTrackingPlugin(std::string identifier, Engines engines, CallTrace* trace)
        : Plugin(std::move(identifier)),
          image(engines.image.empty() ? nullptr
                                      : std::make_unique<FakeImageModule>(engines.image, trace)),
          object(engines.object.empty()
                     ? nullptr
                     : std::make_unique<FakeObjectModule>(engines.object, trace)),
          instant(engines.instant.empty()
                      ? nullptr
                      : std::make_unique<FakeInstantModule>(engines.instant, trace)) {}

    bool canPerformTrackingOperationsAlongOtherPlugins() override { return alongOthers.load(); }
    bool canUpdateMultipleTrackingInterfacesSimultaneously() override {
        return multipleInterfaces.load();
    }

    std::atomic<bool> alongOthers{true};
    std::atomic<bool> multipleInterfaces{true};
    const std::unique_ptr<FakeImageModule> image;
    const std::unique_ptr<FakeObjectModule> object;
    const std::unique_ptr<FakeInstantModule> instant;
};

// The bucket's writer as the tracker passes use it: every call is recorded as
// "writer <operation> <names>" in `trace` (when set), and the view matrix also reaches the
// real bucket.
class RecordingUpdateContext
    : public universal_sdk::RecognizedTargetsBucketInternal::TargetUpdateContext {
public:
    using Base = universal_sdk::RecognizedTargetsBucketInternal::TargetUpdateContext;

    // Made from the writer the bucket hands out.
    RecordingUpdateContext(const Base& context) : Base(context) {}

    void evaluateImageTargets(std::list<FakeTarget>& targets) { record("imageTargets", targets); }
    void evaluateObjectTargets(std::list<FakeTarget>& targets) { record("objectTargets", targets); }
    // The fake's lists sit beside the bucket's own overloads, which stay callable.
    using Base::evaluateInitializationPoses;
    using Base::evaluateInstantTargets;
    using Base::evaluatePlanes;
    void evaluateInstantTargets(std::list<FakeTarget*>& targets) {
        record("instantTargets", targets);
    }
    void evaluatePlanes(std::list<FakeTarget*>& planes) { record("planes", planes); }
    void evaluateInitializationPoses(std::list<FakeTarget*>& poses) {
        record("initializationPoses", poses);
    }
    void evaluateViewMatrix(const sdk::Matrix4& viewMatrix) override {
        if (CallTrace* t = trace.load()) {
            char text[64];
            std::snprintf(text, sizeof text, "writer viewMatrix %g", viewMatrix[12]);
            t->record(text);
        }
        Base::evaluateViewMatrix(viewMatrix);
    }

    static inline std::atomic<CallTrace*> trace{nullptr};

private:
    template <typename List>
    static void record(const std::string& operation, const List& items) {
        CallTrace* t = trace.load();
        if (t == nullptr) return;
        std::string text = "writer " + operation;
        for (const auto& item : items) {
            if constexpr (std::is_pointer_v<std::decay_t<decltype(item)>>) {
                text += " " + item->name;
            } else {
                text += " " + item.name;
            }
        }
        t->record(text);
    }
};

struct FakeTrackingTypes {
    using ImageTracker = FakeImageTracker;
    using ObjectTracker = FakeObjectTracker;
    using InstantTracker = FakeInstantTracker;
    using ImageModule = FakeImageModule;
    using ObjectModule = FakeObjectModule;
    using InstantModule = FakeInstantModule;
    using UpdateContext = RecordingUpdateContext;

    static FakeImageModule* imageModule(sdk::Plugin& plugin) {
        auto* fake = dynamic_cast<FakeTrackingPlugin*>(&plugin);
        return fake != nullptr ? fake->image.get() : nullptr;
    }
    static FakeObjectModule* objectModule(sdk::Plugin& plugin) {
        auto* fake = dynamic_cast<FakeTrackingPlugin*>(&plugin);
        return fake != nullptr ? fake->object.get() : nullptr;
    }
    static FakeInstantModule* instantModule(sdk::Plugin& plugin) {
        auto* fake = dynamic_cast<FakeTrackingPlugin*>(&plugin);
        return fake != nullptr ? fake->instant.get() : nullptr;
    }
};

using FakeComputerVisionService = universal_sdk::BasicComputerVisionService<FakeTrackingTypes>;

inline universal_sdk::UniversalSDKServiceManagerWorker::ComputerVisionServiceMaker
fakeComputerVisionServiceMaker() {
    return [](universal_sdk::ServiceManager& manager, universal_sdk::SDKInterface& sdk) {
        return std::make_unique<FakeComputerVisionService>(manager, sdk);
    };
}

}  // namespace norvaso::runtime_testing
