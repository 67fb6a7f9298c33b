#include "view/quorvel_view.h"

#include <cstdio>

#include "platform/ios/base/device_info.h"
#include "platform/ios/component/ios_component.h"
#include "view/layout_manager.h"

using norvaso::foundation::PlatformError;
using norvaso::quartzcore::CGRect;
using norvaso::quartzcore::CGSize;

namespace {
constexpr unsigned long kFlexibleAllMargins = 63;
}

std::shared_ptr<NVQuorvelView> NVQuorvelView::create(CGRect frame) {
    auto view = norvaso::uikit::UIView::create<NVQuorvelView>(frame);
    view->initInternals();
    return view;
}

NVQuorvelView::NVQuorvelView(CGRect frame) : UIView(norvaso::quartzcore::CALayer::create()) {
    setFrame(frame);
}

NVQuorvelView::~NVQuorvelView() {
    // The manager reads nothing of the view while it goes.
    if (quorvelManager_) quorvelManager_->sdkDelegate = nullptr;
}

void NVQuorvelView::initInternals() {
    setShouldWebViewRotate(false);
    multipleTouchEnabled = true;
    userInteractionEnabled = true;
    shouldAuthorizeRestrictedAPIs = true;
    quorvelManager_ = NVQuorvelManager::create(std::static_pointer_cast<NVQuorvelView>(shared_from_this()));
    quorvelManager_->sdkDelegate = this;
    quorvelManager_->layoutManager().setSubviewFrames(bounds(), norvaso::uikit::UIInterfaceOrientationPortrait);
    autoresizingMask = kFlexibleAllMargins;
    auto self = std::static_pointer_cast<NVQuorvelView>(shared_from_this());
    touchForwardingRecognizer_ = std::make_shared<NVTouchForwardingGestureRecognizer>(self);
    touchForwardingRecognizer_->delegate = self;
    addGestureRecognizer(touchForwardingRecognizer_);
}

bool NVQuorvelView::isDeviceSupportedForRequiredFeatures(std::uint64_t features,
                                                         std::optional<PlatformError>* error) {
    return NVFiOSDeviceInfo::isDeviceSupportedForRequiredFeatures(static_cast<unsigned long>(features), error);
}

unsigned int NVQuorvelView::featureFlagsForRequiredFeatures(std::uint64_t features) {
    using norvaso::sdk::FeatureFlags;
    unsigned int flags = 0;
    if (features & NVFeature_ImageTracking) flags |= static_cast<unsigned int>(FeatureFlags::ImageTracking);
    if (features & NVFeature_InstantTracking) flags |= static_cast<unsigned int>(FeatureFlags::InstantTracking);
    if (features & NVFeature_ObjectTracking) flags |= static_cast<unsigned int>(FeatureFlags::ObjectTracking);
    if (features & NVFeature_Geo) flags |= static_cast<unsigned int>(FeatureFlags::Geo);
    return flags;
}

bool NVQuorvelView::isDeviceSupportingFeatures(std::uint64_t features, std::optional<PlatformError>* error) {
    const auto flags = static_cast<norvaso::sdk::FeatureFlags>(featureFlagsForRequiredFeatures(features));
    const norvaso::sdk::CallStatus status = norvaso::sdk::iOSComponent::isDeviceSupporting(flags);
    if (status) {
        if (error) error->reset();
        return true;
    }
    if (error) {
        Json::Value info(Json::objectValue);
        info[PlatformError::kLocalizedDescriptionKey] = status.error.getMessage();
        *error = PlatformError("com.norvaso.quorvel.PublicAPIUsage", status.error.getCode(), info);
    }
    return false;
}

std::string NVQuorvelView::description() const {
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
    return "<NVQuorvelView(Norvaso SDK " + sdkVersion() + "): " + address + ">";
}

void NVQuorvelView::start(const ConfigurationHandler& configurationHandler, Completion completion) {
    auto configuration = std::make_shared<NVQuorvelStartupConfiguration>();
    if (configurationHandler) configurationHandler(*configuration);
    configuration->resolveCaptureDeviceSettings();
    if (!quorvelManager_->isQuorvelRunning()) {
        quorvelManager_->start(configuration, shouldAuthorizeRestrictedAPIs, std::move(completion));
    }
    if (cachedLayoutHandler_) {
        auto handler = std::move(cachedLayoutHandler_);
        cachedLayoutHandler_ = nullptr;
        handler();
    }
}

void NVQuorvelView::stop() {
    if (quorvelManager_->isQuorvelRunning()) quorvelManager_->stop();
}

void NVQuorvelView::setShouldWebViewRotate(bool rotate) {
    shouldWebViewRotate_ = rotate;
    if (quorvelManager_) quorvelManager_->layoutManager().shouldWebViewRotate = rotate;
}

