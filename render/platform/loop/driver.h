#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/shims/dispatch/dispatch.h"
#include "platform/shims/quartzcore/display_link.h"
#include "platform/shims/quartzcore/layer.h"
#include "platform/shims/uikit/uikit.h"
#include "render/platform/loop/render_target.h"

class NVDriver;

// Told around every frame a driver renders.
class NVDriverDelegate {
  public:
    virtual ~NVDriverDelegate() = default;
    virtual void driverWillRenderNewFrameAtTime(NVDriver& driver, double time, double duration) = 0;
    virtual void driverDidRenderNewFrame(NVDriver& driver) = 0;
    // A picture made from a frame (nothing in the drivers sends it).
    virtual void driverDidGenerateImageFromFrame(NVDriver&,
                                                 const std::shared_ptr<norvaso::uikit::UIImage>&) {}
};

// The base of the render drivers: the target, the three blocks of a rendering run, the frame
// rates and the layer of the view drawn into.
//
// Threads: the fields may be set by the caller while frames read them on the render queue; each
// access takes a small lock of its own and getters hand out copies.
class NVDriver : public std::enable_shared_from_this<NVDriver> {
  public:
    using InitBlock = std::function<void()>;
    using RenderBlock =
        std::function<void(const std::shared_ptr<norvaso::quartzcore::CADisplayLink>&)>;
    using FinishBlock = std::function<void()>;

    // The target frame rate starts at 30.
    NVDriver(std::shared_ptr<NVRenderTarget> renderTarget, std::int64_t maximumFrameRate);
    virtual ~NVDriver();
    NVDriver(const NVDriver&) = delete;
    NVDriver& operator=(const NVDriver&) = delete;

    std::shared_ptr<NVRenderTarget> renderTarget() const;
    void setRenderTarget(std::shared_ptr<NVRenderTarget> target);
    InitBlock initBlock() const;
    void setInitBlock(InitBlock block);
    RenderBlock renderBlock() const;
    void setRenderBlock(RenderBlock block);
    FinishBlock finishBlock() const;
    void setFinishBlock(FinishBlock block);
    virtual std::shared_ptr<NVDriverDelegate> driverDelegate() const;
    virtual void setDriverDelegate(std::weak_ptr<NVDriverDelegate> delegate);

    std::int64_t maximumFrameRate() const { return internalMaximumFrameRate_.load(); }
    std::int64_t targetFrameRate() const { return internalTargetFrameRate_.load(); }
    void setInternalMaximumFrameRate(std::int64_t rate) { internalMaximumFrameRate_ = rate; }
    void setInternalTargetFrameRate(std::int64_t rate) { internalTargetFrameRate_ = rate; }

    // The layer drawn into (held weakly); layer and currentLayer are the same field.
    virtual void setLayer(const std::shared_ptr<norvaso::quartzcore::CALayer>& layer);
    std::shared_ptr<norvaso::quartzcore::CALayer> layer() const;
    void setCurrentLayer(const std::shared_ptr<norvaso::quartzcore::CALayer>& layer);
    std::shared_ptr<norvaso::quartzcore::CALayer> currentLayer() const;

    // Stores the rate and the blocks, then sets up the target's basis.
    virtual void startRenderingWithTargetFrameRate(std::int64_t targetFrameRate, InitBlock init,
                                                   RenderBlock render, FinishBlock finish);
    // Forwards to the target.
    virtual void pauseRendering(bool suspendOnly);

    // Display refreshes per frame: maximum / target, 0 for a target of 0.
    static std::int64_t frameIntervalFromTargetFrameRate(std::int64_t targetFrameRate,
                                                         std::int64_t maximumFrameRate);

  protected:
    // The object's lock: held by the frame, initialisation and finish work of a driver.
    std::recursive_mutex lock_;

  private:
    mutable std::mutex fieldsMutex_;
    std::shared_ptr<NVRenderTarget> renderTarget_;
    InitBlock initBlock_;
    RenderBlock renderBlock_;
    FinishBlock finishBlock_;
    std::weak_ptr<NVDriverDelegate> driverDelegate_;
    std::weak_ptr<norvaso::quartzcore::CALayer> layer_;
    std::atomic<std::int64_t> internalMaximumFrameRate_;
    std::atomic<std::int64_t> internalTargetFrameRate_{30};
};

// The render loop: a thread of its own runs a display link; each tick that finds no frame in
// flight queues one frame on the serial render queue, each other tick is dropped and counted.
// At most one frame is queued or running at any time.
//
// Threads: start, pause and setLayer from any thread (the views call setLayer on the main
// thread); ticks on the driver thread; frames, initialisation, layer hand-over and finish on the
// render queue. A pause returns once the driver thread has ended and the render queue has run
// everything the driver queued. The driver thread and the queued blocks hold the driver only
// while they work on it: a started driver whose owners all let it go pauses (stopping) and ends
// its thread, wherever the last hold goes.
class NVGCDDriver : public NVDriver {
  public:
    static std::shared_ptr<NVGCDDriver> create(std::shared_ptr<norvaso::dispatch::Queue> queue,
                                               std::shared_ptr<NVRenderTarget> renderTarget,
                                               std::int64_t maximumFrameRate);
    ~NVGCDDriver() override;

