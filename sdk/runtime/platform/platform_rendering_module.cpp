#include "sdk/runtime/platform/platform_rendering_module.h"

#include <stdexcept>

#include "sdk/runtime/platform/platform_runtime_interface.h"

namespace norvaso::sdk {

void PlatformRenderingModule::doConnect() {
    throw std::logic_error(
        "Subclasses are supposed to call the overloaded version "
        "::doConnect(universal_sdk::PlatformRuntimeInterface*).");
}

void PlatformRenderingModule::doDisconnect() {
    throw std::logic_error(
        "Subclasses are supposed to call the overloaded version "
        "::doDisconnect(universal_sdk::PlatformRuntimeInterface*).");
}

std::set<RenderingAPI> PlatformRenderingModule::getSupportedRenderingAPIs() {
    return {};
}

RenderingAPI PlatformRenderingModule::getActiveRenderingAPI() const {
    return static_cast<RenderingAPI>(4);
}

void PlatformRenderingModule::doConnect(universal_sdk::PlatformRuntimeInterface* runtimeInterface) {
    if (runtimeInterface == nullptr) return;
    runtimeInterface->setRenderStartHandler([this] { return doStart(); });
    runtimeInterface->setRenderResumeHandler([this] { doResume(); });
    runtimeInterface->setRenderSuspendHandler([this] { doSuspend(); });
    runtimeInterface->setRenderStopHandler([this] { doStop(); });
    runtimeInterface->setRenderUpdateHandler([this] { doUpdate(); });
    runtimeInterface->setRenderRenderHandler([this] { doBeginRender(); });
}

void PlatformRenderingModule::doDisconnect(
    universal_sdk::PlatformRuntimeInterface* runtimeInterface) {
    if (runtimeInterface == nullptr) return;
    runtimeInterface->setRenderStartHandler(nullptr);
    runtimeInterface->setRenderResumeHandler(nullptr);
    runtimeInterface->setRenderSuspendHandler(nullptr);
    runtimeInterface->setRenderStopHandler(nullptr);
    runtimeInterface->setRenderUpdateHandler(nullptr);
    runtimeInterface->setRenderRenderHandler(nullptr);
}

}  // namespace norvaso::sdk
