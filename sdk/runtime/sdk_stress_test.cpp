#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <thread>
#include <vector>

#include "sdk/foundation/camera_frame.h"
#include "sdk/foundation/logger.h"
#include "sdk/runtime/norvaso_universal_sdk_internal.h"
#include "sdk/runtime/sensor_events.h"
#include "sdk/runtime/testing/fake_trackers.h"
#include "sdk/runtime/testing/recording_plugin.h"
#include "sdk/runtime/universal_component.h"
#include "testsupport/material.h"
#include "testsupport/temp_dir.h"

namespace norvaso::universal_sdk {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using runtime_testing::FakeComputerVisionService;
using runtime_testing::FakeImageTracker;
using runtime_testing::FakeInstantTracker;
using runtime_testing::FakeObjectTracker;
using runtime_testing::FakeTracker;
using runtime_testing::FakeTrackingPlugin;

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr std::size_t kLuma = std::size_t{kWidth} * kHeight;

// Real NV21 frames: a photograph as ffmpeg converts it, upright and mirrored.
std::vector<std::vector<unsigned char>> nv21Frames(const testing::TempDir& folder) {
    const auto image = testing::skimageImage("astronaut.png");
    if (!image) return {};
    std::vector<std::vector<unsigned char>> frames;
    for (const char* filter : {"", ",hflip"}) {
        const auto out = folder / "frame.nv21";
        const int status =
            testing::runCommand("ffmpeg -v error -y -i " + image->string() + " -vf scale=640:480" +
                                filter + " -pix_fmt nv21 -f rawvideo " + out.string());
        if (status != 0) return {};
        std::ifstream in(out, std::ios::binary);
        frames.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (frames.back().size() != kLuma * 3 / 2) return {};
    }
    return frames;
}

// Runs `body(i)` about every `period` on its own thread until the deadline.
std::thread periodic(Clock::time_point deadline, Clock::duration period,
                     std::function<void(int)> body) {
    return std::thread([=] {
        Clock::time_point next = Clock::now();
        for (int i = 0; Clock::now() < deadline; ++i) {
            body(i);
            next += period;
            std::this_thread::sleep_until(next);
        }
    });
}

// The tracker manager's side: trackers come and go, are switched on and off, and the computer
// vision service is registered for the first one and asked to go when none is left.
class Binder {
public:
    Binder(NorvasoUniversalSDKInternal& sdk, FakeTrackingPlugin& plugin)
        : sdk_(sdk), plugin_(plugin) {}

    void step(int i) {
        ServiceManager& services = sdk_.getServiceManager();
        if (!services.isServiceRegistered(ServiceIdentifier::ComputerVision)) {
            services.registerService(ServiceIdentifier::ComputerVision);
        }
        const auto vision = std::dynamic_pointer_cast<FakeComputerVisionService>(
            services.getServiceForName(ServiceIdentifier::ComputerVision));
        if (!vision) return;
        switch (i % 7) {
            case 0: {
                auto tracker = std::make_unique<FakeImageTracker>("I", "image-engine", nullptr);
                plugin_.image->setState(*tracker, {i, {{"target"}}});
                if (vision->addImageTracker(*tracker).success)
                    images_.push_back(std::move(tracker));
                break;
            }
            case 1: {
                auto tracker = std::make_unique<FakeInstantTracker>("N", "instant-engine", nullptr);
                tracker->setTrackingState(i % 2);
                if (vision->addInstantTracker(*tracker).success) {
                    ++bindings;
                    instants_.push_back(std::move(tracker));
                }
                plugin_.instant->setStates({i, {}}, {i + 1, {{"ground"}}});
                break;
            }
            case 2: {
                auto tracker = std::make_unique<FakeObjectTracker>("O", "object-engine", nullptr);
                plugin_.object->setState(*tracker, {i, {{"mug", i % 3 == 0}}});
                if (vision->addObjectTracker(*tracker).success) {
                    ++bindings;
                    objects_.push_back(std::move(tracker));
                }
                break;
            }
            case 3:
                plugin_.multipleInterfaces = i % 2 == 0;
                plugin_.image->setCanAddActiveTracker(i % 3 != 0);
                for (auto& tracker : images_) tracker->setEnabledInternal(i % 2 == 0);
                for (auto& tracker : objects_) tracker->setEnabledInternal(true);
                break;
            case 4:
                for (auto& tracker : instants_) tracker->setTrackingState((i / 7) % 3);
                break;
            case 5:
                if (i % 2 == 0) unbindAll(*vision);
                break;
            default:
                if (images_.empty() && objects_.empty() && instants_.empty()) {
                    services.unregisterService(ServiceIdentifier::ComputerVision);
                }
                break;
        }
    }

    void finish() {
        const auto vision = std::dynamic_pointer_cast<FakeComputerVisionService>(
            sdk_.getServiceManager().getServiceForName(ServiceIdentifier::ComputerVision));
        if (vision) unbindAll(*vision);
    }

    int bindings = 0;

private:
    void unbindAll(FakeComputerVisionService& vision) {
        for (auto& tracker : images_) vision.removeImageTracker(*tracker);
        for (auto& tracker : objects_) vision.removeObjectTracker(*tracker);
        for (auto& tracker : instants_) vision.removeInstantTracker(*tracker);
        images_.clear();
        objects_.clear();
        instants_.clear();
    }

