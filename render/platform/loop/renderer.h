#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "render/platform/loop/driver.h"
#include "render/platform/loop/render_target.h"
#include "sdk/foundation/error.h"

class NVRenderer;

// Told around the frames of a renderer.
class NVRendererDelegate {
  public:
    virtual ~NVRendererDelegate() = default;
    virtual void rendererWillRenderNewFrameAtTime(NVRenderer& renderer, double time,
                                                  double duration) = 0;
    virtual void rendererDidRenderFrame(NVRenderer& renderer) = 0;
    virtual void rendererDidGenerateImageFromFrame(
        NVRenderer& renderer, const std::shared_ptr<norvaso::uikit::UIImage>& image) = 0;
};

// One driver coupled with one render target: what the rendering systems and the views talk to.
//
// Threads: any; the delegate forwarding runs where the driver sends it (a generated image is
// handed on through the main queue).
class NVRenderer : public NVDriverDelegate, public std::enable_shared_from_this<NVRenderer> {
  public:
    NVRenderer(std::shared_ptr<NVDriver> driver, std::shared_ptr<NVRenderTarget> target);
    // Clears the driver's delegate.
    ~NVRenderer() override;

    void setLayer(const std::shared_ptr<norvaso::quartzcore::CALayer>& layer);
    // Forwards to the driver and answers true; `error` is never written.
    bool startRenderingWithTargetFrameRate(std::int64_t targetFrameRate, NVDriver::InitBlock init,
                                           NVDriver::RenderBlock render,
                                           NVDriver::FinishBlock finish,
                                           norvaso::sdk::Error* error = nullptr);
    void pauseRendering(bool suspendOnly);
    const std::shared_ptr<NVDriver>& currentRenderDriver() const { return driver_; }
    const std::shared_ptr<NVRenderTarget>& currentRenderTarget() const { return target_; }

    std::shared_ptr<NVRendererDelegate> delegate() const;
    void setDelegate(std::weak_ptr<NVRendererDelegate> delegate);
    std::function<void()> renderingBlock() const;
    void setRenderingBlock(std::function<void()> block);

    // As the driver's delegate.
    void driverWillRenderNewFrameAtTime(NVDriver& driver, double time, double duration) override;
    void driverDidRenderNewFrame(NVDriver& driver) override;
    void driverDidGenerateImageFromFrame(NVDriver& driver,
                                         const std::shared_ptr<norvaso::uikit::UIImage>& image) override;

  private:
    const std::shared_ptr<NVDriver> driver_;
    const std::shared_ptr<NVRenderTarget> target_;
    mutable std::mutex mutex_;
    std::weak_ptr<NVRendererDelegate> delegate_;
    std::function<void()> renderingBlock_;
};
