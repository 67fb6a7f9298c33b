#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "vision/objecttracking/edge_model.h"
#include "vision/objecttracking/fake_edge_model_renderer.h"

namespace ostrel {
namespace {

// Trackers for relocalised maps are set up on recognition workers while the GPU layer may be
// installing or removing its factory: every init must get a whole renderer or none.
TEST(EdgeModelRendererFactoryStress, InitsRacingInstallationsGetARendererOrNone) {
    constexpr int kInstallers = 2, kInits = 4, kRounds = 400;
    std::atomic<int> made{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kInstallers; ++t) {
        threads.emplace_back([&made, &stop, t] {
            while (!stop.load()) {
                if (t == 0) {
                    setEdgeModelRendererFactory([&made] {
                        ++made;
                        return std::make_shared<ostrel::testing::FakeEdgeModelRenderer>();
                    });
                } else {
                    setEdgeModelRendererFactory(nullptr);
                }
            }
        });
    }
    std::atomic<int> withRenderer{0};
    std::vector<std::thread> inits;
    for (int t = 0; t < kInits; ++t) {
        inits.emplace_back([&withRenderer] {
            CameraModel_<float> camera;
            camera.setupCameraFOV(64, 48, 60.0f);
            for (int i = 0; i < kRounds; ++i) {
                EdgeModel model;
                model.init(64, 48, camera);
                if (model.renderer != nullptr) ++withRenderer;
            }
        });
    }
    for (std::thread& thread : inits) thread.join();
    stop = true;
    for (std::thread& thread : threads) thread.join();
    setEdgeModelRendererFactory(nullptr);
    EXPECT_EQ(withRenderer.load(), made.load());
    EXPECT_EQ(makeEdgeModelRenderer(), nullptr);
}

}  // namespace
}  // namespace ostrel
