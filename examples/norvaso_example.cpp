// The framework's current end-to-end example: the SDK object on the universal platform
// component, started, fed camera frames (a photograph when one is at hand), device rotation and
// render frames the way a host without a platform layer of its own drives it, then stopped and
// destroyed. What reached the services, the plug-ins and the observers is reported through the
// framework's logging.
#include <FreeImage.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "examples/image_tracking_example.h"
#include "sdk/foundation/camera_frame.h"
#include "sdk/foundation/free_image_users.h"
#include "sdk/foundation/logger.h"
#include "sdk/foundation/managed_camera_frame.h"
#include "sdk/foundation/private_temporary_directory.h"
#include "sdk/plugins/computer_vision_service_types.h"
#include "sdk/plugins/tracker_manager_internal.h"
#include "sdk/runtime/build_information_internal.h"
#include "sdk/runtime/camera_service.h"
#include "sdk/runtime/device_motion_service.h"
#include "sdk/runtime/norvaso_universal_sdk_internal.h"
#include "sdk/runtime/plugin.h"
#include "sdk/runtime/recognized_targets_bucket.h"
#include "sdk/runtime/scheduling_service.h"
#include "sdk/runtime/sensor_events.h"
#include "sdk/runtime/universal_component.h"

using namespace norvaso;
using common_code::Logger;
using universal_sdk::ServiceIdentifier;

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kFrames = 48;

void info(const char* format, auto... arguments) {
    Logger::log(common_code::LoggerLevelInfo, common_code::category::Runtime, format, arguments...);
}

unsigned char clampByte(double value) {
    return static_cast<unsigned char>(std::clamp(value + 0.5, 0.0, 255.0));
}

// One NV21 image (a luma plane, then interleaved V and U at half resolution) of the
// photograph, rescaled, or a gradient when the photograph is not installed.
std::vector<unsigned char> nv21Picture(std::string& source) {
    std::vector<unsigned char> rgb(std::size_t{kWidth} * kHeight * 3);
    const std::filesystem::path photo = "/usr/lib/python3/dist-packages/skimage/data/astronaut.png";
    FIBITMAP* loaded = std::filesystem::exists(photo)
                           ? FreeImage_Load(FIF_PNG, photo.c_str(), PNG_DEFAULT)
                           : nullptr;
    if (loaded != nullptr) {
        FIBITMAP* colour = FreeImage_ConvertTo24Bits(loaded);
        FIBITMAP* scaled = FreeImage_Rescale(colour, kWidth, kHeight, FILTER_BILINEAR);
        for (int y = 0; y < kHeight; ++y) {
            const BYTE* row = FreeImage_GetScanLine(scaled, kHeight - 1 - y);  // stored bottom-up
            for (int x = 0; x < kWidth; ++x) {
                unsigned char* out = &rgb[(std::size_t{kWidth} * y + x) * 3];
                out[0] = row[x * 3 + FI_RGBA_RED];
                out[1] = row[x * 3 + FI_RGBA_GREEN];
                out[2] = row[x * 3 + FI_RGBA_BLUE];
            }
        }
        FreeImage_Unload(scaled);
        FreeImage_Unload(colour);
        FreeImage_Unload(loaded);
        source = photo.filename().string();
    } else {
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                unsigned char* out = &rgb[(std::size_t{kWidth} * y + x) * 3];
                out[0] = static_cast<unsigned char>(x * 255 / kWidth);
                out[1] = static_cast<unsigned char>(y * 255 / kHeight);
                out[2] = 128;
            }
        }
        source = "a synthetic gradient";
    }
    std::vector<unsigned char> nv21(std::size_t{kWidth} * kHeight * 3 / 2);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const unsigned char* p = &rgb[(std::size_t{kWidth} * y + x) * 3];
            nv21[std::size_t{kWidth} * y + x] =
                clampByte(0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2]);
            if (y % 2 == 0 && x % 2 == 0) {
                unsigned char* vu =
                    &nv21[std::size_t{kWidth} * kHeight + std::size_t{kWidth} * (y / 2) + x];
                vu[0] = clampByte(0.5 * p[0] - 0.4187 * p[1] - 0.0813 * p[2] + 128.0);
                vu[1] = clampByte(-0.1687 * p[0] - 0.3313 * p[1] + 0.5 * p[2] + 128.0);
            }
        }
    }
    return nv21;
}