    void startRenderingWithTargetFrameRate(std::int64_t targetFrameRate, InitBlock init,
                                           RenderBlock render, FinishBlock finish) override;
    void pauseRendering(bool suspendOnly) override;
    void setLayer(const std::shared_ptr<norvaso::quartzcore::CALayer>& layer) override;
    // Pauses (stopping) when rendering was started.
    void teardown();

    std::shared_ptr<NVDriverDelegate> driverDelegate() const override;
    void setDriverDelegate(std::weak_ptr<NVDriverDelegate> delegate) override;

    bool running() const { return running_.load(); }
    void setRunning(bool value) { running_ = value; }
    bool rendering() const { return rendering_.load(); }
    void setRendering(bool value) { rendering_ = value; }
    bool isInitialized() const { return isInitialized_.load(); }
    void setIsInitialized(bool value) { isInitialized_ = value; }
    std::uint64_t frameDropCounter() const { return frameDropCounter_.load(); }
    void setFrameDropCounter(std::uint64_t value) { frameDropCounter_ = value; }
    std::shared_ptr<norvaso::quartzcore::CALayer> temporaryLayer() const;
    const std::shared_ptr<norvaso::dispatch::Queue>& renderQueue() const { return renderQueue_; }
    norvaso::dispatch::Group& renderGroup() { return renderGroup_; }
    // True while a driver thread runs (or has not yet been joined).
    bool hasRenderThread() const;

  private:
    NVGCDDriver(std::shared_ptr<norvaso::dispatch::Queue> queue,
                std::shared_ptr<NVRenderTarget> renderTarget, std::int64_t maximumFrameRate);

    // The driver thread's body; it holds the driver only while it sets up and in each tick.
    static void renderThreadMainLoop(const std::weak_ptr<NVGCDDriver>& weak,
                                     std::uint64_t generation);
    // pauseRendering; `ownersGone` when the driver is being destroyed.
    void pause(bool suspendOnly, bool ownersGone);
    void initRenderFrame();
    void triggerRenderFrame(const std::shared_ptr<norvaso::quartzcore::CADisplayLink>& displayLink);
    void finishRenderFrame();
    std::weak_ptr<NVGCDDriver> weakSelf();

    std::atomic<bool> running_{false};
    std::atomic<bool> rendering_{false};
    std::atomic<bool> isInitialized_{false};
    std::atomic<std::uint64_t> frameDropCounter_{0};

    mutable std::mutex delegateMutex_;
    std::weak_ptr<NVDriverDelegate> gcdDriverDelegate_;

    // Start and pause one at a time.
    std::recursive_mutex controlMutex_;
    // Guards the thread, its run loop, the held layer and the thread generation; `rendering_`
    // changes under it too, so the driver thread and setLayer see it settled.
    mutable std::mutex threadMutex_;
    std::thread renderThread_;
    std::shared_ptr<norvaso::quartzcore::RunLoop> renderRunLoop_;
    std::shared_ptr<norvaso::quartzcore::CALayer> temporaryLayer_;
    std::uint64_t threadGeneration_ = 0;

    const std::shared_ptr<norvaso::dispatch::Queue> renderQueue_;
    norvaso::dispatch::Group renderGroup_;
    const std::shared_ptr<norvaso::dispatch::Semaphore> renderSemaphore_;
};

// A driver that renders on the thread whose run loop it ticks in, with no queue: nothing in the
// system creates one.
//
// Threads: start, ticks and pause on that thread.
class NVSingleThreadedDriver : public NVDriver {
  public:
    static std::shared_ptr<NVSingleThreadedDriver> create(
        std::shared_ptr<NVRenderTarget> renderTarget, std::int64_t maximumFrameRate);
    ~NVSingleThreadedDriver() override;

    void startRenderingWithTargetFrameRate(std::int64_t targetFrameRate, InitBlock init,
                                           RenderBlock render, FinishBlock finish) override;
    void pauseRendering(bool suspendOnly) override;
    void setLayer(const std::shared_ptr<norvaso::quartzcore::CALayer>& layer) override;
    void teardown();
    void handleRotate();

    std::shared_ptr<NVDriverDelegate> driverDelegate() const override;
    void setDriverDelegate(std::weak_ptr<NVDriverDelegate> delegate) override;
    bool shouldHandleRotate() const { return shouldHandleRotate_.load(); }
    void setShouldHandleRotate(bool value) { shouldHandleRotate_ = value; }
    std::shared_ptr<norvaso::quartzcore::CADisplayLink> displayLink() const;

  private:
    NVSingleThreadedDriver(std::shared_ptr<NVRenderTarget> renderTarget,
                           std::int64_t maximumFrameRate);
    void triggerDrawFrame(const std::shared_ptr<norvaso::quartzcore::CADisplayLink>& displayLink);

    std::atomic<bool> shouldHandleRotate_{true};
    mutable std::mutex mutex_;
    std::weak_ptr<NVDriverDelegate> singleDriverDelegate_;
    std::shared_ptr<norvaso::quartzcore::CADisplayLink> displayLink_;
};