void NVQuorvelView::setShouldRotate(bool rotate, long orientation) {
    quorvelManager_->layoutManager().shouldAutorotateToInterfaceOrientation = rotate;
    if (rotate) {
        setOrientation(orientation);
        setNeedsLayout();
    }
}

bool NVQuorvelView::isRotatingToInterfaceOrientation() const {
    return quorvelManager_->layoutManager().shouldAutorotateToInterfaceOrientation;
}

void NVQuorvelView::shouldTransitionToSize(CGSize size, NVViewControllerTransitionCoordinator* coordinator) {
    quorvelManager_->layoutManager().shouldTransitionToSize(size, coordinator);
}

void NVQuorvelView::setOrientation(long orientation) {
    if (orientation == lastInterfaceOrientation_) return;
    lastInterfaceOrientation_ = orientation;
    quorvelManager_->layoutManager().setSubviewOrientation(orientation);
}

void NVQuorvelView::layoutSubviews() {
    UIView::layoutSubviews();
    if (quorvelManager_->isQuorvelRunning()) {
        quorvelManager_->layoutManager().shouldTransitionToSize(bounds().size, nullptr);
        return;
    }
    // Replayed at the next start with the bounds of that moment.
    std::weak_ptr<NVQuorvelView> weak = std::static_pointer_cast<NVQuorvelView>(shared_from_this());
    cachedLayoutHandler_ = [weak] {
        if (auto view = weak.lock()) {
            view->quorvelManager_->layoutManager().shouldTransitionToSize(view->bounds().size, nullptr);
        }
    };
}

void NVQuorvelView::didAddSubview(const std::shared_ptr<norvaso::uikit::UIView>& subview) {
    // The manager puts the web view in while it is being built.
    if (quorvelManager_) quorvelManager_->layoutManager().updateLayoutWithNewSubview(subview);
}

void NVQuorvelView::willRemoveSubview(const std::shared_ptr<norvaso::uikit::UIView>& subview) {
    if (quorvelManager_) quorvelManager_->layoutManager().updateLayoutWithRemovedSubview(subview);
}

void NVQuorvelView::didFinishLoadingAugmentedRealityExperineceWithNavigation(
    const std::shared_ptr<NVNavigation>& navigation) {
    auto target = delegate.lock();
    if (target && target->didFinishLoadQuorvelWorldNavigation) {
        target->didFinishLoadQuorvelWorldNavigation(*this, navigation);
    }
}

void NVQuorvelView::didFailToLoadAugmentedRealityExperienceWithNavigation(
    const std::shared_ptr<NVNavigation>& navigation, const PlatformError& error) {
    auto target = delegate.lock();
    if (target && target->didFailToLoadQuorvelWorldNavigation) {
        target->didFailToLoadQuorvelWorldNavigation(*this, navigation, error);
    }
}

void NVQuorvelView::handleIncomingSDKProtocolCall(const std::optional<std::string>& url) {
    if (!url) return;
    auto target = delegate.lock();
    if (target && target->invokedURL) target->invokedURL(*this, *url);
}

NVQuorvelViewPanelDelegate* NVQuorvelView::panelDelegate() {
    auto target = delegate.lock();
    if (!target) return nullptr;
    std::weak_ptr<NVQuorvelView> weak = std::static_pointer_cast<NVQuorvelView>(shared_from_this());
    std::weak_ptr<NVQuorvelViewDelegate> weakDelegate = target;
    panels_ = {};
    if (target->didRequestAlertWithMessage) {
        panels_.didRequestAlertWithMessage = [weak, weakDelegate](const std::string& message) {
            auto view = weak.lock();
            auto d = weakDelegate.lock();
            if (view && d && d->didRequestAlertWithMessage) d->didRequestAlertWithMessage(*view, message);
        };
    }
    if (target->didRequestConfirmPanelWithMessage) {
        panels_.didRequestConfirmPanelWithMessage = [weak, weakDelegate](const std::string& message) {
            auto view = weak.lock();
            auto d = weakDelegate.lock();
            return view && d && d->didRequestConfirmPanelWithMessage &&
                   d->didRequestConfirmPanelWithMessage(*view, message);
        };
    }
    if (target->didRequestPrompt) {
        panels_.didRequestPrompt = [weak, weakDelegate](const std::string& prompt) -> std::optional<std::string> {
            auto view = weak.lock();
            auto d = weakDelegate.lock();
            if (!view || !d || !d->didRequestPrompt) return std::nullopt;
            return d->didRequestPrompt(*view, prompt);
        };
    }
    if (target->presentingViewControllerForViewControllerPresentation) {
        panels_.presentingViewControllerForViewControllerPresentation =
            [weak, weakDelegate]() -> std::shared_ptr<norvaso::uikit::UIViewController> {
            auto view = weak.lock();
            auto d = weakDelegate.lock();
            if (!view || !d || !d->presentingViewControllerForViewControllerPresentation) return nullptr;
            return d->presentingViewControllerForViewControllerPresentation(*view);
        };
    }
    return &panels_;
}
