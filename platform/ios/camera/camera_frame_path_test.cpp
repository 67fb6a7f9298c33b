#include <gtest/gtest.h>

#include <GLES3/gl31.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "platform/ios/camera/camera_test_support.h"
#include "platform/ios/camera/capture_manager.h"
#include "platform/ios/camera/video_camera.h"
#include "platform/ios/camera/video_camera_system_metal.h"
#include "platform/ios/camera/video_camera_system_opengles.h"
#include "platform/shims/capture/testing/recorded_clips.h"
#include "testsupport/temp_dir.h"

namespace norvaso {
namespace {

using namespace std::chrono_literals;
using capture::CMSampleBuffer;
using capture::CaptureConnection;

// ---- capture manager ----

struct ManagerEvents : NVCaptureManagerDelegate {
    void captureManagerDidFinishPreperationToBufferSize(NVCaptureManager&, quartzcore::CGSize size) override {
        add("size " + std::to_string(static_cast<int>(size.width)) + "x" + std::to_string(static_cast<int>(size.height)));
    }
    void captureManagerDidOutputSampleBuffer(NVCaptureManager&, const CMSampleBuffer&, CaptureConnection&,
                                             std::int64_t frameId) override {
        add("frame " + std::to_string(frameId));
    }
    void captureManagerWillStart(NVCaptureManager&) override { add("will-start"); }
    void captureManagerDidStart(NVCaptureManager&) override { add("did-start"); }
    void captureManagerWillStop(NVCaptureManager&) override { add("will-stop"); }
    void captureManagerDidStop(NVCaptureManager&) override { add("did-stop"); }
    void captureManagerDidEncounterInternalRuntimeError(NVCaptureManager&, const foundation::PlatformError& error) override {
        add("error " + std::to_string(error.code()));
        std::lock_guard<std::mutex> lock(mutex);
        lastError = error;
    }
    void add(std::string event) {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back(std::move(event));
    }
    std::vector<std::string> take() {
        std::lock_guard<std::mutex> lock(mutex);
        return std::exchange(events, {});
    }
    std::mutex mutex;
    std::vector<std::string> events;
    foundation::PlatformError lastError;
};

class CameraPathTest : public camera_testing::CameraTest {
  protected:
    void SetUp() override {
        camera_testing::CameraTest::SetUp();
        useCamera(160, 120);
    }
    void TearDown() override {
        capture::resetRecordedVideo();
        eagl::EAGLContext::setCurrentContext(nullptr);
        camera_testing::CameraTest::TearDown();
    }
    void useCamera(int width, int height, const std::string& extra = "") {
        std::string camera = camera_testing::cameraJson("back", "back", {{"420v", width, height, 30}});
        if (!extra.empty()) camera.insert(camera.size() - 1, ", " + extra);
        camera_testing::installCatalogue(camera_testing::catalogueJson({camera}));
    }
    std::filesystem::path clip(int width, int height, int frames, int rate = 30) {
        return capture_testing::makeSourceClip(folder_.path(), "testsrc2", width, height, frames, rate);
    }

