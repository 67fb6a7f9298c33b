#include "render/platform/loop/eagl_view.h"

using norvaso::quartzcore::CAEAGLLayer;

NVEAGLView::NVEAGLView(norvaso::quartzcore::CGRect frame) : UIView(CAEAGLLayer::create()) {
    setFrame(frame);
    initOpenGLES();
}

void NVEAGLView::initOpenGLES() {
    auto eaglLayer = std::static_pointer_cast<CAEAGLLayer>(layer());
    eaglLayer->setOpaque(true);
    eaglLayer->setDrawableProperties({false, "EAGLColorFormatRGBA8"});
    setContentScaleFactor(norvaso::uikit::UIScreen::mainScreen().scale());
}

void NVEAGLView::setRenderer(const std::shared_ptr<NVRenderer>& renderer) {
    if (!renderer) return;
    renderer_ = renderer;
    renderer->setLayer(layer());
}

void NVEAGLView::layoutSubviews() {
    UIView::layoutSubviews();
    if (std::shared_ptr<NVRenderer> held = renderer_.lock()) held->setLayer(layer());
}
