#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "gpu/rgba_image.h"
#include "platform/shims/quartzcore/geometry.h"
#include "platform/shims/quartzcore/layer.h"
#include "platform/shims/uikit/color.h"

namespace norvaso::uikit {

using quartzcore::CGRect;
using quartzcore::CGSize;

// The device's screen. Its scale (pixels per point) is a setting, 2 by default, so that sizes
// are tried with a scale other than 1.
class UIScreen {
  public:
    static UIScreen& mainScreen();
    double scale() const;
    static void setMainScreenScale(double scale);
    // The screen in points, origin at zero; 375 x 812 until the device profile sets it.
    CGRect bounds() const;
    // Sizes not above zero are ignored.
    static void setMainScreenBounds(CGSize size);
};

// A picture: RGBA rows, top row first, and the scale that turns its pixels into points.
class UIImage {
  public:
    UIImage(gpu::RgbaImage pixels, double scale);
    const gpu::RgbaImage& pixels() const { return pixels_; }
    double scale() const { return scale_; }
    // In points.
    CGSize size() const;

  private:
    gpu::RgbaImage pixels_;
    double scale_;
};

// Bitmap layouts of CGImageData that ImageContext draws.
inline constexpr std::uint32_t kBitmapRGBAPremultipliedLastBigEndian = 0x4001;
// Blue, green, red and an ignored byte in memory (32-bit little-endian words, alpha none, skip
// first): what a Metal drawable in its BGRA format holds.
inline constexpr std::uint32_t kBitmapBGRXNoneSkipFirstLittleEndian = 0x2004;

// Pixels of a bitmap image as the graphics layer sees them: `height` rows of `bytesPerRow`
// bytes, the first row the top of the image.
struct CGImageData {
    int width = 0;
    int height = 0;
    std::size_t bytesPerRow = 0;
    std::uint32_t bitmapInfo = kBitmapRGBAPremultipliedLastBigEndian;
    const std::uint8_t* data = nullptr;
};

// An image context of a size in points at a scale (UIGraphicsBeginImageContextWithOptions):
// its coordinates are the view's, y downwards, so an image drawn without a transform lands with
// its first row at the bottom, as the graphics layer draws in a view's context.
class ImageContext {
  public:
    ImageContext(CGSize size, bool opaque, double scale);
    // Drawn pixels replace what is there (the only blend mode the system uses).
    void setBlendModeCopy() { copy_ = true; }
    // The current transform from drawing coordinates to the context's: each call applies to the
    // drawing coordinates before the transform set so far (a translation by (0, h) and then a
    // scale by (1, -1) turns the picture upside down within a height of h).
    void translateCTM(double tx, double ty);
    void scaleCTM(double sx, double sy);
    // Scales the image into `rect` (points, through the transform) by nearest pixels. False,
    // drawing nothing, for a layout other than the two above or too few bytes per row.
    bool drawImage(const CGImageData& image, CGRect rect);
    // The context's picture so far.
    std::shared_ptr<UIImage> image() const;

  private:
    gpu::RgbaImage pixels_;
    double scale_;
    bool copy_ = false;
    double ctmScaleX_ = 1, ctmScaleY_ = 1, ctmTranslateX_ = 0, ctmTranslateY_ = 0;
};

class UIGestureRecognizer;

// A view with its layer. Setting the frame lays the layer out in points at the view's scale;
// setNeedsLayout asks for a layout pass on the main queue, which runs layoutSubviews.
//
// A view holds its subviews (bottom first) strongly and its superview weakly. A view is in at
// most one superview: adding it elsewhere takes it out of the first. A view cannot be put into
// itself or into one of its own subviews (that would make a loop that is never freed): such
// requests change nothing and answer false.
//
// Threads: the main thread (the thread that drains the main queue).
class UIView : public quartzcore::CALayerDelegate, public std::enable_shared_from_this<UIView> {
  public:
    // Makes a view of class `View` (whose constructor hands UIView the layer of its layer
    // class) and makes the view its layer's delegate.
    template <typename View, typename... Args>
    static std::shared_ptr<View> create(Args&&... args) {
        std::shared_ptr<View> view = std::make_shared<View>(std::forward<Args>(args)...);
        view->attachLayer();
        return view;
    }
    // A plain view with a plain layer (make it through create<UIView>()).
    UIView();
    ~UIView() override;

    const std::shared_ptr<quartzcore::CALayer>& layer() const { return layer_; }
    CGRect frame() const { return frame_; }
    // Subviews that fill this view follow its new size.
    void setFrame(CGRect frame);
    CGRect bounds() const;
    double contentScaleFactor() const;
    void setContentScaleFactor(double scale);

