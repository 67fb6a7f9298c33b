#include "sdk/runtime/platform/platform_runtime_module.h"

#include "sdk/runtime/platform/platform_runtime_interface.h"

namespace norvaso::sdk {

void PlatformRuntimeModule::update() {
    if (runtimeInterface_ != nullptr) runtimeInterface_->update();
}

void PlatformRuntimeModule::draw() {
    if (runtimeInterface_ != nullptr) runtimeInterface_->draw();
}

void PlatformRuntimeModule::surfaceChanged(Size<int> size) {
    if (runtimeInterface_ != nullptr) runtimeInterface_->surfaceChanged(size);
}

void PlatformRuntimeModule::cameraToSurfaceAngleChanged(float angle) {
    if (runtimeInterface_ != nullptr) runtimeInterface_->cameraToSurfaceAngleChanged(angle);
}

void PlatformRuntimeModule::doConnect() {
    if (runtimeInterface_ != nullptr) runtimeInterface_->connect();
}

void PlatformRuntimeModule::doDisconnect() {
    if (runtimeInterface_ != nullptr) runtimeInterface_->disconnect();
}

}  // namespace norvaso::sdk
