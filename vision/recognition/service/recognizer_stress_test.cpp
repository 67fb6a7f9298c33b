// The recognizer's shared state under the threads of the engine: frames arriving from a camera
// thread with changing metadata, runs on the pool and from two more threads at once, the
// engine's trackers and masks of changing size every frame, statistics gathered and modes
// switched and datasets' properties and target counts changed by commands meanwhile. At most one
// run may be in progress at any time; ThreadSanitizer checks the rest (scripts/test --tsan).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "testsupport/material.h"
#include "testsupport/temp_dir.h"
#include "vision/base/free_image_for_the_run.h"
#include "vision/compute/engine/compute_engine.h"
#include "vision/map/datasets/map_manager.h"
#include "vision/recognition/runtime/nvmt_classification.h"
#include "vision/recognition/service/recognizer_service.h"
#include "vision/recognition/service/recognizer_testing.h"

namespace ostrel {
namespace {

TEST(RecognizerStress, EngineThreadsAroundRuns) {
    // A run-time target and a scene that shows it, so that runs classify and report.
    norvaso::testing::TempDir dir;
    std::filesystem::create_directories(dir / "targets");
    const auto chelsea = norvaso::testing::skimageImage("chelsea.png");
    const auto moon = norvaso::testing::skimageImage("moon.png");
    ASSERT_TRUE(chelsea && moon) << "python3-skimage provides chelsea.png and moon.png";
    const std::string target = (dir / "targets" / "chelsea.png").string();
    ASSERT_EQ(0, norvaso::testing::runCommand("convert '" + chelsea->string() + "' -resize 320x240! '" + target + "'"));
    ASSERT_EQ(0, norvaso::testing::runCommand(norvaso::testing::testData("recognition/target_archive.sh").string() +
                                              " '" + (dir / "targets").string() + "' '" +
                                              (dir / "targets.zip").string() + "'"));
    const std::string scenePath = (dir / "scene.png").string();
    ASSERT_EQ(0, norvaso::testing::runCommand(norvaso::testing::testData("recognition/make_scene.sh").string() + " '" +
                                              target + "' '" + moon->string() + "' 640x480 '" + scenePath +
                                              "' '0,0 160,120 320,0 480,120 320,240 480,360 0,240 160,360'"));
    Image<unsigned char> loaded, scene;
    Image<unsigned char>::loadFromFile(scenePath, loaded);
    Image<unsigned char>::convertToGreyscale(loaded, scene);
    ASSERT_EQ(scene.width, 640);
    auto images = std::make_shared<NVMTClassification>(false);
    ASSERT_TRUE(images->createDataset((dir / "targets.zip").string()));

    std::shared_ptr<CollectionManager> manager = std::make_shared<MapManager>();
    for (const auto& [id, dataset] : std::map<long, std::shared_ptr<DatasetBase>>{
             {1, testing::goodMapCollection()}, {2, images}}) {
        ASSERT_TRUE(manager->setCollection(id, dataset).success);
        ASSERT_TRUE(manager->activateDataset(id).success);
    }
    testing::RecordingCallbacks callbacks;
    auto scripted = std::make_unique<testing::ScriptedLocalizer>([](const testing::ScriptedLocalizer::Call&) {
        Result3D found;
        found.found = true;
        found.mapIndex = 0;
        return found;
    });
    testing::ScriptedLocalizer& localizer = *scripted;
    auto service = std::make_shared<RecognizerService>(manager, callbacks, std::move(scripted));

    constexpr std::size_t kRuns = 6;
    std::atomic<bool> done{false};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    const auto finished = [&] {
        return done.load() || localizer.calls().size() >= kRuns || std::chrono::steady_clock::now() > deadline;
    };
    std::atomic<int> records{0};
    std::atomic<int> badNames{0};
    const auto gather = [&] {
        InternalStats stats;
        service->updateInternalStats(stats);
        for (const auto& entry : stats.frameData) {
            for (const auto& record : entry.recoStats) {
                ++records;
                if (record.targetName != "1_map0" && record.targetName != "2_chelsea") ++badNames;
            }
        }
    };

    std::vector<std::thread> threads;
    // Camera: every frame replaces the last one, with another field of view each time; a due run
    // goes to the pool unless one is waiting already.
    threads.emplace_back([&] {
        ThreadPool* pool = cmp::ComputeEngine::get_instance()->getThreadPool();
        PoolTask queued;
        for (long id = 1; !finished(); ++id) {
            norvaso::sdk::ManagedCameraFrame frame = testing::greyFrame(scene, id % 2 ? 60.0f : 75.0f, id);
            service->newCameraFrameAvailable(frame);
            if (service->shouldRunRecognition() && !(queued && queued->state.load() == PoolTaskData::kQueued)) {
                queued = std::make_shared<PoolTaskData>([service] { service->recognize(); });
                queued->name = "Recognize Task";
                queued->ownerId = 3902;
                queued->state = PoolTaskData::kQueued;
                queued->waitTimer.start();
                pool->enqueue(queued, TaskPriorityLow);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        pool->stopForId(3902);
    });
    // Runs started from two more threads at the same time.
    for (int racer = 0; racer < 2; ++racer) {
        threads.emplace_back([&] {
            while (!finished()) {
                service->recognize();
                std::this_thread::yield();
            }
        });
    }
    // The engine's frame step: trackers that come and go, masks of three sizes and none.
    threads.emplace_back([&] {
        // Each size twice in a row: the second copy goes into the buffer of the first.
        const auto mask = [](int width, int height) {
            return std::make_shared<Image<unsigned char>>(width, height, nullptr, FrameColorSpaceGreyscale);
        };
        const std::vector<std::shared_ptr<Image<unsigned char>>> masks = {
            mask(1280, 960), mask(1280, 960), mask(640, 480), mask(640, 480), mask(320, 240), mask(320, 240), nullptr};
        const auto tracker = std::make_shared<testing::TestTracker>();
        for (int frame = 0; !finished(); ++frame) {
            RecognizerService::TrackersByDataset trackers;
            if (frame % 5 == 0) trackers[2].push_back(tracker);
            service->updateRecognizerService(trackers, masks[frame % masks.size()], frame % 3 != 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    // Statistics and commands: modes, and extended tracking of both datasets switched on and off,
    // which makes the manager copy the map collection's maps and put them back under the
    // collection's guard while runs read them.
    threads.emplace_back([&] {
        for (int i = 0; !finished(); ++i) {
            gather();
            service->setHDRecognition(i % 2 == 0, i % 4 == 0);
            service->setLowPowerMode(i % 3 == 0);
            images->maxNumberOfTargets = 1 + i % 3;  // as the engine's SetMaxNumberOfTargets does
            if (i % 5 == 0) {
                DatasetProperties properties;
                properties.targetName = "*";
                properties.extended = i % 10 == 0;
                manager->changeDatasetPropertiesForDataset(1, properties);
                manager->changeDatasetPropertiesForDataset(2, properties);
                manager->resetActiveMap(1);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
    });
    for (std::thread& thread : threads) thread.join();
    done = true;
    gather();

    EXPECT_GE(localizer.calls().size(), kRuns) << "runs kept coming";
    EXPECT_EQ(localizer.maxInFlight.load(), 1) << "two runs overlapped";
    EXPECT_GE(records.load(), static_cast<int>(kRuns)) << "every run's object result reaches the statistics";
    EXPECT_EQ(badNames.load(), 0);
    EXPECT_FALSE(callbacks.patchTargetNames().empty()) << "the target was recognised at least once";
}

}  // namespace
}  // namespace ostrel
