#include "platform/shims/uikit/uikit.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <cmath>
#include <cstring>

#include "platform/shims/dispatch/dispatch.h"
#include "platform/shims/foundation/notification_center.h"

namespace norvaso::uikit {

namespace {
std::atomic<double> mainScreenScale{2.0};
std::mutex mainScreenMutex;
CGSize mainScreenSize{375, 812};
}

UIScreen& UIScreen::mainScreen() {
    static UIScreen screen;
    return screen;
}

double UIScreen::scale() const {
    return mainScreenScale.load();
}

void UIScreen::setMainScreenScale(double scale) {
    mainScreenScale.store(scale > 0 ? scale : 1.0);
}

CGRect UIScreen::bounds() const {
    std::lock_guard<std::mutex> lock(mainScreenMutex);
    return CGRect{{0, 0}, mainScreenSize};
}

void UIScreen::setMainScreenBounds(CGSize size) {
    if (!(size.width > 0) || !(size.height > 0)) return;
    std::lock_guard<std::mutex> lock(mainScreenMutex);
    mainScreenSize = size;
}

UIImage::UIImage(gpu::RgbaImage pixels, double scale)
    : pixels_(std::move(pixels)), scale_(scale > 0 ? scale : 1.0) {}

CGSize UIImage::size() const {
    return CGSize{pixels_.width / scale_, pixels_.height / scale_};
}

ImageContext::ImageContext(CGSize size, bool opaque, double scale) : scale_(scale > 0 ? scale : 1.0) {
    const double width = std::max(0.0, std::floor(size.width * scale_));
    const double height = std::max(0.0, std::floor(size.height * scale_));
    // Bounded like the largest picture a screen shows; a larger request gives an empty image.
    if (width * height <= 64.0 * 1024 * 1024) {
        pixels_.width = static_cast<int>(width);
        pixels_.height = static_cast<int>(height);
    }
    pixels_.pixels.assign(pixels_.rowBytes() * static_cast<std::size_t>(pixels_.height), 0);
    if (opaque) {
        for (std::size_t i = 3; i < pixels_.pixels.size(); i += 4) pixels_.pixels[i] = 255;
    }
}

void ImageContext::translateCTM(double tx, double ty) {
    ctmTranslateX_ += ctmScaleX_ * tx;
    ctmTranslateY_ += ctmScaleY_ * ty;
}

void ImageContext::scaleCTM(double sx, double sy) {
    ctmScaleX_ *= sx;
    ctmScaleY_ *= sy;
}

bool ImageContext::drawImage(const CGImageData& image, CGRect rect) {
    const bool bgrx = image.bitmapInfo == kBitmapBGRXNoneSkipFirstLittleEndian;
    if ((image.bitmapInfo != kBitmapRGBAPremultipliedLastBigEndian && !bgrx) ||
        image.data == nullptr || image.width <= 0 || image.height <= 0 ||
        image.bytesPerRow < static_cast<std::size_t>(image.width) * 4) {
        return false;
    }
    // The rectangle through the transform; a negative scale mirrors the picture within it.
    const double x0 = ctmScaleX_ * rect.origin.x + ctmTranslateX_;
    const double x1 = ctmScaleX_ * (rect.origin.x + rect.size.width) + ctmTranslateX_;
    const double y0 = ctmScaleY_ * rect.origin.y + ctmTranslateY_;
    const double y1 = ctmScaleY_ * (rect.origin.y + rect.size.height) + ctmTranslateY_;
    const bool mirrorX = (x1 < x0) != (rect.size.width < 0);
    const bool flipY = (y1 < y0) != (rect.size.height < 0);
    const int left = static_cast<int>(std::floor(std::min(x0, x1) * scale_));
    const int top = static_cast<int>(std::floor(std::min(y0, y1) * scale_));
    const int width = static_cast<int>(std::floor(std::abs(x1 - x0) * scale_));
    const int height = static_cast<int>(std::floor(std::abs(y1 - y0) * scale_));
    if (width <= 0 || height <= 0) return true;
    for (int y = std::max(0, top); y < std::min(pixels_.height, top + height); ++y) {
        // Unflipped, the image's first row lands at the bottom of the rectangle.
        const int fromEdge = flipY ? y - top : top + height - 1 - y;
        const int sourceRow =
            static_cast<int>(static_cast<long long>(fromEdge) * image.height / height);
        for (int x = std::max(0, left); x < std::min(pixels_.width, left + width); ++x) {
            const int fromLeft = mirrorX ? left + width - 1 - x : x - left;
            const int sourceColumn =
                static_cast<int>(static_cast<long long>(fromLeft) * image.width / width);
            const std::uint8_t* texel = image.data + sourceRow * image.bytesPerRow + sourceColumn * 4u;
            const std::uint8_t from[4] = {bgrx ? texel[2] : texel[0], texel[1],
                                          bgrx ? texel[0] : texel[2],
                                          bgrx ? std::uint8_t{255} : texel[3]};
            std::uint8_t* to = pixels_.pixels.data() + y * pixels_.rowBytes() + x * 4u;
            if (copy_ || from[3] == 255) {
                std::memcpy(to, from, 4);
            } else {
                // Source over, premultiplied.
                for (int c = 0; c < 4; ++c) {
                    to[c] = static_cast<std::uint8_t>(from[c] + to[c] * (255 - from[3]) / 255);
                }
            }
        }
    }
    return true;
}

std::shared_ptr<UIImage> ImageContext::image() const {
    return std::make_shared<UIImage>(pixels_, scale_);
}

UIView::UIView() : UIView(quartzcore::CALayer::create()) {}

UIView::UIView(std::shared_ptr<quartzcore::CALayer> layer) : layer_(std::move(layer)) {}

UIView::~UIView() = default;

void UIView::attachLayer() {
    layer_->setDelegate(std::static_pointer_cast<quartzcore::CALayerDelegate>(shared_from_this()));
    // A frame set while the view was being made asks for its first layout now.
    if (layer_->needsLayout()) layerNeedsLayout(*layer_);
}

void UIView::setFrame(CGRect frame) {
    frame_ = frame;
    layer_->setBounds(quartzcore::CGRectMake(0, 0, frame.size.width, frame.size.height));
    for (const auto& subview : std::vector<std::shared_ptr<UIView>>(subviews_)) {
        if (subview->fillsSuperview_) subview->setFrame(bounds());
    }
    setNeedsLayout();
}

bool UIView::addSubview(const std::shared_ptr<UIView>& view) {
    return insertAt(view, nullptr, true);
}

bool UIView::insertSubviewBelowSubview(const std::shared_ptr<UIView>& view, const std::shared_ptr<UIView>& sibling) {
    return insertAt(view, sibling.get(), false);
}

bool UIView::insertSubviewAboveSubview(const std::shared_ptr<UIView>& view, const std::shared_ptr<UIView>& sibling) {
    return insertAt(view, sibling.get(), true);
}

bool UIView::insertAt(const std::shared_ptr<UIView>& view, const UIView* sibling, bool above) {
    if (!view || isDescendantOfView(*view)) return false;
    if (sibling == view.get()) sibling = nullptr;
    if (view->superview().get() != this) {
        view->removeFromSuperview();
    } else {
        subviews_.erase(std::find(subviews_.begin(), subviews_.end(), view));
    }
    auto at = std::find_if(subviews_.begin(), subviews_.end(),
                           [sibling](const std::shared_ptr<UIView>& v) { return v.get() == sibling; });
    if (at == subviews_.end()) {
        subviews_.push_back(view);
    } else {
        subviews_.insert(above ? at + 1 : at, view);
    }
    view->superview_ = weak_from_this();
    if (view->fillsSuperview_) view->setFrame(bounds());
    didAddSubview(view);
    return true;
}

void UIView::removeFromSuperview() {
    std::shared_ptr<UIView> parent = superview_.lock();
    if (!parent) return;
    std::shared_ptr<UIView> self = shared_from_this();
    parent->willRemoveSubview(self);
    auto at = std::find(parent->subviews_.begin(), parent->subviews_.end(), self);
    if (at != parent->subviews_.end()) parent->subviews_.erase(at);
    superview_.reset();
}

bool UIView::isDescendantOfView(const UIView& view) const {
    for (const UIView* at = this; at != nullptr;) {
        if (at == &view) return true;
        std::shared_ptr<UIView> parent = at->superview_.lock();
        at = parent.get();
    }
    return false;
}

std::shared_ptr<UIView> UIView::viewWithTag(long tag) {
    if (tag_ == tag) return shared_from_this();
    for (const auto& subview : subviews_) {
        if (auto found = subview->viewWithTag(tag)) return found;
    }
    return nullptr;
}

void UIView::setFillsSuperview(bool fills) {
    fillsSuperview_ = fills;
    if (fills) {
        if (auto parent = superview()) setFrame(parent->bounds());
    }
}

double UIView::alpha() const {
    return layer_->opacity();
}

void UIView::setAlpha(double alpha) {
    if (std::isnan(alpha)) return;
    layer_->setOpacity(static_cast<float>(std::clamp(alpha, 0.0, 1.0)));
}

quartzcore::CATransform3D UIView::transform() const {
    return layer_->transform();
}

void UIView::setTransform(const quartzcore::CATransform3D& transform) {
    layer_->setTransform(transform);
}

CGRect UIView::bounds() const {
    return layer_->bounds();
}

double UIView::contentScaleFactor() const {
    return layer_->contentsScale();
}

void UIView::setContentScaleFactor(double scale) {
    layer_->setContentsScale(scale);
}

void UIView::setNeedsLayout() {
    layer_->setNeedsLayout();
}

void UIView::layoutIfNeeded() {
    layer_->layoutIfNeeded();
}

void UIView::layoutSubviews() {}

void UIView::layerNeedsLayout(quartzcore::CALayer&) {
    if (layoutQueued_) return;
    layoutQueued_ = true;
    dispatch::Queue::main().async([weak = weak_from_this()] {
        if (std::shared_ptr<UIView> view = weak.lock()) {
            view->layoutQueued_ = false;
            view->layoutIfNeeded();
        }
    });
}

void UIView::layoutSublayersOfLayer(quartzcore::CALayer&) {
    layoutSubviews();
}

const std::shared_ptr<UIView>& UIViewController::view() {
    if (!view_) view_ = UIView::create<UIView>();
    return view_;
}

bool UIViewController::presentViewController(const std::shared_ptr<UIViewController>& controller, bool animated,
                                             std::function<void()> completion) {
    if (!controller || controller.get() == this || presentedViewController_ ||
        controller->presentingViewController_.lock() || controller->navigationController_.lock()) {
        return false;
    }
    presentedViewController_ = controller;
    controller->presentingViewController_ = weak_from_this();
    controller->presentedAnimated_ = animated;
    if (completion) dispatch::Queue::main().async(std::move(completion));
    return true;
}

bool UIViewController::dismissViewControllerAnimated(bool animated, std::function<void()> completion) {
    if (!presentedViewController_) {
        // A presented controller asks its presenter.
        if (auto presenter = presentingViewController_.lock()) {
            return presenter->dismissViewControllerAnimated(animated, std::move(completion));
        }
        return false;
    }
    std::shared_ptr<UIViewController> going = presentedViewController_;
    // What the presented one presents goes with it.
    if (going->presentedViewController_) going->dismissViewControllerAnimated(animated, nullptr);
    going->beingDismissed_ = true;
    viewWillAppear(animated);
    going->beingDismissed_ = false;
    if (presentedViewController_ == going) presentedViewController_.reset();
    going->presentingViewController_.reset();
    if (completion) dispatch::Queue::main().async(std::move(completion));
    return true;
}

UINavigationController::UINavigationController(std::shared_ptr<UIViewController> root) {
    if (root) {
        stack_.push_back(root);
        visibleViewController = root;
    }
}

bool UINavigationController::pushViewController(const std::shared_ptr<UIViewController>& controller, bool animated) {
    if (!controller || controller.get() == this || controller->navigationController_.lock() ||
        controller->presentingViewController_.lock() ||
        std::find(stack_.begin(), stack_.end(), controller) != stack_.end()) {
        return false;
    }
    auto self = std::static_pointer_cast<UINavigationController>(shared_from_this());
    // The root was given before this controller was shared.
    if (!stack_.empty()) stack_.front()->navigationController_ = self;
    controller->navigationController_ = self;
    stack_.push_back(controller);
    visibleViewController = controller;
    lastPushAnimated_ = animated;
    return true;
}

std::shared_ptr<UIViewController> UINavigationController::popViewControllerAnimated(bool) {
    if (stack_.size() < 2) return nullptr;
    std::shared_ptr<UIViewController> top = stack_.back();
    stack_.pop_back();
    top->navigationController_.reset();
    visibleViewController = stack_.back();
    return top;
}

namespace {
std::mutex keyWindowMutex;
std::shared_ptr<UIViewController> keyWindowRoot;
}  // namespace

std::shared_ptr<UIViewController> UIViewController::keyWindowRootViewController() {
    std::lock_guard<std::mutex> lock(keyWindowMutex);
    return keyWindowRoot;
}

void UIViewController::setKeyWindowRootViewController(
    std::shared_ptr<UIViewController> controller) {
    std::lock_guard<std::mutex> lock(keyWindowMutex);
    keyWindowRoot = std::move(controller);
}

UIApplication& UIApplication::sharedApplication() {
    static UIApplication* application = new UIApplication();
    return *application;
}

void UIApplication::changeStatusBarOrientation(long orientation) {
    Json::Value info(Json::objectValue);
    info[UIApplicationStatusBarOrientationUserInfoKey] = Json::Value::Int64(orientation);
    foundation::NotificationCenter::defaultCenter().post(
        UIApplicationWillChangeStatusBarOrientationNotification, this, info);
    orientation_.store(orientation);
}

void UIApplication::becomeActive() {
    active_.store(true);
    foundation::NotificationCenter::defaultCenter().post(UIApplicationDidBecomeActiveNotification, this);
}

void UIApplication::resignActive() {
    foundation::NotificationCenter::defaultCenter().post(UIApplicationWillResignActiveNotification, this);
    active_.store(false);
}

}  // namespace norvaso::uikit