    testing::TempDir folder_;
    std::shared_ptr<NVACSGCDQueueManager> queues_ = std::make_shared<NVACSGCDQueueManager>();
};

TEST_F(CameraPathTest, ManagerNumbersFramesAcrossRestartsWithOneSizeReportPerStart) {
    capture::installRecordedVideo({clip(160, 120, 3).string(), capture::DeliveryClock::LockStep, true});
    auto events = std::make_shared<ManagerEvents>();
    auto manager = NVCaptureManager::create(*queues_, 0, events);
    EXPECT_EQ(manager->outputQueue()->label(), "com.norvaso.sdk.camera_capture");
    auto device = deviceAt(1);
    auto startAndDeliver = [&](int count) {
        manager->prepareCaptureSession();
        ASSERT_TRUE(manager->startCaptureSessionWithCaptureDevice(*device, {}));
        manager->outputQueue()->sync([] {});
        for (int i = 0; i < count; ++i) ASSERT_TRUE(manager->captureSession()->deliverNextFrame());
    };
    startAndDeliver(40);
    auto first = events->take();
    ASSERT_EQ(first.size(), 43u);
    EXPECT_EQ(first[0], "will-start");
    EXPECT_EQ(first[1], "did-start");
    EXPECT_EQ(first[2], "size 160x120");
    for (int i = 1; i <= 40; ++i) EXPECT_EQ(first[2 + i], "frame " + std::to_string(i));

    // A start while running: nothing visible.
    ASSERT_TRUE(manager->startCaptureSessionWithCaptureDevice(*device, {}));
    manager->outputQueue()->sync([] {});
    EXPECT_TRUE(events->take().empty());

    manager->stopCaptureSession();
    manager->outputQueue()->sync([] {});
    EXPECT_EQ(events->take(), (std::vector<std::string>{"will-stop", "did-stop"}));
    // Stopped: a stop gives did-stop only, and a buffer finds delivery refused.
    manager->stopCaptureSession();
    manager->outputQueue()->sync([] {});
    EXPECT_EQ(events->take(), (std::vector<std::string>{"did-stop"}));

    startAndDeliver(2);
    EXPECT_EQ(events->take(), (std::vector<std::string>{"will-start", "did-start", "size 160x120", "frame 41", "frame 42"}));
    manager->stopCaptureSession();
    manager->outputQueue()->sync([] {});
}

TEST_F(CameraPathTest, CamerasThatRefuseInputsGiveErrors106And107) {
    capture::installRecordedVideo({clip(160, 120, 1).string(), capture::DeliveryClock::LockStep, false});
    for (auto [refusal, code] : {std::pair{"creation", 106L}, std::pair{"session", 107L}}) {
        useCamera(160, 120, std::string("\"inputRefusal\": \"") + refusal + "\"");
        auto events = std::make_shared<ManagerEvents>();
        auto manager = NVCaptureManager::create(*queues_, 0, events);
        auto device = deviceAt(1);
        manager->prepareCaptureSession();
        bool handlerRan = false;
        EXPECT_FALSE(manager->startCaptureSessionWithCaptureDevice(*device, [&] { handlerRan = true; }));
        EXPECT_FALSE(handlerRan);
        EXPECT_EQ(events->take(), (std::vector<std::string>{"error " + std::to_string(code)}));
        EXPECT_EQ(events->lastError.domain(), "com.norvaso.quorvel.services.camera");
        const std::string expected = code == 106 ? "Error creating device input for camera position '1'."
                                                 : "Error adding an input to the capture session. input: '";
        EXPECT_EQ(events->lastError.localizedDescription().rfind(expected, 0), 0u) << events->lastError.localizedDescription();
        EXPECT_TRUE(manager->captureSession()->inputs().empty());
        EXPECT_FALSE(manager->captureSession()->isConfiguring());
    }
}

// ---- video camera with the OpenGL ES system ----

struct CameraEvents : NVVideoCameraDelegate {
    void videoCameraDidEncounterInternalRuntimeError(NVVideoCamera&, const foundation::PlatformError& error) override {
        std::lock_guard<std::mutex> lock(mutex);
        errors.push_back(error);
    }
    void videoCameraDidFinishPrepareCapturingToSize(NVVideoCamera&, quartzcore::CGSize size) override {
        std::lock_guard<std::mutex> lock(mutex);
        sizes.push_back(size);
    }
    void videoCameraDidOutputNextCameraImageBuffer(NVVideoCamera&, pixelbuffer::PixelBuffer& buffer, std::int64_t frameId,
                                                   capture::CMTime time) override {
        std::lock_guard<std::mutex> lock(mutex);
        ids.push_back(frameId);
        times.push_back(capture::CMTimeGetSeconds(time));
        locksSeen.push_back(buffer.lockCount());
        lastBuffer = &buffer;
        if (keepPlanes) {
            std::vector<std::uint8_t> bytes;
            for (std::size_t plane = 0; plane < 2; ++plane) {
                const std::size_t row = buffer.widthOfPlane(plane) * buffer.bytesPerPixelOfPlane(plane);
                for (std::size_t y = 0; y < buffer.heightOfPlane(plane); ++y) {
                    const auto* at = buffer.baseAddressOfPlane(plane) + y * buffer.bytesPerRowOfPlane(plane);
                    bytes.insert(bytes.end(), at, at + row);
                }
            }
            planes.push_back(std::move(bytes));
        }
    }
    long currentInterfaceOrientationForVideoCamera(NVVideoCamera&) override { return 1; }
    std::size_t count() {
        std::lock_guard<std::mutex> lock(mutex);
        return ids.size();
    }

    std::mutex mutex;
    std::vector<foundation::PlatformError> errors;
    std::vector<quartzcore::CGSize> sizes;
    std::vector<std::int64_t> ids;
    std::vector<double> times;
    std::vector<int> locksSeen;
    std::vector<std::vector<std::uint8_t>> planes;
    pixelbuffer::PixelBuffer* lastBuffer = nullptr;
    bool keepPlanes = false;
};

struct GLSystemDelegate : NVVideoCameraSystemOpenGLESDelegate {
    std::shared_ptr<eagl::EAGLContext> eaglContextForVideoCameraSystem(NVVideoCameraSystemOpenGLES&) override {
        return context;
    }
    std::shared_ptr<NVOpenGLESExtensionManager> openGLESExtensionManagerForVideoCameraSystem(
        NVVideoCameraSystemOpenGLES&) override {
        return extensions;
    }
    quartzcore::CGSize openGLESViewSizeForVideoCameraSystem(NVVideoCameraSystemOpenGLES&) override { return {}; }
    std::shared_ptr<eagl::EAGLContext> context;
    std::shared_ptr<NVOpenGLESExtensionManager> extensions;
};

std::shared_ptr<NVOpenGLESExtensionManager> extensionsOf(std::vector<std::string> names) {
    auto manager = std::make_shared<NVOpenGLESExtensionManager>();
    manager->setOpenGLESExtension(std::move(names));
    manager->setHasReadOpenGLCapabilities(true);
    return manager;
}

// Reads a texture of the given size back as RGBA rows (bottom row first), in the current context.
std::vector<std::uint8_t> readTexture(GLuint texture, int width, int height) {
    GLuint framebuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glDeleteFramebuffers(1, &framebuffer);
    return pixels;
}

GLint textureLevelParameter(GLuint texture, GLenum parameter) {
    GLint value = 0;
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, parameter, &value);
    return value;
}

class VideoCameraTest : public CameraPathTest {
  protected:
    void makeCamera(eagl::EAGLRenderingAPI api = eagl::EAGLRenderingAPI::OpenGLES3,
                    std::vector<std::string> extensions = {"GL_EXT_texture_rg"}) {
        glDelegate_->context = eagl::EAGLContext::create(api);
        ASSERT_TRUE(glDelegate_->context);
        glDelegate_->extensions = extensionsOf(std::move(extensions));
        system_ = NVVideoCameraSystemOpenGLES::create(glDelegate_);
        camera_ = NVVideoCamera::create(system_, queues_, events_);
        ASSERT_TRUE(camera_->captureDevice().lockForRuntimeChanges(nullptr));
        ASSERT_TRUE(camera_->captureDevice().configureInternalCaptureDevice(nullptr));
        ASSERT_TRUE(camera_->captureDevice().unlockFromRuntimeChanges());
    }
    void settle() {
        camera_->captureManager()->outputQueue()->sync([] {});
        camera_->lifecycleSynchronizationQueue()->sync([] {});
    }
    bool start(NVVideoCamera::Handler handler = nullptr) {
        const bool started = camera_->startCapturing(std::move(handler));
        settle();
        return started;
    }
    void stop(NVVideoCamera::Handler handler = nullptr) {
        camera_->stopCapturing(std::move(handler));
        settle();
    }
    bool deliver() { return camera_->captureManager()->captureSession()->deliverNextFrame(); }
    std::shared_ptr<NVCameraFrameStorageOpenGLES> storage() {
        return system_->openGLESCameraFrameRenderer()->openGLESCameraFrameStorage();
    }

