// The instant tracker with a double handler set: its frames, its two state machines, the
// requests it answers itself and those it hands to the module, and the existing instant
// target resource.
#include <gtest/gtest.h>

#include "sdk/plugins/instant_tracker_internal.h"
#include "sdk/plugins/instant_tracking_testing.h"

namespace norvaso::instant_tracker_test {

using namespace instant_tracking_testing;
using Strings = std::vector<std::string>;

sdk::CameraRenderingParameters backCamera() {
    sdk::CameraRenderingParameters p;
    p.cameraPosition = sdk::CameraPosition::Back;
    return p;
}

// A resource manager that answers with a file at once, or never.
class InstantFileFetcher : public CollectionFileFetcher {
public:
    explicit InstantFileFetcher(std::string path, bool answers = true)
        : path_(std::move(path)), answers_(answers) {}
    void newRequest(const std::string&, const void* requestor, ResourceManagerCallbackInterface& callback) override {
        ++requests;
        if (answers_) callback.responseFile(requestor, path_, 1);
    }
    void cancelRequest(const std::string&, const void*) override {}
    int requests = 0;

private:
    std::string path_;
    bool answers_;
};

struct InstantResource {
    explicit InstantResource(bool answers = true)
        : fetcher(std::make_shared<InstantFileFetcher>("/maps/floor.nvo", answers)),
          resource(std::make_shared<TargetCollectionResourceInternal>(
              fetcher, "https://example.test/floor.nvo", TargetCollectionResourceInternal::OnProgressTriggerState::On,
              TargetCollectionResourceInternal::OnLoadedTriggerState::On,
              TargetCollectionResourceInternal::OnErrorTriggerState::On)) {}
    std::shared_ptr<InstantFileFetcher> fetcher;
    std::shared_ptr<TargetCollectionResourceInternal> resource;
};

class InstantTrackerTest : public ::testing::Test {
protected:
    InstantTrackerTest() : handlers(events) {}

    std::unique_ptr<InstantTrackerInternal> makeTracker(
        std::shared_ptr<InstantTrackerConfigurationInternal> configuration = instantConfiguration()) {
        return std::make_unique<InstantTrackerInternal>("com.norvaso.falvinir_instant_tracking_module",
                                                        configuration,
                                                        std::make_shared<RecordingInstantObserver>(events));
    }
    // A bound tracker switched to Tracking.
    std::unique_ptr<InstantTrackerInternal> trackingTracker() {
        auto tracker = makeTracker();
        tracker->setHandlers(handlers.make());
        tracker->setActiveInstantTrackingState(sdk::InstantTrackingState::Tracking);
        handlers.complete();
        events.clear();
        return tracker;
    }
    Strings frame(InstantTrackerInternal& tracker, const InstantState& state) {
        events.clear();
        tracker.processState(state, backCamera());
        return events.all();
    }

