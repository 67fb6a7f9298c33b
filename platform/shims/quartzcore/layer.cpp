#include "platform/shims/quartzcore/layer.h"

namespace norvaso::quartzcore {

CALayer::CALayer() = default;
CALayer::~CALayer() = default;

std::shared_ptr<CALayer> CALayer::create() {
    return std::shared_ptr<CALayer>(new CALayer());
}

CGRect CALayer::bounds() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return bounds_;
}

void CALayer::setBounds(CGRect bounds) {
    std::lock_guard<std::mutex> lock(mutex_);
    bounds_ = bounds;
}

double CALayer::contentsScale() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return contentsScale_;
}

void CALayer::setContentsScale(double scale) {
    std::lock_guard<std::mutex> lock(mutex_);
    contentsScale_ = scale;
}

float CALayer::opacity() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return opacity_;
}

void CALayer::setOpacity(float opacity) {
    std::lock_guard<std::mutex> lock(mutex_);
    opacity_ = opacity;
}

bool CALayer::isOpaque() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return opaque_;
}

void CALayer::setOpaque(bool opaque) {
    std::lock_guard<std::mutex> lock(mutex_);
    opaque_ = opaque;
}

CATransform3D CALayer::transform() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return transform_;
}

void CALayer::setTransform(const CATransform3D& transform) {
    std::lock_guard<std::mutex> lock(mutex_);
    transform_ = transform;
}

void CALayer::setDelegate(std::weak_ptr<CALayerDelegate> delegate) {
    std::lock_guard<std::mutex> lock(mutex_);
    delegate_ = std::move(delegate);
}

std::shared_ptr<CALayerDelegate> CALayer::delegate() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return delegate_.lock();
}

void CALayer::setNeedsLayout() {
    std::shared_ptr<CALayerDelegate> target;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        needsLayout_ = true;
        target = delegate_.lock();
    }
    // Outside the lock: the delegate may read the layer.
    if (target) target->layerNeedsLayout(*this);
}

bool CALayer::needsLayout() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return needsLayout_;
}

void CALayer::layoutIfNeeded() {
    std::shared_ptr<CALayerDelegate> target;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!needsLayout_) return;
        needsLayout_ = false;
        target = delegate_.lock();
    }
    if (target) target->layoutSublayersOfLayer(*this);
}

std::shared_ptr<CAEAGLLayer> CAEAGLLayer::create() {
    return std::shared_ptr<CAEAGLLayer>(new CAEAGLLayer());
}

EAGLDrawableProperties CAEAGLLayer::drawableProperties() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return properties_;
}

void CAEAGLLayer::setDrawableProperties(EAGLDrawableProperties properties) {
    std::lock_guard<std::mutex> lock(mutex_);
    properties_ = std::move(properties);
}

void CAEAGLLayer::setKeepsPresentedFrames(bool keep) {
    std::lock_guard<std::mutex> lock(mutex_);
    keepsFrames_ = keep;
    if (!keep) lastFrame_.reset();
}

bool CAEAGLLayer::keepsPresentedFrames() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return keepsFrames_;
}

std::optional<gpu::RgbaImage> CAEAGLLayer::lastPresentedFrame() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lastFrame_;
}

std::uint64_t CAEAGLLayer::presentCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return presents_;
}

void CAEAGLLayer::didPresent(std::optional<gpu::RgbaImage> frame) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++presents_;
    if (keepsFrames_ && frame) lastFrame_ = std::move(*frame);
}

}  // namespace norvaso::quartzcore