    NorvasoUniversalSDKInternal& sdk_;
    FakeTrackingPlugin& plugin_;
    std::vector<std::unique_ptr<FakeImageTracker>> images_;
    std::vector<std::unique_ptr<FakeObjectTracker>> objects_;
    std::vector<std::unique_ptr<FakeInstantTracker>> instants_;
};

// A host on the universal component drives the SDK object from all its threads at once: the
// render loop at 60 Hz, the camera at 30 Hz with real frames, device motion at 100 Hz, the main
// thread stopping and starting, and a tracker manager binding and releasing trackers.
TEST(SdkStressTest, TheSdkObjectRunsUnderEveryThreadAtOnce) {
    testing::TempDir folder;
    const auto frames = nv21Frames(folder);
    ASSERT_EQ(frames.size(), 2u) << "ffmpeg and python3-skimage make the camera frames";
    const std::uint32_t loggerParams = common_code::Logger::getParams();
    const int loggerLevel = common_code::Logger::getLevel();

    auto component = std::make_shared<sdk::UniversalComponent>(folder.str(), folder.str(), "Linux");
    auto sdk = std::make_unique<NorvasoUniversalSDKInternal>(component);
    sdk->setComputerVisionServiceMaker(runtime_testing::fakeComputerVisionServiceMaker());
    auto tracking = std::make_shared<FakeTrackingPlugin>(
        "vision", FakeTrackingPlugin::Engines{"image-engine", "object-engine", "instant-engine"},
        nullptr);
    auto keeping = std::make_shared<runtime_testing::FrameKeepingPlugin>();
    ASSERT_TRUE(sdk->getInternalPluginManager().addPlugin(tracking).success);
    ASSERT_TRUE(sdk->getInternalPluginManager().addPlugin(keeping).success);
    std::atomic<int> processedFrames{0};
    component->getPlatformTrackingModule()
        ->getTrackingParameters()
        .addProcessedFrameIdChangedHandler(1, [&](long id) {
            if (id >= 0) ++processedFrames;
        });
    const auto configure = [](sdk::StartupConfiguration& c) {
        c.setEnsureRunningCameraOnStartup(true);
    };
    sdk->start(configure, {});
    ASSERT_TRUE(sdk->isRunning());

    const Clock::time_point deadline = Clock::now() + 2s;
    std::vector<std::thread> threads;
    threads.push_back(periodic(deadline, 16667us, [&](int i) {
        if (i % 30 == 0)
            component->surfaceChanged(i % 60 ? sdk::Size<int>{1080, 1920}
                                             : sdk::Size<int>{1920, 1080});
        if (i % 45 == 0) component->cameraToSurfaceAngleChanged(static_cast<float>(i % 4 * 90));
        component->update();
        component->draw();
    }));
    threads.push_back(periodic(deadline, 33333us, [&](int i) {
        const auto& bytes = frames[static_cast<std::size_t>(i) % frames.size()];
        sdk::Matrix4 pose;
        pose.rotateY(static_cast<float>(i % 360))
            .translate(0.01f * static_cast<float>(i % 7), 0, 0);
        component->getCameraModule().notifyNewCameraFrame(sdk::CameraFrame(
            i, i * 33'333'333LL,
            sdk::ColorCameraFrameMetadata(
                60.0f, {kWidth, kHeight},
                i % 50 ? sdk::CameraPosition::Back : sdk::CameraPosition::Front,
                sdk::ColorSpace::YUV_420_NV21, 1'000'000'000),
            {sdk::CameraFramePlane(bytes.data(), static_cast<unsigned>(kLuma), 1, kWidth),
             sdk::CameraFramePlane(bytes.data() + kLuma, static_cast<unsigned>(kLuma / 2), 2,
                                   kWidth)},
            pose));
    }));
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const sdk::DeviceMotionData motion = sdk::DeviceMotionData::copyOf(identity);
    threads.push_back(periodic(deadline, 10ms, [&](int) {
        component->getDeviceMotionModule().notifyNewDeviceRotationEvent(
            sdk::DeviceRotationEvent(motion));
    }));
    Binder binder(*sdk, *tracking);
    threads.push_back(periodic(deadline, 4ms, [&](int i) { binder.step(i); }));

    // The main thread: stop and start again, over and over.
    while (Clock::now() < deadline) {
        std::this_thread::sleep_for(120ms);
        sdk->stop();
        std::this_thread::sleep_for(30ms);
        sdk->start(configure, {});
    }
    for (std::thread& thread : threads) thread.join();
    binder.finish();
    sdk->stop();

    EXPECT_GT(keeping->frames.load(), 10);
    EXPECT_GT(keeping->updates.load(), 30);
    EXPECT_GT(processedFrames.load(), 0);
    EXPECT_GT(binder.bindings, 30);
    EXPECT_TRUE(sdk->getServiceManager().isServiceRegistered(ServiceIdentifier::Camera));
    sdk.reset();
    component.reset();
    common_code::Logger::setParams(loggerParams);
    common_code::Logger::setLevel(loggerLevel);
}

}  // namespace
}  // namespace norvaso::universal_sdk
