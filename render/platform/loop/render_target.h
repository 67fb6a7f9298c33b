#pragma once

#include <functional>
#include <memory>

#include "platform/shims/quartzcore/layer.h"
#include "platform/shims/uikit/uikit.h"

// What a render driver needs of a drawable surface: a graphics context or device ("basis") it
// can make current, a framebuffer built from a view's layer, the bracket of each frame and a
// capture of the frame just drawn.
//
// Threads: the driver calls it on the render queue, and on the pausing thread once the queue is
// drained; captureImage may come from any thread.
class NVRenderTarget {
  public:
    using ImageHandler = std::function<void(const std::shared_ptr<norvaso::uikit::UIImage>&)>;

    virtual ~NVRenderTarget() = default;

    virtual void setupBasis() = 0;
    virtual void setLayer(const std::shared_ptr<norvaso::quartzcore::CALayer>& layer) = 0;
    virtual bool setup(const std::shared_ptr<norvaso::quartzcore::CALayer>& layer) = 0;
    virtual void begin() = 0;
    virtual void end() = 0;
    virtual void present() = 0;
    virtual void clear() = 0;
    virtual void enableBasis() = 0;
    virtual void disableBasis() = 0;
    // True when rendering is only suspended, false when it stops.
    virtual void pauseRendering(bool suspendOnly) = 0;
    // The handler gets the next frame that ends.
    virtual void captureImage(ImageHandler handler) = 0;
    virtual bool isUsable() const = 0;
    virtual void setIsUsable(bool usable) = 0;
};
