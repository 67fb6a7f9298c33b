#include "sdk/runtime/platform/platform_component_internal.h"

#include "sdk/runtime/platform/platform_runtime_interface.h"

namespace norvaso::universal_sdk {

void NorvasoPlatformComponentInternal::update() {
    if (runtimeInterface_ != nullptr) runtimeInterface_->update();
}

void NorvasoPlatformComponentInternal::draw() {
    if (runtimeInterface_ != nullptr) runtimeInterface_->draw();
}

void NorvasoPlatformComponentInternal::surfaceChanged(sdk::Size<int> size) {
    if (runtimeInterface_ != nullptr) runtimeInterface_->surfaceChanged(size);
}

void NorvasoPlatformComponentInternal::cameraToSurfaceAngleChanged(float angle) {
    if (runtimeInterface_ != nullptr) runtimeInterface_->cameraToSurfaceAngleChanged(angle);
}

}  // namespace norvaso::universal_sdk
