#include "platform/ios/media/open_in_browser_manager.h"

namespace norvaso::ios {
namespace {

// The controller on top of the application's presentations.
std::shared_ptr<uikit::UIViewController> topMostPresentedController() {
    std::shared_ptr<uikit::UIViewController> top = uikit::UIViewController::keyWindowRootViewController();
    while (top && top->presentedViewController()) top = top->presentedViewController();
    return top;
}

}  // namespace

NVOpenInBrowserManager::NVOpenInBrowserManager(std::weak_ptr<NVOpenInBrowserHost> host)
    : host_(std::move(host)) {}

void NVOpenInBrowserManager::openUrlInBrowser(const std::optional<std::string>& url,
                                              bool forceNativeBrowser) {
    if (!url) return;
    const std::optional<std::string> scheme = browser::urlScheme(*url);
    // Only web addresses can be shown in the in-app browser.
    if (!forceNativeBrowser && scheme && (*scheme == "http" || *scheme == "https")) {
        auto host = host_.lock();
        std::shared_ptr<uikit::UIViewController> presenter = host ? host->presentingViewController() : nullptr;
        if (presenter == nullptr) presenter = topMostPresentedController();
        currentlyPresentingViewController_ = presenter;
        presentWebViewControllerWithURL(*url, presenter);
        return;
    }
    browser::SystemUrlOpener& opener = browser::SystemUrlOpener::shared();
    if (opener.canOpenURL(*url)) opener.openURL(*url);
}

std::shared_ptr<browser::SafariViewController> NVOpenInBrowserManager::webViewControllerForURL(
    const std::string& url) {
    auto host = host_.lock();
    const bool reader =
        host ? host->shouldPresentSafariViewControllerInReaderModeIfAvailable().value_or(false) : false;
    auto controller = std::make_shared<browser::SafariViewController>(url, reader);
    controller->delegate = weak_from_this();
    std::weak_ptr<NVOpenInBrowserManager> weak = weak_from_this();
    std::weak_ptr<browser::SafariViewController> weakController = controller;
    controller->setEdgeRecognizer(browser::SafariViewController::EdgeRecognizer{
        [weak, weakController] {
            auto self = weak.lock();
            auto shown = weakController.lock();
            if (self && shown) self->edgeSwipeBegan(*shown);
        },
        [weak, weakController] {
            auto self = weak.lock();
            auto shown = weakController.lock();
            if (self && shown) self->edgeSwipeEnded(*shown);
        }});
    return controller;
}

void NVOpenInBrowserManager::presentWebViewControllerWithURL(
    const std::string& url, const std::shared_ptr<uikit::UIViewController>& presenter) {
    auto host = host_.lock();
    if (!host) return;
    std::shared_ptr<browser::SafariViewController> controller = webViewControllerForURL(url);
    if (host->presentViewController(controller) == std::optional<bool>(false)) return;
    host->willPresentViewController(controller, presenter);
    (void)host->shouldPresentViewControllerAnimated(controller).value_or(true);
    if (auto navigation = std::dynamic_pointer_cast<uikit::UINavigationController>(presenter)) {
        navigation->visibleViewController = controller;
    } else {
        if (presenter) presenter->setPresentedViewController(controller);
        if (host->isRunning()) host->stop();
    }
    controller->setShown(true);
    browser_ = controller;
    host->setPresentingInternalViewController(true);
}

std::vector<std::string> NVOpenInBrowserManager::activityItemsForURL(const std::string& url,
                                                                     const std::string& title) {
    auto host = host_.lock();
    return host ? host->activityItemsForURL(url, title).value_or(std::vector<std::string>{})
                : std::vector<std::string>{};
}

void NVOpenInBrowserManager::safariViewControllerDidFinish(browser::SafariViewController& controller) {
    auto host = host_.lock();
    if (host) host->setPresentingInternalViewController(false);
    controller.setEdgeRecognizer(std::nullopt);
    std::shared_ptr<uikit::UIViewController> presenter = currentlyPresentingViewController_.lock();
    if (presenter && presenter->presentedViewController().get() == &controller) {
        presenter->setPresentedViewController(nullptr);
    }
    std::shared_ptr<browser::SafariViewController> closed = browser_;
    if (host) host->didPresentViewController(closed, presenter);
    if (browser_.get() == &controller) browser_.reset();
}

void NVOpenInBrowserManager::edgeSwipeBegan(browser::SafariViewController&) {
    if (auto host = host_.lock()) host->setPresentingInternalViewController(false);
}

void NVOpenInBrowserManager::edgeSwipeEnded(browser::SafariViewController& controller) {
    // A swipe that closed the browser leaves nothing shown: setting the flag again would refuse
    // every later start of the AR view.
    if (auto host = host_.lock()) host->setPresentingInternalViewController(controller.isShown());
    if (!controller.isShown()) {
        controller.setEdgeRecognizer(std::nullopt);
        if (auto presenter = currentlyPresentingViewController_.lock()) {
            if (presenter->presentedViewController().get() == &controller) {
                presenter->setPresentedViewController(nullptr);
            }
        }
        if (browser_.get() == &controller) browser_.reset();
    }
}

}  // namespace norvaso::ios
