#pragma once

#include <memory>

#include "platform/shims/quartzcore/geometry.h"
#include "platform/shims/uikit/uikit.h"
#include "platform/shims/webview/web_view_backend.h"

class NVQuorvelManager;

// A size transition's context as the layout needs it: the container view's bounds, read inside
// the animation.
class NVViewControllerTransitionCoordinator {
  public:
    virtual ~NVViewControllerTransitionCoordinator() = default;
    // Runs `animation` with the container view's bounds (immediately in this stand-in).
    virtual void animateAlongsideTransition(
        const std::function<void(norvaso::quartzcore::CGRect containerBounds)>& animation) = 0;
};

// Keeps the render view and the world's web view filling the AR view, and tells the platform
// component the drawing surface in pixels and the camera-to-screen angle whenever the size or
// the interface orientation changes.
//
// Threads: the main thread.
class NVQuorvelViewLayoutManager {
  public:
    explicit NVQuorvelViewLayoutManager(NVQuorvelManager& manager) : quorvelManager_(manager) {}

    // Puts the web view into the AR view, filling it. In the view tree the page is represented
    // by `webViewHost` (the web engine draws the page itself); the page follows its size.
    void setWebView(norvaso::webview::WebViewBackend* webView);
    norvaso::webview::WebViewBackend* webView() const { return webView_; }
    const std::shared_ptr<norvaso::uikit::UIView>& webViewHost() const { return webViewHost_; }
    // Puts the render view into the AR view directly below the web view, filling it.
    void setRenderView(const std::shared_ptr<norvaso::uikit::UIView>& renderView);
    std::shared_ptr<norvaso::uikit::UIView> renderView() const { return renderView_.lock(); }

    // Sends the current interface orientation's angle; answers false.
    bool verifyInitialQuorvelLayoutAndStructure();
    void shouldTransitionToSize(norvaso::quartzcore::CGSize size,
                                NVViewControllerTransitionCoordinator* coordinator);
    void queryInterfaceOrientationAndUpdateSurfaceWithSize(norvaso::quartzcore::CGSize size, double scale);
    // Stores the size and sends the orientation's angle; no surface size.
    void setSubviewFrames(norvaso::quartzcore::CGRect frame, long orientation);
    void setSubviewOrientation(long orientation);
    // Directly above the web view, or on top without one.
    void addSubviewAboveWebView(const std::shared_ptr<norvaso::uikit::UIView>& view);
    // Directly below the web view; nothing without one.
    void addSubviewBelowWebView(const std::shared_ptr<norvaso::uikit::UIView>& view);
    void updateLayoutWithNewSubview(const std::shared_ptr<norvaso::uikit::UIView>&) {}
    void updateLayoutWithRemovedSubview(const std::shared_ptr<norvaso::uikit::UIView>&) {}

    bool shouldAutorotateToInterfaceOrientation = false;
    bool shouldWebViewRotate = false;

  private:
    // Both layers fill the AR view.
    void fillView(norvaso::quartzcore::CGSize size);
    NVQuorvelManager& quorvelManager_;
    norvaso::webview::WebViewBackend* webView_ = nullptr;
    std::shared_ptr<norvaso::uikit::UIView> webViewHost_;
    std::weak_ptr<norvaso::uikit::UIView> renderView_;
};
