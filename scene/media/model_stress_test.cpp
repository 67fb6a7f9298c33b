#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "scene/media/model_scene_testing.h"

namespace norvaso::sdk_core {
namespace {

namespace fs = std::filesystem;

// The bridge creates, deletes, pauses and resumes models while their archives download and
// unpack on other threads and the render thread draws frames; then the engine goes with loads
// still running. Nothing may be told after it was deleted, no lock order may meet its reverse.
TEST(ModelStressTest, CreateDeleteAndPauseWhileArchivesUnpack) {
    testing::ArchiveServer server(testing::modelArchives());
    std::filesystem::path models;
    {
        testing::ModelScene scene;
        models = scene.modelsFolder();
        std::atomic<bool> done{false};
        std::thread render([&] {
            while (!done.load()) {
                scene.frame();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        std::mt19937 random(7);
        const char* kinds[] = {"modelInterface.createModel", "occluderInterface.createOccluder"};
        const char* archives[] = {"box.nv3", "skinned.nv3", "not_zip.nv3", "box_v5.nv3"};
        for (int i = 1; i <= 60; ++i) {
            // A query makes another download, hence another cache key and another unpacking.
            const std::string uri = server.url(archives[random() % 4]) + "?copy=" + std::to_string(random() % 6);
            scene.request(R"({"is":"AR.i.)" + std::string(kinds[random() % 2]) + R"(","objectId":)" +
                          std::to_string(i) + R"(,"uri":")" + uri +
                          R"(","onLoadedTriggerActive":true,"onInitializedTriggerActive":true,)"
                          R"("onErrorTriggerActive":true,"callType":"async"})");
            switch (random() % 4) {
            case 0:
                scene.request(R"({"is":"AR.i.contextInterface.destroy","objectId":)" + std::to_string(i) +
                              R"(,"callType":"async"})");
                break;
            case 1:
                scene.harness().quorvel().pause();
                scene.harness().quorvel().resume();
                break;
            default:
                break;
            }
            if (i % 10 == 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        done.store(true);
        render.join();
        // Every script names a model that was created; none after the engine is gone.
        for (const std::string& script : scene.harness().platform.scripts()) {
            EXPECT_EQ(script.rfind("AR.om.getObjectForID(", 0), 0u) << script;
        }
    }
    // The cache removed every folder it made.
    EXPECT_TRUE(!fs::exists(models) || fs::is_empty(models));
}

}  // namespace
}  // namespace norvaso::sdk_core
