#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "engine3d/testing/gl_no_op.h"
#include "render/scene/resources/texture.h"

namespace norvaso::sdk_render_core {
namespace {

// Resource threads import and destroy textures while the render thread uploads, binds and
// deletes the names of destroyed ones: the memory count must come back to where it started,
// with every texture gone.
TEST(TextureStress, ResourceThreadsAndTheRenderThreadShareTheCountAndTheQueue) {
    gameplay::testkit::NoOpGl noOp;
    const std::int64_t start = Texture::getTextureMemUsed();
    std::vector<std::uint8_t> pixels(30 * 20 * 4, 128);

    std::mutex handOver;
    std::vector<Texture*> imported;   // resource threads -> render thread
    std::vector<Texture*> toDestroy;  // render thread -> resource threads
    std::atomic<int> workersDone{0};
    constexpr int kWorkers = 4;
    constexpr int kTexturesPerWorker = 300;

    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w) {
        workers.emplace_back([&] {
            for (int i = 0; i < kTexturesPerWorker; ++i) {
                auto* texture = new Texture;
                EXPECT_TRUE(texture->importImageData(30, 20, pixels.data(), (i & 1) != 0));
                {
                    std::lock_guard<std::mutex> lock(handOver);
                    imported.push_back(texture);
                }
                Texture* old = nullptr;
                {
                    std::lock_guard<std::mutex> lock(handOver);
                    if (!toDestroy.empty()) {
                        old = toDestroy.back();
                        toDestroy.pop_back();
                    }
                }
                delete old;
            }
            ++workersDone;
        });
    }
    int used = 0;
    while (workersDone.load() < kWorkers || used < kWorkers * kTexturesPerWorker) {
        std::vector<Texture*> batch;
        {
            std::lock_guard<std::mutex> lock(handOver);
            batch.swap(imported);
        }
        for (Texture* texture : batch) {
            texture->use();
            ++used;
        }
        {
            std::lock_guard<std::mutex> lock(handOver);
            toDestroy.insert(toDestroy.end(), batch.begin(), batch.end());
        }
        Texture::deleteFreedTextureIds();
        std::this_thread::yield();
    }
    for (auto& worker : workers) {
        worker.join();
    }
    for (Texture* texture : toDestroy) {
        delete texture;
    }
    Texture::deleteFreedTextureIds();
    EXPECT_EQ(Texture::getTextureMemUsed(), start);
}

}  // namespace
}  // namespace norvaso::sdk_render_core