// A plug-in as the tracking plug-ins are: it keeps the latest camera frame and reads the
// recognised-targets bucket after every frame's services.
class ExamplePlugin : public sdk::Plugin {
public:
    ExamplePlugin() : Plugin("com.example.observer") {}

    void cameraFrameAvailable(sdk::ManagedCameraFrame& frame) override {
        frame.addRequestor();
        latest = frame;
        ++frames;
    }
    void deviceRotationEventAvailable(const sdk::DeviceRotationEvent&) override { ++rotations; }
    void prepareUpdate() override { ++prepared; }
    void update(const sdk::RecognizedTargetsBucket& bucket) override {
        ++updates;
        targets = bucket.getImageTargets().size() + bucket.getObjectTargets().size() +
                  bucket.getInstantTargets().size();
    }

    sdk::ManagedCameraFrame latest;
    std::atomic<int> frames{0};
    std::atomic<int> rotations{0};
    std::atomic<int> prepared{0};
    std::atomic<int> updates{0};
    std::size_t targets = 0;
};

// Sees every frame the camera service hands on, with its pose.
class FrameWatcher : public universal_sdk::CameraServiceObserver {
public:
    void newCameraFrameAvailable(sdk::ManagedCameraFrame& frame) override {
        ++frames;
        lastId = frame.getId();
        posed += frame.hasPose() ? 1 : 0;
    }
    std::atomic<int> frames{0};
    std::atomic<long> lastId{-1};
    std::atomic<int> posed{0};
};

const char* stateName(int state) {
    switch (state) {
        case universal_sdk::ServiceState::Running:
            return "running";
        case universal_sdk::ServiceState::Paused:
            return "paused";
        default:
            return "other";
    }
}

}  // namespace

