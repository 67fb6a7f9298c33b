#include "render/platform/rendering/rendering_system_internal.h"

#include <stdexcept>

#include "render/platform/camera/camera_frame_data_sources.h"

namespace norvaso::apple {
namespace {

constexpr const char* kWrongAPI =
    "This method is not supposed to be called. You tried to add a RenderingPluginModule to a "
    "RenderingSystemInternal of which the rendering APIs do not match. Or, you forgot to "
    "override the method in the derived class, causing this base class implementation to be "
    "called.";

// Holds the converter for as long as the source that reads through it. A base listed before the
// source, so it is destroyed after it.
struct ConverterHolder {
    std::shared_ptr<universal_sdk::ManagedCameraFrameConverter> converter;
};

class ConverterSharingDataSource : private ConverterHolder,
                                   public universal_sdk::ManagedCameraFrameDataSource {
public:
    ConverterSharingDataSource(universal_sdk::ManagedCameraFrameRingBuffer& ring,
                               std::shared_ptr<universal_sdk::ManagedCameraFrameConverter> conv,
                               universal_sdk::RuntimeParametersInternal& runtime,
                               universal_sdk::CameraParametersInternal& camera)
        : ConverterHolder{std::move(conv)},
          ManagedCameraFrameDataSource(ring, *converter, runtime, camera) {}
};

}  // namespace

RenderingSystemInternal::RenderingSystemInternal(sdk::RenderingAPI api) : renderingAPI_(api) {}

RenderingSystemInternal::~RenderingSystemInternal() = default;

void RenderingSystemInternal::addOpenGLESRenderingPluginModule(sdk::OpenGLESRenderingPluginModule*) {
    throw std::logic_error(kWrongAPI);
}

void RenderingSystemInternal::addMetalRenderingPluginModule(sdk::MetalRenderingPluginModule*) {
    throw std::logic_error(kWrongAPI);
}

void RenderingSystemInternal::removeOpenGLESRenderingPluginModule(
    sdk::OpenGLESRenderingPluginModule*) {
    throw std::logic_error(kWrongAPI);
}

void RenderingSystemInternal::removeMetalRenderingPluginModule(sdk::MetalRenderingPluginModule*) {
    throw std::logic_error(kWrongAPI);
}

std::unique_ptr<universal_sdk::CameraFrameRendererDataSource>
RenderingSystemInternal::createCameraFrameInputPluginModuleDataSource(
    universal_sdk::RuntimeParametersInternal& runtime,
    universal_sdk::CameraParametersInternal& camera) {
    managedCameraFrameConverter_ = createManagedCameraFrameConverter();
    return std::make_unique<ConverterSharingDataSource>(
        inputPluginCameraFrameRingBuffer_, managedCameraFrameConverter_, runtime, camera);
}

}  // namespace norvaso::apple
