// The object tracker with its module replaced by handler doubles: per-frame reports, object
// targets, enabling, resource events and calls made before a module took the tracker.
#include "sdk/plugins/object_tracker_internal.h"

#include <gtest/gtest.h>

#include "sdk/plugins/object_tracking_testing.h"

namespace norvaso::object_tracker_test {

using namespace object_tracking_testing;
using universal_sdk::ObjectState;
using universal_sdk::ObjectTargetInternal;
using universal_sdk::ObjectTargetState;

// One object of a frame.
struct Sighting {
    std::string name;
    std::int32_t uniqueId = 0;
    bool tracking = true;
    std::int64_t datasetId = 3;
    std::int32_t quality = -1;
    bool extended = false;
};

ObjectState objectFrame(std::int64_t frameId, const std::vector<Sighting>& seen) {
    ObjectState state;
    state.frameId = frameId;
    for (const Sighting& s : seen) {
        ostrel::TargetState engine = engineObject(s.name, s.uniqueId, s.tracking);
        engine.quality = s.quality;
        engine.extended = s.extended;
        state.targets.emplace_back(s.datasetId, engine);
    }
    return state;
}

// A tracker on a resource, recording into `events`.
struct TrackerRig {
    TrackerRig()
        : observer(std::make_shared<RecordingObjectObserver>(events)),
          fetcher(std::make_shared<ObjectCollectionFetcher>()),
          doubles(events),
          tracker(std::make_shared<ObjectTrackerInternal>(objectResourceOn(fetcher), objectTrackerConfiguration(),
                                                          observer)) {}

    Strings frame(std::int64_t id, const std::vector<Sighting>& seen) {
        events.clear();
        sdk::Matrix4 view;
        tracker->processState(objectFrame(id, seen), view, {0.0f, sdk::CameraPosition::Back});
        return events.all();
    }

