#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "engine3d/core/scene/scene.h"
#include "render/scene/models/model_manager.h"
#include "render/scene/scene_testing.h"

namespace norvaso::sdk_render_core {
namespace {

// The scene engine's threads create and destroy models and instances while the render thread
// runs frames. Removing an instance reads its clips, which the render thread made: like the
// scene engine's handlers, the removers hold the lock the frame holds. Creating and destroying
// take only the manager's own locks.
TEST(ModelManagerStress, ThreadsCreateAndDestroyWhileFramesRun) {
    testing::CoreHarness harness;
    ModelManager& manager = harness.models();
    testing::CountingInitializedListener listener;
    std::mutex engineLock;
    std::atomic<int> workersDone{0};
    constexpr int kWorkers = 4;
    constexpr int kRounds = 60;

    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w) {
        workers.emplace_back([&, w] {
            for (int round = 0; round < kRounds; ++round) {
                Renderable3dModel* model =
                    round % 3 == 0   ? manager.createRenderableBox(1, 2, 3, nullptr, true)
                    : round % 3 == 1 ? manager.createRenderableSphere(1, 6, 8, nullptr, true)
                                     : manager.createRenderableCylinder(1, 5, 2, nullptr, false);
                std::vector<Renderable3dModelInstance*> instances;
                for (int i = 0; i < 3; ++i) {
                    const std::uint8_t flags = i == 0 ? RenderableInstance::WORLD_PLACED : 0;
                    instances.push_back(manager.createRenderableInstance(i, *model, listener, flags, nullptr, w * 4 + i));
                }
                std::this_thread::yield();
                if (round % 2 == 0) {
                    std::lock_guard lock(engineLock);
                    for (Renderable3dModelInstance* instance : instances) model->removeRenderableInstance(instance);
                }
                // Otherwise the instances go with their model.
                manager.destroy(model);
            }
            ++workersDone;
        });
    }

    double time = 0;
    while (workersDone.load() < kWorkers) {
        std::lock_guard lock(engineLock);
        harness.frameAt(time += 16);
    }
    for (std::thread& worker : workers) worker.join();
    harness.frameAt(time += 16);
    harness.frameAt(time += 16);

    EXPECT_TRUE(manager.getModels().empty());
    EXPECT_TRUE(manager.getRenderableInstances().empty());
    EXPECT_EQ(manager.getPendingModelCount(), 0u);
    EXPECT_EQ(manager.getPendingInstanceCount(), 0u);
    EXPECT_TRUE(manager.getLocationScenes().empty());
    EXPECT_EQ(manager.getMainScene()->getNodeCount(), 1u);
}

}  // namespace
}  // namespace norvaso::sdk_render_core