    std::shared_ptr<CameraEvents> events_ = std::make_shared<CameraEvents>();
    std::shared_ptr<GLSystemDelegate> glDelegate_ = std::make_shared<GLSystemDelegate>();
    std::shared_ptr<NVVideoCameraSystemOpenGLES> system_;
    std::shared_ptr<NVVideoCamera> camera_;
};

// Chroma of an NV12 frame scaled up two times by bilinear sampling at pixel centres with the
// edges clamped, as GL_LINEAR draws it.
double bilinearChroma(const std::vector<std::uint8_t>& nv12, int width, int height, int x, int y, int component) {
    const int cw = (width + 1) / 2, ch = (height + 1) / 2;
    const std::uint8_t* chroma = nv12.data() + static_cast<std::size_t>(width) * height;
    auto at = [&](int cx, int cy) {
        cx = std::clamp(cx, 0, cw - 1);
        cy = std::clamp(cy, 0, ch - 1);
        return static_cast<double>(chroma[(cy * cw + cx) * 2 + component]);
    };
    const double u = (x + 0.5) / 2 - 0.5, v = (y + 0.5) / 2 - 0.5;
    const int x0 = static_cast<int>(std::floor(u)), y0 = static_cast<int>(std::floor(v));
    const double fx = u - x0, fy = v - y0;
    return (at(x0, y0) * (1 - fx) + at(x0 + 1, y0) * fx) * (1 - fy) +
           (at(x0, y0 + 1) * (1 - fx) + at(x0 + 1, y0 + 1) * fx) * fy;
}

TEST_F(VideoCameraTest, FramesLandInTheRingAndTheTexturesHoldFfmpegsPlanes) {
    for (auto api : {eagl::EAGLRenderingAPI::OpenGLES2, eagl::EAGLRenderingAPI::OpenGLES3}) {
        SCOPED_TRACE(static_cast<int>(api));
        events_ = std::make_shared<CameraEvents>();
        events_->keepPlanes = true;
        const auto file = clip(160, 120, 3);
        const auto oracle = capture_testing::ffmpegNv12Frames(file, 160, 120);
        capture::installRecordedVideo({file.string(), capture::DeliveryClock::LockStep, false});
        makeCamera(api);
        ASSERT_TRUE(start());
        EXPECT_EQ(camera_->lifecycleSynchronizationQueue()->label(), "com.norvaso.camera_lifecycle_queue");
        // A read before the first upload (the background drew between the size report and the
        // upload) must not move the first frame off the slot presented next.
        system_->openGLESCameraFrameRenderer()->cameraFrameStorageDidDeliverPresentableCameraFrame(*storage());
        ASSERT_TRUE(deliver());
        // The first frame after a start lands in slot 0 and the ring moves on.
        EXPECT_EQ(storage()->slotOfFrameId(1), 0);
        EXPECT_EQ(storage()->currentlyDrawableTextureIndex(), 1u);
        auto handler = system_->openGLESCaptureDataOutputHandler();
        const bool two = api == eagl::EAGLRenderingAPI::OpenGLES2;
        EXPECT_EQ(handler->internalLumaFormat(), two ? 0x1903u : 0x8229u);
        EXPECT_EQ(handler->internalChromaFormat(), two ? 0x8227u : 0x822Bu);
        ASSERT_EQ(events_->planes.size(), 1u);
        EXPECT_TRUE(events_->planes[0] == oracle[0]);
        EXPECT_EQ(events_->locksSeen, std::vector<int>{1});
        EXPECT_EQ(events_->lastBuffer->lockCount(), 0);

        auto frame = std::dynamic_pointer_cast<universal_sdk::NVCameraFrameOpenGLES>(storage()->cameraFrameForId(1));
        ASSERT_TRUE(frame);
        EXPECT_TRUE(frame->hasData());
        EXPECT_EQ(frame->frameSize().width, 160);
        ASSERT_TRUE(eagl::EAGLContext::setCurrentContext(glDelegate_->context));
        // OpenGL ES chroma targets are of the full frame size.
        EXPECT_EQ(textureLevelParameter(frame->chromaTexture(), GL_TEXTURE_WIDTH), 160);
        EXPECT_EQ(textureLevelParameter(frame->chromaTexture(), GL_TEXTURE_HEIGHT), 120);
        const auto luma = readTexture(frame->lumaTexture(), 160, 120);
        const auto chroma = readTexture(frame->chromaTexture(), 160, 120);
        int lumaMismatches = 0, chromaMismatches = 0;
        for (int y = 0; y < 120; ++y) {
            for (int x = 0; x < 160; ++x) {
                const std::size_t i = (static_cast<std::size_t>(y) * 160 + x) * 4;
                lumaMismatches += luma[i] != oracle[0][y * 160 + x];
                for (int c = 0; c < 2; ++c) {
                    chromaMismatches += std::abs(chroma[i + c] - bilinearChroma(oracle[0], 160, 120, x, y, c)) > 1.0;
                }
            }
        }
        EXPECT_EQ(lumaMismatches, 0);
        EXPECT_EQ(chromaMismatches, 0);
        eagl::EAGLContext::setCurrentContext(nullptr);

        // The lookup above was a read: the next frame moves to slot 1.
        ASSERT_TRUE(deliver());
        EXPECT_EQ(storage()->slotOfFrameId(2), 1);
        stop();
        EXPECT_FALSE(storage()->hasCameraFrames());
        EXPECT_FALSE(system_->isOpenGLESVideoCameraSystemInitialized());
        camera_.reset();
        system_.reset();
    }
}

TEST_F(VideoCameraTest, WithoutTheRgExtensionTheFramesAreRgb) {
    capture::installRecordedVideo({clip(160, 120, 1).string(), capture::DeliveryClock::LockStep, false});
    makeCamera(eagl::EAGLRenderingAPI::OpenGLES3, {"GL_OES_something_else"});
    EXPECT_FALSE(storage()->shouldUseOneComponenetTextures());
    ASSERT_TRUE(start());
    ASSERT_TRUE(deliver());
    auto frame = std::dynamic_pointer_cast<universal_sdk::NVCameraFrameOpenGLES>(storage()->cameraFrameForId(-1));
    ASSERT_TRUE(frame);
    ASSERT_TRUE(eagl::EAGLContext::setCurrentContext(glDelegate_->context));
    for (GLuint texture : {frame->lumaTexture(), frame->chromaTexture()}) {
        const GLint format = textureLevelParameter(texture, GL_TEXTURE_INTERNAL_FORMAT);
        EXPECT_TRUE(format == GL_RGB || format == GL_RGB8) << std::hex << format;
    }
    eagl::EAGLContext::setCurrentContext(nullptr);
    stop();
}

TEST_F(VideoCameraTest, ReleaseAndSetUpMakeFiveNewFramesAndEveryNotificationPutsTheContextBack) {
    capture::installRecordedVideo({clip(160, 120, 2).string(), capture::DeliveryClock::LockStep, false});
    makeCamera();
    ASSERT_TRUE(start());
    ASSERT_TRUE(deliver());
    const auto before = storage()->cameraFrames();
    ASSERT_EQ(before.size(), 5u);

    auto previous = eagl::EAGLContext::create(eagl::EAGLRenderingAPI::OpenGLES3);
    ASSERT_TRUE(eagl::EAGLContext::setCurrentContext(previous));
    system_->releaseOpenGLESResources();
    EXPECT_EQ(eagl::EAGLContext::currentContext(), previous);
    EXPECT_FALSE(storage()->hasCameraFrames());
    EXPECT_FALSE(system_->openGLESCameraFrameRenderer()->isCameraFrameRenderingSetup());
    EXPECT_FALSE(system_->openGLESCaptureDataOutputHandler()->videoTextureCache());
    system_->setupOpenGLESResources();
    EXPECT_EQ(eagl::EAGLContext::currentContext(), previous);
    const auto after = storage()->cameraFrames();
    ASSERT_EQ(after.size(), 5u);
    EXPECT_TRUE(storage()->hasCameraFrames());
    EXPECT_NE(after[0], before[0]);

    // The notifications, called here with another context current, put it back.
    auto buffer = pixelbuffer::PixelBuffer::create(pixelbuffer::kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, 160, 120);
    system_->videoCameraDidPrepareCapturing(*camera_);
    EXPECT_EQ(eagl::EAGLContext::currentContext(), previous);
    system_->videoCameraDidOutputNextCameraImageBuffer(*buffer, 99, {});
    EXPECT_EQ(eagl::EAGLContext::currentContext(), previous);
    EXPECT_NE(storage()->slotOfFrameId(99), -1);
    system_->videoCameraWillStopCapturing(*camera_);
    EXPECT_EQ(eagl::EAGLContext::currentContext(), previous);
    eagl::EAGLContext::setCurrentContext(nullptr);
    stop();
}

struct BrokenShaders : NVCameraFrameRendererOpenGLES {
    explicit BrokenShaders(std::weak_ptr<NVCameraFrameRendererOpenGLESDelegate> delegate)
        : NVCameraFrameRendererOpenGLES(std::move(delegate)) {}
    static std::shared_ptr<BrokenShaders> make() {
        auto renderer = std::shared_ptr<BrokenShaders>(new BrokenShaders({}));
        renderer->createStorage();
        return renderer;
    }
    GLuint compileShader(const char* source, GLenum type) override {
        return NVCameraFrameRendererOpenGLES::compileShader(type == GL_FRAGMENT_SHADER ? "not a shader" : source, type);
    }
};

TEST_F(VideoCameraTest, ALinkFailureLeavesTheRendererNotSetUpAndRegistersNothing) {
    auto context = eagl::EAGLContext::create(eagl::EAGLRenderingAPI::OpenGLES3);
    ASSERT_TRUE(eagl::EAGLContext::setCurrentContext(context));
    auto renderer = BrokenShaders::make();
    EXPECT_FALSE(renderer->setupRenderingForSize({160, 120}));
    EXPECT_FALSE(renderer->isCameraFrameRenderingSetup());
    EXPECT_FALSE(renderer->openGLESCameraFrameStorage()->hasCameraFrames());
    EXPECT_EQ(renderer->cameraFrameStorage()->cameraFrameForId(-1), nullptr);
    renderer->takeDownRendering();
    eagl::EAGLContext::setCurrentContext(nullptr);
}

// Luma of the frame's size reaches the ring texel for texel whether it is copied (one-component
// frames) or drawn (RGB frames), at an odd size, and the copy leaves the context's read
// framebuffer as it found it.
TEST_F(VideoCameraTest, LumaOfTheFramesSizeIsCopiedExactlyAndLeavesTheReadFramebufferAlone) {
    struct RendererDelegate : NVCameraFrameRendererOpenGLESDelegate {
        std::shared_ptr<eagl::EAGLContext> eaglContextForCameraFrameRenderer(NVCameraFrameRendererOpenGLES&) override {
            return context;
        }
        std::shared_ptr<NVOpenGLESExtensionManager> openGLESExtensionManagerForCameraFrameRenderer(
            NVCameraFrameRendererOpenGLES&) override {
            return extensions;
        }
        std::shared_ptr<eagl::EAGLContext> context;
        std::shared_ptr<NVOpenGLESExtensionManager> extensions;
    };
    constexpr int kWidth = 161, kHeight = 121;
    std::vector<std::uint8_t> lumaBytes(static_cast<std::size_t>(kWidth) * kHeight);
    for (std::size_t i = 0; i < lumaBytes.size(); ++i) lumaBytes[i] = static_cast<std::uint8_t>((i * 7919u) >> 3);
    const struct {
        eagl::EAGLRenderingAPI api;
        std::vector<std::string> extensions;
        bool copies;
    } cases[] = {
        {eagl::EAGLRenderingAPI::OpenGLES3, {"GL_EXT_texture_rg"}, true},
        {eagl::EAGLRenderingAPI::OpenGLES2, {"GL_EXT_texture_rg"}, true},
        {eagl::EAGLRenderingAPI::OpenGLES3, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.api) * 10 + static_cast<int>(c.copies));
        auto delegate = std::make_shared<RendererDelegate>();
        delegate->context = eagl::EAGLContext::create(c.api);
        delegate->extensions = extensionsOf(c.extensions);
        ASSERT_TRUE(eagl::EAGLContext::setCurrentContext(delegate->context));
        auto renderer = NVCameraFrameRendererOpenGLES::create(delegate);
        ASSERT_TRUE(renderer->setupRenderingForSize({kWidth, kHeight}));
        renderer->startCameraFrameRendering();
        EXPECT_EQ(renderer->copiesLuma(), c.copies);

        GLuint sources[2] = {0, 0};
        glGenTextures(2, sources);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glBindTexture(GL_TEXTURE_2D, sources[0]);
        // The texture cache's formats: unsized in OpenGL ES 2, sized in 3.
        const bool two = c.api == eagl::EAGLRenderingAPI::OpenGLES2;
        glTexImage2D(GL_TEXTURE_2D, 0, two ? GL_RED : GL_R8, kWidth, kHeight, 0, GL_RED, GL_UNSIGNED_BYTE,
                     lumaBytes.data());
        glBindTexture(GL_TEXTURE_2D, sources[1]);
        glTexImage2D(GL_TEXTURE_2D, 0, two ? GL_RG : GL_RG8, kWidth / 2, kHeight / 2, 0, GL_RG, GL_UNSIGNED_BYTE,
                     nullptr);
        // Whoever reads from another framebuffer in this context keeps reading from it.
        GLuint elsewhere = 0;
        glGenFramebuffers(1, &elsewhere);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, elsewhere);
        renderer->renderCameraFrameForLumaTexture(sources[0], sources[1], 1, {kWidth, kHeight});
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        GLint reading = 0;
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &reading);
        EXPECT_EQ(reading, static_cast<GLint>(elsewhere));
        EXPECT_EQ(renderer->copiesLuma(), c.copies);

        auto frame = std::dynamic_pointer_cast<universal_sdk::NVCameraFrameOpenGLES>(
            renderer->cameraFrameStorage()->cameraFrameForId(1));
        ASSERT_TRUE(frame);
        EXPECT_TRUE(frame->hasData());
        const auto luma = readTexture(frame->lumaTexture(), kWidth, kHeight);
        int mismatches = 0;
        for (std::size_t i = 0; i < lumaBytes.size(); ++i) mismatches += luma[i * 4] != lumaBytes[i];
        EXPECT_EQ(mismatches, 0);

        glDeleteFramebuffers(1, &elsewhere);
        glDeleteTextures(2, sources);
        renderer->takeDownRendering();
        eagl::EAGLContext::setCurrentContext(nullptr);
    }
}

