#pragma once

#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "sdk/foundation/error.h"
#include "sdk/foundation/logger.h"
#include "sdk/runtime/base_tracker.h"
#include "sdk/runtime/computer_vision_service_core.h"
#include "sdk/runtime/plugin.h"
#include "sdk/runtime/recognized_targets_bucket_internal.h"
#include "sdk/runtime/tracker_container.h"
#include "sdk/runtime/tracker_coordinator.h"
#include "sdk/runtime/tracker_passes.h"
#include "sdk/runtime/tracking_plugin_module.h"

namespace norvaso::universal_sdk {

// The tracking plug-ins' types as the computer vision service uses them: the internal tracker
// class of each kind (each derived from BaseTracker), the plug-in's tracking modules, and the
// writer of the recognised-targets bucket.
template <typename ImageTrackerT, typename ObjectTrackerT, typename InstantTrackerT>
struct TrackingPluginTypes {
    using ImageTracker = ImageTrackerT;
    using ObjectTracker = ObjectTrackerT;
    using InstantTracker = InstantTrackerT;
    using ImageModule = sdk::ImageTrackingPluginModule;
    using ObjectModule = sdk::ObjectTrackingPluginModule;
    using InstantModule = sdk::InstantTrackingPluginModule;
    using UpdateContext = RecognizedTargetsBucketInternal::TargetUpdateContext;

    static ImageModule* imageModule(sdk::Plugin& plugin) {
        return plugin.getImageTrackingPluginModule();
    }
    static ObjectModule* objectModule(sdk::Plugin& plugin) {
        return plugin.getObjectTrackingPluginModule();
    }
    static InstantModule* instantModule(sdk::Plugin& plugin) {
        return plugin.getInstantTrackingPluginModule();
    }
};

// Binds each tracker to the tracking module of the vision engine that serves it, and once per
// render frame turns the modules' tracking states into the targets, planes, initialisation
// poses and view matrix of the recognised-targets bucket, which the plug-ins read right after
// it. It learns of tracking modules from the plug-in manager and of camera poses from the
// camera service, and lets the tracker coordinator decide which trackers run together.
//
// `Types` names the tracker kinds (see TrackingPluginTypes); each module type derives from
// sdk::TrackingPluginModule. The per-frame passes list what the states and trackers provide.
//
// Threads: update() on the render thread; binding and removal on the tracker manager's thread;
// plug-in news on the plug-in manager's; camera frames on the camera thread; enabled changes on
// whichever thread changes a tracker. Each kind has a lock, taken before the kind's container
// and held across the kind's whole pass, so a binding or removal of that kind waits for the
// pass. The coordinator has a recursive mutex of its own, taken after a kind's lock; the
// trackers' enabled-changed handler reaches the service only while the service lives.
template <typename Types>
class BasicComputerVisionService : public ComputerVisionServiceCore {
public:
    using ImageTracker = typename Types::ImageTracker;
    using ObjectTracker = typename Types::ObjectTracker;
    using InstantTracker = typename Types::InstantTracker;
    using ImageModule = typename Types::ImageModule;
    using ObjectModule = typename Types::ObjectModule;
    using InstantModule = typename Types::InstantModule;
    template <typename Tracker, typename Module>
    using Container = TrackerContainer<Tracker, Module>;
    using Coordinator = TrackerCoordinator<BaseTracker, sdk::TrackingPluginModule, sdk::Plugin>;

    BasicComputerVisionService(ServiceManager& manager, SDKInterface& sdk)
        : ComputerVisionServiceCore(manager, sdk),
          coordinatorLink_(std::make_shared<CoordinatorLink>(this)),
          coordinator_([link = coordinatorLink_](BaseTracker* tracker, bool enabled) {
              std::lock_guard lock(link->mutex);
              if (link->service != nullptr) {
                  link->service->coordinator_.trackerEnabledChanged(tracker, enabled);
              }
          }) {}

    ~BasicComputerVisionService() override {
        detach();
        std::lock_guard lock(coordinatorLink_->mutex);
        coordinatorLink_->service = nullptr;
    }

    // Binds the tracker to the first recorded module whose identifier equals its vision-engine
    // identifier. Errors 1110, 1111 and 1112 when there is none. A tracker bound already stays
    // as it is.
    sdk::CallStatus addImageTracker(BaseTracker& tracker) {
        return bind(image_, tracker, TrackerKind::Image);
    }
    sdk::CallStatus addObjectTracker(BaseTracker& tracker) {
        return bind(object_, tracker, TrackerKind::Object);
    }
    // The device's rotation stream is set up first, whether the binding succeeds or not.
    sdk::CallStatus addInstantTracker(BaseTracker& tracker) {
        startRotationUpdates();
        return bind(instant_, tracker, TrackerKind::Instant);
    }

    // Takes the tracker from its module and from the service. A tracker that is not bound is
    // logged and left alone: removals come from trackers' release, where nothing may be
    // thrown.
    void removeImageTracker(BaseTracker& tracker) { unbind(image_, tracker); }
    void removeObjectTracker(BaseTracker& tracker) { unbind(object_, tracker); }
    // When no instant tracker is left, the rotation stream is torn down and the device motion
    // service asked to go.
    void removeInstantTracker(BaseTracker& tracker) {
        unbind(instant_, tracker);
        if (instant_.trackers.empty()) stopRotationUpdates();
    }

