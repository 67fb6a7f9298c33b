#include "render/platform/loop/driver.h"

#include <chrono>

#include "sdk/foundation/logger.h"

using norvaso::dispatch::Queue;
using norvaso::quartzcore::CADisplayLink;
using norvaso::quartzcore::CALayer;
using norvaso::quartzcore::RunLoop;

namespace {

void logDriver(int level, const char* message) {
    norvaso::common_code::Logger::log(level, norvaso::common_code::category::Rendering, "%s",
                                      message);
}

// Sets `flag` false when the frame ends, also when its render block throws: a frame left
// "running" would turn every later tick into a drop.
struct RunningReset {
    std::atomic<bool>& flag;
    ~RunningReset() { flag = false; }
};

}  // namespace

// ---- NVDriver ----

NVDriver::NVDriver(std::shared_ptr<NVRenderTarget> renderTarget, std::int64_t maximumFrameRate)
    : renderTarget_(std::move(renderTarget)), internalMaximumFrameRate_(maximumFrameRate) {}

NVDriver::~NVDriver() = default;

std::shared_ptr<NVRenderTarget> NVDriver::renderTarget() const {
    std::lock_guard<std::mutex> lock(fieldsMutex_);
    return renderTarget_;
}

void NVDriver::setRenderTarget(std::shared_ptr<NVRenderTarget> target) {
    std::lock_guard<std::mutex> lock(fieldsMutex_);
    renderTarget_ = std::move(target);
}

NVDriver::InitBlock NVDriver::initBlock() const {
    std::lock_guard<std::mutex> lock(fieldsMutex_);
    return initBlock_;
}

void NVDriver::setInitBlock(InitBlock block) {
    std::lock_guard<std::mutex> lock(fieldsMutex_);
    initBlock_ = std::move(block);
}

NVDriver::RenderBlock NVDriver::renderBlock() const {
    std::lock_guard<std::mutex> lock(fieldsMutex_);
    return renderBlock_;
}

void NVDriver::setRenderBlock(RenderBlock block) {
    std::lock_guard<std::mutex> lock(fieldsMutex_);
    renderBlock_ = std::move(block);
}

NVDriver::FinishBlock NVDriver::finishBlock() const {
    std::lock_guard<std::mutex> lock(fieldsMutex_);
    return finishBlock_;
}

void NVDriver::setFinishBlock(FinishBlock block) {
    std::lock_guard<std::mutex> lock(fieldsMutex_);
    finishBlock_ = std::move(block);
}

std::shared_ptr<NVDriverDelegate> NVDriver::driverDelegate() const {
    std::lock_guard<std::mutex> lock(fieldsMutex_);
    return driverDelegate_.lock();
}

void NVDriver::setDriverDelegate(std::weak_ptr<NVDriverDelegate> delegate) {
    std::lock_guard<std::mutex> lock(fieldsMutex_);
    driverDelegate_ = std::move(delegate);
}

void NVDriver::setLayer(const std::shared_ptr<CALayer>& layer) {
    setCurrentLayer(layer);
}

std::shared_ptr<CALayer> NVDriver::layer() const {
    return currentLayer();
}

void NVDriver::setCurrentLayer(const std::shared_ptr<CALayer>& layer) {
    std::lock_guard<std::mutex> lock(fieldsMutex_);
    layer_ = layer;
}

std::shared_ptr<CALayer> NVDriver::currentLayer() const {
    std::lock_guard<std::mutex> lock(fieldsMutex_);
    return layer_.lock();
}

void NVDriver::startRenderingWithTargetFrameRate(std::int64_t targetFrameRate, InitBlock init,
                                                 RenderBlock render, FinishBlock finish) {
    internalTargetFrameRate_ = targetFrameRate;
    {
        std::lock_guard<std::mutex> lock(fieldsMutex_);
        initBlock_ = std::move(init);
        renderBlock_ = std::move(render);
        finishBlock_ = std::move(finish);
    }
    if (std::shared_ptr<NVRenderTarget> target = renderTarget()) target->setupBasis();
}