    // The tree.
    const std::vector<std::shared_ptr<UIView>>& subviews() const { return subviews_; }
    std::shared_ptr<UIView> superview() const { return superview_.lock(); }
    // On top of the other subviews (a subview already here moves to the top).
    bool addSubview(const std::shared_ptr<UIView>& view);
    // Directly below (above) `sibling`; when `sibling` is not a subview, on top.
    bool insertSubviewBelowSubview(const std::shared_ptr<UIView>& view, const std::shared_ptr<UIView>& sibling);
    bool insertSubviewAboveSubview(const std::shared_ptr<UIView>& view, const std::shared_ptr<UIView>& sibling);
    // Out of its superview (tells the superview first); nothing without one.
    void removeFromSuperview();
    // Whether this view is `view` or lies somewhere below it.
    bool isDescendantOfView(const UIView& view) const;
    // This view or the first view below it, depth first in subview order, with the tag.
    std::shared_ptr<UIView> viewWithTag(long tag);
    // Told after a subview was added and before one is taken out.
    virtual void didAddSubview(const std::shared_ptr<UIView>& /*subview*/) {}
    virtual void willRemoveSubview(const std::shared_ptr<UIView>& /*subview*/) {}

    // Edge constraints to the superview ("|[view]|" and "V:|[view]|"): the view takes the
    // superview's bounds now and whenever the superview's frame changes.
    void setFillsSuperview(bool fills);
    bool fillsSuperview() const { return fillsSuperview_; }

    bool isHidden() const { return hidden_; }
    void setHidden(bool hidden) { hidden_ = hidden; }
    // The layer's opacity, kept within 0 to 1; not a number leaves it unchanged.
    double alpha() const;
    void setAlpha(double alpha);
    long tag() const { return tag_; }
    void setTag(long tag) { tag_ = tag; }
    // The layer's transform.
    quartzcore::CATransform3D transform() const;
    void setTransform(const quartzcore::CATransform3D& transform);
    UIColor backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(UIColor color) { backgroundColor_ = color; }

    // Gesture recognizers see the touches on this view and on every view below it.
    void addGestureRecognizer(const std::shared_ptr<UIGestureRecognizer>& recognizer);
    void removeGestureRecognizer(const std::shared_ptr<UIGestureRecognizer>& recognizer);
    const std::vector<std::shared_ptr<UIGestureRecognizer>>& gestureRecognizers() const { return recognizers_; }

    void setNeedsLayout();
    // Lays out now when a layout is pending.
    void layoutIfNeeded();
    virtual void layoutSubviews();

    // Layer delegate: a marked layer queues one layout pass on the main queue.
    void layerNeedsLayout(quartzcore::CALayer& layer) override;
    void layoutSublayersOfLayer(quartzcore::CALayer& layer) override;

  protected:
    // Subclasses pass the layer of their layer class (see create()).
    explicit UIView(std::shared_ptr<quartzcore::CALayer> layer);

  private:
    void attachLayer();
    // Takes `view` out of its present superview and puts it at `index` of the subviews.
    bool insertAt(const std::shared_ptr<UIView>& view, const UIView* sibling, bool above);
    std::shared_ptr<quartzcore::CALayer> layer_;
    CGRect frame_;
    bool layoutQueued_ = false;
    std::vector<std::shared_ptr<UIView>> subviews_;
    std::weak_ptr<UIView> superview_;
    std::vector<std::shared_ptr<UIGestureRecognizer>> recognizers_;
    bool fillsSuperview_ = false;
    bool hidden_ = false;
    long tag_ = 0;
    UIColor backgroundColor_{0, 0, 0, 0};
};

// A view that shows an image.
class UIImageView : public UIView {
  public:
    explicit UIImageView(std::shared_ptr<UIImage> image = nullptr) : image_(std::move(image)) {}
    const std::shared_ptr<UIImage>& image() const { return image_; }
    void setImage(std::shared_ptr<UIImage> image) { image_ = std::move(image); }

  private:
    std::shared_ptr<UIImage> image_;
};

// One finger on the screen. Its identity is the object itself (touch sets are ordered by it);
// its place is kept in the coordinates of the view that receives it.
class UITouch {
  public:
    explicit UITouch(quartzcore::CGPoint location) : location_(location) {}
    quartzcore::CGPoint locationInView(const UIView& /*view*/) const { return location_; }
    void setLocation(quartzcore::CGPoint location) { location_ = location; }

  private:
    quartzcore::CGPoint location_;
};

// A view controller: its view, the controller it presents and the one that presents it, and the
// navigation controller it was pushed onto. Presenting and dismissing take no time in the
// stand-in (see Animator): their completions run on the main queue, as they would after the
// transition.
//
// Threads: the main thread.
class UIViewController : public std::enable_shared_from_this<UIViewController> {
  public:
    virtual ~UIViewController() = default;

    // Made on first use: a plain view.
    const std::shared_ptr<UIView>& view();

