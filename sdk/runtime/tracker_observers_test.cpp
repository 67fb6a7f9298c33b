#include "sdk/runtime/tracker_observers.h"

#include <gtest/gtest.h>

#include "sdk/runtime/plugin.h"
#include "sdk/runtime/plugin_manager_observer.h"

namespace norvaso::sdk {
namespace {

// The scene layer overrides only what it must; every other report has to be harmless. The
// targets are only passed by reference here, never touched.
template <typename T>
T& someTarget() {
    static char storage[8];
    return *reinterpret_cast<T*>(storage);
}

struct MinimalImageObserver : ImageTrackerObserver {
    int reports = 0;
    void recognizedTarget(ImageTarget&) override { ++reports; }
    void trackedTarget(ImageTarget&) override { ++reports; }
    void lostTarget(ImageTarget&) override { ++reports; }
};

struct MinimalObjectObserver : ObjectTrackerObserver {
    int reports = 0;
    void recognizedTarget(ObjectTarget&) override { ++reports; }
    void trackedTarget(ObjectTarget&) override { ++reports; }
    void lostTarget(ObjectTarget&) override { ++reports; }
};

struct MinimalInstantObserver : InstantTrackerObserver {
    int reports = 0;
    void changedInitializationPose(InitializationPose&) override { ++reports; }
    void startedTracking(InstantTarget&) override { ++reports; }
    void didTrack(InstantTarget&) override { ++reports; }
    void stoppedTracking() override { ++reports; }
};

TEST(TrackerObserversTest, ObserversOverridingOnlyTheRequiredReportsIgnoreTheRest) {
    const universal_sdk::TrackingInfoInternal record(42, Timestamp(900, 600));
    const TrackingInfo info(record);
    EXPECT_EQ(info.getProcessedFrameId(), 42);
    EXPECT_EQ(info.getInternalFrameTimestamp(), Timestamp(900, 600));
    const Error error(1, "com.norvaso.test", "failed", nullptr, true);
    const auto quality = static_cast<ExtendedTrackingQuality>(1);

    MinimalImageObserver image;
    ImageTrackerObserver& imageBase = image;
    imageBase.finishedLoadingTargets();
    imageBase.failedLoadingTargets(error);
    imageBase.trackingUpdatesBegin(info);
    imageBase.updatedExtendedTrackingQuality(someTarget<ImageTarget>(), quality, quality);
    imageBase.forceDisabled();
    EXPECT_EQ(image.reports, 0);

    MinimalObjectObserver object;
    ObjectTrackerObserver& objectBase = object;
    objectBase.finishedLoadingTargets();
    objectBase.failedLoadingTargets(error);
    objectBase.trackingUpdatesBegin(info);
    objectBase.updatedExtendedTrackingQuality(someTarget<ObjectTarget>(), quality, quality);
    objectBase.forceDisabled();
    EXPECT_EQ(object.reports, 0);

    MinimalInstantObserver instant;
    InstantTrackerObserver& instantBase = instant;
    instantBase.trackingUpdatesBegin(info);
    instantBase.changedState(InstantTrackingState::Tracking);
    instantBase.failedStateChange(InstantTrackingState::Initializing, error);
    instantBase.failedWithError(error);
    instantBase.recognizedPlane(someTarget<Plane>());
    instantBase.trackedPlane(someTarget<Plane>());
    instantBase.lostPlane(someTarget<Plane>());
    EXPECT_EQ(instant.reports, 0);

    PluginManagerObserver pluginObserver;
    Plugin plugin("p");
    pluginObserver.pluginAdded(plugin);
    pluginObserver.pluginRemoved(plugin);
    pluginObserver.pluginEnabled(plugin);
    pluginObserver.pluginDisabled(plugin);
}

}  // namespace
}  // namespace norvaso::sdk