TEST_F(VideoCameraTest, TheHandlersChromaIsHalfSizeTruncatedAndADestroyedCacheSkipsFrames) {
    struct HandlerDelegate : NVCaptureDataOutputHandlerOpenGLESDelegate {
        std::shared_ptr<eagl::EAGLContext> eaglContextForCaptureDataOutputHandler(NVCaptureDataOutputHandlerOpenGLES&) override {
            return context;
        }
        NVOpenGLESCaptureDataHandler openGLESCaptureDataOutputHandlerForCaptureDataOutputHandler(
            NVCaptureDataOutputHandlerOpenGLES&) override {
            return [this](std::int64_t id, const pixelbuffer::GLTextureCacheTexture& luma,
                          const pixelbuffer::GLTextureCacheTexture& chroma) {
                ids.push_back(id);
                lumaWidth = textureLevelParameter(luma.name(), GL_TEXTURE_WIDTH);
                chromaWidth = textureLevelParameter(chroma.name(), GL_TEXTURE_WIDTH);
                chromaHeight = textureLevelParameter(chroma.name(), GL_TEXTURE_HEIGHT);
            };
        }
        std::shared_ptr<eagl::EAGLContext> context = eagl::EAGLContext::create(eagl::EAGLRenderingAPI::OpenGLES3);
        std::vector<std::int64_t> ids;
        GLint lumaWidth = 0, chromaWidth = 0, chromaHeight = 0;
    };
    auto delegate = std::make_shared<HandlerDelegate>();
    ASSERT_TRUE(eagl::EAGLContext::setCurrentContext(delegate->context));
    NVCaptureDataOutputHandlerOpenGLES handler(delegate);
    auto buffer = pixelbuffer::PixelBuffer::create(pixelbuffer::kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, 641, 361);
    handler.processImageBuffer(*buffer, 1);  // no cache yet
    handler.setupDataOutputTextureCache();
    handler.processImageBuffer(*buffer, 2);
    EXPECT_EQ(delegate->lumaWidth, 641);
    EXPECT_EQ(delegate->chromaWidth, 320);
    EXPECT_EQ(delegate->chromaHeight, 180);
    handler.destroyDataOutputTextureCache();
    handler.processImageBuffer(*buffer, 3);
    EXPECT_EQ(delegate->ids, std::vector<std::int64_t>{2});
    eagl::EAGLContext::setCurrentContext(nullptr);
}

