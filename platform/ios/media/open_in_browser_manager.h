#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/shims/browser/browser.h"
#include "platform/shims/uikit/uikit.h"

namespace norvaso::ios {

// What the in-app browser needs of the AR view: its view delegate's optional answers (none:
// the delegate does not answer), its running state and the SDK configuration's flag that an
// internal view controller is shown.
class NVOpenInBrowserHost {
  public:
    virtual ~NVOpenInBrowserHost() = default;
    virtual std::shared_ptr<uikit::UIViewController> presentingViewController() { return nullptr; }
    virtual std::optional<bool> presentViewController(const std::shared_ptr<uikit::UIViewController>&) {
        return std::nullopt;
    }
    virtual void willPresentViewController(const std::shared_ptr<uikit::UIViewController>&,
                                           const std::shared_ptr<uikit::UIViewController>&) {}
    virtual std::optional<bool> shouldPresentViewControllerAnimated(
        const std::shared_ptr<uikit::UIViewController>&) {
        return std::nullopt;
    }
    virtual std::optional<bool> shouldPresentSafariViewControllerInReaderModeIfAvailable() {
        return std::nullopt;
    }
    virtual std::optional<std::vector<std::string>> activityItemsForURL(
        const std::string& /*url*/, const std::string& /*title*/) {
        return std::nullopt;
    }
    virtual void didPresentViewController(const std::shared_ptr<uikit::UIViewController>&,
                                          const std::shared_ptr<uikit::UIViewController>&) {}
    virtual bool isRunning() const = 0;
    virtual void stop() = 0;
    virtual bool isPresentingInternalViewController() const = 0;
    virtual void setPresentingInternalViewController(bool presenting) = 0;
};

// Opens a world's web addresses: http and https in the in-app browser over the AR view, every
// other address (or any, when the system browser is forced) through the system's URL opener,
// which opens only the schemes it allows.
//
// Threads: the main thread.
class NVOpenInBrowserManager : public browser::SafariViewControllerDelegate,
                               public std::enable_shared_from_this<NVOpenInBrowserManager> {
  public:
    explicit NVOpenInBrowserManager(std::weak_ptr<NVOpenInBrowserHost> host);

    void openUrlInBrowser(const std::optional<std::string>& url, bool forceNativeBrowser);
    std::shared_ptr<browser::SafariViewController> webViewControllerForURL(const std::string& url);
    void presentWebViewControllerWithURL(const std::string& url,
                                         const std::shared_ptr<uikit::UIViewController>& presenter);
    std::vector<std::string> activityItemsForURL(const std::string& url, const std::string& title);

    void safariViewControllerDidFinish(browser::SafariViewController& controller) override;
    // The edge swipe: it begins, and it ends with the browser still shown or gone.
    void edgeSwipeBegan(browser::SafariViewController& controller);
    void edgeSwipeEnded(browser::SafariViewController& controller);

    std::shared_ptr<browser::SafariViewController> browser() const { return browser_; }

  private:
    std::weak_ptr<NVOpenInBrowserHost> host_;
    std::weak_ptr<uikit::UIViewController> currentlyPresentingViewController_;
    std::shared_ptr<browser::SafariViewController> browser_;
};

}  // namespace norvaso::ios
