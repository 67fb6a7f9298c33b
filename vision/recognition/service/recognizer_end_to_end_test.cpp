// The recognizer as the vision engine drives it: 60 NV21 camera frames of three scenes made by
// ImageMagick and ffmpeg (testdata/recognition), fed from a camera thread of their own; runs
// queued as "Recognize Task" on queue 2 of the vision thread pool; a tracker per recognised
// target that follows it while its scene is shown; statistics gathered every frame. Each target
// must be recognised while it is shown, once, and reported through the statistics.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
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

using testing::skimage;
// Stands in for the vision engine service: the camera step hands the frame over and queues a run
// when one is due and none is waiting; the engine step lets its trackers follow the targets of the
// shown scene, tells the recognizer about them and gathers the statistics.
class EngineStandIn : public RecognizerServiceInterface {
public:
    static constexpr long kOwner = 3901;

    explicit EngineStandIn(std::shared_ptr<CollectionManager>& manager)
        : recognizer_(std::make_shared<RecognizerService>(manager, *this)) {}

    ~EngineStandIn() override {
        recognizer_->setStopped(true);
        pool()->stopForId(kOwner);
    }

    void createPatchTracker(const std::pair<long, std::shared_ptr<DatasetBase>>& dataset, const TooN::SE3<float>&,
                            const Model2d& model) override {
        std::lock_guard lock(mutex_);
        trackers_[dataset.first].push_back({model->name, std::make_shared<testing::TestTracker>()});
        created_.push_back(model->name);
    }
    void createSlamTracker(const std::pair<long, std::shared_ptr<DatasetBase>>&, const Result3D&) override {}
    void readAlignmentPose(TooN::SE3<float>& pose) const override { pose = TooN::SE3<float>(); }

    void cameraStep(norvaso::sdk::ManagedCameraFrame& frame) {
        recognizer_->newCameraFrameAvailable(frame);
        if (!recognizer_->shouldRunRecognition()) return;
        // A newer frame does not need a second run: the waiting one takes the latest frame.
        if (queued_ && queued_->state.load() == PoolTaskData::kQueued) return;
        queued_ = std::make_shared<PoolTaskData>([recognizer = recognizer_] { recognizer->recognize(); });
        queued_->name = "Recognize Task";
        queued_->ownerId = kOwner;
        queued_->state = PoolTaskData::kQueued;
        queued_->waitTimer.start();
        pool()->enqueue(queued_, TaskPriorityLow);
        ++runsQueued;
    }

    void engineStep(const std::string& shown) {
        RecognizerService::TrackersByDataset trackers;
        bool tracking = false;
        {
            std::lock_guard lock(mutex_);
            for (auto& [id, list] : trackers_) {
                // A tracker loses its target when the scene no longer shows it; lost ones go.
                std::erase_if(list, [&shown](const Followed& followed) { return followed.target != shown; });
                for (const Followed& followed : list) trackers[id].push_back(followed.tracker);
                tracking = tracking || !list.empty();
            }
        }
        recognizer_->updateRecognizerService(trackers, nullptr, tracking);
        stats.frameData.emplace_back();
        recognizer_->updateInternalStats(stats);
    }