TEST_F(VideoCameraTest, StartsRefusedWhileStartingAndRestartsKeepTheClientsHandlers) {
    capture::installRecordedVideo({clip(160, 120, 2).string(), capture::DeliveryClock::LockStep, true});
    makeCamera();
    std::atomic<int> firstStarted{0}, secondStarted{0}, stopped{0};
    ASSERT_TRUE(start([&] { ++firstStarted; }));
    EXPECT_EQ(firstStarted.load(), 1);
    EXPECT_TRUE(camera_->isCapturingRunning());

    // Between will-start and did-start a start is refused and its handler replaces the first.
    auto& manager = *camera_->captureManager();
    camera_->captureManagerWillStart(manager);
    EXPECT_FALSE(camera_->startCapturing([&] { ++secondStarted; }));
    camera_->captureManagerDidStart(manager);
    EXPECT_EQ(firstStarted.load(), 1);
    EXPECT_EQ(secondStarted.load(), 1);

    // A restart calls neither handler and puts them back.
    camera_->stopCapturing([&] { ++stopped; });
    settle();
    EXPECT_EQ(stopped.load(), 1);
    ASSERT_TRUE(start([&] { ++firstStarted; }));
    EXPECT_EQ(firstStarted.load(), 2);
    camera_->restartCapturing();
    settle();
    settle();
    EXPECT_TRUE(camera_->isCapturingRunning());
    EXPECT_EQ(firstStarted.load(), 2);
    EXPECT_EQ(stopped.load(), 1);
    ASSERT_TRUE(deliver());
    camera_->captureManagerDidStart(manager);
    EXPECT_EQ(firstStarted.load(), 3);
    camera_->captureManagerDidStop(manager);
    EXPECT_EQ(stopped.load(), 2);

    // After cancellation no completion runs.
    camera_->cancelAsycCompletionHandlerInvocation();
    stop([&] { ++stopped; });
    EXPECT_EQ(stopped.load(), 2);
    EXPECT_FALSE(camera_->isCapturingRunning());
}