void NVDriver::pauseRendering(bool suspendOnly) {
    if (std::shared_ptr<NVRenderTarget> target = renderTarget()) target->pauseRendering(suspendOnly);
}

std::int64_t NVDriver::frameIntervalFromTargetFrameRate(std::int64_t targetFrameRate,
                                                        std::int64_t maximumFrameRate) {
    if (targetFrameRate == 0) return 0;
    // The one quotient that overflows.
    if (targetFrameRate == -1 && maximumFrameRate == INT64_MIN) return INT64_MIN;
    return maximumFrameRate / targetFrameRate;
}

// ---- NVGCDDriver ----

NVGCDDriver::NVGCDDriver(std::shared_ptr<Queue> queue, std::shared_ptr<NVRenderTarget> renderTarget,
                         std::int64_t maximumFrameRate)
    : NVDriver(std::move(renderTarget), maximumFrameRate),
      renderQueue_(std::move(queue)),
      renderSemaphore_(std::make_shared<norvaso::dispatch::Semaphore>(0)) {}

std::shared_ptr<NVGCDDriver> NVGCDDriver::create(std::shared_ptr<Queue> queue,
                                                 std::shared_ptr<NVRenderTarget> renderTarget,
                                                 std::int64_t maximumFrameRate) {
    if (!queue) return nullptr;
    return std::shared_ptr<NVGCDDriver>(
        new NVGCDDriver(std::move(queue), std::move(renderTarget), maximumFrameRate));
}

NVGCDDriver::~NVGCDDriver() {
    // As teardown, on whichever thread let the driver go last: the caller's, the driver thread
    // (inside a tick) or the render queue (inside a frame).
    if (rendering_ || running_) pause(false, true);
    std::lock_guard<std::mutex> lock(threadMutex_);
    // Only when the driver thread let the driver go itself, on its way out.
    if (renderThread_.joinable()) renderThread_.detach();
}

std::weak_ptr<NVGCDDriver> NVGCDDriver::weakSelf() {
    return std::static_pointer_cast<NVGCDDriver>(weak_from_this().lock());
}

std::shared_ptr<NVDriverDelegate> NVGCDDriver::driverDelegate() const {
    std::lock_guard<std::mutex> lock(delegateMutex_);
    return gcdDriverDelegate_.lock();
}

void NVGCDDriver::setDriverDelegate(std::weak_ptr<NVDriverDelegate> delegate) {
    std::lock_guard<std::mutex> lock(delegateMutex_);
    gcdDriverDelegate_ = std::move(delegate);
}

std::shared_ptr<CALayer> NVGCDDriver::temporaryLayer() const {
    std::lock_guard<std::mutex> lock(threadMutex_);
    return temporaryLayer_;
}

bool NVGCDDriver::hasRenderThread() const {
    std::lock_guard<std::mutex> lock(threadMutex_);
    return renderThread_.joinable();
}

void NVGCDDriver::startRenderingWithTargetFrameRate(std::int64_t targetFrameRate, InitBlock init,
                                                    RenderBlock render, FinishBlock finish) {
    std::lock_guard<std::recursive_mutex> control(controlMutex_);
    NVDriver::startRenderingWithTargetFrameRate(targetFrameRate, std::move(init),
                                                std::move(render), std::move(finish));
    std::shared_ptr<CALayer> held;
    {
        std::lock_guard<std::mutex> lock(threadMutex_);
        if (rendering_) return;
        std::weak_ptr<NVGCDDriver> weak = weakSelf();
        rendering_ = true;
        const std::uint64_t generation = ++threadGeneration_;
        // The thread holds the driver only while it works on it: a driver whose owners all let
        // it go is torn down (its loop stopped, its thread ended) instead of drawing for nobody.
        renderThread_ = std::thread([weak, generation] { renderThreadMainLoop(weak, generation); });
        held = temporaryLayer_;
    }
    if (held) setLayer(held);
}