    std::shared_ptr<UIViewController> presentedViewController() const { return presentedViewController_; }
    std::shared_ptr<UIViewController> presentingViewController() const { return presentingViewController_.lock(); }
    // Sets the link alone, without a presentation (for stand-ins that show controllers
    // themselves).
    void setPresentedViewController(const std::shared_ptr<UIViewController>& controller) {
        presentedViewController_ = controller;
    }
    // Presents `controller` over this one. Refused (false, no completion) when this controller
    // presents one already, or `controller` is null, this one, or presented elsewhere.
    bool presentViewController(const std::shared_ptr<UIViewController>& controller, bool animated,
                               std::function<void()> completion);
    // On a presenting controller, dismisses what it presents; on a presented one that presents
    // nothing, asks its presenter to dismiss it. While it goes, the dismissed controller is
    // being dismissed and the presenter's viewWillAppear runs. False when nothing is presented.
    bool dismissViewControllerAnimated(bool animated, std::function<void()> completion);
    bool isBeingDismissed() const { return beingDismissed_; }
    bool wasPresentedAnimated() const { return presentedAnimated_; }
    // The presenter is shown again (its presented controller is going).
    virtual void viewWillAppear(bool /*animated*/) {}

    // The navigation controller whose stack holds this controller.
    std::shared_ptr<class UINavigationController> navigationController() const {
        return navigationController_.lock();
    }

    // The root view controller of the application's key window (null when there is none).
    static std::shared_ptr<UIViewController> keyWindowRootViewController();
    static void setKeyWindowRootViewController(std::shared_ptr<UIViewController> controller);

  private:
    friend class UINavigationController;
    std::shared_ptr<UIView> view_;
    std::shared_ptr<UIViewController> presentedViewController_;
    std::weak_ptr<UIViewController> presentingViewController_;
    std::weak_ptr<UINavigationController> navigationController_;
    bool beingDismissed_ = false;
    bool presentedAnimated_ = false;
};

class UITabBarController : public UIViewController {
  public:
    std::shared_ptr<UIViewController> selectedViewController;
};

// A stack of controllers, the root at the bottom; the top one is the one shown.
class UINavigationController : public UIViewController {
  public:
    UINavigationController() = default;
    explicit UINavigationController(std::shared_ptr<UIViewController> root);

    // On top of the stack, shown at once. Refused (false) for null, for this controller, and for
    // one that is on a stack or presented already.
    bool pushViewController(const std::shared_ptr<UIViewController>& controller, bool animated);
    // Takes the top controller off; the root stays (null then).
    std::shared_ptr<UIViewController> popViewControllerAnimated(bool animated);
    const std::vector<std::shared_ptr<UIViewController>>& viewControllers() const { return stack_; }
    std::shared_ptr<UIViewController> topViewController() const {
        return stack_.empty() ? nullptr : stack_.back();
    }
    bool lastPushAnimated() const { return lastPushAnimated_; }
    // The controller it shows: set by push and pop (or directly by stand-ins).
    std::shared_ptr<UIViewController> visibleViewController;

  private:
    std::vector<std::shared_ptr<UIViewController>> stack_;
    bool lastPushAnimated_ = false;
};

// Interface orientations.
inline constexpr long UIInterfaceOrientationUnknown = 0;
inline constexpr long UIInterfaceOrientationPortrait = 1;
inline constexpr long UIInterfaceOrientationPortraitUpsideDown = 2;
inline constexpr long UIInterfaceOrientationLandscapeRight = 3;
inline constexpr long UIInterfaceOrientationLandscapeLeft = 4;

// Notifications of the shared application; their sender is the application object.
inline constexpr const char* UIApplicationDidBecomeActiveNotification =
    "UIApplicationDidBecomeActiveNotification";
inline constexpr const char* UIApplicationWillResignActiveNotification =
    "UIApplicationWillResignActiveNotification";
inline constexpr const char* UIApplicationWillChangeStatusBarOrientationNotification =
    "UIApplicationWillChangeStatusBarOrientationNotification";
// In the user information of the will-change notification: the new orientation, a number.
inline constexpr const char* UIApplicationStatusBarOrientationUserInfoKey =
    "UIApplicationStatusBarOrientationUserInfoKey";

// The process's application object: whether it is active and its interface (status bar)
// orientation. What happens to the device is played by the test through the operations below,
// which post the application's notifications on the default notification centre.
//
// Threads: from any thread; the notifications are posted on the calling thread.
class UIApplication {
  public:
    static UIApplication& sharedApplication();

    long statusBarOrientation() const { return orientation_.load(); }
    bool isActive() const { return active_.load(); }

    // Posts the will-change notification with the new orientation, then takes it.
    void changeStatusBarOrientation(long orientation);
    // Takes the orientation without telling anyone (a process that starts in it).
    void setStatusBarOrientation(long orientation) { orientation_.store(orientation); }
    void becomeActive();
    void resignActive();

  private:
    UIApplication() = default;
    std::atomic<long> orientation_{UIInterfaceOrientationPortrait};
    std::atomic<bool> active_{false};
};

}  // namespace norvaso::uikit