    void update() override {
        typename Types::UpdateContext writer(getRecognizedTargetsBucket().getTargetUpdateContext());
        TrackerFramePass pass = beginFramePass();
        {
            std::lock_guard lock(image_.lock);
            passImageTrackers(image_.trackers, writer, pass);
        }
        {
            std::lock_guard lock(object_.lock);
            passObjectTrackers(object_.trackers, writer, pass);
        }
        {
            std::lock_guard lock(instant_.lock);
            passInstantTrackers(instant_.trackers, writer, pass);
        }
        endFramePass(pass);
    }

    // Records the plug-in's tracking modules, enabled or not.
    void pluginAdded(sdk::Plugin& plugin) override {
        record(image_, Types::imageModule(plugin), plugin);
        record(object_, Types::objectModule(plugin), plugin);
        record(instant_, Types::instantModule(plugin), plugin);
    }

    // Unbinds the trackers of the plug-in's modules (each module hears of it while it still
    // exists) and forgets the modules.
    void pluginRemoved(sdk::Plugin& plugin) override {
        forget(image_, Types::imageModule(plugin));
        forget(object_, Types::objectModule(plugin));
        forget(instant_, Types::instantModule(plugin));
    }

    std::size_t getImageTrackerCount() const { return image_.trackers.size(); }
    std::size_t getObjectTrackerCount() const { return object_.trackers.size(); }
    std::size_t getInstantTrackerCount() const { return instant_.trackers.size(); }
    std::vector<typename Coordinator::TrackerInformation> getCoordinatedTrackers() {
        std::lock_guard lock(coordinatorLink_->mutex);
        return coordinator_.getTrackers();
    }

protected:
    bool hasTrackers() const override {
        return !image_.trackers.empty() || !object_.trackers.empty() || hasInstantTrackers();
    }
    bool hasInstantTrackers() const override { return !instant_.trackers.empty(); }

private:
    template <typename Tracker, typename Module>
    struct Kind {
        std::mutex lock;
        std::unordered_map<Module*, sdk::Plugin*> modules;
        Container<Tracker, Module> trackers;

        // The bound tracker whose base part is `base`, or null.
        Tracker* boundTracker(const BaseTracker& base) {
            Tracker* found = nullptr;
            trackers.forEach([&](Tracker& tracker, Module&) {
                if (static_cast<const BaseTracker*>(&tracker) == &base) found = &tracker;
            });
            return found;
        }
    };

    template <typename Tracker, typename Module>
    sdk::CallStatus bind(Kind<Tracker, Module>& kind, BaseTracker& base, TrackerKind which) {
        Tracker& tracker = dynamic_cast<Tracker&>(base);
        std::lock_guard lock(kind.lock);
        for (const auto& [module, plugin] : kind.modules) {
            if (module->getIdentifier() != base.getCVEngineIdentifier()) continue;
            // A second binding must not leave a second coordinator entry behind.
            if (kind.trackers.add(&tracker, module)) {
                std::lock_guard coordinatorLock(coordinatorLink_->mutex);
                coordinator_.addTracker({&base, module, plugin});
            }
            return sdk::CallStatus::Success();
        }
        return bindingFailure(which);
    }

    template <typename Tracker, typename Module>
    void unbind(Kind<Tracker, Module>& kind, BaseTracker& base) {
        std::lock_guard lock(kind.lock);
        Tracker* tracker = kind.boundTracker(base);
        if (tracker == nullptr) {
            common_code::Logger::log(common_code::LoggerLevelWarning,
                                     common_code::category::Services,
                                     "Tracker '%s' is not bound to a cv engine; nothing to remove",
                                     base.getCVEngineIdentifier().c_str());
            return;
        }
        Module* module = kind.trackers.find(tracker);
        const auto recorded = kind.modules.find(module);
        if (recorded != kind.modules.end()) {
            std::lock_guard coordinatorLock(coordinatorLink_->mutex);
            coordinator_.removeTracker({&base, module, recorded->second});
        }
        kind.trackers.erase(tracker);
    }

    template <typename Tracker, typename Module>
    void record(Kind<Tracker, Module>& kind, Module* module, sdk::Plugin& plugin) {
        if (module == nullptr) return;
        std::lock_guard lock(kind.lock);
        kind.modules.emplace(module, &plugin);
    }

    template <typename Tracker, typename Module>
    void forget(Kind<Tracker, Module>& kind, Module* module) {
        if (module == nullptr) return;
        std::lock_guard lock(kind.lock);
        const auto recorded = kind.modules.find(module);
        if (recorded == kind.modules.end()) return;
        sdk::Plugin* plugin = recorded->second;
        for (Tracker* tracker : kind.trackers.trackersOf(module)) {
            {
                std::lock_guard coordinatorLock(coordinatorLink_->mutex);
                coordinator_.removeTracker({tracker, module, plugin});
            }
            kind.trackers.erase(tracker);
        }
        kind.modules.erase(module);
    }

    // What the trackers' enabled-changed handlers reach the coordinator through: its recursive
    // mutex serialises every change of the coordinator (a change may cascade on one thread),
    // and once the service has gone the handlers find nothing.
    struct CoordinatorLink {
        explicit CoordinatorLink(BasicComputerVisionService* owner) : service(owner) {}
        std::recursive_mutex mutex;
        BasicComputerVisionService* service;
    };

    Kind<ImageTracker, ImageModule> image_;
    Kind<ObjectTracker, ObjectModule> object_;
    Kind<InstantTracker, InstantModule> instant_;
    const std::shared_ptr<CoordinatorLink> coordinatorLink_;
    Coordinator coordinator_;
};

}  // namespace norvaso::universal_sdk