void NVGCDDriver::renderThreadMainLoop(const std::weak_ptr<NVGCDDriver>& weak,
                                       std::uint64_t generation) {
    const std::shared_ptr<RunLoop> loop = RunLoop::current();
    std::shared_ptr<CADisplayLink> displayLink;
    {
        // Held while the loop is set up only. Should this be the driver's last hold, the driver
        // is torn down here, which stops the loop before it runs.
        std::shared_ptr<NVGCDDriver> self = weak.lock();
        if (!self) return;
        self->initRenderFrame();
        {
            std::lock_guard<std::mutex> lock(self->threadMutex_);
            // A pause that came before the loop was stored could not stop it: end at once.
            if (!self->rendering_ || generation != self->threadGeneration_) return;
            self->renderRunLoop_ = loop;
        }
        displayLink = CADisplayLink::create([weak](const std::shared_ptr<CADisplayLink>& link) {
            if (std::shared_ptr<NVGCDDriver> driver = weak.lock()) {
                driver->triggerRenderFrame(link);
            } else {
                // The driver has gone: nothing is left to draw for.
                RunLoop::current()->stop();
            }
        });
        // Only the target rate reaches the display link; the maximum is kept, not applied.
        displayLink->setPreferredFramesPerSecond(self->targetFrameRate());
        displayLink->addToRunLoop(loop, norvaso::quartzcore::RunLoopMode::Default);
    }
    loop->run();
    displayLink->invalidate();
    // The driver may have gone while the loop ran (it may even have been torn down on this very
    // thread, inside a tick): only a driver still held is touched.
    if (std::shared_ptr<NVGCDDriver> self = weak.lock()) {
        std::lock_guard<std::mutex> lock(self->threadMutex_);
        if (self->renderRunLoop_ == loop) self->renderRunLoop_.reset();
    }
}

void NVGCDDriver::triggerRenderFrame(const std::shared_ptr<CADisplayLink>& displayLink) {
    if (!rendering_) {
        // A tick that raced a pause queues nothing: work queued now would run after the pause
        // drained the queue.
        ++frameDropCounter_;
        return;
    }
    if (!running_ && isInitialized_) {
        running_ = true;
        renderGroup_.async(*renderQueue_, [weak = weakSelf(), displayLink] {
            std::shared_ptr<NVGCDDriver> self = weak.lock();
            if (!self) return;
            RunningReset reset{self->running_};
            std::lock_guard<std::recursive_mutex> lock(self->lock_);
            std::shared_ptr<NVDriverDelegate> delegate = self->driverDelegate();
            if (delegate) {
                delegate->driverWillRenderNewFrameAtTime(*self, displayLink->timestamp(),
                                                         displayLink->duration());
            }
            if (std::shared_ptr<NVRenderTarget> target = self->renderTarget()) {
                target->begin();
                target->enableBasis();
                if (RenderBlock render = self->renderBlock()) render(displayLink);
                target->end();
                target->present();
            }
            if (delegate) delegate->driverDidRenderNewFrame(*self);
        });
        return;
    }
    if (!isInitialized_) initRenderFrame();
    ++frameDropCounter_;
}

void NVGCDDriver::initRenderFrame() {
    renderGroup_.async(*renderQueue_, [weak = weakSelf()] {
        std::shared_ptr<NVGCDDriver> self = weak.lock();
        if (!self) return;
        std::lock_guard<std::recursive_mutex> lock(self->lock_);
        // Paused meanwhile: the init block belongs to a run that has ended.
        if (!self->rendering_) return;
        std::shared_ptr<NVRenderTarget> target = self->renderTarget();
        if (!self->isInitialized_ && target && target->isUsable()) {
            target->enableBasis();
            if (InitBlock init = self->initBlock()) init();
            self->isInitialized_ = true;
            return;
        }
        // Not usable yet: the view lays itself out again, which hands its layer over once more.
        Queue::main().async([weak] {
            std::shared_ptr<NVGCDDriver> driver = weak.lock();
            if (!driver) return;
            if (std::shared_ptr<CALayer> layer = driver->currentLayer()) layer->setNeedsLayout();
        });
    });
}

