#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/shims/gpu/rgba_image.h"
#include "platform/shims/quartzcore/geometry.h"
#include "platform/shims/quartzcore/layer.h"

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

// A view with its layer. Setting the frame lays the layer out in points at the view's scale;
// setNeedsLayout asks for a layout pass on the main queue, which runs layoutSubviews.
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
    ~UIView() override;

    const std::shared_ptr<quartzcore::CALayer>& layer() const { return layer_; }
    CGRect frame() const { return frame_; }
    void setFrame(CGRect frame);
    CGRect bounds() const;
    double contentScaleFactor() const;
    void setContentScaleFactor(double scale);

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
    std::shared_ptr<quartzcore::CALayer> layer_;
    CGRect frame_;
    bool layoutQueued_ = false;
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

// A view controller, as far as finding the one shown on top needs: what it presents, and for
// containers the child they show. The AR view's controller builds on it.
class UIViewController {
  public:
    virtual ~UIViewController() = default;
    std::shared_ptr<UIViewController> presentedViewController() const {
        return presentedViewController_;
    }
    void setPresentedViewController(const std::shared_ptr<UIViewController>& controller) {
        presentedViewController_ = controller;
    }

    // The root view controller of the application's key window (null when there is none).
    static std::shared_ptr<UIViewController> keyWindowRootViewController();
    static void setKeyWindowRootViewController(std::shared_ptr<UIViewController> controller);

  private:
    std::shared_ptr<UIViewController> presentedViewController_;
};

class UITabBarController : public UIViewController {
  public:
    std::shared_ptr<UIViewController> selectedViewController;
};

class UINavigationController : public UIViewController {
  public:
    std::shared_ptr<UIViewController> visibleViewController;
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
