// The command contract: creation changes nothing, every command reports exactly once on the
// thread that runs it before it returns (queued or run at once), default and empty completions,
// composite commands that run their inner commands in place, and the const queries.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "vision/service/command_testing.h"

namespace ostrel {
namespace {

using testing::CommandEngine;

// Counts the calls of the completions it makes and notes the thread of the last one.
struct CompletionProbe {
    int calls = 0;
    std::thread::id thread;
    void hit() {
        ++calls;
        thread = std::this_thread::get_id();
    }
    StatusCompletion status() {
        return [this](ReturnStatus) { hit(); };
    }
    DoneCompletion done() {
        return [this] { hit(); };
    }
    template <typename T>
    std::function<void(T)> value() {
        return [this](T) { hit(); };
    }
};

struct CommandMaker {
    const char* name;
    std::function<std::unique_ptr<FvBaseCommand>(FvBaseCommandFactory&, CompletionProbe&)> make;
};

// All 27 create operations, with arguments that reach the end of each command's work.
std::vector<CommandMaker> everyCommand() {
    using F = FvBaseCommandFactory;
    using P = CompletionProbe;
    return {
        {"SetDataset", [](F& f, P& p) { return f.createSetDatasetCommand(4, nullptr, p.status()); }},
        {"SetDatasetFromStream",
         [](F& f, P& p) { return f.createSetDatasetFromStreamCommand(4, nullptr, nullptr, p.status()); }},
        {"ActivateDataset", [](F& f, P& p) { return f.createActivateDatasetCommand(4, p.status()); }},
        {"DeactivateDataset", [](F& f, P& p) { return f.createDeactivateDatasetCommand(4, p.status()); }},
        {"DestroyDataset", [](F& f, P& p) { return f.createDestroyDatasetCommand(4, p.status()); }},
        {"SaveDataset", [](F& f, P& p) { return f.createSaveDatasetCommand(4, "none.nvo", p.status()); }},
        {"StopExtendedTracking", [](F& f, P& p) { return f.createStopExtendedTrackingCommand(4, p.status()); }},
        {"SetLowPowerMode", [](F& f, P& p) { return f.createSetLowPowerModeCommand(true, p.done()); }},
        {"ChangeDatasetPropertiesForTarget",
         [](F& f, P& p) { return f.createChangeDatasetPropertiesForTargetCommand(4, DatasetProperties{}, p.status()); }},
        {"StartMap", [](F& f, P& p) { return f.createStartMapCommand(4, TrackModeInstant, p.done()); }},
        {"Reset", [](F& f, P& p) { return f.createResetCommand(p.done()); }},
        {"SetRecognitionOnly", [](F& f, P& p) { return f.createSetRecognitionOnlyCommand(false, p.done()); }},
        {"GetPointCloud",
         [](F& f, P& p) { return f.createGetPointCloudCommand(4, p.value<std::vector<PointXYZ>&>()); }},
        {"GetPoint3d", [](F& f, P& p) { return f.createGetPoint3dCommand(4, 0.5f, 0.5f, p.value<PointXYZ*>()); }},
        {"SetInstantTrackingPlaneOrientation",
         [](F& f, P& p) { return f.createSetInstantTrackingPlaneOrientationCommand(30.0, p.done()); }},
        {"UpdateOrientation", [](F& f, P& p) { return f.createUpdateOrientationCommand(nullptr, p.done()); }},
        {"UpdateAlignmentPose",
         [](F& f, P& p) { return f.createUpdateAlignmentPoseCommand(norvaso::sdk::Matrix4(), p.done()); }},
        {"SetHDTracking", [](F& f, P& p) { return f.createSetHDTrackingCommand(false, p.done()); }},
        {"SetHDRecognition", [](F& f, P& p) { return f.createSetHDRecognitionCommand(true, p.done()); }},
        {"SetMaxNumberOfTargets", [](F& f, P& p) { return f.createSetMaxNumberOfTargetsCommand(4, 3, p.status()); }},
        {"GetPropertiesForTarget",
         [](F& f, P& p) { return f.createGetPropertiesForTargetCommand(4, "a", p.value<TargetProperties>()); }},
        {"GetBoundingBoxes",
         [](F& f, P& p) {
             return f.createGetBoundingBoxesCommand(
                 p.value<std::map<std::string, norvaso::sdk::Rectangle<int>>>());
         }},
        {"ResetPlaneDetection", [](F& f, P& p) { return f.createResetPlaneDetectionCommand(p.done()); }},
        {"SetPlaneDetectionMode",
         [](F& f, P& p) { return f.createSetPlaneDetectionModeCommand(PlaneDetection::ModeConvexHull, p.done()); }},
        {"GetPlaneDetectionMode",
         [](F& f, P& p) { return f.createGetPlaneDetectionModeCommand(p.value<PlaneDetection::Mode>()); }},
        {"SetPlaneFilter",
         [](F& f, P& p) { return f.createSetPlaneFilterCommand(PlaneTypeVertical, p.done()); }},
        {"GetPlaneFilter", [](F& f, P& p) { return f.createGetPlaneFilterCommand(p.value<PlaneType>()); }},
    };
}

TEST(EngineCommandTest, EveryCommandReportsOnceOnTheThreadThatRunsItBeforeItReturns) {
    const std::vector<CommandMaker> makers = everyCommand();
    ASSERT_EQ(27u, makers.size());
    for (const CommandMaker& maker : makers) {
        SCOPED_TRACE(maker.name);
        CommandEngine engine;
        // At once, from a thread of the caller's own.
        CompletionProbe now;
        int callsWhenReturned = -1;
        std::thread::id caller;
        std::thread([&] {
            caller = std::this_thread::get_id();
            engine.run(maker.make(engine.factory(), now));
            callsWhenReturned = now.calls;
        }).join();
        EXPECT_EQ(1, callsWhenReturned);
        EXPECT_EQ(1, now.calls);
        EXPECT_EQ(caller, now.thread);

        // Queued: the next step runs it on the step's thread.
        CompletionProbe queued;
        engine.service.sendCommand(maker.make(engine.factory(), queued));
        EXPECT_EQ(0, queued.calls);
        engine.service.processSync();
        EXPECT_EQ(1, queued.calls);
        EXPECT_EQ(std::this_thread::get_id(), queued.thread);
    }
}

TEST(EngineCommandTest, CreatingChangesNothingAndAnUnrunCommandReportsNothing) {
    CommandEngine engine;
    FvBaseCommandFactory& factory = engine.factory();
    engine.tables().trackers[8].push_back(std::make_shared<testing::ReportingTracker>("kept"));
    CompletionProbe probe;
    {
        auto a = factory.createStartMapCommand(8, TrackModeInstant, probe.done());
        auto b = factory.createResetCommand(probe.done());
        auto c = factory.createSetDatasetCommand(9, std::make_shared<MapCollection>(), probe.status());
        auto d = factory.createSetLowPowerModeCommand(true, probe.done());
        auto e = factory.createDeactivateDatasetCommand(8, probe.status());
        EXPECT_FALSE(engine.registered(8));
        EXPECT_FALSE(engine.registered(9));
        EXPECT_EQ(-1, engine.service.getDatasetIdInstant());
        EXPECT_TRUE(engine.tables().initializers.empty());
        EXPECT_TRUE(engine.tables().trackModes.empty());
        ASSERT_EQ(1u, engine.tables().trackers[8].size());
        EXPECT_TRUE(engine.tables().trackers[8][0]->isTrackerActive());
    }
    EXPECT_EQ(0, probe.calls);
}

// The defaults of the interface report nothing and still apply the effect; an empty completion
// is a no-op rather than std::bad_function_call on the step.
TEST(EngineCommandTest, DefaultAndEmptyCompletionsStillApplyTheEffect) {
    CommandEngine engine;
    FvBaseCommandFactory& factory = engine.factory();
    engine.run(factory.createSetDatasetCommand(3, testing::pictureCollection({"coins.png"})));
    engine.run(factory.createActivateDatasetCommand(3));
    EXPECT_TRUE(engine.active(3));
    engine.run(factory.createSetPlaneDetectionModeCommand(PlaneDetection::ModeTriangulation));
    engine.run(factory.createSetPlaneFilterCommand(PlaneTypeHorizontalUpward));

    PlaneDetection::Mode mode = PlaneDetection::ModeOff;
    PlaneType filter = PlaneTypeNone;
    engine.run(factory.createGetPlaneDetectionModeCommand([&](PlaneDetection::Mode m) { mode = m; }));
    engine.run(factory.createGetPlaneFilterCommand([&](PlaneType t) { filter = t; }));
    EXPECT_EQ(PlaneDetection::ModeTriangulation, mode);
    EXPECT_EQ(PlaneTypeHorizontalUpward, filter);

    EXPECT_NO_THROW(engine.run(factory.createDeactivateDatasetCommand(3, StatusCompletion())));
    EXPECT_FALSE(engine.active(3));
    EXPECT_NO_THROW(engine.run(factory.createStartMapCommand(6, TrackModeInstant, DoneCompletion())));
    EXPECT_EQ(6, engine.service.getDatasetIdInstant());
    EXPECT_NO_THROW(engine.run(factory.createGetPoint3dCommand(6, 0.5f, 0.5f, Point3dCompletion())));
    EXPECT_NO_THROW(engine.run(factory.createGetBoundingBoxesCommand(BoundingBoxesCompletion())));
}

// Composite commands, run through executeCommandSync (which holds the command mutex): their
// inner commands run in place, without the mutex, and the outer completion, called once, sees
// their effects.
TEST(EngineCommandTest, CompositeCommandsReportOnceAfterTheirInnerCommands) {
    CommandEngine engine;
    FvBaseCommandFactory& factory = engine.factory();

    int startMapReports = 0;
    engine.run(factory.createStartMapCommand(1, TrackModeInstant, [] {}));
    engine.run(factory.createStartMapCommand(2, TrackModeInstant, [&] {
        ++startMapReports;
        EXPECT_FALSE(engine.registered(1)) << "the previous instant map is gone first";
        EXPECT_TRUE(engine.active(2));
        EXPECT_EQ(1u, engine.tables().initializers.count(2));
    }));
    EXPECT_EQ(1, startMapReports);

    int streamReports = 0;
    engine.run(factory.createSetDatasetFromStreamCommand(
        3, testing::pictureCollection({"coins.png"}), nullptr, [&](ReturnStatus status) {
            ++streamReports;
            EXPECT_TRUE(status.success);
            EXPECT_TRUE(engine.active(3)) << "the inner activation ran";
        }));
    EXPECT_EQ(1, streamReports);

    auto planes = std::make_shared<testing::HitPlaneDetection>();
    testing::FalvinIr3dServiceAccess::setPlaneDetection(engine.service, planes);
    planes->hit = Eigen::Vector3f(1.0f, 2.0f, 3.0f);
    engine.tables().trackers[2] = {std::make_shared<testing::BoxAndCloudTracker>(
        "cloud", norvaso::sdk::Rectangle<int>(), std::vector<PointXYZ>{{0, 0, 1}, {0, 1, 1}})};
    int pointReports = 0;
    engine.run(engine.factory().createGetPoint3dCommand(2, 0.25f, 0.75f, [&](PointXYZ* point) {
        ++pointReports;
        ASSERT_NE(nullptr, point);
        EXPECT_EQ(2u, planes->cloudSize) << "the inner point cloud was handed to the hit test";
        EXPECT_EQ(0.25f, planes->asked.first);
        EXPECT_EQ(0.75f, planes->asked.second);
        EXPECT_EQ(2.0f, point->y);
    }));
    EXPECT_EQ(1, pointReports);

    // Switching a matched target's extended tracking off drops the dataset's trackers inside.
    auto tracker = std::make_shared<testing::ReportingTracker>("coins_1");
    engine.tables().trackers[3] = {tracker};
    engine.run(engine.factory().createChangeDatasetPropertiesForTargetCommand(3, {false, true, false, "*", 1}));
    int changeReports = 0;
    engine.run(engine.factory().createChangeDatasetPropertiesForTargetCommand(
        3, {false, false, false, "coins", 1}, [&](ReturnStatus status) {
            ++changeReports;
            EXPECT_TRUE(status.success);
            EXPECT_TRUE(engine.tables().trackers[3].empty()) << "the inner StopExtendedTracking ran";
        }));
    EXPECT_EQ(1, changeReports);
}

TEST(EngineCommandTest, QueriesAreMadeThroughAConstFactory) {
    CommandEngine engine;
    const FvBaseCommandFactory& factory = engine.factory();
    engine.run(engine.factory().createSetPlaneDetectionModeCommand(PlaneDetection::ModeConvexHullAndTriangulation));
    engine.run(engine.factory().createSetPlaneFilterCommand(
        static_cast<PlaneType>(PlaneTypeVertical | PlaneTypeArbitrary)));
    PlaneDetection::Mode mode = PlaneDetection::ModeOff;
    PlaneType filter = PlaneTypeNone;
    engine.run(factory.createGetPlaneDetectionModeCommand([&](PlaneDetection::Mode m) { mode = m; }));
    engine.run(factory.createGetPlaneFilterCommand([&](PlaneType t) { filter = t; }));
    EXPECT_EQ(PlaneDetection::ModeConvexHullAndTriangulation, mode);
    EXPECT_EQ(PlaneTypeVertical | PlaneTypeArbitrary, filter);

    // Resetting plane detection keeps its settings.
    int resets = 0;
    engine.run(engine.factory().createResetPlaneDetectionCommand([&] { ++resets; }));
    engine.run(factory.createGetPlaneDetectionModeCommand([&](PlaneDetection::Mode m) { mode = m; }));
    EXPECT_EQ(1, resets);
    EXPECT_EQ(PlaneDetection::ModeConvexHullAndTriangulation, mode);
}

}  // namespace
}  // namespace ostrel