TEST_F(VideoCameraTest, AVideoThatCannotBeReadReachesTheDelegateAsARuntimeError) {
    capture::installRecordedVideo({(folder_ / "missing.mkv").string(), capture::DeliveryClock::LockStep, false});
    makeCamera();
    EXPECT_TRUE(start());  // the start was queued; the session fails on the capture queue
    EXPECT_FALSE(camera_->isCapturingRunning());
    ASSERT_EQ(events_->errors.size(), 1u);
    EXPECT_NE(events_->errors[0].localizedDescription().find("missing.mkv"), std::string::npos);
    EXPECT_FALSE(deliver());
    EXPECT_EQ(events_->count(), 0u);
    stop();

    useCamera(160, 120, "\"inputRefusal\": \"session\"");
    events_ = std::make_shared<CameraEvents>();
    makeCamera();
    EXPECT_FALSE(start());
    ASSERT_EQ(events_->errors.size(), 1u);
    EXPECT_EQ(events_->errors[0].code(), 107);
}

TEST_F(VideoCameraTest, EndToEndAMovingPhotographInOrderInRealTimeAndOnePerRequestInLockStep) {
    const auto file = capture_testing::makeMovingPhotographClip(folder_.path(), 160, 120, 120, 30);
    for (auto clock : {capture::DeliveryClock::LockStep, capture::DeliveryClock::RealTime}) {
        SCOPED_TRACE(clock == capture::DeliveryClock::LockStep ? "lock-step" : "real time");
        events_ = std::make_shared<CameraEvents>();
        capture::installRecordedVideo({file.string(), clock, false});
        makeCamera();
        const auto began = std::chrono::steady_clock::now();
        ASSERT_TRUE(start());
        if (clock == capture::DeliveryClock::LockStep) {
            for (std::size_t i = 1; i <= 120; ++i) {
                ASSERT_TRUE(deliver());
                ASSERT_EQ(events_->count(), i);
            }
            EXPECT_FALSE(deliver());
        } else {
            const auto deadline = began + 20s;
            while (events_->count() < 120 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
            EXPECT_GT(seconds, 119 / 30.0 * 0.9);
            // Late frames may be dropped on a loaded machine, never reordered.
            EXPECT_GT(events_->count(), 100u);
        }
        std::lock_guard<std::mutex> lock(events_->mutex);
        for (std::size_t i = 1; i < events_->ids.size(); ++i) {
            EXPECT_EQ(events_->ids[i], events_->ids[i - 1] + 1);
            EXPECT_GT(events_->times[i], events_->times[i - 1]);
        }
        if (clock == capture::DeliveryClock::LockStep) {
            EXPECT_NEAR(events_->times.back() - events_->times.front(), 119 / 30.0, 1e-3);
        }
        stop();
        camera_.reset();
        system_.reset();
    }
}

// A system that only records what reaches it, to see the order and the lock of the hand-offs.
struct RecordingSystem : NVVideoCameraSystem {
    std::shared_ptr<NVCameraFrameRenderer> baseCameraFrameRenderer() override { return nullptr; }
    std::shared_ptr<NVCaptureDataOutputHandler> captureDataOutputHandler() override { return nullptr; }
    void videoCameraWillStartCapturing(NVVideoCamera&) override {}
    void videoCameraDidStartCapturing(NVVideoCamera&) override {}
    void videoCameraDidPrepareCapturing(NVVideoCamera&) override {}
    void videoCameraDidOutputNextCameraImageBuffer(pixelbuffer::PixelBuffer& buffer, std::int64_t frameId,
                                                   capture::CMTime) override {
        locks.push_back(buffer.lockCount());
        receiverFramesBefore.push_back(events ? events->count() : 0);
        ids.push_back(frameId);
    }
    void videoCameraWillStopCapturing(NVVideoCamera&) override {}
    void videoCameraDidStopCapturing(NVVideoCamera&) override {}
    std::shared_ptr<CameraEvents> events;
    std::vector<int> locks;
    std::vector<std::size_t> receiverFramesBefore;
    std::vector<std::int64_t> ids;
};

TEST_F(CameraPathTest, TheBufferIsLockedForExactlyTheUploadAndTheHandOff) {
    capture::installRecordedVideo({clip(160, 120, 3).string(), capture::DeliveryClock::LockStep, false});
    auto events = std::make_shared<CameraEvents>();
    auto system = std::make_shared<RecordingSystem>();
    system->events = events;
    auto camera = NVVideoCamera::create(system, queues_, events);
    ASSERT_TRUE(camera->captureDevice().lockForRuntimeChanges(nullptr));
    ASSERT_TRUE(camera->captureDevice().configureInternalCaptureDevice(nullptr));
    camera->captureDevice().unlockFromRuntimeChanges();
    ASSERT_TRUE(camera->startCapturing(nullptr));
    camera->captureManager()->outputQueue()->sync([] {});
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(camera->captureManager()->captureSession()->deliverNextFrame());
        EXPECT_EQ(events->lastBuffer->lockCount(), 0) << "after frame " << i + 1;
    }
    EXPECT_EQ(system->locks, (std::vector<int>{1, 1, 1}));
    EXPECT_EQ(events->locksSeen, (std::vector<int>{1, 1, 1}));
    // The upload comes first, then the hand-off of the same frame.
    EXPECT_EQ(system->receiverFramesBefore, (std::vector<std::size_t>{0, 1, 2}));
    EXPECT_EQ(system->ids, events->ids);
    camera->stopCapturing(nullptr);
    camera->captureManager()->outputQueue()->sync([] {});
}

