// The recorded clip through the camera module into the runtime's camera service: frames,
// metadata and a camera switch while running.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>

#include "platform/ios/camera/camera_module.h"
#include "platform/ios/camera/camera_test_support.h"
#include "platform/ios/camera/video_camera_connectors.h"
#include "platform/shims/capture/testing/recorded_clips.h"
#include "sdk/runtime/camera_service.h"
#include "sdk/runtime/testing/fake_sdk.h"
#include "testsupport/temp_dir.h"

namespace norvaso {
namespace {

// The resources a component would give: the queue registry, no Metal.
class QueueOnlyResources : public render::AppleSystemResources {
  public:
    std::shared_ptr<NVACSGCDQueueManager> getGCDQueueManager() const override { return queues; }
    MetalHandle getMetalDevice() const override { return {}; }
    void setMetalDevice(MetalHandle) override {}
    MetalHandle getMetalCommandQueue() const override { return {}; }
    std::optional<unsigned long> getMetalPixelFormat() const override { return {}; }
    void setMetalPixelFormat(unsigned long) override {}
    std::shared_ptr<NVACSGCDQueueManager> queues = std::make_shared<NVACSGCDQueueManager>();
};

struct Seen {
    long id;
    sdk::Size<int> size;
    float fieldOfView;
    sdk::CameraPosition position;
    int colorSpace;
    int timescale;
    std::vector<unsigned> planeSizes;
    std::vector<int> strides;
    std::vector<std::uint8_t> firstLumaRow;
};

class FrameObserver : public universal_sdk::CameraServiceObserver {
  public:
    void newCameraFrameAvailable(sdk::ManagedCameraFrame& frame) override {
        const auto& metadata = frame.getColorMetadata();
        Seen seen{frame.getId(), metadata.getPixelSize(), metadata.getHorizontalFieldOfView(),
                  metadata.getCameraPosition(), static_cast<int>(metadata.getFrameColorSpace()),
                  metadata.getTimestampTimescale(), {}, {}, {}};
        for (const auto& plane : frame.get()) {
            seen.planeSizes.push_back(plane.getDataSize());
            seen.strides.push_back(plane.getPixelStride());
            seen.strides.push_back(plane.getRowStride());
        }
        if (!frame.get().empty() && seen.size.width > 0) {
            const auto* bytes = static_cast<const std::uint8_t*>(frame.get()[0].getData());
            seen.firstLumaRow.assign(bytes, bytes + seen.size.width);
        }
        std::lock_guard<std::mutex> lock(mutex);
        frames.push_back(std::move(seen));
    }
    std::vector<Seen> take() {
        std::lock_guard<std::mutex> lock(mutex);
        return std::exchange(frames, {});
    }
    std::mutex mutex;
    std::vector<Seen> frames;
};

class CameraModulePathTest : public camera_testing::CameraTest {
  protected:
    void SetUp() override {
        CameraTest::SetUp();
        using camera_testing::cameraJson;
        camera_testing::installCatalogue(camera_testing::catalogueJson(
            {cameraJson("back", "back", {{"420v", 160, 120, 30}, {"420f", 160, 120, 30}}),
             cameraJson("front", "front", {{"420v", 1280, 720, 30}, {"420f", 1280, 720, 30}})}));
        context_ = eagl::EAGLContext::create(eagl::EAGLRenderingAPI::OpenGLES3);
        ASSERT_TRUE(context_);
        connector_->setEAGLContextTransferHandler([context = context_] { return context; });
        system_ = NVVideoCameraSystemOpenGLES::create(connector_);
    }
    void TearDown() override {
        capture::resetRecordedVideo();
        eagl::EAGLContext::setCurrentContext(nullptr);
        CameraTest::TearDown();
    }

