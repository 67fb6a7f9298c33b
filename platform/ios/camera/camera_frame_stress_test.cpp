#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/ios/camera/camera_test_support.h"
#include "platform/ios/camera/video_camera.h"
#include "platform/ios/camera/video_camera_system_opengles.h"
#include "platform/shims/capture/testing/recorded_clips.h"
#include "testsupport/temp_dir.h"

namespace norvaso {
namespace {

using namespace std::chrono_literals;

struct CountingReceiver : NVVideoCameraDelegate {
    void videoCameraDidEncounterInternalRuntimeError(NVVideoCamera&, const foundation::PlatformError&) override {
        ++errors;
    }
    void videoCameraDidFinishPrepareCapturingToSize(NVVideoCamera&, quartzcore::CGSize) override {}
    void videoCameraDidOutputNextCameraImageBuffer(NVVideoCamera&, pixelbuffer::PixelBuffer& buffer, std::int64_t id,
                                                   capture::CMTime) override {
        // Ids only grow, and the buffer is held locked for exactly this hand-off.
        EXPECT_GT(id, lastId.load());
        lastId = id;
        EXPECT_EQ(buffer.lockCount(), 1);
        ++frames;
    }
    long currentInterfaceOrientationForVideoCamera(NVVideoCamera&) override { return 1; }
    std::atomic<int> frames{0};
    std::atomic<int> errors{0};
    std::atomic<std::int64_t> lastId{0};
};

struct Delegate : NVVideoCameraSystemOpenGLESDelegate {
    std::shared_ptr<eagl::EAGLContext> eaglContextForVideoCameraSystem(NVVideoCameraSystemOpenGLES&) override {
        return context;
    }
    std::shared_ptr<NVOpenGLESExtensionManager> openGLESExtensionManagerForVideoCameraSystem(
        NVVideoCameraSystemOpenGLES&) override {
        auto manager = std::make_shared<NVOpenGLESExtensionManager>();
        manager->setOpenGLESExtension({"GL_EXT_texture_rg"});
        manager->setHasReadOpenGLCapabilities(true);
        return manager;
    }
    quartzcore::CGSize openGLESViewSizeForVideoCameraSystem(NVVideoCameraSystemOpenGLES&) override { return {}; }
    std::shared_ptr<eagl::EAGLContext> context = eagl::EAGLContext::create(eagl::EAGLRenderingAPI::OpenGLES3);
};

class CameraFrameStress : public camera_testing::CameraTest {
  protected:
    void TearDown() override {
        capture::resetRecordedVideo();
        camera_testing::CameraTest::TearDown();
    }
};

TEST_F(CameraFrameStress, StartStopAndRestartWhileFramesArriveAndARenderThreadReadsTheStorage) {
    camera_testing::installCatalogue(camera_testing::catalogueJson(
        {camera_testing::cameraJson("back", "back", {{"420v", 64, 48, 60}})}));
    testing::TempDir folder;
    const auto clip = capture_testing::makeSourceClip(folder.path(), "testsrc2", 64, 48, 30, 120, "y4m");
    capture::installRecordedVideo({clip.string(), capture::DeliveryClock::RealTime, true});

    auto queues = std::make_shared<NVACSGCDQueueManager>();
    auto delegate = std::make_shared<Delegate>();
    auto receiver = std::make_shared<CountingReceiver>();
    auto system = NVVideoCameraSystemOpenGLES::create(delegate);
    auto camera = NVVideoCamera::create(system, queues, receiver);
    ASSERT_TRUE(camera->captureDevice().lockForRuntimeChanges(nullptr));
    ASSERT_TRUE(camera->captureDevice().configureInternalCaptureDevice(nullptr));
    camera->captureDevice().unlockFromRuntimeChanges();
    auto storage = system->openGLESCameraFrameRenderer()->cameraFrameStorage();

    std::atomic<bool> done{false};
    std::atomic<int> found{0};
    std::thread renderThread([&] {
        std::int64_t id = 1;
        while (!done.load()) {
            for (long asked : {-1L, static_cast<long>(id)}) {
                if (auto frame = std::dynamic_pointer_cast<universal_sdk::NVCameraFrameOpenGLES>(
                        storage->cameraFrameForId(asked))) {
                    if (frame->hasData() && frame->frameSize().width == 64) ++found;
                    (void)frame->lumaTexture();
                    (void)frame->chromaTexture();
                }
            }
            id = receiver->lastId.load();
            std::this_thread::yield();
        }
    });
    // The rendering system loses and regains its context now and then.
    std::thread contextThread([&] {
        while (!done.load()) {
            system->releaseOpenGLESResources();
            system->setupOpenGLESResources();
            std::this_thread::sleep_for(60ms);
        }
    });

    // Each start opens the video, which takes a while under the sanitizers: every phase waits
    // for a few frames (or a while) before the next change.
    auto fewFrames = [&] {
        const int before = receiver->frames.load();
        const auto deadline = std::chrono::steady_clock::now() + 1500ms;
        while (receiver->frames.load() < before + 2 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(5ms);
        }
    };
    for (int round = 0; round < 3; ++round) {
        camera->startCapturing([] {});
        fewFrames();
        camera->restartCapturing();
        fewFrames();
        camera->stopCapturing([] {});
        if (round % 2) camera->captureManager()->outputQueue()->sync([] {});
    }
    camera->captureManager()->outputQueue()->sync([] {});
    camera->lifecycleSynchronizationQueue()->sync([] {});
    done = true;
    renderThread.join();
    contextThread.join();
    EXPECT_GT(receiver->frames.load(), 0);
    EXPECT_GT(found.load(), 0) << receiver->frames.load() << " frames";
    EXPECT_EQ(receiver->errors.load(), 0);
}

}  // namespace
}  // namespace norvaso
