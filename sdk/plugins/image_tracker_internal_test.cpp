// The image tracker with its module replaced by handler doubles: per-frame reports, pair
// thresholds, extended tracking, enabling, resource and cloud events.
#include "sdk/plugins/image_tracker_internal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

#include "sdk/plugins/cloud_recognition_service_testing.h"
#include "sdk/plugins/image_tracker_testing.h"
#include "sdk/plugins/tracking_testing.h"

namespace norvaso::image_tracker_test {

using namespace image_tracker_testing;
using plugin_testing::Events;
using universal_sdk::CloudRecognitionServiceInternal;
using universal_sdk::ImageState;
using universal_sdk::ImageTargetState;
using universal_sdk::TargetCollectionResourceInternal;
using Strings = std::vector<std::string>;

// One target of a frame: its name, pose in the SDK's convention (view identity) and quality.
struct Seen {
    std::string name;
    sdk::Matrix4 model;
    std::int32_t uniqueId = 0;
    bool extended = false;
    std::int32_t quality = -1;
};

sdk::Matrix4 at(float x, float y = 0.0f, float z = -1.0f) {
    return sdk::Matrix4().translate(x, y, z);
}

ImageState frameOf(std::int64_t frameId, const std::vector<Seen>& seen) {
    ImageState state;
    state.frameId = frameId;
    for (const Seen& s : seen) {
        ostrel::TargetState engine = universal_sdk::testing::targetState(s.name, Eigen::Matrix4d::Identity());
        engine.serialNumber = s.uniqueId;
        engine.extended = s.extended;
        engine.quality = s.quality;
        ImageTargetState entry(7, engine, {0, 0, 10, 10});
        entry.modelMatrix = s.model;
        entry.viewMatrix = sdk::Matrix4();
        state.targets.push_back(entry);
    }
    return state;
}

// The events with one of the prefixes, in order.
Strings only(const Strings& events, std::initializer_list<const char*> prefixes) {
    Strings kept;
    for (const std::string& event : events) {
        for (const char* prefix : prefixes) {
            if (event.rfind(prefix, 0) == 0) {
                kept.push_back(event);
                break;
            }
        }
    }
    return kept;
}

// A resource manager that answers at once with a file or an error.
class InlineFetcher : public universal_sdk::CollectionFileFetcher {
public:
    void newRequest(const std::string&, const void* requestor,
                    universal_sdk::ResourceManagerCallbackInterface& callback) override {
        if (error)
            callback.responseError(requestor, *error);
        else
            callback.responseFile(requestor, "/cache/posters.nvc", 1);
    }
    void cancelRequest(const std::string&, const void*) override {}

    std::optional<sdk::Error> error;
};

std::shared_ptr<TargetCollectionResourceInternal> resourceOn(std::shared_ptr<InlineFetcher> fetcher) {
    using R = TargetCollectionResourceInternal;
    return std::make_shared<R>(std::move(fetcher), "https://example.org/posters.nvc",
                               R::OnProgressTriggerState::On, R::OnLoadedTriggerState::On,
                               R::OnErrorTriggerState::On);
}

// A tracker on a resource whose file arrives at once, recording into `events`.
struct Rig {
    explicit Rig(std::shared_ptr<ImageTrackerConfigurationInternal> configuration = trackerConfiguration())
        : observer(std::make_shared<RecordingImageObserver>(events)),
          fetcher(std::make_shared<InlineFetcher>()),
          tracker(std::make_shared<ImageTrackerInternal>(resourceOn(fetcher), configuration, observer)) {}

    Strings frame(std::int64_t id, const std::vector<Seen>& seen) {
        events.clear();
        sdk::Matrix4 view;
        tracker->processState(frameOf(id, seen), view, {0.0f, sdk::CameraPosition::Back});
        return events.all();
    }

