#include "render/platform/metal/metal_render_target.h"

#include <cmath>
#include <vector>

using norvaso::metal::CAMetalLayer;
using norvaso::metal::MTLCommandQueue;
using norvaso::metal::MTLDevice;

NVMetalRenderTarget::NVMetalRenderTarget() = default;
NVMetalRenderTarget::~NVMetalRenderTarget() = default;

std::shared_ptr<MTLDevice> NVMetalRenderTarget::device() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!device_) device_ = norvaso::metal::MTLCreateSystemDefaultDevice();
    return device_;
}

std::shared_ptr<MTLCommandQueue> NVMetalRenderTarget::commandQueue() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!commandQueue_) {
        if (std::shared_ptr<MTLDevice> held = device()) commandQueue_ = held->newCommandQueue();
    }
    return commandQueue_;
}

bool NVMetalRenderTarget::hasDevice() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return device_ != nullptr;
}

std::shared_ptr<norvaso::metal::MTLRenderCommandEncoder> NVMetalRenderTarget::renderCommandEncoder() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return encoder_;
}

std::shared_ptr<CAMetalLayer> NVMetalRenderTarget::metalLayer() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return metalLayer_;
}

std::shared_ptr<norvaso::metal::MTLCommandBuffer> NVMetalRenderTarget::commandBuffer() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return commandBuffer_;
}

std::shared_ptr<norvaso::metal::CAMetalDrawable> NVMetalRenderTarget::frameDrawable() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return drawable_;
}

void NVMetalRenderTarget::setupBasis() {
    device();
}

void NVMetalRenderTarget::setLayer(const std::shared_ptr<norvaso::quartzcore::CALayer>& layer) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (layer && device_) {
        const norvaso::quartzcore::CGRect bounds = layer->bounds();
        if (bounds.size.width > 0 && bounds.size.height > 0) {
            clear();
            isUsable_.store(setup(layer));
            if (!commandQueue_) commandQueue_ = device_->newCommandQueue();
            return;
        }
    }
    isUsable_.store(false);
}

bool NVMetalRenderTarget::setup(const std::shared_ptr<norvaso::quartzcore::CALayer>& layer) {
    auto metal = std::dynamic_pointer_cast<CAMetalLayer>(layer);
    if (!metal) return false;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    metalLayer_ = metal;
    metal->setDevice(device_);
    return true;
}

void NVMetalRenderTarget::begin() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!metalLayer_) return;
    std::shared_ptr<MTLCommandQueue> queue = commandQueue();
    commandBuffer_ = queue ? queue->commandBuffer() : nullptr;
    drawable_ = metalLayer_->nextDrawable();
    // Without a drawable (or a queue) the frame has no encoder: nothing is drawn into it.
    if (!commandBuffer_ || !drawable_) {
        encoder_.reset();
        return;
    }
    norvaso::metal::MTLRenderPassDescriptor pass =
        norvaso::metal::MTLRenderPassDescriptor::renderPassDescriptor();
    pass.colorAttachments[0].texture = drawable_->texture();
    pass.colorAttachments[0].loadAction = norvaso::metal::MTLLoadAction::Clear;
    pass.colorAttachments[0].clearColor = norvaso::metal::MTLClearColorMake(0, 0, 0, 1);
    pass.colorAttachments[0].storeAction = norvaso::metal::MTLStoreAction::Store;
    encoder_ = commandBuffer_->renderCommandEncoderWithDescriptor(pass);
}

void NVMetalRenderTarget::end() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!drawable_) return;
    if (encoder_) encoder_->endEncoding();
    encoder_.reset();
    ImageHandler handler;
    {
        std::lock_guard<std::mutex> captureLock(captureMutex_);
        handler = std::move(imageCaptureCompletionHandler_);
        imageCaptureCompletionHandler_ = nullptr;
    }
    if (!handler) return;
    handler(captureImageFromTexture());
    const std::shared_ptr<CAMetalLayer> previous = metalLayer_;
    clear();
    isUsable_.store(setup(previous));
}

void NVMetalRenderTarget::present() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!drawable_ || !commandBuffer_) return;
    commandBuffer_->presentDrawable(drawable_);
    commandBuffer_->commit();
}

void NVMetalRenderTarget::clear() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    metalLayer_.reset();
    isUsable_.store(false);
}

void NVMetalRenderTarget::pauseRendering(bool suspendOnly) {
    if (suspendOnly) return;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    device_.reset();
}

void NVMetalRenderTarget::captureImage(ImageHandler handler) {
    std::lock_guard<std::mutex> lock(captureMutex_);
    imageCaptureCompletionHandler_ = std::move(handler);
}

std::shared_ptr<norvaso::uikit::UIImage> NVMetalRenderTarget::captureImageFromTexture() {
    std::shared_ptr<norvaso::metal::MTLTexture> texture;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        if (drawable_) texture = drawable_->texture();
    }
    const double scale = norvaso::uikit::UIScreen::mainScreen().scale();
    if (!texture) return std::make_shared<norvaso::uikit::UIImage>(norvaso::gpu::RgbaImage{}, scale);
    const std::size_t width = texture->width(), height = texture->height();
    const std::size_t rowBytes = width * 4;
    std::vector<std::uint8_t> pixels(rowBytes * height);
    texture->getBytes(pixels.data(), rowBytes, norvaso::metal::MTLRegionMake2D(0, 0, width, height), 0);
    // The texture's first row is the top one; drawn through a flip it lands at the top.
    const norvaso::uikit::CGSize points{std::trunc(width / scale), std::trunc(height / scale)};
    norvaso::uikit::ImageContext context(points, false, scale);
    context.setBlendModeCopy();
    context.translateCTM(0, height / scale);
    context.scaleCTM(1, -1);
    context.drawImage(norvaso::uikit::CGImageData{static_cast<int>(width), static_cast<int>(height), rowBytes,
                                                  norvaso::uikit::kBitmapBGRXNoneSkipFirstLittleEndian,
                                                  pixels.data()},
                      norvaso::uikit::CGRect{{0, 0}, points});
    return context.image();
}

// View ---------------------------------------------------------------------------------------

NVMetalView::NVMetalView(norvaso::quartzcore::CGRect frame) : UIView(CAMetalLayer::create()) {
    setFrame(frame);
    initMetal();
}

std::shared_ptr<CAMetalLayer> NVMetalView::metalLayer() const {
    return std::static_pointer_cast<CAMetalLayer>(layer());
}

void NVMetalView::initMetal() {
    const std::shared_ptr<CAMetalLayer> held = metalLayer();
    held->setOpaque(true);
    held->setPixelFormat(norvaso::metal::MTLPixelFormatBGRA8Unorm);
    held->setFramebufferOnly(true);
    setContentScaleFactor(norvaso::uikit::UIScreen::mainScreen().scale());
}

void NVMetalView::setRenderer(const std::shared_ptr<NVRenderer>& renderer) {
    if (!renderer) return;
    renderer_ = renderer;
    renderer->setLayer(layer());
}

void NVMetalView::layoutSubviews() {
    UIView::layoutSubviews();
    if (std::shared_ptr<NVRenderer> held = renderer_.lock()) held->setLayer(layer());
}
