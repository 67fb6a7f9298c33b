#include "render/platform/loop/renderer.h"

#include "platform/shims/dispatch/dispatch.h"

NVRenderer::NVRenderer(std::shared_ptr<NVDriver> driver, std::shared_ptr<NVRenderTarget> target)
    : driver_(std::move(driver)), target_(std::move(target)) {}

NVRenderer::~NVRenderer() {
    if (driver_) driver_->setDriverDelegate({});
}

void NVRenderer::setLayer(const std::shared_ptr<norvaso::quartzcore::CALayer>& layer) {
    if (driver_) driver_->setLayer(layer);
}

bool NVRenderer::startRenderingWithTargetFrameRate(std::int64_t targetFrameRate,
                                                   NVDriver::InitBlock init,
                                                   NVDriver::RenderBlock render,
                                                   NVDriver::FinishBlock finish,
                                                   norvaso::sdk::Error*) {
    if (driver_) {
        driver_->startRenderingWithTargetFrameRate(targetFrameRate, std::move(init),
                                                   std::move(render), std::move(finish));
    }
    return true;
}

void NVRenderer::pauseRendering(bool suspendOnly) {
    if (driver_) driver_->pauseRendering(suspendOnly);
}

std::shared_ptr<NVRendererDelegate> NVRenderer::delegate() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return delegate_.lock();
}

void NVRenderer::setDelegate(std::weak_ptr<NVRendererDelegate> delegate) {
    std::lock_guard<std::mutex> lock(mutex_);
    delegate_ = std::move(delegate);
}

std::function<void()> NVRenderer::renderingBlock() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return renderingBlock_;
}

void NVRenderer::setRenderingBlock(std::function<void()> block) {
    std::lock_guard<std::mutex> lock(mutex_);
    renderingBlock_ = std::move(block);
}

void NVRenderer::driverWillRenderNewFrameAtTime(NVDriver&, double time, double duration) {
    if (std::shared_ptr<NVRendererDelegate> receiver = delegate()) {
        receiver->rendererWillRenderNewFrameAtTime(*this, time, duration);
    }
}

void NVRenderer::driverDidRenderNewFrame(NVDriver&) {
    if (std::shared_ptr<NVRendererDelegate> receiver = delegate()) {
        receiver->rendererDidRenderFrame(*this);
    }
}

void NVRenderer::driverDidGenerateImageFromFrame(
    NVDriver&, const std::shared_ptr<norvaso::uikit::UIImage>& image) {
    norvaso::dispatch::Queue::main().async([weak = weak_from_this(), image] {
        std::shared_ptr<NVRenderer> self = weak.lock();
        if (!self) return;
        if (std::shared_ptr<NVRendererDelegate> receiver = self->delegate()) {
            receiver->rendererDidGenerateImageFromFrame(*self, image);
        }
    });
}
