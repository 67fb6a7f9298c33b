#include "view/media/flashlight_manager.h"

#include "platform/shims/capture/capture_device.h"

namespace norvaso::view {

std::shared_ptr<capture::CaptureDeviceStandIn> NVFlashlightManager::defaultVideoDevice() {
    const auto back = capture::discoverVideoCaptureDevices(capture::kCaptureDevicePositionBack);
    if (!back.empty()) return back.front();
    const auto all = capture::discoverVideoCaptureDevices(0);
    return all.empty() ? nullptr : all.front();
}

bool NVFlashlightManager::isFlashlightAvailable() const {
    const auto device = defaultVideoDevice();
    return device != nullptr && device->hasTorch();
}

void NVFlashlightManager::setFlashlightEnabled(bool enabled) {
    const auto device = defaultVideoDevice();
    if (device == nullptr || !device->hasTorch()) return;
    const long mode = enabled ? 1 : 0;
    if (!device->isTorchModeSupported(mode)) return;
    if (!device->lockForConfiguration(nullptr)) return;
    device->setTorchMode(mode);
    device->unlockForConfiguration();
}

}  // namespace norvaso::view