    Events events;
    std::shared_ptr<RecordingImageObserver> observer;
    std::shared_ptr<InlineFetcher> fetcher;
    std::shared_ptr<ImageTrackerInternal> tracker;
};

const sdk::Matrix4 kOrigin = at(0.0f);

TEST(ImageTrackerTest, PerFrameOrderAndPairReportsFromTheFrameAfterRecognition) {
    Rig rig;
    EXPECT_EQ(rig.frame(1, {{"a", kOrigin}, {"b", at(0.5f)}}), (Strings{"begin 1", "recognized a", "recognized b"}));
    // Both tracked now: one report of each kind per target, whatever the thresholds.
    EXPECT_EQ(rig.frame(2, {{"a", kOrigin}, {"b", at(0.5f)}}),
              (Strings{"begin 2", "tracked a", "tracked b", "distance a b -1", "distance b a -1",
                       "rotation a b -0 0 -0", "rotation b a -0 0 -0", "translation a b 0.5 0 0",
                       "translation b a 0.5 0 0"}));
    // Nothing changed: nothing to report.
    EXPECT_EQ(rig.frame(3, {{"a", kOrigin}, {"b", at(0.5f)}}), (Strings{"begin 3", "tracked a", "tracked b"}));
    // A single tracked target has no pair; a new one waits a frame.
    EXPECT_EQ(rig.frame(4, {{"c", kOrigin}, {"b", at(0.5f)}}), (Strings{"begin 4", "recognized c", "tracked b", "lost a"}));
    // An empty state: every known target lost, no pair reports.
    EXPECT_EQ(rig.frame(5, {}), (Strings{"begin 5", "lost b", "lost c"}));
    EXPECT_EQ(rig.frame(6, {}), (Strings{"begin 6"}));
}

TEST(ImageTrackerTest, ChangeThresholds) {
    auto configuration = trackerConfiguration();
    configuration->setPhysicalTargetImageHeights({{"a", sdk::Unit<int>::Millimeter(64)}});
    Rig rig(configuration);  // distance threshold 10 mm from the configuration
    rig.tracker->setTranslationChangedThreshold(0.25f);
    rig.tracker->setRotationChangedThreshold(5.0f);
    const auto distances = [&](float bx) {
        return only(rig.frame(0, {{"a", kOrigin}, {"b", at(bx)}}), {"distance a"});
    };
    rig.frame(0, {{"a", kOrigin}, {"b", at(0.5f)}});
    EXPECT_EQ(distances(0.5f), Strings{"distance a b 32"});
    // 64 mm per unit: a change of 10.5 mm is 10 whole mm, the threshold, and not reported.
    EXPECT_EQ(distances(42.5f / 64.0f), Strings{});
    EXPECT_EQ(distances(43.5f / 64.0f), Strings{"distance a b 43"});

    const auto translations = [&](float bx) {
        return only(rig.frame(0, {{"a", kOrigin}, {"b", at(bx)}}), {"translation a"});
    };
    EXPECT_EQ(translations(0.75f), Strings{"translation a b 0.75 0 0"});  // exactly the threshold
    EXPECT_EQ(translations(0.875f), Strings{});
    EXPECT_EQ(translations(1.0f), Strings{"translation a b 1 0 0"});

    const auto rotations = [&](float degrees) {
        sdk::Matrix4 turned = at(1.0f);
        turned.rotateZ(degrees);
        return only(rig.frame(0, {{"a", kOrigin}, {"b", turned}}), {"rotation a"});
    };
    // b turned by -d about z is reported at +d. Angles are compared in [0, 360): 10 against 14
    // and 16 here, while a turn from 0 to -4 would count as 356 degrees.
    EXPECT_EQ(rotations(-10.0f).size(), 1u);
    EXPECT_EQ(rotations(-14.0f), Strings{});
    EXPECT_EQ(rotations(-16.0f).size(), 1u);

    struct Case {
        std::array<float, 3> previous, next;
        float threshold;
        bool changed;
    };
    for (const Case& c : std::vector<Case>{{{0, 0, 10}, {0, 0, 11}, 1.0f, false},
                                           {{0, 0, 10}, {0, 0, 11.5f}, 1.0f, true},
                                           {{-179, 0, 0}, {179, 0, 0}, 1.0f, true},  // 181 against 179
                                           {{-179, 0, 0}, {179, 0, 0}, 2.0f, false},
                                           {{0, 359, 0}, {0, 1, 0}, 357.0f, true},
                                           {{0, 359, 0}, {0, 1, 0}, 358.0f, false}}) {
        EXPECT_EQ(ImageTrackerInternal::compareRotationOffsets(c.previous, c.next, c.threshold), c.changed)
            << c.previous[0] << " " << c.previous[1] << " " << c.previous[2] << " threshold " << c.threshold;
    }
}

TEST(ImageTrackerTest, DistancesWithoutHeightOrFromOutOfRangeValuesAndCloudDefaults) {
    auto configuration = trackerConfiguration();
    configuration->setPhysicalTargetImageHeights({{"a", sdk::Unit<int>::Millimeter(64)}});
    configuration->setDistanceChangedThreshold(100);
    Rig rig(configuration);
    rig.frame(0, {{"a", kOrigin}, {"b", at(0.5f)}});
    // The pair's first target has the height: both hear its distance in millimetres.
    EXPECT_EQ(only(rig.frame(0, {{"a", kOrigin}, {"b", at(0.5f)}}), {"distance"}),
              (Strings{"distance a b 32", "distance b a 32"}));
    // The first target has none: -1, whatever the second has.
    Rig reversed(configuration);
    reversed.frame(0, {{"Z", at(0.5f)}, {"a", kOrigin}});
    EXPECT_EQ(only(reversed.frame(0, {{"Z", at(0.5f)}, {"a", kOrigin}}), {"distance"}),
              (Strings{"distance Z a -1", "distance a Z -1"}));
    // A distance beyond an int, or not a number, is not reported, and the next one is compared
    // with the last one reported.
    for (float bad : {1e30f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        EXPECT_EQ(only(rig.frame(0, {{"a", kOrigin}, {"b", at(bad)}}), {"distance a"}), Strings{}) << bad;
    }
    EXPECT_EQ(only(rig.frame(0, {{"a", kOrigin}, {"b", at(0.5f + 1.6f)}}), {"distance a"}),
              Strings{"distance a b 134"});

    // Built on a cloud service, the tracker keeps 1 mm whatever the configuration says.
    cloud_testing::CloudSdk sdk;
    auto service = std::make_shared<CloudRecognitionServiceInternal>(sdk, "token", "", "collection",
                                                                     "http://127.0.0.1:9", nullptr);
    Events events;
    auto cloudTracker = std::make_shared<ImageTrackerInternal>(
        service, configuration, std::make_shared<RecordingImageObserver>(events));
    const auto distances = [&](float bx) {
        events.clear();
        sdk::Matrix4 view;
        cloudTracker->processState(frameOf(0, {{"a", kOrigin}, {"b", at(bx)}}), view, {});
        return only(events.all(), {"distance a"});
    };
    distances(0.5f);
    EXPECT_EQ(distances(0.5f), Strings{"distance a b 32"});
    EXPECT_EQ(distances(33.5f / 64.0f), Strings{});
    EXPECT_EQ(distances(34.5f / 64.0f), Strings{"distance a b 34"});
    cloudTracker->setDistanceChangedThreshold(100);
    EXPECT_EQ(distances(0.75f), Strings{});
}

TEST(ImageTrackerTest, ExtendedTrackingQualityAndHandlers) {
    Rig rig;
    // New: reported only when it differs from -2, as (quality, quality); tracked: (previous,
    // quality) when it changed; targets without extended tracking never.
    EXPECT_EQ(only(rig.frame(0, {{"a", kOrigin, 0, true, 1}, {"b", at(1), 0, true, -2}, {"c", at(2), 0, false, 1}}),
                   {"quality"}),
              Strings{"quality a 1 1"});
    EXPECT_EQ(only(rig.frame(0, {{"a", kOrigin, 0, true, 2}, {"b", at(1), 0, true, -2}, {"c", at(2), 0, false, 2}}),
                   {"quality"}),
              Strings{"quality a 1 2"});
    EXPECT_EQ(only(rig.frame(0, {{"a", kOrigin, 0, true, 2}}), {"quality"}), Strings{});

    universal_sdk::ImageTrackerInternalParameter& parameter = rig.tracker->getParameters();
    EXPECT_FALSE(rig.tracker->isExtendedTrackingActive());
    rig.tracker->setExtendedTargets({"a"});
    EXPECT_TRUE(rig.tracker->isExtendedTrackingActive());
    Strings heard;
    const auto handler = [&heard](const char* who) {
        return [&heard, who](const std::set<std::string>& previous, const std::set<std::string>& next) {
            heard.push_back(std::string(who) + " " + std::to_string(previous.size()) + " " +
                            std::to_string(next.size()));
        };
    };
    parameter.addExtendedTargetsChangedHandler(1, handler("first"));
    parameter.addExtendedTargetsChangedHandler(1, handler("second"));
    rig.tracker->setExtendedTargets({"a", "b"});
    EXPECT_EQ(heard, (Strings{"first 0 1", "first 0 1", "first 1 2"}));
    parameter.removeExtendedTargetsChangedHandler(1);
    rig.tracker->setExtendedTargets({});
    EXPECT_EQ(heard.size(), 3u);
    EXPECT_FALSE(rig.tracker->isExtendedTrackingActive());
}

TEST(ImageTrackerTest, ResourceEventsEnablingAndRelease) {
    Rig rig;
    HandlerDoubles module(rig.events);
    // Attaching starts the load; the file comes at once, the dataset is made and switched on.
    rig.tracker->setHandlers(module.handlers());
    EXPECT_EQ(rig.events.all(), (Strings{"create /cache/posters.nvc", "finished", "state on"}));
    rig.frame(1, {{"a", kOrigin}, {"b", at(1)}});

    rig.events.clear();
    rig.tracker->setEnabled(false);
    EXPECT_FALSE(rig.tracker->isEnabled());
    EXPECT_EQ(rig.events.all(), (Strings{"state off", "begin -1", "lost a", "lost b", "forceDisabled"}));
    rig.events.clear();
    rig.tracker->setEnabled(false);
    rig.tracker->setEnabled(true);
    rig.tracker->stopExtendedTracking();
    EXPECT_EQ(rig.events.all(), (Strings{"state on", "stop extended"}));

    // A dataset the module could not make: 6002 over the module's error.
    Rig failing;
    HandlerDoubles refusing(failing.events);
    refusing.createAnswer = sdk::CallStatus(false, sdk::Error(1001, "com.norvaso.computer_vision_interface",
                                                              "Unable to create dataset", nullptr, true));
    failing.tracker->setHandlers(refusing.handlers());
    EXPECT_EQ(failing.events.all(),
              (Strings{"create /cache/posters.nvc",
                       "failed 6002 com.norvaso.image_tracker 'The associated image target collection failed "
                       "extraction' over 1001 com.norvaso.computer_vision_interface 'Unable to create dataset'"}));

    // A file that could not be fetched: 6001 over the resource manager's error.
    Rig unreachable;
    unreachable.fetcher->error = sdk::Error(3002, "com.norvaso.resource_manager", "gone", nullptr, true);
    HandlerDoubles idle(unreachable.events);
    unreachable.tracker->setHandlers(idle.handlers());
    EXPECT_EQ(unreachable.events.all(),
              (Strings{"failed 6001 com.norvaso.image_tracker 'The associated image target collection failed to "
                       "load' over 3002 com.norvaso.resource_manager 'gone'"}));
    EXPECT_EQ(unreachable.tracker->getDataLoadState(), 2);

    // Release: the targets still known are reported lost.
    rig.frame(2, {{"a", kOrigin}});
    rig.events.clear();
    rig.tracker.reset();
    EXPECT_EQ(rig.events.all(), (Strings{"begin -1", "lost a"}));
}

TEST(ImageTrackerTest, WithoutAModuleCallsAreReportedNotThrown) {
    Rig rig;
    rig.frame(1, {{"a", kOrigin}});
    rig.events.clear();
    EXPECT_NO_THROW(rig.tracker->stopExtendedTracking());
    EXPECT_NO_THROW(rig.tracker->setEnabled(false));
    const std::string notAttached =
        "failed 6004 com.norvaso.image_tracker 'The image tracker is not attached to a computer vision engine; ";
    EXPECT_EQ(rig.events.all(), (Strings{notAttached + "ignored stopping extended tracking'",
                                         notAttached + "ignored disabling'", "begin -1", "lost a", "forceDisabled"}));
}

TEST(ImageTrackerTest, CloudConflictsGoToTheSolverOrKeepTheCurrentTarget) {
    cloud_testing::CloudSdk sdk;
    for (const bool withSolver : {true, false}) {
        SCOPED_TRACE(withSolver ? "solver" : "no solver");
        Strings solverHeard;
        sdk::TargetConflictSolver solver;
        if (withSolver) {
            solver = [&solverHeard](std::shared_ptr<sdk::TargetInformations> current,
                                    std::shared_ptr<sdk::TargetInformations> recognized,
                                    std::function<void(std::shared_ptr<sdk::TargetInformations>)> resolve) {
                solverHeard.push_back(current->getName() + " or " + recognized->getName());
                resolve(recognized);
            };
        }
        // A token that cannot be sent fails the initialization at once, on this thread.
        auto service = std::make_shared<CloudRecognitionServiceInternal>(sdk, "bad\ntoken", "", "collection",
                                                                         "http://127.0.0.1:9", solver);
        Events events;
        auto tracker = std::make_shared<ImageTrackerInternal>(service, trackerConfiguration(),
                                                              std::make_shared<RecordingImageObserver>(events));
        HandlerDoubles module(events);
        Strings resolved;
        module.makeConflict = [&resolved] {
            return std::make_unique<ImageTrackerInternalHandlers::CloudRecognitionTargetConflict>(
                std::make_shared<universal_sdk::TargetInformationsInternal>("current", 3),
                std::make_shared<universal_sdk::TargetInformationsInternal>("new", 3),
                [&resolved](std::shared_ptr<sdk::TargetInformations> chosen) { resolved.push_back(chosen->getName()); });
        };
        tracker->setHandlers(module.handlers());
        ASSERT_EQ(events.count(), 1u);
        EXPECT_EQ(events.all()[0].rfind("failed 6003 com.norvaso.image_tracker '", 0), 0u) << events.all()[0];
        EXPECT_EQ(tracker->getDataLoadState(), 2);

        events.clear();
        std::stringstream collection;
        universal_sdk::CloudRecognitionData data(true, false, universal_sdk::Pose(), collection, "{}");
        tracker->cloudRecognitionServiceReceivedTrackingData(*service, data);
        EXPECT_EQ(events.all(), (Strings{"stream", "finished"}));
        EXPECT_EQ(resolved, Strings{withSolver ? "new" : "current"});
        EXPECT_EQ(solverHeard, withSolver ? Strings{"current or new"} : Strings{});
        // No conflict: nothing to resolve, still finished.
        module.makeConflict = nullptr;
        tracker->cloudRecognitionServiceReceivedTrackingData(*service, data);
        EXPECT_EQ(resolved.size(), 1u);
        EXPECT_EQ(events.all().back(), "finished");
        tracker.reset();
        EXPECT_EQ(service->getObserverCount(), 0u);
    }
}

}  // namespace norvaso::image_tracker_test