// ---- Metal ----

struct MetalDelegate : NVVideoCameraSystemMetalDelegate {
    std::shared_ptr<metal::MTLDevice> metalDeviceForVideoCameraSystem(NVVideoCameraSystemMetal&) override { return device; }
    std::shared_ptr<metal::MTLCommandQueue> commandQueueForVideoCameraSystem(NVVideoCameraSystemMetal&) override {
        return queue;
    }
    quartzcore::CGSize metalViewSizeForVideoCameraSystem(NVVideoCameraSystemMetal&) override { return {}; }
    std::shared_ptr<metal::MTLDevice> device = std::make_shared<metal::MTLDevice>();
    std::shared_ptr<metal::MTLCommandQueue> queue = device->newCommandQueue();
};

TEST_F(CameraPathTest, MetalFramesHoldFfmpegsPlanesWithHalfSizeChroma) {
    const auto file = clip(160, 120, 3);
    const auto oracle = capture_testing::ffmpegNv12Frames(file, 160, 120);
    capture::installRecordedVideo({file.string(), capture::DeliveryClock::LockStep, false});
    auto delegate = std::make_shared<MetalDelegate>();
    auto events = std::make_shared<CameraEvents>();
    auto system = NVVideoCameraSystemMetal::create(delegate);
    auto camera = NVVideoCamera::create(system, queues_, events);
    ASSERT_TRUE(camera->captureDevice().lockForRuntimeChanges(nullptr));
    ASSERT_TRUE(camera->captureDevice().configureInternalCaptureDevice(nullptr));
    camera->captureDevice().unlockFromRuntimeChanges();
    ASSERT_TRUE(camera->startCapturing(nullptr));
    camera->captureManager()->outputQueue()->sync([] {});
    auto session = camera->captureManager()->captureSession();
    auto storage = system->metalCameraFrameRenderer()->metalCameraFrameStorage();
    // A read before the first upload: the first frame still lands in the slot presented next.
    system->metalCameraFrameRenderer()->cameraFrameStorageDidDeliverPresentableCameraFrame(*storage);
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(session->deliverNextFrame());
        const std::int64_t id = i + 1;
        EXPECT_EQ(storage->slotOfFrameId(id), i);
        auto frame = std::dynamic_pointer_cast<universal_sdk::NVCameraFrameMetal>(storage->cameraFrameForId(id));
        ASSERT_TRUE(frame);
        EXPECT_TRUE(frame->ready());
        ASSERT_EQ(frame->chromaTexture()->width(), 80u);
        ASSERT_EQ(frame->chromaTexture()->height(), 60u);
        const auto& luma = frame->lumaTexture()->contents();
        const auto& chroma = frame->chromaTexture()->contents();
        EXPECT_TRUE(std::equal(luma.begin(), luma.end(), oracle[i].begin())) << "frame " << i;
        EXPECT_TRUE(std::equal(chroma.begin(), chroma.end(), oracle[i].begin() + 160 * 120)) << "frame " << i;
    }
    EXPECT_EQ(storage->currentlyDrawableTextureIndex(), 2u);
    EXPECT_EQ(delegate->queue->commandBufferCount(), 2u);
    camera->stopCapturing(nullptr);
    camera->captureManager()->outputQueue()->sync([] {});
    EXPECT_FALSE(storage->hasCameraFrames());
    // Frames after the stop find no drawable frame and no running session: nothing is copied.
    EXPECT_FALSE(session->deliverNextFrame());
    EXPECT_EQ(delegate->queue->commandBufferCount(), 2u);
}

