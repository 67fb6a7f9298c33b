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
        Seen seen{frame.getId(),
                  metadata.getPixelSize(),
                  metadata.getHorizontalFieldOfView(),
                  metadata.getCameraPosition(),
                  static_cast<int>(metadata.getFrameColorSpace()),
                  metadata.getTimestampTimescale(),
                  {},
                  {},
                  {}};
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
    std::shared_ptr<NVVideoCameraSystemOpenGLESConnector> connector_ =
        std::make_shared<NVVideoCameraSystemOpenGLESConnector>();
    std::shared_ptr<NVVideoCameraSystemOpenGLES> system_;
};

TEST_F(CameraModulePathTest, TheClipReachesTheCameraServiceAndASwitchResumesAtTheNewSize) {
    const auto clip = capture_testing::makeSourceClip(folder_.path(), "testsrc2", 160, 120, 8, 30);
    const auto oracle = capture_testing::ffmpegNv12Frames(clip, 160, 120);
    capture::installRecordedVideo({clip.string(), capture::DeliveryClock::LockStep, true});

    runtime_testing::FakeSdk sdk;
    ios::iOSCameraModuleInternal internal(resources_, sdk.component.runtime.getRuntimeParameters(),
                                          system_);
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

    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(camera->captureManager()->captureSession()->deliverNextFrame());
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
        // Luma: 1 byte a pixel, chroma: 2; rows padded as the buffer's are.
        ASSERT_EQ(f.strides.size(), 4u);
        EXPECT_EQ(f.strides[0], 1);
        EXPECT_GE(f.strides[1], 160);
        EXPECT_EQ(f.strides[2], 2);
        EXPECT_GE(f.strides[3], 160);
        EXPECT_EQ(f.planeSizes[0], 120u * static_cast<unsigned>(f.strides[1]));
        // The bytes the runtime reads are the decoded picture itself.
        EXPECT_TRUE(std::equal(f.firstLumaRow.begin(), f.firstLumaRow.end(), oracle[i].begin()))
            << "frame " << i;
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
    EXPECT_FALSE(camera->captureDevice().isLockedForRuntimeChanges());
    // The restart after the unlock put the chosen format and its frame duration on the camera.
    auto frontDevice = camera->captureDevice().captureDevice();
    ASSERT_TRUE(frontDevice);
    EXPECT_EQ(frontDevice->uniqueID(), "front");
    EXPECT_EQ(frontDevice->activeFormat()->dimensions.width, 1280);
    EXPECT_EQ(frontDevice->activeVideoMinFrameDuration().value, 1);
    EXPECT_EQ(frontDevice->activeVideoMinFrameDuration().timescale, 30);
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(camera->captureManager()->captureSession()->deliverNextFrame());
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

namespace norvaso {
namespace {

// Records the buffer of each upload, so the hand-off can be checked against it.
struct BufferWatchingSystem : NVVideoCameraSystem {
    std::shared_ptr<NVCameraFrameRenderer> baseCameraFrameRenderer() override { return nullptr; }
    std::shared_ptr<NVCaptureDataOutputHandler> captureDataOutputHandler() override {
        return nullptr;
    }
    void videoCameraWillStartCapturing(NVVideoCamera&) override {}
    void videoCameraDidStartCapturing(NVVideoCamera&) override {}
    void videoCameraDidPrepareCapturing(NVVideoCamera&) override {}
    void videoCameraDidOutputNextCameraImageBuffer(pixelbuffer::PixelBuffer& buffer, std::int64_t,
                                                   capture::CMTime) override {
        current = &buffer;
    }
    void videoCameraWillStopCapturing(NVVideoCamera&) override {}
    void videoCameraDidStopCapturing(NVVideoCamera&) override {}
    pixelbuffer::PixelBuffer* current = nullptr;
};

class CameraModuleStartTest : public CameraModulePathTest {
  protected:
    void SetUp() override {
        CameraModulePathTest::SetUp();
        clip_ = capture_testing::makeSourceClip(folder_.path(), "testsrc2", 160, 120, 4, 30);
        capture::installRecordedVideo({clip_.string(), capture::DeliveryClock::LockStep, true});
    }
    // A start of `module`, answered once its video camera has settled: the completion's values.
    std::vector<bool> start(ios::iOSCameraModule& module, ios::iOSCameraModuleInternal& internal) {
        auto answers = std::make_shared<std::vector<bool>>();
        auto mutex = std::make_shared<std::mutex>();
        module.doStart([answers, mutex](bool ok) {
            std::lock_guard<std::mutex> lock(*mutex);
            answers->push_back(ok);
        });
        settle(internal);
        std::lock_guard<std::mutex> lock(*mutex);
        return *answers;
    }
    void settle(ios::iOSCameraModuleInternal& internal) {
        auto camera = internal.getInternalVideoCamera();
        camera->captureManager()->outputQueue()->sync([] {});
        camera->lifecycleSynchronizationQueue()->sync([] {});
    }
    std::filesystem::path clip_;
};

TEST_F(CameraModuleStartTest, PlanesLieInTheLockedBufferDuringTheHandOff) {
    auto system = std::make_shared<BufferWatchingSystem>();
    runtime_testing::FakeSdk sdk;
    ios::iOSCameraModuleInternal internal(resources_, sdk.component.runtime.getRuntimeParameters(),
                                          system);
    ios::iOSCameraModule module(sdk.component, internal);
    // In place of the module's own hand-off: a look at the frame while it is handed over.
    std::vector<std::string> problems;
    int frames = 0;
    internal.setCameraFrameNotifier([&](const sdk::CameraFrame& frame) {
        ++frames;
        pixelbuffer::PixelBuffer* buffer = system->current;
        if (!buffer || buffer->lockCount() != 1) problems.push_back("buffer not locked");
        if (!buffer || frame.getColorData().size() != 2) return;
        for (std::size_t p = 0; p < 2; ++p) {
            const auto& plane = frame.getColorData()[p];
            if (plane.getData() != buffer->baseAddressOfPlane(p))
                problems.push_back("plane elsewhere");
            if (plane.getDataSize() != buffer->heightOfPlane(p) * buffer->bytesPerRowOfPlane(p)) {
                problems.push_back("plane size");
            }
        }
    });
    EXPECT_EQ(start(module, internal), std::vector<bool>{true});
    auto camera = internal.getInternalVideoCamera();
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(camera->captureManager()->captureSession()->deliverNextFrame());
    EXPECT_EQ(frames, 3);
    EXPECT_TRUE(problems.empty()) << problems.front();
    EXPECT_EQ(system->current->lockCount(), 0);
    EXPECT_EQ(camera->delegate().lock()->currentInterfaceOrientationForVideoCamera(*camera), 1);
    module.doStop(nullptr);
    settle(internal);
}

TEST_F(CameraModuleStartTest, StartsSearchOnceCompleteWithFalseWhenRefusedAndHonourCancellation) {
    runtime_testing::FakeSdk sdk;
    auto internal = std::make_unique<ios::iOSCameraModuleInternal>(
        resources_, sdk.component.runtime.getRuntimeParameters(), nullptr);
    ios::iOSCameraModule module(sdk.component, *internal);
    int started = 0;
    std::vector<int> errors;
    module.setLifecycleHandlers([&] { ++started; }, nullptr,
                                [&](const sdk::Error& e) { errors.push_back(e.getCode()); });

    EXPECT_EQ(start(module, *internal), std::vector<bool>{true});
    ios::iOSCamera* active = module.getActiveCamera();
    ASSERT_TRUE(active);
    // With an active camera a start does not look for one again (a search makes new cameras).
    module.doStop(nullptr);
    settle(*internal);
    EXPECT_EQ(start(module, *internal), std::vector<bool>{true});
    EXPECT_EQ(module.getActiveCamera(), active);
    EXPECT_EQ(started, 2);

    // After the cancellation the runtime hears nothing, the started handler still runs.
    module.doStop(nullptr);
    settle(*internal);
    module.doForceAsyncHandlersCancellation();
    EXPECT_EQ(start(module, *internal), std::vector<bool>{});
    EXPECT_EQ(started, 3);
    module.doStop(nullptr);
    settle(*internal);

    // Refused access: the runtime hears false, the error handler 1001.
    auto second = std::make_unique<ios::iOSCameraModuleInternal>(
        resources_, sdk.component.runtime.getRuntimeParameters(), nullptr);
    ios::iOSCameraModule refused(sdk.component, *second);
    refused.setLifecycleHandlers(nullptr, nullptr,
                                 [&](const sdk::Error& e) { errors.push_back(e.getCode()); });
    store_->setStatus(authorization::Permission::Camera, authorization::kDenied);
    EXPECT_EQ(start(refused, *second), std::vector<bool>{false});
    EXPECT_EQ(errors, std::vector<int>{1001});
    EXPECT_FALSE(second->getInternalVideoCamera()->isCapturingRunning());

    // No back camera: false as well, and the reason on standard output.
    store_->setStatus(authorization::Permission::Camera, authorization::kAuthorized);
    camera_testing::installCatalogue(camera_testing::catalogueJson({camera_testing::cameraJson(
        "front", "front", {{"420v", 160, 120, 30}, {"420f", 160, 120, 30}})}));
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(start(refused, *second), std::vector<bool>{false});
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.rfind("Error matching camera. {code: 1004", 0), 0u) << out;
    EXPECT_EQ(errors, std::vector<int>{1001});
}

TEST_F(CameraModuleStartTest, ConnectorsHandOutTheirResources) {
    NVVideoCameraSystemOpenGLES& system = *system_;
    EXPECT_EQ(connector_->eaglContextForVideoCameraSystem(system), context_);
    EXPECT_EQ(connector_->openGLESExtensionManagerForVideoCameraSystem(system), nullptr);
    EXPECT_EQ(connector_->openGLESViewSizeForVideoCameraSystem(system).width, 0);
    connector_->setEAGLContextTransferHandler([] { return std::shared_ptr<eagl::EAGLContext>(); });
    EXPECT_THROW(connector_->eaglContextForVideoCameraSystem(system), std::invalid_argument);

    // The factories the rendering systems use make systems over these connectors.
    ios::installPlatformVideoCameraFactories();
    ios::installOpenGLESVideoCameraFactory(nullptr);
    apple::installMetalVideoCameraFactory(nullptr);
}

}  // namespace
}  // namespace norvaso
