#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "vision/objecttracking/gpu/gpu_edge_model_renderer.h"
#include "vision/objecttracking/gpu/gpu_edge_renderer_testing.h"

namespace ostrel {
namespace {

using testing::columnImage;
using testing::edgePoint;
using testing::lookAt;
using testing::pinholeCamera;
using TooN::makeVector;

std::shared_ptr<EdgeModel> squareModel() {
    auto model = std::make_shared<EdgeModel>();
    model->mesh = testing::texturedSquare(columnImage(64, 32, 1, [](int x) { return x < 32 ? 20 : 230; }),
                                          makeVector(0.0f, 0.0f, 0.0f));
    model->lineModel = {edgePoint(makeVector(0.0f, 0.0f, 0.0f), makeVector(0.0f, 1.0f, 0.0f))};
    return model;
}

const TooN::SE3<float> kFrontView = lookAt(makeVector(0.0f, 0.0f, -3.0f), makeVector(0.0f, 0.0f, 0.0f));

bool firstFlag(GpuEdgeModelRenderer& renderer) {
    std::vector<bool> flags;
    renderer.readVisibleFlags(flags);
    return !flags.empty() && flags[0];
}

TEST(GpuEdgeModelRendererThreads, RendererDestroyedOnAnotherThreadReleasesItsObjects) {
    auto model = squareModel();
    for (int round = 0; round < 2; ++round) {
        auto renderer = std::make_shared<GpuEdgeModelRenderer>();
        renderer->setupRendering(pinholeCamera(160, 120, 60.0f), {0.03f, 0.05f}, *model);
        renderer->render(kFrontView);  // a pass still in flight when it goes
        std::thread([owned = std::move(renderer)]() mutable { owned.reset(); }).join();
    }
    // The test process's own context is still current and usable here.
    auto renderer = std::make_shared<GpuEdgeModelRenderer>();
    renderer->setupRendering(pinholeCamera(160, 120, 60.0f), {0.03f, 0.05f}, *model);
    renderer->render(kFrontView);
    EXPECT_TRUE(firstFlag(*renderer));
}

TEST(GpuEdgeModelRendererThreads, RenderersOfDifferentModelsRunOnTheirOwnThreads) {
    std::vector<std::thread> threads;
    std::vector<int> visibleReads(3, 0);
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([&visibleReads, t] {
            auto model = squareModel();
            GpuEdgeModelRenderer renderer;
            renderer.setupRendering(pinholeCamera(160, 120, 60.0f), {0.03f, 0.05f}, *model);
            for (int frame = 0; frame < 3; ++frame) {
                renderer.render(kFrontView);
                visibleReads[t] += firstFlag(renderer);
            }
        });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(visibleReads, std::vector<int>(3, 3));
}

}  // namespace
}  // namespace ostrel