    Events events;
    std::shared_ptr<RecordingObjectObserver> observer;
    std::shared_ptr<ObjectCollectionFetcher> fetcher;
    ObjectHandlerDoubles doubles;
    std::shared_ptr<ObjectTrackerInternal> tracker;
};

TEST(ObjectTrackerTest, OnlyTrackedEntriesAreTargetsAndOneNameAndIdIsOneTargetAcrossDatasets) {
    TrackerRig rig;
    EXPECT_EQ(rig.frame(1, {{"box"}, {"cup", 0, false}}), (Strings{"begin 1", "recognized box"}));
    EXPECT_EQ(rig.frame(2, {{"box"}, {"cup"}}), (Strings{"begin 2", "recognized cup", "tracked box"}));
    // The engine still reports the box, but no longer tracks it: lost.
    EXPECT_EQ(rig.frame(3, {{"box", 0, false}, {"cup"}}), (Strings{"begin 3", "tracked cup", "lost box"}));
    // The cup seen in another dataset is the same target; another unique id is another one.
    EXPECT_EQ(rig.frame(4, {{"cup", 0, true, 9}, {"cup", 1, true, 9}}),
              (Strings{"begin 4", "recognized cup", "tracked cup"}));
    EXPECT_EQ(rig.frame(5, {}), (Strings{"begin 5", "lost cup", "lost cup"}));
}

TEST(ObjectTrackerTest, ExtendedTrackingQualityOfNewAndTrackedTargets) {
    TrackerRig rig;
    EXPECT_EQ(rig.frame(1, {{"box", 0, true, 3, 1, true}, {"cup", 0, true, 3, 1, false}}),
              (Strings{"begin 1", "recognized box", "recognized cup", "quality box 1 1"}));
    EXPECT_EQ(rig.frame(2, {{"box", 0, true, 3, 1, true}}), (Strings{"begin 2", "tracked box", "lost cup"}));
    EXPECT_EQ(rig.frame(3, {{"box", 0, true, 3, 2, true}}), (Strings{"begin 3", "tracked box", "quality box 1 2"}));
}

TEST(ObjectTrackerTest, TargetScaleIdentityAndOrder) {
    const TrackerRig rig;
    const sdk::ObjectTracker& tracker = *rig.tracker;  // only its address is used
    ObjectTargetState entry(3, engineObject("box", 4, true, {-1, 0, 2, 1, 3, 2}));
    EXPECT_EQ(ObjectTargetInternal::calculateTargetScale(entry), sdk::Vector3(2, 3, 0));
    // Corners given the wrong way round still give a size.
    ObjectTargetState swapped(3, engineObject("box", 4, true, {1, 3, 2, -1, 0, 2}));
    EXPECT_EQ(ObjectTargetInternal::calculateTargetScale(swapped), sdk::Vector3(2, 3, 0));

    TrackerRig other;
    const ObjectTargetInternal a(tracker, entry, {}), sameInOtherDataset(tracker, ObjectTargetState(8, engineObject("box", 4, true)), {});
    const ObjectTargetInternal otherId(tracker, ObjectTargetState(3, engineObject("box", 5, true)), {});
    const ObjectTargetInternal otherTracker(*other.tracker, entry, {});
    EXPECT_TRUE(a == sameInOtherDataset);
    EXPECT_FALSE(a == otherId);
    EXPECT_FALSE(a == otherTracker);
    EXPECT_TRUE(a < otherId);
    const ObjectTargetInternal prefix(tracker, ObjectTargetState(3, engineObject("bo", 9, true)), {});
    EXPECT_TRUE(prefix < a);
    // Against a base that is not an object target.
    const universal_sdk::RecognizedTarget plain;
    EXPECT_FALSE(static_cast<const universal_sdk::RecognizedTarget&>(a) == plain);
    EXPECT_TRUE(static_cast<const universal_sdk::RecognizedTarget&>(a) == *a.clone());
}

TEST(ObjectTrackerTest, EnablingSwitchesTheDatasetAndDisablingLosesEveryTarget) {
    TrackerRig rig;
    rig.fetcher->silent = true;
    rig.tracker->setHandlers(rig.doubles.handlers());
    rig.frame(1, {{"box"}});
    rig.events.clear();
    rig.tracker->setEnabled(false);
    EXPECT_EQ(rig.events.all(), (Strings{"state off", "begin -1", "lost box", "forceDisabled"}));
    EXPECT_FALSE(rig.tracker->isEnabled());
    rig.events.clear();
    rig.tracker->setEnabled(true);
    EXPECT_EQ(rig.events.all(), (Strings{"state on"}));
    EXPECT_TRUE(rig.tracker->isEnabled());

    // The calls the tracker only passes on.
    rig.events.clear();
    rig.tracker->stopExtendedTracking();
    rig.tracker->changeRecognitionType("box", sdk::ObjectTrackerRecognitionType{2},
                                       [&](sdk::CallStatus status) { rig.events.record(status.success ? "ok" : "not ok"); });
    rig.tracker->updateAlignmentPose(sdk::Matrix4().translate(7, 0, 0));
    EXPECT_EQ(rig.events.all(), (Strings{"stop extended", "recognition box 2", "ok", "alignment 7"}));
}

TEST(ObjectTrackerTest, ResourceEventsAndTheirErrors) {
    // Loaded, and the dataset made: finished, then switched on.
    {
        TrackerRig rig;
        rig.tracker->setHandlers(rig.doubles.handlers());
        EXPECT_EQ(rig.events.all(), (Strings{"create /cache/box.nvo", "finished", "state on"}));
    }
    // Loaded, but no dataset made of it.
    {
        TrackerRig rig;
        rig.doubles.createAnswer = sdk::CallStatus(false, sdk::Error(1002, "com.norvaso.computer_vision_interface",
                                                                     "Unable to create dataset", nullptr, true));
        rig.tracker->setHandlers(rig.doubles.handlers());
        EXPECT_EQ(rig.events.all(),
                  (Strings{"create /cache/box.nvo",
                           "failed 1002 com.norvaso.object_tracker 'The associated object target collection failed "
                           "extraction' over 1002 com.norvaso.computer_vision_interface 'Unable to create dataset'"}));
        EXPECT_EQ(rig.tracker->getDataLoadState(), 0);
    }
    // Not fetched: the base's load state becomes failed.
    {
        TrackerRig rig;
        rig.fetcher->error = sdk::Error(404, "com.norvaso.resource", "Not found", nullptr, true);
        rig.tracker->setHandlers(rig.doubles.handlers());
        EXPECT_EQ(rig.events.all(),
                  (Strings{"failed 1001 com.norvaso.object_tracker 'The associated object target collection failed to "
                           "load' over 404 com.norvaso.resource 'Not found'"}));
        EXPECT_NE(rig.tracker->getDataLoadState(), 0);
    }
    // The resource goes: its dataset with it, and the tracker lets go of it.
    {
        TrackerRig rig;
        rig.fetcher->silent = true;
        rig.tracker->setHandlers(rig.doubles.handlers());
        rig.tracker->targetCollectionResourceDestroyed();
        EXPECT_EQ(rig.events.all(), (Strings{"destroy"}));
        EXPECT_EQ(rig.tracker->getTargetCollectionResource(), nullptr);
    }
}

TEST(ObjectTrackerTest, CallsBeforeAModuleTookTheTrackerAreReportedNotThrown) {
    TrackerRig rig;
    rig.frame(1, {{"box"}});
    rig.events.clear();
    rig.tracker->stopExtendedTracking();
    rig.tracker->updateAlignmentPose(sdk::Matrix4());
    std::optional<sdk::CallStatus> answer;
    rig.tracker->changeRecognitionType("box", sdk::ObjectTrackerRecognitionType::Alignment,
                                       [&](sdk::CallStatus status) { answer = status; });
    rig.tracker->setEnabled(false);
    const std::string prefix = "failed 1003 com.norvaso.object_tracker 'The object tracker is not attached to a "
                               "computer vision engine; ignored ";
    EXPECT_EQ(rig.events.all(),
              (Strings{prefix + "stopping extended tracking'", prefix + "updating the alignment pose'",
                       prefix + "changing the recognition type of 'box''", prefix + "disabling'", "begin -1",
                       "lost box", "forceDisabled"}));
    ASSERT_TRUE(answer.has_value());
    EXPECT_FALSE(answer->success);
    EXPECT_EQ(answer->error.getCode(), 1003);
}

TEST(ObjectTrackerTest, ReleaseReportsEveryKnownTargetLostAndLeavesTheResource) {
    Events events;
    auto observer = std::make_shared<RecordingObjectObserver>(events);
    auto fetcher = std::make_shared<ObjectCollectionFetcher>();
    fetcher->silent = true;
    auto resource = objectResourceOn(fetcher);
    {
        ObjectTrackerInternal tracker(resource, objectTrackerConfiguration(), observer);
        ObjectHandlerDoubles doubles(events);
        tracker.setHandlers(doubles.handlers());
        EXPECT_TRUE(resource->isLoading());
        sdk::Matrix4 view;
        tracker.processState(objectFrame(1, {{"box"}}), view, {});
        events.clear();
    }
    EXPECT_EQ(events.all(), (Strings{"begin -1", "lost box"}));
    EXPECT_FALSE(resource->isLoading());
}

}  // namespace norvaso::object_tracker_test