    testing::TempDir folder_;
    QueueOnlyResources resources_;
    std::shared_ptr<eagl::EAGLContext> context_;
    std::shared_ptr<NVVideoCameraSystemOpenGLESConnector> connector_ = std::make_shared<NVVideoCameraSystemOpenGLESConnector>();
    std::shared_ptr<NVVideoCameraSystemOpenGLES> system_;
};

TEST_F(CameraModulePathTest, TheClipReachesTheCameraServiceAndASwitchResumesAtTheNewSize) {
    const auto clip = capture_testing::makeSourceClip(folder_.path(), "testsrc2", 160, 120, 8, 30);
    const auto oracle = capture_testing::ffmpegNv12Frames(clip, 160, 120);
    capture::installRecordedVideo({clip.string(), capture::DeliveryClock::LockStep, true});

    runtime_testing::FakeSdk sdk;
    ios::iOSCameraModuleInternal internal(resources_, sdk.component.runtime.getRuntimeParameters(), system_);
    // Nothing prepared yet: the metadata says so.
    EXPECT_EQ(internal.getFrameMetadata().getHorizontalFieldOfView(), -1.0f);
    EXPECT_EQ(internal.getFrameMetadata().getPixelSize(), (sdk::Size<int>{-1, -1}));
    ios::iOSCameraModule module(sdk.component, internal);
    module.setCameraInterface(&sdk.bridges.cameraInterface);
    module.connect();
    // The runtime keeps the tear-down handler after a disconnect: the services go before the
    // module, as they do in the component.
    struct ServicesFirst {
        ~ServicesFirst() { sdk.serviceManager.unregisterAllServices(); }
        runtime_testing::FakeSdk& sdk;
    } servicesFirst{sdk};
    int started = 0;
    module.setLifecycleHandlers([&] { ++started; }, nullptr, nullptr);

    ASSERT_TRUE(sdk.serviceManager.registerService(universal_sdk::ServiceIdentifier::Camera));
    auto service = std::dynamic_pointer_cast<universal_sdk::CameraService>(
        sdk.serviceManager.getServiceForName(universal_sdk::ServiceIdentifier::Camera));
    ASSERT_TRUE(service);
    FrameObserver observer;
    service->addObserver(observer);
    sdk.start();

    auto camera = internal.getInternalVideoCamera();
    auto settle = [&] {
        camera->captureManager()->outputQueue()->sync([] {});
        camera->lifecycleSynchronizationQueue()->sync([] {});
    };
    settle();
    ASSERT_TRUE(camera->isCapturingRunning());
    EXPECT_EQ(service->getPlatformCameraState(), universal_sdk::PlatformCameraState::Started);
    EXPECT_EQ(started, 1);
    ASSERT_TRUE(module.getActiveCamera());
    EXPECT_EQ(module.getActiveCamera()->getPosition(), sdk::CameraPosition::Back);

    for (int i = 0; i < 3; ++i) ASSERT_TRUE(camera->captureManager()->captureSession()->deliverNextFrame());
    auto frames = observer.take();
    ASSERT_EQ(frames.size(), 3u);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const Seen& f = frames[i];
        EXPECT_EQ(f.id, static_cast<long>(i + 1));
        EXPECT_EQ(f.size, (sdk::Size<int>{160, 120}));
        EXPECT_EQ(f.fieldOfView, 60.0f);
        EXPECT_EQ(f.position, sdk::CameraPosition::Back);
        EXPECT_EQ(f.colorSpace, 0);
        EXPECT_EQ(f.timescale, 1000000000);
        ASSERT_EQ(f.planeSizes.size(), 2u);
        EXPECT_GE(f.planeSizes[0], 120u * 160u);
        EXPECT_EQ(f.planeSizes[0] % 120u, 0u);
        EXPECT_EQ(f.planeSizes[1] % 60u, 0u);
        EXPECT_EQ(f.strides, (std::vector<int>{-1, -1, -1, -1}));
        // The bytes the runtime reads are the decoded picture itself.
        EXPECT_TRUE(std::equal(f.firstLumaRow.begin(), f.firstLumaRow.end(), oracle[i].begin())) << "frame " << i;
    }
    // The stored textures of the same frames, by id.
    EXPECT_TRUE(internal.getCameraFrameForId(3));

    // Switch to the front camera while running: frames resume at its size.
    ios::iOSCamera* front = nullptr;
    module.findCameraMatchingCharacteristics(
        2, 1, 0, 0, [&](ios::iOSCamera* found) { front = found; },
        [](const sdk::Error& error) { ADD_FAILURE() << error; });
    ASSERT_TRUE(front);
    ASSERT_TRUE(module.setActiveCamera(front).success);
    settle();
    EXPECT_EQ(module.getActiveCamera(), front);
    ASSERT_TRUE(camera->isCapturingRunning());
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(camera->captureManager()->captureSession()->deliverNextFrame());
    frames = observer.take();
    ASSERT_EQ(frames.size(), 2u);
    for (const Seen& f : frames) {
        EXPECT_GT(f.id, 3);
        EXPECT_EQ(f.size, (sdk::Size<int>{1280, 720}));
        EXPECT_EQ(f.position, sdk::CameraPosition::Front);
        ASSERT_EQ(f.planeSizes.size(), 2u);
        // A bi-planar 1280 x 720 buffer: 720 rows of luma, 360 of chroma.
        EXPECT_EQ(f.planeSizes[0] % 720u, 0u);
        EXPECT_GE(f.planeSizes[0] / 720u, 1280u);
        EXPECT_EQ(f.planeSizes[1] % 360u, 0u);
        EXPECT_GE(f.planeSizes[1] / 360u, 1280u);
    }

    sdk.stop();
    settle();
    EXPECT_FALSE(camera->isCapturingRunning());
    service->removeObserver(observer);
}

}  // namespace
}  // namespace norvaso