void NVGCDDriver::setLayer(const std::shared_ptr<CALayer>& layer) {
    {
        std::lock_guard<std::mutex> lock(threadMutex_);
        if (!rendering_) {
            temporaryLayer_ = layer;
            return;
        }
    }
    std::lock_guard<std::recursive_mutex> lock(lock_);
    renderGroup_.async(*renderQueue_, [weak = weakSelf(), layer] {
        std::shared_ptr<NVGCDDriver> self = weak.lock();
        if (!self || !self->rendering_) return;
        if (std::shared_ptr<NVRenderTarget> target = self->renderTarget()) {
            target->enableBasis();
            self->setCurrentLayer(layer);
            target->setLayer(layer);
        } else {
            self->setCurrentLayer(layer);
        }
        std::lock_guard<std::mutex> threadLock(self->threadMutex_);
        self->temporaryLayer_.reset();
    });
}

void NVGCDDriver::finishRenderFrame() {
    renderGroup_.async(*renderQueue_, [weak = weakSelf()] {
        std::shared_ptr<NVGCDDriver> self = weak.lock();
        if (!self) return;
        std::lock_guard<std::recursive_mutex> lock(self->lock_);
        std::shared_ptr<NVRenderTarget> target = self->renderTarget();
        if (target && target->isUsable()) {
            target->enableBasis();
            if (FinishBlock finish = self->finishBlock()) finish();
        }
    });
}

void NVGCDDriver::pauseRendering(bool suspendOnly) {
    pause(suspendOnly, false);
}

void NVGCDDriver::pause(bool suspendOnly, bool ownersGone) {
    std::lock_guard<std::recursive_mutex> control(controlMutex_);
    std::thread thread;
    bool wasRendering = false;
    {
        std::lock_guard<std::mutex> lock(threadMutex_);
        if (rendering_) {
            wasRendering = true;
            rendering_ = false;
            running_ = false;
            isInitialized_ = false;
            if (renderRunLoop_) renderRunLoop_->stop();
            renderRunLoop_.reset();
            thread = std::move(renderThread_);
        }
    }
    if (wasRendering) {
        // Once the thread has ended no tick can queue more work behind the drain below.
        if (thread.joinable()) {
            if (thread.get_id() == std::this_thread::get_id()) {
                thread.detach();
            } else {
                thread.join();
            }
        }
        finishRenderFrame();
        if (renderQueue_->isCurrent()) {
            // Waiting here would wait for this very block. A driver whose last owner let go
            // inside one of its own blocks has nothing left to wait for: its queued blocks hold
            // it weakly and do nothing now.
            if (!ownersGone) {
                logDriver(norvaso::common_code::LoggerLevelError,
                          "A render driver was paused on its own render queue; the queued frame "
                          "work runs after this block instead of before the pause returns");
            }
        } else if (!renderGroup_.wait(std::chrono::seconds(1))) {
            renderGroup_.notify(Queue::global(), [semaphore = renderSemaphore_] { semaphore->signal(); });
            renderSemaphore_->waitForever();
        }
    }
    if (std::shared_ptr<NVRenderTarget> target = renderTarget()) {
        target->enableBasis();
        target->clear();
    }
    NVDriver::pauseRendering(suspendOnly);
}

void NVGCDDriver::teardown() {
    if (rendering_ || running_) pauseRendering(false);
}

// ---- NVSingleThreadedDriver ----