int main() {
    common_code::InitializeFreeImageIfNeeded();
    std::string source;
    const std::vector<unsigned char> picture = nv21Picture(source);

    const std::string folder = common_code::privateTemporaryDirectory();
    auto component = std::make_shared<sdk::UniversalComponent>(folder, folder, "Linux");
    auto sdkObject = std::make_unique<universal_sdk::NorvasoUniversalSDKInternal>(component);
    sdkObject->setComputerVisionServiceMaker(universal_sdk::computerVisionServiceMaker());
    sdkObject->setTrackerManagerMaker(universal_sdk::trackerManagerMaker());
    auto plugin = std::make_shared<ExamplePlugin>();
    sdkObject->getPluginManager().addPlugin(plugin);

    bool started = false;
    sdkObject->start(
        [](sdk::StartupConfiguration& configuration) {
            configuration.setEnsureRunningCameraOnStartup(true);
            configuration.setLoggingLevel(sdk::LoggingLevel::Info);
        },
        [&](bool success, std::unique_ptr<sdk::Error> error) {
            started = success;
            if (error) info("start failed: %s", error->getFormattedDescription().c_str());
        });
    if (!started) return 1;
    info("NorvasoSDK %s started on the universal component; camera frames from %s",
         sdkObject->getVersion().toString().c_str(), source.c_str());

    universal_sdk::ServiceManager& services = sdkObject->getServiceManager();
    auto camera = std::dynamic_pointer_cast<universal_sdk::CameraService>(
        services.getServiceForName(ServiceIdentifier::Camera));
    FrameWatcher watcher;
    camera->addObserver(watcher);
    std::atomic<int> ticks{0};
    auto scheduling = std::dynamic_pointer_cast<universal_sdk::SchedulingService>(
        services.getServiceForName(ServiceIdentifier::Scheduling));
    scheduling->scheduleCallback(
        1, [&] { ++ticks; }, std::chrono::milliseconds(200));
    services.registerService(ServiceIdentifier::DeviceMotion);
    std::dynamic_pointer_cast<universal_sdk::DeviceMotionService>(
        services.getServiceForName(ServiceIdentifier::DeviceMotion))
        ->setupRotationEventUpdates(true);

    component->surfaceChanged({1080, 1920});
    component->cameraToSurfaceAngleChanged(90.0f);
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const sdk::DeviceMotionData motion = sdk::DeviceMotionData::copyOf(identity);
    const std::size_t luma = std::size_t{kWidth} * kHeight;
    for (int i = 0; i < kFrames; ++i) {
        sdk::Matrix4 pose;
        pose.rotateY(static_cast<float>(i)).translate(0.0f, 0.0f, -0.01f * static_cast<float>(i));
        component->getCameraModule().notifyNewCameraFrame(sdk::CameraFrame(
            i, i * 33'333'333LL,
            sdk::ColorCameraFrameMetadata(63.0f, {kWidth, kHeight}, sdk::CameraPosition::Back,
                                          sdk::ColorSpace::YUV_420_NV21, 1'000'000'000),
            {sdk::CameraFramePlane(picture.data(), static_cast<unsigned>(luma), 1, kWidth),
             sdk::CameraFramePlane(picture.data() + luma, static_cast<unsigned>(luma / 2), 2,
                                   kWidth)},
            pose));
        component->getDeviceMotionModule().notifyNewDeviceRotationEvent(
            sdk::DeviceRotationEvent(motion));
        component->update();
        component->draw();
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }

    info("camera service: %s, %d frames seen by its observer (last id %ld, %d with a pose)",
         stateName(camera->getState()), watcher.frames.load(), watcher.lastId.load(),
         watcher.posed.load());
    info("scheduling service: %s, a 200 ms callback ran %d times over %d render frames",
         stateName(scheduling->getState()), ticks.load(), kFrames);
    info(
        "plug-in %s: %d camera frames, %d rotation events, %d prepared and %d updated frames, "
        "%zu targets in the last bucket",
        plugin->getIdentifier().c_str(), plugin->frames.load(), plugin->rotations.load(),
        plugin->prepared.load(), plugin->updates.load(), plugin->targets);
    const auto kept = plugin->latest.getRequestedData();
    info("kept frame %ld: %dx%d, %zu planes copied, first luma byte %u", plugin->latest.getId(),
         plugin->latest.getColorMetadata().getPixelSize().width,
         plugin->latest.getColorMetadata().getPixelSize().height, kept.size(),
         kept.empty() ? 0u : static_cast<const unsigned char*>(kept.front().getData())[0]);
    info("surface %dx%d at %d degrees; plug-in folder %s",
         component->getPlatformRuntimeModule()->getRuntimeParameters().getSurfaceSize().width,
         component->getPlatformRuntimeModule()->getRuntimeParameters().getSurfaceSize().height,
         static_cast<int>(component->getPlatformRuntimeModule()
                              ->getRuntimeParameters()
                              .getCameraToSurfaceAngle()),
         sdkObject->getPluginSpecificTemporaryDirectory().c_str());

    camera->removeObserver(watcher);
    scheduling->removeCallback(1);
    camera.reset();
    scheduling.reset();
    sdkObject->stop();
    info("stopped: running %s", sdkObject->isRunning() ? "yes" : "no");
    sdkObject.reset();
    component.reset();
    info("SDK object destroyed");

    const int tracking = runImageTrackingExample(NORVASO_SOURCE_DIR, "build/tracked_frame.png");
    common_code::DeInitialiseFreeImageIfNeeded();
    return tracking;
}