TEST_F(CameraPathTest, MetalHandlersChromaIsHalfSizeTruncated) {
    struct HandlerDelegate : NVCaptureDataOutputHandlerMetalDelegate {
        std::shared_ptr<metal::MTLDevice> metalDeviceForCaptureDataOutputHandler(NVCaptureDataOutputHandlerMetal&) override {
            return device;
        }
        NVMetalCaptureDataHandler metalCaptureDataOutputHandlerForCaptureDataOutputHandler(
            NVCaptureDataOutputHandlerMetal&) override {
            return [this](std::int64_t, const std::shared_ptr<metal::MTLTexture>& luma,
                          const std::shared_ptr<metal::MTLTexture>& chroma) {
                sizes.push_back({luma->width(), chroma->width(), chroma->height()});
            };
        }
        std::shared_ptr<metal::MTLDevice> device = std::make_shared<metal::MTLDevice>();
        std::vector<std::array<std::size_t, 3>> sizes;
    };
    auto delegate = std::make_shared<HandlerDelegate>();
    NVCaptureDataOutputHandlerMetal handler(delegate);
    auto buffer = pixelbuffer::PixelBuffer::create(pixelbuffer::kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, 641, 361);
    handler.setupDataOutputTextureCache();
    handler.processImageBuffer(*buffer, 1);
    handler.processImageBuffer(*buffer, 2);
    ASSERT_EQ(delegate->sizes.size(), 2u);
    EXPECT_EQ(delegate->sizes[0], (std::array<std::size_t, 3>{641, 320, 180}));
    EXPECT_EQ(handler.videoTextureCache()->texturesCreated(), 2u);  // recycled after the flush
    handler.destroyDataOutputTextureCache();
    handler.processImageBuffer(*buffer, 3);
    EXPECT_EQ(delegate->sizes.size(), 2u);
}

}  // namespace
}  // namespace norvaso
