#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include <json/value.h>

#include "scene/core/base_quorvel_interface.h"
#include "scene/core/engine_participants.h"
#include "scene/tracking/object/object_tracker_object.h"
#include "sdk/foundation/matrix4.h"

namespace norvaso::sdk {
class TrackerManager;
}

namespace norvaso::sdk_core {

// The script interface of object trackers ("AR.i.objectTrackerInterface."), the report channel
// of its tracker objects and the keeper of the camera projection the engine passes on to them.
//
// No request changes anything where it arrives: each changing key is copied into a function that
// the engine's event queue runs at the start of the next frame, on the render thread, under the
// engine lock, and that looks its tracker object up by id only then. So a world's calls take
// effect in the order it made them, together with the object trackables' queued calls and the
// queued targets-loaded reports. The creation is queued through the engine's enqueueCreation, so
// that the world's general destroy of its id before the drain follows it there. "isEnabled"
// waits for the end of a drain that ends after it started, at most the query bound (the frame
// loop may not run at all while rendering is stopped), and answers at once while the engine is
// paused; an answer given without that drain is the state the calls still queued for the
// tracker will leave (the last "enabled" asked, false after a destroy), as the drain would
// have answered.
class ObjectTrackerInterface : public QuorvelInterfaceObject<ObjectTrackerObject>,
                               public ObjectTrackerObjectObservable,
                               public TrackerProjectionReceiver {
public:
    static constexpr std::chrono::milliseconds kDefaultEnabledQueryBound{250};

    ObjectTrackerInterface(QuorvelEngine& engine, const sdk::TrackerManager* trackerManager);

    void registerInterfaceMethods(MethodTable& table) override;
    std::string getSnapshot() override;
    // Releases the tracking layer's tracker first (with the engine lock given up meanwhile), so
    // that no report reaches the object once its destruction began.
    void deleteObject(QuorvelObject* object) override;

    // Stores the projection and passes it to every tracker object.
    void setProjectionMatrix(const sdk::Matrix4& projection) override;
    const sdk::Matrix4& getProjectionMatrix() const { return projectionMatrix_; }

    // How long "isEnabled" waits for the frame loop's drain.
    void setEnabledQueryBound(std::chrono::milliseconds bound) { enabledQueryBound_.store(bound); }
    std::chrono::milliseconds getEnabledQueryBound() const { return enabledQueryBound_.load(); }

    // Key handlers: the queuing ones answer at once.
    void createTracker(const Json::Value& request);
    void destroy(const Json::Value& request);
    void setEnabled(const Json::Value& request);
    bool isEnabled(const Json::Value& request);
    void setOnErrorTriggerActive(const Json::Value& request);
    void setOnDisabledTriggerActive(const Json::Value& request);
    void setOnTargetsLoadedTriggerActive(const Json::Value& request);

    // Their frame-loop parts.
    void createObjectTrackerCallback(const Json::Value& request);
    void destroyObjectTrackerCallback(const Json::Value& request);
    void setEnabledCallback(const Json::Value& request);
    void setOnErrorTriggerActiveCallback(const Json::Value& request);
    void setOnDisabledTriggerActiveCallback(const Json::Value& request);
    void setOnTargetsLoadedTriggerActiveCallback(const Json::Value& request);

    // ObjectTrackerObjectObservable
    // Queues the targets-loaded event; when it runs it reads the trigger and finds the tracker
    // object by the id it had, sending nothing when the world destroyed it meanwhile.
    void finishedLoadingTargets(ObjectTrackerObject& tracker) override;
    void failedLoadingTargets(ObjectTrackerObject& tracker, const sdk::Error& error) override;
    void trackingUpdatesBegin(ObjectTrackerObject&, const sdk::TrackingInfo&) override {}
    void recognizedTarget(ObjectTrackerObject&, sdk::ObjectTarget&) override {}
    void trackedTarget(ObjectTrackerObject&, sdk::ObjectTarget&) override {}
    void lostTarget(ObjectTrackerObject&, sdk::ObjectTarget&) override {}
    void updatedExtendedTrackingQuality(ObjectTrackerObject&, sdk::ObjectTarget&, sdk::ExtendedTrackingQuality,
                                        sdk::ExtendedTrackingQuality) override {}
    void forceDisabled(ObjectTrackerObject& tracker) override;

private:
    void enqueue(void (ObjectTrackerInterface::*callback)(const Json::Value&), const Json::Value& request);
    // The enabled state the calls queued for a tracker id leave, while any is queued.
    struct PendingEnabled {
        // Unknown after a queued creation (it may find no target collection resource): the
        // tracker's own state is answered then.
        std::optional<bool> enabled;
        // A destroy is queued: what follows it, up to a creation, finds no tracker.
        bool destroyed = false;
        uint32_t queued = 0;
    };
    enum class Queued { Creation, SetEnabled, Destroy };
    // Notes a queued call of that kind ("enabled" the state a setEnabled asks for); pendingRan
    // when the call has run in the drain.
    void notePending(const Json::Value& request, Queued kind, bool enabled);
    void pendingRan(const Json::Value& request);

    const sdk::TrackerManager* trackerManager_;
    sdk::Matrix4 projectionMatrix_;
    std::atomic<std::chrono::milliseconds> enabledQueryBound_{kDefaultEnabledQueryBound};
    // By the id the request names; written on the bridge queue and in the drain.
    std::mutex pendingMutex_;
    std::unordered_map<int64_t, PendingEnabled> pendingEnabled_;
};

}  // namespace norvaso::sdk_core
