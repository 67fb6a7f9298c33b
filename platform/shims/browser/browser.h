#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/shims/uikit/uikit.h"

namespace norvaso::browser {

class SafariViewController;

class SafariViewControllerDelegate {
  public:
    virtual ~SafariViewControllerDelegate() = default;
    // The user tapped Done: the browser is closed.
    virtual void safariViewControllerDidFinish(SafariViewController& controller) = 0;
};

// Stand-in for the system's in-app browser: it records its URL and reader mode; finish() is the
// Done button and simulateEdgeSwipe() a swipe from the left edge of its view.
//
// Threads: the main thread.
class SafariViewController : public uikit::UIViewController {
  public:
    SafariViewController(std::string url, bool entersReaderIfAvailable)
        : url_(std::move(url)), entersReaderIfAvailable_(entersReaderIfAvailable) {}

    const std::string& url() const { return url_; }
    bool entersReaderIfAvailable() const { return entersReaderIfAvailable_; }
    std::weak_ptr<SafariViewControllerDelegate> delegate;

    // Whether the browser is on screen (set by whoever shows it).
    bool isShown() const { return shown_; }
    void setShown(bool shown) { shown_ = shown; }

    // The left-edge recognizer of the browser's view: called when a swipe begins and ends.
    struct EdgeRecognizer {
        std::function<void()> began;
        std::function<void()> ended;
    };
    void setEdgeRecognizer(std::optional<EdgeRecognizer> recognizer) { edge_ = std::move(recognizer); }
    bool hasEdgeRecognizer() const { return edge_.has_value(); }

    // The Done button: closes the browser and tells the delegate.
    void finish();
    // A swipe from the left edge; `closes` when the user carries it through and the browser
    // goes away (without Done).
    void simulateEdgeSwipe(bool closes);

  private:
    std::string url_;
    bool entersReaderIfAvailable_;
    bool shown_ = false;
    std::optional<EdgeRecognizer> edge_;
};

// Stand-in for the system's URL opener. Only URLs of allowed schemes are opened (by default
// http, https, mailto and tel; a setting): other apps' schemes and file URLs are refused. In
// headless runs an opened URL is only recorded; a launcher may be set to hand it on (a desktop
// run hands it to GLib's default-application launcher). No shell is ever started.
//
// Threads: any.
class SystemUrlOpener {
  public:
    static SystemUrlOpener& shared();

    void setAllowedSchemes(std::set<std::string> schemes);
    std::set<std::string> allowedSchemes() const;
    // Whether the URL has a well-formed, allowed scheme.
    bool canOpenURL(const std::string& url) const;
    // Opens it when it can; answers whether it did.
    bool openURL(const std::string& url);
    void setLauncher(std::function<void(const std::string&)> launcher);
    // Hands URLs to GLib's default-application launcher.
    static void launchWithDefaultApplication(const std::string& url);

    std::vector<std::string> openedUrls() const;
    void reset();

  private:
    mutable std::mutex mutex_;
    std::set<std::string> allowed_{"http", "https", "mailto", "tel"};
    std::function<void(const std::string&)> launcher_;
    std::vector<std::string> opened_;
};

// The URL's scheme in lower case; none when it has no well-formed one.
std::optional<std::string> urlScheme(const std::string& url);

}  // namespace norvaso::browser
