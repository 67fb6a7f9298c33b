#include "render/platform/metal/metal_camera_frame_renderer.h"

namespace norvaso::apple {

MetalCameraFrameRenderer::MetalCameraFrameRenderer(sdk::MetalRenderingContext& context)
    : CameraFrameRenderer([this](float angle, sdk::Scale2D<float> scale,
                                 const std::array<float, 8>& uvs) {
          setCamGeometryForRotation(angle, scale, uvs);
      }),
      context_(context) {}

MetalCameraFrameRenderer::~MetalCameraFrameRenderer() = default;

void MetalCameraFrameRenderer::setCamGeometryForRotation(float angle, sdk::Scale2D<float> scale,
                                                         const std::array<float, 8>& uvs) {
    vertexData_ = universal_sdk::cameraQuadVertexData(angle, scale, uvs);
    // Before the pipeline is built there is no device: the data waits for the build.
    if (device_) vertexBuffer_ = device_->newBufferWithBytes(vertexData_.data(), sizeof(vertexData_), 0);
}

void MetalCameraFrameRenderer::render(long frameId, bool clear) {
    if (clear || dataSource() == nullptr) return;
    const std::shared_ptr<common_code::RenderableCameraFrame> found =
        dataSource()->getRenderableCameraFrameForId(frameId);
    if (!found || !found->readyForUse()) return;
    // Only Metal frames bind to an encoder.
    auto* frame = dynamic_cast<MetalRenderableCameraFrame*>(found.get());
    if (frame == nullptr) return;
    const universal_sdk::FrameShaderSourceObject& source = found->getFrameShaderSourceObject();
    if (&source != sourceObject_) {
        const auto* metalSource = dynamic_cast<const MetalFrameShaderSourceObject*>(&source);
        const sdk::Size<int> size = found->getFrameSize();
        if (metalSource == nullptr || size.width < 1 || size.height < 1) return;
        sourceObject_ = &source;
        setupMetal(*metalSource);
        createBuffers();
    }
    const std::shared_ptr<metal::MTLRenderCommandEncoder> encoder = context_.getRenderCommandEncoder();
    if (!encoder) return;
    // A library without the frame's functions leaves no pipeline: drawing with none is a fault
    // on the device, so the frame is left out.
    if (!pipelineState_ || !vertexBuffer_ || !indexBuffer_ || !samplerState_) return;
    encoder->setCullMode(metal::MTLCullMode::None);
    encoder->setRenderPipelineState(pipelineState_);
    encoder->setVertexBuffer(vertexBuffer_, 0, 0);
    encoder->setFragmentSamplerState(samplerState_, 0);
    frame->bind(encoder);
    encoder->drawIndexedPrimitives(metal::MTLPrimitiveType::Triangle, indexData_.size(),
                                   metal::MTLIndexType::UInt16, indexBuffer_, 0);
}

void MetalCameraFrameRenderer::setupMetal(const MetalFrameShaderSourceObject& source) {
    device_ = context_.getDevice();
    pipelineState_.reset();
    samplerState_.reset();
    if (!device_) return;
    metal::MTLRenderPipelineDescriptor descriptor;
    // The camera quad is drawn in the drawable's format whatever the context says.
    descriptor.colorAttachments[0].pixelFormat = metal::MTLPixelFormatBGRA8Unorm;
    metal::MTLError error;
    // Errors are not reported: a pipeline that could not be made draws nothing.
    if (auto library = device_->newLibraryWithSource(source.getLibraryShaderSource(), nullptr, &error)) {
        descriptor.vertexFunction = library->newFunctionWithName(source.getVertexFunctionName());
        descriptor.fragmentFunction = library->newFunctionWithName(source.getFragmentFunctionName());
    }
    pipelineState_ = device_->newRenderPipelineStateWithDescriptor(descriptor, &error);
    metal::MTLSamplerDescriptor sampler;
    sampler.minFilter = metal::MTLSamplerMinMagFilter::Nearest;
    sampler.magFilter = metal::MTLSamplerMinMagFilter::Linear;
    sampler.sAddressMode = metal::MTLSamplerAddressMode::Repeat;
    sampler.tAddressMode = metal::MTLSamplerAddressMode::Repeat;
    samplerState_ = device_->newSamplerStateWithDescriptor(sampler);
}

void MetalCameraFrameRenderer::createBuffers() {
    if (!device_) return;
    vertexBuffer_ = device_->newBufferWithBytes(vertexData_.data(), sizeof(vertexData_), 0);
    indexBuffer_ = device_->newBufferWithBytes(indexData_.data(), sizeof(indexData_), 0);
}

void MetalCameraFrameRenderer::destroyMetalObjects() {
    device_.reset();
    pipelineState_.reset();
    vertexBuffer_.reset();
    indexBuffer_.reset();
    samplerState_.reset();
    sourceObject_ = nullptr;
}

void MetalCameraFrameRenderer::destroy() {
    destroyMetalObjects();
}

// Storage source -----------------------------------------------------------------------------

MetalCameraFrameRendererDataSource::MetalCameraFrameRendererDataSource(
    std::shared_ptr<universal_sdk::NVCameraFrameStorage> storage,
    universal_sdk::CameraParametersInternal& cameraParameters,
    universal_sdk::RuntimeParametersInternal& runtimeParameters)
    : storage_(std::move(storage)),
      cameraParameters_(cameraParameters),
      runtimeParameters_(runtimeParameters) {
    cameraParameters_.addCameraPositionChangedHandler(
        id(), [this](sdk::CameraPosition) { geometry_.require(); });
    cameraParameters_.addCameraFrameSizeChangedHandler(
        id(), [this](const sdk::Size<int>&) { geometry_.require(); });
    runtimeParameters_.addSurfaceSizeChangedHandler(id(),
                                                    [this](sdk::Size<int>) { geometry_.require(); });
    runtimeParameters_.addCameraToSurfaceAngleChangedHandler(id(),
                                                             [this](float) { geometry_.require(); });
}

MetalCameraFrameRendererDataSource::~MetalCameraFrameRendererDataSource() {
    disconnect();
}

void MetalCameraFrameRendererDataSource::disconnect() {
    if (!connected_) return;
    connected_ = false;
    cameraParameters_.removeCameraPositionChangedHandler(id());
    cameraParameters_.removeCameraFrameSizeChangedHandler(id());
    runtimeParameters_.removeSurfaceSizeChangedHandler(id());
    runtimeParameters_.removeCameraToSurfaceAngleChangedHandler(id());
}

void MetalCameraFrameRendererDataSource::setGeometryUpdateRequiredHandler(
    universal_sdk::GeometryUpdateHandler handler) {
    geometry_.setHandler(std::move(handler));
}

std::shared_ptr<common_code::RenderableCameraFrame>
MetalCameraFrameRendererDataSource::getRenderableCameraFrameForId(long frameId) {
    if (!storage_) return nullptr;
    auto frame = std::dynamic_pointer_cast<universal_sdk::NVCameraFrameMetal>(
        storage_->cameraFrameForId(frameId));
    if (!frame) return nullptr;
    const quartzcore::CGSize size = frame->frameSize();
    geometry_.updateIfRequired(
        runtimeParameters_,
        sdk::Size<int>(static_cast<int>(size.width), static_cast<int>(size.height)),
        cameraParameters_.getCameraPosition());
    return frame->convertToRenderableCameraFrame();
}

}  // namespace norvaso::apple
