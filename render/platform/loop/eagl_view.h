#pragma once

#include <memory>

#include "platform/shims/uikit/uikit.h"
#include "render/platform/loop/renderer.h"

// The view whose CAEAGLLayer the OpenGL ES target draws into: it hands its layer to its
// renderer when the renderer is set and on every layout.
//
// Threads: the main thread. Made with norvaso::uikit::UIView::create<NVEAGLView>(frame).
class NVEAGLView : public norvaso::uikit::UIView {
  public:
    explicit NVEAGLView(norvaso::quartzcore::CGRect frame);

    // Ignored when null; otherwise kept weakly and given the view's layer.
    void setRenderer(const std::shared_ptr<NVRenderer>& renderer);
    std::shared_ptr<NVRenderer> renderer() const { return renderer_.lock(); }
    void layoutSubviews() override;

  private:
    void initOpenGLES();
    std::weak_ptr<NVRenderer> renderer_;
};
