// Camera catalogues: any bytes give a catalogue or a clear error, and every catalogue read
// survives the format choice for each resolution and frame rate on each of its cameras, with
// and without binned formats, and the automatic start-up resolution.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/ios/base/console.h"
#include "platform/ios/camera/capture_device.h"
#include "platform/ios/camera/startup_configuration.h"
#include "platform/shims/authorization/permission_store.h"
#include "platform/shims/capture/capture_device.h"

namespace {

bool prepare() {
    ::setenv(NVCaptureDevice::kLogFormatsVariable, "0", 1);
    norvaso::ios::setConsoleSink([](const std::string&) {});
    norvaso::authorization::PermissionStore::shared()->setStatus(
        norvaso::authorization::Permission::Camera, norvaso::authorization::kAuthorized);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool prepared = prepare();
    (void)prepared;
    using norvaso::capture::CaptureDeviceCatalogue;
    const std::string text(reinterpret_cast<const char*>(data), size);
    auto catalogue = CaptureDeviceCatalogue::fromJson(text);
    if (!catalogue.isSuccess()) {
        if (catalogue.status.error.getCode() == 0) std::abort();
        if (!catalogue.value.devices().empty()) std::abort();
        return 0;
    }
    norvaso::capture::installSystemCaptureDevices(catalogue.value);
    for (long position : {1L, 2L, 0L}) {
        NVCaptureDevice device{std::weak_ptr<NVCaptureDeviceDelegate>()};
        device.lockForRuntimeChanges(nullptr);
        if (!device.setCaptureDevicePosition(position, nullptr)) std::abort();
        device.unlockFromRuntimeChanges();
        for (bool excludeBinned : {false, true}) {
            device.captureDeviceConfiguration().setShouldExcludeBinnedVideoFormats(excludeBinned);
            for (NVCaptureDeviceResolution resolution : {1ul, 2ul, 3ul, 4ul}) {
                const auto size = NVAVCaptureSessionPresetParser::presetSizeFromPreset(
                    NVStartupConfiguration::convertCaptureDeviceResolutionToCaptureDevicePreset(
                        resolution));
                for (int fps : {30, 60}) {
                    std::optional<norvaso::foundation::PlatformError> error;
                    const bool chosen =
                        device.setFormat(norvaso::capture::CMTimeMake(1, fps),
                                         static_cast<int32_t>(size.width),
                                         static_cast<int32_t>(size.height), &error);
                    if (chosen == error.has_value()) std::abort();
                    device.applyRuntimeParameter();
                }
            }
        }
        if (auto camera = device.captureDevice()) {
            if (camera->isLockedForConfiguration()) std::abort();
        }
    }
    NVStartupConfiguration configuration;
    configuration.setCaptureDeviceResolution(4);
    configuration.setTargetFrameRate(norvaso::capture::kCMTimePositiveInfinity);
    configuration.resolveCaptureDeviceSettings();
    if (configuration.captureDeviceResolution() < 1 || configuration.captureDeviceResolution() > 3) {
        std::abort();
    }
    return 0;
}
