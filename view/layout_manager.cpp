#include "view/layout_manager.h"

#include "platform/ios/component/ios_component.h"
#include "platform/ios/component/lifecycle_interactor.h"
#include "view/quorvel_manager.h"
#include "view/quorvel_view.h"

using norvaso::quartzcore::CGRect;
using norvaso::quartzcore::CGSize;

namespace {

void sendAngle(NVQuorvelManager& manager, long orientation) {
    auto* component = manager.platformComponent();
    if (component == nullptr) return;
    component->getPlatformRuntimeModule()->cameraToSurfaceAngleChanged(
        norvaso::sdk::LifecycleInteractor::convertInterfaceOrientationToCameraOffsetAngle(orientation));
}

}  // namespace

void NVQuorvelViewLayoutManager::setWebView(norvaso::webview::WebViewBackend* webView) {
    webView_ = webView;
    if (webView == nullptr) {
        // Out of the AR view (its manager goes).
        if (webViewHost_) webViewHost_->removeFromSuperview();
        return;
    }
    if (!webViewHost_) webViewHost_ = norvaso::uikit::UIView::create<norvaso::uikit::UIView>();
    webViewHost_->setFillsSuperview(true);
    if (auto view = quorvelManager_.quorvelView()) view->addSubview(webViewHost_);
    fillView(quorvelManager_.configuration().currentSDKViewSize());
}

void NVQuorvelViewLayoutManager::setRenderView(const std::shared_ptr<norvaso::uikit::UIView>& renderView) {
    renderView_ = renderView;
    if (!renderView) return;
    renderView->setFillsSuperview(true);
    if (auto view = quorvelManager_.quorvelView()) view->insertSubviewBelowSubview(renderView, webViewHost_);
    fillView(quorvelManager_.configuration().currentSDKViewSize());
}

void NVQuorvelViewLayoutManager::addSubviewAboveWebView(const std::shared_ptr<norvaso::uikit::UIView>& subview) {
    auto view = quorvelManager_.quorvelView();
    if (!view || !subview) return;
    if (webViewHost_ && webViewHost_->superview() == view) {
        view->insertSubviewAboveSubview(subview, webViewHost_);
    } else {
        view->addSubview(subview);
    }
}

void NVQuorvelViewLayoutManager::addSubviewBelowWebView(const std::shared_ptr<norvaso::uikit::UIView>& subview) {
    auto view = quorvelManager_.quorvelView();
    if (!view || !subview || !webViewHost_ || webViewHost_->superview() != view) return;
    view->insertSubviewBelowSubview(subview, webViewHost_);
}

bool NVQuorvelViewLayoutManager::verifyInitialQuorvelLayoutAndStructure() {
    setSubviewOrientation(norvaso::uikit::UIApplication::sharedApplication().statusBarOrientation());
    return false;
}

void NVQuorvelViewLayoutManager::shouldTransitionToSize(CGSize size,
                                                        NVViewControllerTransitionCoordinator* coordinator) {
    const double scale = norvaso::uikit::UIScreen::mainScreen().scale();
    if (coordinator != nullptr) {
        coordinator->animateAlongsideTransition([this, scale](CGRect containerBounds) {
            queryInterfaceOrientationAndUpdateSurfaceWithSize(containerBounds.size, scale);
        });
        return;
    }
    queryInterfaceOrientationAndUpdateSurfaceWithSize(size, scale);
}

void NVQuorvelViewLayoutManager::queryInterfaceOrientationAndUpdateSurfaceWithSize(CGSize size, double scale) {
    const long orientation = norvaso::uikit::UIApplication::sharedApplication().statusBarOrientation();
    quorvelManager_.configuration().setCurrentSDKViewSize(size);
    fillView(size);
    auto* component = quorvelManager_.platformComponent();
    if (component == nullptr) return;
    component->getPlatformRuntimeModule()->surfaceChanged(
        {static_cast<int>(size.width * scale), static_cast<int>(size.height * scale)});
    sendAngle(quorvelManager_, orientation);
}

void NVQuorvelViewLayoutManager::setSubviewFrames(CGRect frame, long orientation) {
    quorvelManager_.configuration().setCurrentSDKViewSize(frame.size);
    fillView(frame.size);
    sendAngle(quorvelManager_, orientation);
}

void NVQuorvelViewLayoutManager::setSubviewOrientation(long orientation) {
    sendAngle(quorvelManager_, orientation);
}

void NVQuorvelViewLayoutManager::fillView(CGSize size) {
    if (size.width <= 0 || size.height <= 0) return;
    if (webView_ != nullptr) {
        webView_->setFrame(static_cast<int>(size.width), static_cast<int>(size.height));
    }
    if (auto render = renderView_.lock()) {
        render->setFrame({{0, 0}, size});
    }
}