NVSingleThreadedDriver::NVSingleThreadedDriver(std::shared_ptr<NVRenderTarget> renderTarget,
                                               std::int64_t maximumFrameRate)
    : NVDriver(std::move(renderTarget), maximumFrameRate) {}

std::shared_ptr<NVSingleThreadedDriver> NVSingleThreadedDriver::create(
    std::shared_ptr<NVRenderTarget> renderTarget, std::int64_t maximumFrameRate) {
    return std::shared_ptr<NVSingleThreadedDriver>(
        new NVSingleThreadedDriver(std::move(renderTarget), maximumFrameRate));
}

NVSingleThreadedDriver::~NVSingleThreadedDriver() {
    teardown();
}

std::shared_ptr<NVDriverDelegate> NVSingleThreadedDriver::driverDelegate() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return singleDriverDelegate_.lock();
}

void NVSingleThreadedDriver::setDriverDelegate(std::weak_ptr<NVDriverDelegate> delegate) {
    std::lock_guard<std::mutex> lock(mutex_);
    singleDriverDelegate_ = std::move(delegate);
}

std::shared_ptr<CADisplayLink> NVSingleThreadedDriver::displayLink() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return displayLink_;
}

void NVSingleThreadedDriver::startRenderingWithTargetFrameRate(std::int64_t targetFrameRate,
                                                               InitBlock init, RenderBlock render,
                                                               FinishBlock finish) {
    NVDriver::startRenderingWithTargetFrameRate(targetFrameRate, std::move(init), std::move(render),
                                                std::move(finish));
    std::lock_guard<std::mutex> lock(mutex_);
    if (displayLink_) return;
    std::weak_ptr<NVSingleThreadedDriver> weak =
        std::static_pointer_cast<NVSingleThreadedDriver>(shared_from_this());
    displayLink_ = CADisplayLink::create([weak](const std::shared_ptr<CADisplayLink>& link) {
        if (std::shared_ptr<NVSingleThreadedDriver> self = weak.lock()) self->triggerDrawFrame(link);
    });
    displayLink_->setPreferredFramesPerSecond(targetFrameRate);
    displayLink_->addToRunLoop(RunLoop::current(), norvaso::quartzcore::RunLoopMode::Common);
}

void NVSingleThreadedDriver::pauseRendering(bool suspendOnly) {
    NVDriver::pauseRendering(suspendOnly);
    std::shared_ptr<CADisplayLink> link;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        link = std::move(displayLink_);
    }
    if (link) link->invalidate();
}

void NVSingleThreadedDriver::teardown() {
    pauseRendering(false);
    if (std::shared_ptr<NVRenderTarget> target = renderTarget()) target->disableBasis();
}

void NVSingleThreadedDriver::setLayer(const std::shared_ptr<CALayer>& layer) {
    shouldHandleRotate_ = true;
    setCurrentLayer(layer);
}

void NVSingleThreadedDriver::handleRotate() {
    if (!shouldHandleRotate_.exchange(false)) return;
    std::shared_ptr<NVRenderTarget> target = renderTarget();
    if (!target) return;
    target->enableBasis();
    target->clear();
    target->setLayer(currentLayer());
    target->disableBasis();
}

void NVSingleThreadedDriver::triggerDrawFrame(const std::shared_ptr<CADisplayLink>& displayLink) {
    std::shared_ptr<NVDriverDelegate> delegate = driverDelegate();
    if (delegate) {
        delegate->driverWillRenderNewFrameAtTime(*this, displayLink->timestamp(),
                                                 displayLink->duration());
    }
    handleRotate();
    std::shared_ptr<NVRenderTarget> target = renderTarget();
    if (target) {
        target->enableBasis();
        target->begin();
    }
    if (RenderBlock render = renderBlock()) render(displayLink);
    if (target) {
        target->end();
        target->present();
        target->disableBasis();
    }
    if (delegate) delegate->driverDidRenderNewFrame(*this);
}
