#include "platform/shims/browser/browser.h"

#include <gio/gio.h>

#include <cctype>

namespace norvaso::browser {

void SafariViewController::finish() {
    shown_ = false;
    if (auto listener = delegate.lock()) listener->safariViewControllerDidFinish(*this);
}

void SafariViewController::simulateEdgeSwipe(bool closes) {
    // The recognizer may be dropped by its own handlers; keep a copy for the swipe.
    const std::optional<EdgeRecognizer> recognizer = edge_;
    if (recognizer && recognizer->began) recognizer->began();
    if (closes) shown_ = false;
    if (recognizer && recognizer->ended) recognizer->ended();
}

std::optional<std::string> urlScheme(const std::string& url) {
    const auto colon = url.find(':');
    if (colon == std::string::npos || colon == 0) return std::nullopt;
    std::string scheme;
    for (size_t i = 0; i < colon; ++i) {
        const unsigned char c = static_cast<unsigned char>(url[i]);
        const bool ok = std::isalpha(c) || (i > 0 && (std::isdigit(c) || c == '+' || c == '-' || c == '.'));
        if (!ok) return std::nullopt;
        scheme += static_cast<char>(std::tolower(c));
    }
    return scheme;
}

SystemUrlOpener& SystemUrlOpener::shared() {
    static SystemUrlOpener opener;
    return opener;
}

void SystemUrlOpener::setAllowedSchemes(std::set<std::string> schemes) {
    std::lock_guard lock(mutex_);
    allowed_ = std::move(schemes);
}

std::set<std::string> SystemUrlOpener::allowedSchemes() const {
    std::lock_guard lock(mutex_);
    return allowed_;
}

bool SystemUrlOpener::canOpenURL(const std::string& url) const {
    const std::optional<std::string> scheme = urlScheme(url);
    if (!scheme) return false;
    for (unsigned char c : url) {
        if (c < 0x20 || c == 0x7F) return false;  // no control characters in a URL handed on
    }
    std::lock_guard lock(mutex_);
    return allowed_.count(*scheme) != 0;
}

bool SystemUrlOpener::openURL(const std::string& url) {
    if (!canOpenURL(url)) return false;
    std::function<void(const std::string&)> launcher;
    {
        std::lock_guard lock(mutex_);
        opened_.push_back(url);
        launcher = launcher_;
    }
    if (launcher) launcher(url);
    return true;
}

void SystemUrlOpener::setLauncher(std::function<void(const std::string&)> launcher) {
    std::lock_guard lock(mutex_);
    launcher_ = std::move(launcher);
}

void SystemUrlOpener::launchWithDefaultApplication(const std::string& url) {
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error) && error != nullptr) {
        g_error_free(error);
    }
}

std::vector<std::string> SystemUrlOpener::openedUrls() const {
    std::lock_guard lock(mutex_);
    return opened_;
}

void SystemUrlOpener::reset() {
    std::lock_guard lock(mutex_);
    allowed_ = {"http", "https", "mailto", "tel"};
    launcher_ = nullptr;
    opened_.clear();
}

}  // namespace norvaso::browser