    Events events;
    DoubleHandlers handlers;
};

TEST_F(InstantTrackerTest, StateChangesFollowTheModulesCompletions) {
    auto tracker = makeTracker();
    EXPECT_EQ(tracker->getIdentifier(), "InstantTrackerInternal");
    tracker->setHandlers(handlers.make());  // tells the module the state it is in
    EXPECT_EQ(events.all(), (Strings{"module change Initializing"}));
    handlers.complete();
    tracker->setActiveInstantTrackingState(sdk::InstantTrackingState::Tracking);
    EXPECT_EQ(tracker->getActiveInstantTrackingState(), sdk::InstantTrackingState::Initializing);
    handlers.complete();
    EXPECT_EQ(tracker->getActiveInstantTrackingState(), sdk::InstantTrackingState::Tracking);
    tracker->setActiveInstantTrackingState(sdk::InstantTrackingState::Initializing);
    handlers.complete(false);
    EXPECT_EQ(tracker->getActiveInstantTrackingState(), sdk::InstantTrackingState::Tracking);
    EXPECT_EQ(events.all(), (Strings{"module change Initializing", "changed Initializing", "module change Tracking",
                                     "changed Tracking", "module change Initializing",
                                     "failed change Initializing test 1008"}));
}

TEST_F(InstantTrackerTest, FramesWhileTracking) {
    auto tracker = trackingTracker();
    // Nothing tracked and no entry: not a word to the observer.
    EXPECT_TRUE(frame(*tracker, InstantState()).empty());
    // Only the first entry counts: the second (tracked) one is ignored.
    InstantState two = instantFrame(1, false);
    two.targets.emplace_back(sdk::Matrix4(), sdk::Matrix4(), true);
    EXPECT_EQ(frame(*tracker, two), (Strings{"begin 1"}));

    EXPECT_EQ(frame(*tracker, instantFrame(2, true, {4, 9})),
              (Strings{"begin 2", "started z 2", "new plane 4", "new plane 9"}));
    // Planes recognised in frame 2 are tracked from frame 3 on; the list of frame 2 lacks them.
    EXPECT_TRUE(tracker->processState(instantFrame(2, true, {4, 9}), backCamera()).planes.size() == 2);
    auto& result = tracker->processState(instantFrame(3, true, {9, 11}), backCamera());
    EXPECT_EQ(result.planes.size(), 1u);
    EXPECT_EQ(result.instantTargets.size(), 1u);
    EXPECT_EQ(result.instantTargets.front()->getModelMatrix()[14], 3.0f);
    EXPECT_EQ(result.initializationPoses, std::list<InitializationPoseInternal*>{nullptr});

    EXPECT_EQ(frame(*tracker, instantFrame(4, true, {9, 11})),
              (Strings{"begin 4", "tracked z 4", "plane 9", "plane 11"}));
    // Tracked to untracked: stopped, every plane lost, then the frame's planes as ever.
    EXPECT_EQ(frame(*tracker, instantFrame(5, false, {11})),
              (Strings{"begin 5", "stopped", "lost plane 9", "lost plane 11", "new plane 11"}));
    // The instant target is kept after tracking stops.
    EXPECT_NE(tracker->processState(InstantState(), backCamera()).instantTargets.front(), nullptr);
}

TEST_F(InstantTrackerTest, AFrameWithoutEntryEndsTrackingAndInitializingReportsOnlyThePose) {
    auto tracker = trackingTracker();
    frame(*tracker, instantFrame(1, true, {2}));
    EXPECT_EQ(frame(*tracker, InstantState()), (Strings{"stopped", "lost plane 2"}));

    auto initializing = makeTracker();
    initializing->setHandlers(handlers.make());
    handlers.complete();
    EXPECT_EQ(frame(*initializing, instantFrame(1, false, {3})), (Strings{"begin 1", "pose z 1"}));
    EXPECT_EQ(frame(*initializing, instantFrame(2, false, {3})), (Strings{"begin 2", "pose z 2"}));
    auto& result = initializing->processState(instantFrame(3, false), backCamera());
    ASSERT_NE(result.initializationPoses.front(), nullptr);
    EXPECT_EQ(result.initializationPoses.front()->getModelMatrix()[14], 3.0f);
    EXPECT_TRUE(result.planes.empty());
}

TEST_F(InstantTrackerTest, BothEnabledValuesFlushAndTheFlagIsRecorded) {
    for (bool enabled : {false, true}) {
        SCOPED_TRACE(enabled);
        auto tracker = trackingTracker();
        frame(*tracker, instantFrame(1, true, {6}));
        events.clear();
        tracker->setEnabled(enabled);
        EXPECT_EQ(events.all(), (Strings{"stopped", "lost plane 6"}));
        EXPECT_EQ(tracker->isEnabled(), enabled);
        EXPECT_TRUE(tracker->isEnabledInternal());  // the coordinator's flag is not touched
    }
}

TEST_F(InstantTrackerTest, RequestsThatNeedAStateAreAnsweredHere) {
    auto tracker = makeTracker();
    tracker->setHandlers(handlers.make());
    handlers.complete();
    events.clear();
    Strings reached;
    tracker->saveCurrentInstantTarget("/maps/a.nvo", [&](const std::string&) { reached.push_back("saved"); },
                                      [&](const sdk::Error& e) { reached.push_back(describe(e)); });
    tracker->convertScreenCoordinate({1, 2}, [&](bool, sdk::Point3D<float>) { reached.push_back("converted"); });
    tracker->requestCurrentPointCloud([&](const auto&) { reached.push_back("cloud"); });
    tracker->setTrackingPlaneOrientation(30.0f);  // allowed while initialising
    EXPECT_EQ(reached, (Strings{"com.norvaso.instant_tracker 1002"}));
    EXPECT_EQ(events.all(), (Strings{"error com.norvaso.instant_tracker 1009", "error com.norvaso.instant_tracker 1010"}));
    EXPECT_EQ(tracker->getParameters().getInstantTrackingPlaneOrientation(), 30.0f);

    tracker->setActiveInstantTrackingState(sdk::InstantTrackingState::Tracking);
    handlers.complete();
    events.clear();
    reached.clear();
    // Saving in Tracking goes to the module, tracked target or not.
    tracker->saveCurrentInstantTarget("/maps/a.nvo", [&](const std::string& p) { reached.push_back("saved " + p); }, {});
    tracker->convertScreenCoordinate({1, 2}, [&](bool hit, sdk::Point3D<float> p) {
        reached.push_back(std::string(hit ? "hit " : "miss ") + std::to_string(static_cast<int>(p.z)));
    });
    tracker->requestCurrentPointCloud([&](const auto& points) { reached.push_back("cloud " + std::to_string(points.size())); });
    tracker->setTrackingPlaneOrientation(45.0f);
    EXPECT_EQ(reached, (Strings{"saved /maps/a.nvo", "hit 3", "cloud 0"}));
    EXPECT_EQ(events.all(), (Strings{"module save /maps/a.nvo", "module convert", "module cloud",
                                     "error com.norvaso.instant_tracker 1005"}));
    EXPECT_EQ(tracker->getParameters().getInstantTrackingPlaneOrientation(), 45.0f);
}

TEST_F(InstantTrackerTest, WithoutAModuleRequestsFailThroughTheirCallbacksOrTheObserver) {
    auto tracker = makeTracker();
    Strings reached;
    EXPECT_FALSE(tracker->canStartTracking());
    tracker->setActiveInstantTrackingState(sdk::InstantTrackingState::Tracking);
    EXPECT_EQ(events.all(), (Strings{"error com.norvaso.instant_tracker 1011",
                                     "failed change Tracking com.norvaso.instant_tracker 1011"}));
    // The parameters hold the configuration's values before any module watches them.
    EXPECT_EQ(tracker->getParameters().getDeviceHeightAboveGround(), 1.0f);
}

TEST_F(InstantTrackerTest, TheExistingInstantTargetLoadsWhenAModuleTakesTheTracker) {
    struct Case {
        const char* name;
        bool answers;
        int loadsBefore;  // loads started before the handlers come
        int requests;
        Strings events;
    };
    const Case cases[] = {
        {"idle: started by setHandlers", true, 0, 1,
         {"module change Initializing", "module load /maps/floor.nvo policy 0", "changed Tracking"}},
        {"loading: only observed", false, 1, 1, {"module change Initializing"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        InstantResource material(c.answers);
        auto configuration = instantConfiguration();
        // The preload function's choice is the one the tracker restores with.
        configuration->preloadExistingInstantTarget(material.resource, [](sdk::InstantTargetRestorationConfiguration& r) {
            r.setInstantTargetExpansionPolicy(sdk::InstantTargetExpansionPolicy::AllowExpansion);
        });
        auto tracker = makeTracker(configuration);
        for (int i = 0; i < c.loadsBefore; ++i) material.resource->load({});
        tracker->setHandlers(handlers.make());
        EXPECT_EQ(material.fetcher->requests, c.requests);
        EXPECT_EQ(events.all(), c.events);
        EXPECT_EQ(tracker->getActiveInstantTrackingState(),
                  c.answers ? sdk::InstantTrackingState::Tracking : sdk::InstantTrackingState::Initializing);
        handlers.pending.clear();
    }
}

TEST_F(InstantTrackerTest, ALoadedResourceLoadsAtOnceAndAFailedOneReports1003) {
    auto tracker = makeTracker();
    tracker->setHandlers(handlers.make());
    handlers.complete();
    InstantResource material;
    material.resource->load({});
    events.clear();
    Strings reached;
    tracker->loadExistingInstantTarget(material.resource, {}, [&](const std::string& p) { reached.push_back(p); },
                                       [&](const sdk::Error& e) { reached.push_back(describe(e)); });
    EXPECT_EQ(events.all(), (Strings{"module load /maps/floor.nvo policy 1", "changed Tracking"}));
    EXPECT_EQ(tracker->getActiveInstantTrackingState(), sdk::InstantTrackingState::Tracking);

    // A resource that failed: error 1003 with the resource's error underneath.
    struct FailingFetcher : CollectionFileFetcher {
        void newRequest(const std::string&, const void* requestor, ResourceManagerCallbackInterface& callback) override {
            callback.responseError(requestor, sdk::Error(7, "com.norvaso.network", "gone", nullptr, true));
        }
        void cancelRequest(const std::string&, const void*) override {}
    };
    auto failing = std::make_shared<TargetCollectionResourceInternal>(
        std::make_shared<FailingFetcher>(), "https://example.test/x.nvo",
        TargetCollectionResourceInternal::OnProgressTriggerState::On,
        TargetCollectionResourceInternal::OnLoadedTriggerState::On, TargetCollectionResourceInternal::OnErrorTriggerState::On);
    sdk::Error received;
    tracker->loadExistingInstantTarget(failing, {}, {}, [&](const sdk::Error& e) { received = e; });
    EXPECT_EQ(received.getCode(), 1003);
    EXPECT_EQ(received.getMessage(), "Instant target collection resource failed to load from URL 'https://example.test/x.nvo'.");
    ASSERT_NE(received.getUnderlyingError(), nullptr);
}

}  // namespace norvaso::instant_tracker_test
