// The engine's commands against the same engine calls made directly, without command objects,
// in the same run (goal <= 1.5 each): the bounding-box query that the image module runs at once
// on the render thread, with 1, 5 and 20 tracked targets on a 1280 x 720 camera (boxes scaled
// back by 2); and one step's drain of 10 queued commands (made, queued and run), which must also
// stay under 0.5 % of a 16.6 ms frame.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/nv21_frame.h"
#include "bench/side_ratio_reporter.h"
#include "sdk/foundation/free_image_users.h"
#include "sdk/foundation/managed_camera_frame.h"
#include "vision/imagetracking/stub_tracker_testing.h"
#include "vision/service/falvin_ir3d_service.h"
#include "vision/service/fv_base_command_factory.h"

namespace {

using Boxes = std::map<std::string, norvaso::sdk::Rectangle<int>>;

class BoxTracker : public ostrel::testing::StubTracker {
public:
    BoxTracker(std::string name, int at) : StubTracker(std::move(name)), box_(at, at + 1, 120, 90) {}
    norvaso::sdk::Rectangle<int> getBoundingBox() override { return box_; }

private:
    norvaso::sdk::Rectangle<int> box_;
};

// A synchronous engine set up by one step on a 1280 x 720 frame (processed at half size), with
// `targets` trackers spread over three datasets.
std::unique_ptr<ostrel::FalvinIr3dService> engineWith(int targets) {
    static const norvaso::bench::Nv21Frame<1280, 720> source;
    auto engine = std::make_unique<ostrel::FalvinIr3dService>(true);
    norvaso::sdk::ManagedCameraFrame frame(source.frame());
    engine->newCameraFrameAvailable(frame);
    engine->processSync();
    for (int i = 0; i < targets; ++i) {
        engine->trackingTables().trackers[i % 3].push_back(
            std::make_shared<BoxTracker>("target" + std::to_string(i) + "_" + std::to_string(i + 1), 10 * i));
    }
    return engine;
}

void BM_BoundingBoxes_Ours(benchmark::State& state) {
    auto engine = engineWith(static_cast<int>(state.range(0)));
    ostrel::FvBaseCommandFactory& factory = *engine->getCommandFactory();
    std::size_t delivered = 0;
    for (auto _ : state) {
        engine->executeCommandSync(factory.createGetBoundingBoxesCommand([&](Boxes boxes) { delivered += boxes.size(); }));
    }
    benchmark::DoNotOptimize(delivered);
    engine->stopRecognitionService();
}

// The same engine calls without a command: the tables walked, the boxes scaled, the callback
// called with the map.
void BM_BoundingBoxes_Direct(benchmark::State& state) {
    auto engine = engineWith(static_cast<int>(state.range(0)));
    std::size_t delivered = 0;
    const std::function<void(Boxes)> completion = [&](Boxes boxes) { delivered += boxes.size(); };
    for (auto _ : state) {
        Boxes boxes;
        for (auto& [id, trackers] : engine->trackingTables().trackers) {
            for (const auto& tracker : trackers) boxes[tracker->getUniqueTargetName()] = tracker->getBoundingBox();
        }
        const float scale = 1.0f / engine->frameScaleRatio();
        for (auto& [name, box] : boxes) {
            box = {static_cast<int>(scale * static_cast<float>(box.x)), static_cast<int>(scale * static_cast<float>(box.y)),
                   static_cast<int>(scale * static_cast<float>(box.width)),
                   static_cast<int>(scale * static_cast<float>(box.height))};
        }
        completion(std::move(boxes));
    }
    benchmark::DoNotOptimize(delivered);
    engine->stopRecognitionService();
}

BENCHMARK(BM_BoundingBoxes_Ours)->Arg(1)->Arg(5)->Arg(20);
BENCHMARK(BM_BoundingBoxes_Direct)->Arg(1)->Arg(5)->Arg(20);

std::unique_ptr<float[]> deviceRotation() {
    auto values = std::make_unique<float[]>(16);
    for (int i = 0; i < 16; i += 5) values[i] = 1.0f;
    return values;
}

// Ten commands of the kinds the tracking modules send between two steps (device rotations,
// modes, limits and queries), made, queued and run as a step runs them.
void BM_QueueDrain_Ours(benchmark::State& state) {
    auto engine = engineWith(1);
    ostrel::FvBaseCommandFactory& factory = *engine->getCommandFactory();
    std::size_t answers = 0;
    for (auto _ : state) {
        engine->sendCommand(factory.createUpdateOrientationCommand(deviceRotation()));
        engine->sendCommand(factory.createSetInstantTrackingPlaneOrientationCommand(12.0));
        engine->sendCommand(factory.createSetHDTrackingCommand(false, [] {}));
        engine->sendCommand(factory.createSetRecognitionOnlyCommand(false, [] {}));
        engine->sendCommand(factory.createSetMaxNumberOfTargetsCommand(0, 2));
        engine->sendCommand(factory.createGetPropertiesForTargetCommand(0, "target0", [&](ostrel::TargetProperties p) {
            answers += p.name.size();
        }));
        engine->sendCommand(factory.createGetPointCloudCommand(0, [&](std::vector<ostrel::PointXYZ>& cloud) {
            answers += cloud.size();
        }));
        engine->sendCommand(factory.createGetBoundingBoxesCommand([&](Boxes boxes) { answers += boxes.size(); }));
        engine->sendCommand(factory.createDestroyDatasetCommand(5));
        engine->sendCommand(factory.createUpdateOrientationCommand(deviceRotation()));
        while (engine->processQueue()) {
        }
    }
    benchmark::DoNotOptimize(answers);
    engine->stopRecognitionService();
}

// The same engine calls made directly, with the same callbacks.
void BM_QueueDrain_Direct(benchmark::State& state) {
    auto engine = engineWith(1);
    ostrel::CollectionManager& manager = *engine->getCollectionManager();
    ostrel::TrackingTables& tables = engine->trackingTables();
    std::size_t answers = 0;
    const std::function<void(ostrel::TargetProperties)> onProperties = [&](ostrel::TargetProperties p) {
        answers += p.name.size();
    };
    const std::function<void(std::vector<ostrel::PointXYZ>&)> onCloud = [&](std::vector<ostrel::PointXYZ>& cloud) {
        answers += cloud.size();
    };
    const std::function<void(Boxes)> onBoxes = [&](Boxes boxes) { answers += boxes.size(); };
    for (auto _ : state) {
        engine->updateOrientation(deviceRotation());
        engine->setInstantTrackingPlaneOrientation(12.0);
        engine->setHDTracking(false);
        engine->setRecognitionOnly(false);
        if (const auto dataset = manager.getDatasetForId(0); dataset && tables.trackModes.count(0) != 0) {
            dataset->maxNumberOfTargets = 2;
        }
        onProperties(manager.getPropertiesForTarget(0, "target0"));
        std::vector<ostrel::PointXYZ> cloud;
        for (const auto& tracker : tables.trackers[0]) tracker->getPointCloud(cloud);
        onCloud(cloud);
        Boxes boxes;
        for (auto& [id, trackers] : tables.trackers) {
            for (const auto& tracker : trackers) boxes[tracker->getUniqueTargetName()] = tracker->getBoundingBox();
        }
        onBoxes(std::move(boxes));
        (void)manager.destroyDataset(5);
        engine->updateOrientation(deviceRotation());
    }
    benchmark::DoNotOptimize(answers);
    engine->stopRecognitionService();
}

BENCHMARK(BM_QueueDrain_Ours);
BENCHMARK(BM_QueueDrain_Direct);

}  // namespace

int main(int argc, char** argv) {
    norvaso::common_code::InitializeFreeImageIfNeeded();
    const int status = norvaso::bench::runWithSideRatios(
        argc, argv, [](const std::string&) { return 1.5; },
        [](norvaso::bench::SideRatioReporter& reporter) {
            const double drain = reporter.time("BM_QueueDrain_Ours");
            if (drain > 0) reporter.ratio("queue drain of 10 commands / 16.6 ms frame", drain, 16.6e6, 0.005);
        });
    norvaso::common_code::DeInitialiseFreeImageIfNeeded();
    return status;
}
