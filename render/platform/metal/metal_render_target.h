#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "platform/shims/metal/metal.h"
#include "platform/shims/uikit/uikit.h"
#include "render/platform/loop/render_target.h"
#include "render/platform/loop/renderer.h"

// The render target over a Metal device and the Metal layer of a view: each frame gets a command
// buffer, the layer's next drawable and a render command encoder whose pass clears the drawable
// to opaque black (no depth attachment); the frame is presented when the command buffer is
// committed. The device lives from the driver's start (or the first request) until a stop; the
// command queue, once made, stays.
//
// Threads: the driver calls it on the render queue, and on the pausing thread once the queue is
// drained; captureImage may be called from any thread. Every field is read and written under
// the target's lock.
class NVMetalRenderTarget : public NVRenderTarget {
  public:
    NVMetalRenderTarget();
    ~NVMetalRenderTarget() override;

    void setupBasis() override;
    void setLayer(const std::shared_ptr<norvaso::quartzcore::CALayer>& layer) override;
    bool setup(const std::shared_ptr<norvaso::quartzcore::CALayer>& layer) override;
    void begin() override;
    // Ends the frame's encoding; a pending capture reads the drawable here, before present.
    void end() override;
    void present() override;
    void clear() override;
    void enableBasis() override {}
    void disableBasis() override {}
    void pauseRendering(bool suspendOnly) override;
    // The handler gets the next frame that ends with a drawable; a new request replaces one not
    // yet served.
    void captureImage(ImageHandler handler) override;
    bool isUsable() const override { return isUsable_.load(); }
    void setIsUsable(bool usable) override { isUsable_.store(usable); }

    // Made with the system's default device on first request (null when there is none).
    std::shared_ptr<norvaso::metal::MTLDevice> device();
    // Made from the device on first request.
    std::shared_ptr<norvaso::metal::MTLCommandQueue> commandQueue();
    // Whether the target holds a device now (device() makes one).
    bool hasDevice() const;
    std::shared_ptr<norvaso::metal::MTLRenderCommandEncoder> renderCommandEncoder() const;
    std::shared_ptr<norvaso::metal::CAMetalLayer> metalLayer() const;
    std::shared_ptr<norvaso::metal::MTLCommandBuffer> commandBuffer() const;
    std::shared_ptr<norvaso::metal::CAMetalDrawable> frameDrawable() const;
    // The upright picture of the current drawable, in points at the main screen's scale.
    std::shared_ptr<norvaso::uikit::UIImage> captureImageFromTexture();

  private:
    std::atomic<bool> isUsable_{false};
    mutable std::recursive_mutex mutex_;
    std::shared_ptr<norvaso::metal::MTLDevice> device_;
    std::shared_ptr<norvaso::metal::MTLCommandQueue> commandQueue_;
    std::shared_ptr<norvaso::metal::MTLRenderCommandEncoder> encoder_;
    std::shared_ptr<norvaso::metal::MTLCommandBuffer> commandBuffer_;
    std::shared_ptr<norvaso::metal::CAMetalDrawable> drawable_;
    std::shared_ptr<norvaso::metal::CAMetalLayer> metalLayer_;
    mutable std::mutex captureMutex_;
    ImageHandler imageCaptureCompletionHandler_;
};

// The view whose Metal layer the Metal target draws into: it hands its layer to its renderer
// when the renderer is set and on every layout.
//
// Threads: the main thread. Made with norvaso::uikit::UIView::create<NVMetalView>(frame).
class NVMetalView : public norvaso::uikit::UIView {
  public:
    explicit NVMetalView(norvaso::quartzcore::CGRect frame);

    // Ignored when null; otherwise kept weakly and given the view's layer.
    void setRenderer(const std::shared_ptr<NVRenderer>& renderer);
    std::shared_ptr<NVRenderer> renderer() const { return renderer_.lock(); }
    std::shared_ptr<norvaso::metal::CAMetalLayer> metalLayer() const;
    void layoutSubviews() override;

  private:
    void initMetal();
    std::weak_ptr<NVRenderer> renderer_;
};