    // Waits for the queued run, if any.
    void waitForRun() {
        while (queued_ && queued_->state.load() != PoolTaskData::kFinished)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    bool follows(const std::string& target) {
        std::lock_guard lock(mutex_);
        for (const auto& [id, list] : trackers_)
            for (const Followed& followed : list)
                if (followed.target == target) return true;
        return false;
    }
    std::vector<std::string> created() {
        std::lock_guard lock(mutex_);
        return created_;
    }

    InternalStats stats;
    int runsQueued = 0;

private:
    struct Followed {
        std::string target;
        std::shared_ptr<testing::TestTracker> tracker;
    };
    static ThreadPool* pool() { return cmp::ComputeEngine::get_instance()->getThreadPool(); }

    std::shared_ptr<RecognizerService> recognizer_;
    PoolTask queued_;
    std::mutex mutex_;
    std::map<long, std::vector<Followed>> trackers_;
    std::vector<std::string> created_;
};

TEST(RecognizerEndToEnd, SixtyFramesOfThreeScenes) {
    norvaso::testing::TempDir dir;
    std::filesystem::create_directories(dir / "targets");
    const std::vector<std::string> shown = {"astronaut", "chelsea", "coffee"};
    for (const char* photo : {"astronaut", "chelsea", "camera", "coffee", "motorcycle_left"}) {
        ASSERT_EQ(0, norvaso::testing::runCommand("convert '" + skimage(std::string(photo) + ".png") +
                                                  "' -resize 320x240! '" +
                                                  (dir / "targets" / (std::string(photo) + ".png")).string() + "'"));
    }
    ASSERT_EQ(0, norvaso::testing::runCommand(norvaso::testing::testData("recognition/target_archive.sh").string() +
                                              " '" + (dir / "targets").string() + "' '" +
                                              (dir / "targets.zip").string() + "'"));
    auto dataset = std::make_shared<NVMTClassification>(false);
    ASSERT_TRUE(dataset->createDataset((dir / "targets.zip").string()));

    // Each target in its own perspective over a photograph, as NV21 frames.
    const char* const corners[] = {"0,0 150,110 320,0 470,130 320,240 480,370 0,240 160,350",
                                   "0,0 180,100 320,0 440,140 320,240 440,340 0,240 180,380",
                                   "0,0 140,130 320,0 490,110 320,240 470,350 0,240 150,370"};
    std::vector<std::vector<unsigned char>> frames;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const std::string png = (dir / (shown[i] + "_scene.png")).string();
        const std::string raw = (dir / (shown[i] + ".nv21")).string();
        ASSERT_EQ(0, norvaso::testing::runCommand(
                         norvaso::testing::testData("recognition/make_scene.sh").string() + " '" +
                         (dir / "targets" / (shown[i] + ".png")).string() + "' '" + skimage("moon.png") +
                         "' 640x480 '" + png + "' '" + corners[i] + "'"));
        ASSERT_EQ(0, norvaso::testing::runCommand(norvaso::testing::testData("recognition/camera_frame.sh").string() +
                                                  " '" + png + "' 640x480 nv21 '" + raw + "'"));
        std::ifstream in(raw, std::ios::binary);
        frames.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        ASSERT_EQ(frames.back().size(), 640u * 480u * 3u / 2u);
    }

    std::shared_ptr<CollectionManager> manager = std::make_shared<MapManager>();
    ASSERT_TRUE(manager->setCollection(1, dataset).success);
    ASSERT_TRUE(manager->activateDataset(1).success);
    EngineStandIn engine(manager);
    std::vector<std::string> missed;
    std::thread camera([&] {
        for (int i = 0; i < 60; ++i) {
            const std::size_t scene = static_cast<std::size_t>(i) / 20;
            const std::vector<unsigned char>& bytes = frames[scene];
            norvaso::sdk::ManagedCameraFrame frame = testing::requestedFrame(
                norvaso::sdk::ColorSpace::YUV_420_NV21, 640, 480,
                {norvaso::sdk::CameraFramePlane(bytes.data(), 640 * 480, 1, 640),
                 norvaso::sdk::CameraFramePlane(bytes.data() + 640 * 480, 640 * 240, 2, 640)},
                60.0f, i + 1);
            engine.cameraStep(frame);
            // Until its target is found every frame gets its run; that keeps the test independent
            // of how fast this machine recognises.
            if (!engine.follows(shown[scene])) engine.waitForRun();
            engine.engineStep(shown[scene]);
            if (i % 20 == 19 && !engine.follows(shown[scene])) missed.push_back(shown[scene]);
        }
    });
    camera.join();

    EXPECT_TRUE(missed.empty()) << missed.size() << " targets were not recognised while shown";
    EXPECT_EQ(engine.created(), shown) << "each target once, in the order shown";
    EXPECT_GE(engine.runsQueued, 3);
    ASSERT_EQ(engine.stats.frameData.size(), 60u);
    std::vector<std::string> reported;
    for (const auto& entry : engine.stats.frameData) {
        for (const auto& record : entry.recoStats) {
            if (record.curValid != 1) continue;
            reported.push_back(record.targetName);
            ASSERT_EQ(record.curPose.size(), 7u);
            EXPECT_GT(record.curPose[2], 0.0) << "the target lies in front of the camera";
            double norm = 0.0;
            for (int i = 3; i < 7; ++i) norm += record.curPose[i] * record.curPose[i];
            EXPECT_NEAR(norm, 1.0, 1e-5) << "a unit quaternion";
            EXPECT_GE(record.curMatches, 6);
        }
    }
    EXPECT_EQ(reported, (std::vector<std::string>{"1_astronaut", "1_chelsea", "1_coffee"}));
}

}  // namespace
}  // namespace ostrel
