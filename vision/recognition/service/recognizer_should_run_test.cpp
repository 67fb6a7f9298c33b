// When a recognition run is due: active datasets, their good flags, the engine's trackers against
// each dataset's maximum, and the stopped and running states.
#include <gtest/gtest.h>

#include <stdexcept>

#include "vision/recognition/service/recognizer_service.h"
#include "vision/recognition/service/recognizer_testing.h"

namespace ostrel {
namespace {

struct Tracked {
    bool active;
    bool extended;
};

struct DatasetSpec {
    bool good;
    int maxNumberOfTargets;
    std::vector<Tracked> trackers;
};

TEST(RecognizerShouldRun, ActiveDatasetsTrackersAndStates) {
    const struct {
        const char* name;
        std::vector<DatasetSpec> datasets;  // ids 1, 2, ...
        bool stopped;
        bool expected;
    } cases[] = {
        {"no active dataset", {}, false, false},
        {"no good dataset", {{false, 1, {}}}, false, false},
        {"a good dataset, nothing tracked", {{true, 1, {}}}, false, true},
        {"stopped", {{true, 1, {}}}, true, false},
        {"one tracker fills a maximum of one", {{true, 1, {{true, false}}}}, false, false},
        {"two trackers fill a maximum of two", {{true, 2, {{true, false}, {true, false}}}}, false, false},
        {"a lost tracker leaves room", {{true, 2, {{true, false}, {false, false}}}}, false, true},
        {"one extended tracker fills a maximum of five", {{true, 5, {{true, true}}}}, false, false},
        {"an extended tracker counted after others still fills it", {{true, 5, {{true, false}, {true, true}}}}, false,
         false},
        {"a lost extended tracker counts for nothing", {{true, 5, {{false, true}}}}, false, true},
        {"one dataset full, the other with room", {{true, 1, {{true, false}}}, {true, 2, {{true, false}}}}, false, true},
        {"every dataset full", {{true, 1, {{true, false}}}, {true, 1, {{true, true}}}}, false, false},
        // Room is counted over all active datasets once one of them is good.
        {"room only in a dataset that is not good", {{true, 1, {{true, false}}}, {false, 1, {}}}, false, true},
        {"a maximum of 0 leaves no room", {{true, 0, {}}}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto datasets = std::make_shared<testing::TestDatasets>();
        std::shared_ptr<CollectionManager> manager = datasets;
        testing::RecordingCallbacks callbacks;
        RecognizerService service(manager, callbacks);
        RecognizerService::TrackersByDataset trackers;
        long id = 1;
        for (const DatasetSpec& spec : c.datasets) {
            std::shared_ptr<MapCollection> dataset =
                spec.good ? testing::goodMapCollection() : std::make_shared<MapCollection>();
            dataset->maxNumberOfTargets = spec.maxNumberOfTargets;
            datasets->add(id, dataset);
            for (const Tracked& tracked : spec.trackers)
                trackers[id].push_back(std::make_shared<testing::TestTracker>(tracked.active, tracked.extended));
            ++id;
        }
        // Trackers of a dataset that is not active are not counted anywhere.
        trackers[99].push_back(std::make_shared<testing::TestTracker>());
        service.updateRecognizerService(trackers, nullptr, false);
        service.setStopped(c.stopped);
        EXPECT_EQ(service.shouldRunRecognition(), c.expected);
    }
}

// A tracker that stops being active lets runs resume; one that becomes active fills the room.
// The flags are read when the step hands its trackers over, not later from the camera thread
// while the step may be running them.
TEST(RecognizerShouldRun, FollowsTheTrackersOfEachFrame) {
    auto datasets = std::make_shared<testing::TestDatasets>();
    std::shared_ptr<CollectionManager> manager = datasets;
    testing::RecordingCallbacks callbacks;
    RecognizerService service(manager, callbacks);
    auto collection = testing::goodMapCollection();
    collection->maxNumberOfTargets = 2;
    datasets->add(4, collection);
    auto first = std::make_shared<testing::TestTracker>(), second = std::make_shared<testing::TestTracker>();
    const RecognizerService::TrackersByDataset trackers = {{4, {first, second}}};
    service.updateRecognizerService(trackers, nullptr, true);
    EXPECT_FALSE(service.shouldRunRecognition());
    second->active = false;
    EXPECT_FALSE(service.shouldRunRecognition()) << "not before the next step hands the trackers over";
    service.updateRecognizerService(trackers, nullptr, true);
    EXPECT_TRUE(service.shouldRunRecognition());
    second->active = true;
    service.updateRecognizerService(trackers, nullptr, true);
    EXPECT_FALSE(service.shouldRunRecognition());
    service.updateRecognizerService({}, nullptr, false);
    EXPECT_TRUE(service.shouldRunRecognition());
}

// While a run is in progress no other run is due, and a run queued meanwhile returns at once;
// afterwards runs are due again. A stopped recognizer does not run at all.
TEST(RecognizerShouldRun, OneRunAtATime) {
    auto datasets = std::make_shared<testing::TestDatasets>();
    std::shared_ptr<CollectionManager> manager = datasets;
    testing::RecordingCallbacks callbacks;
    RecognizerService* service = nullptr;
    bool dueDuringRun = true;
    auto localizer = std::make_unique<testing::ScriptedLocalizer>([&](const testing::ScriptedLocalizer::Call&) {
        dueDuringRun = service->shouldRunRecognition();
        service->recognize();  // a second run while this one is in progress
        return Result3D();
    });
    testing::ScriptedLocalizer& calls = *localizer;
    RecognizerService recognizer(manager, callbacks, std::move(localizer));
    service = &recognizer;
    datasets->add(1, testing::goodMapCollection());
    Image<unsigned char> picture(64, 48, nullptr, FrameColorSpaceGreyscale);
    norvaso::sdk::ManagedCameraFrame frame = testing::greyFrame(picture);
    recognizer.newCameraFrameAvailable(frame);

    recognizer.recognize();
    EXPECT_FALSE(dueDuringRun);
    EXPECT_EQ(calls.calls().size(), 1u);
    EXPECT_TRUE(recognizer.shouldRunRecognition());

    recognizer.setStopped(true);
    EXPECT_FALSE(recognizer.shouldRunRecognition());
    recognizer.recognize();
    EXPECT_EQ(calls.calls().size(), 1u);
    recognizer.setStopped(false);
    recognizer.recognize();
    EXPECT_EQ(calls.calls().size(), 2u);
}

// The low-power mode reaches the relocaliser with the next run, before it relocalises; a mode set
// during a run waits for the one after.
TEST(RecognizerShouldRun, LowPowerModeReachesTheRelocaliserBetweenItsCalls) {
    auto datasets = std::make_shared<testing::TestDatasets>();
    std::shared_ptr<CollectionManager> manager = datasets;
    testing::RecordingCallbacks callbacks;
    RecognizerService* service = nullptr;
    int call = 0;
    auto localizer = std::make_unique<testing::ScriptedLocalizer>([&](const testing::ScriptedLocalizer::Call&) {
        if (++call == 2) service->setLowPowerMode(false);
        return Result3D();
    });
    testing::ScriptedLocalizer& calls = *localizer;
    RecognizerService recognizer(manager, callbacks, std::move(localizer));
    service = &recognizer;
    datasets->add(1, testing::goodMapCollection());
    Image<unsigned char> picture(64, 48, nullptr, FrameColorSpaceGreyscale);
    norvaso::sdk::ManagedCameraFrame frame = testing::greyFrame(picture);
    recognizer.newCameraFrameAvailable(frame);

    recognizer.recognize();
    recognizer.setLowPowerMode(true);
    EXPECT_TRUE(calls.lowPowerCalls.empty()) << "not while no run is in progress";
    for (int run = 0; run < 3; ++run) recognizer.recognize();
    const std::vector<testing::ScriptedLocalizer::Call> made = calls.calls();
    ASSERT_EQ(made.size(), 4u);
    EXPECT_EQ((std::vector<bool>{made[0].lowPower, made[1].lowPower, made[2].lowPower, made[3].lowPower}),
              (std::vector<bool>{false, true, false, false}));
    EXPECT_EQ(calls.lowPowerCalls, (std::vector<bool>{true, false}));
}

// A run that ends in an exception (the pool's worker catches and logs it) does not keep later
// runs out.
TEST(RecognizerShouldRun, RunEndingInAnExceptionLeavesRoomForTheNext) {
    auto datasets = std::make_shared<testing::TestDatasets>();
    std::shared_ptr<CollectionManager> manager = datasets;
    testing::RecordingCallbacks callbacks;
    int call = 0;
    auto localizer = std::make_unique<testing::ScriptedLocalizer>([&](const testing::ScriptedLocalizer::Call&) {
        if (++call == 1) throw std::runtime_error("relocaliser failed");
        return Result3D();
    });
    RecognizerService recognizer(manager, callbacks, std::move(localizer));
    datasets->add(1, testing::goodMapCollection());
    Image<unsigned char> picture(64, 48, nullptr, FrameColorSpaceGreyscale);
    norvaso::sdk::ManagedCameraFrame frame = testing::greyFrame(picture);
    recognizer.newCameraFrameAvailable(frame);

    EXPECT_THROW(recognizer.recognize(), std::runtime_error);
    EXPECT_TRUE(recognizer.shouldRunRecognition());
    recognizer.recognize();
    EXPECT_EQ(call, 2);
}

}  // namespace
}  // namespace ostrel
