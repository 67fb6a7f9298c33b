// Any URL text (the first byte chooses whether the system browser is forced) through the
// in-app browser: only allowed schemes ever reach the system, and only web addresses are shown
// in the app.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/ios/media/open_in_browser_manager.h"

namespace {

struct Host : norvaso::ios::NVOpenInBrowserHost {
    bool presenting = false;
    bool isRunning() const override { return false; }
    void stop() override {}
    bool isPresentingInternalViewController() const override { return presenting; }
    void setPresentingInternalViewController(bool value) override { presenting = value; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const bool force = data[0] & 1;
    const std::string url(reinterpret_cast<const char*>(data + 1), size - 1);
    auto& opener = norvaso::browser::SystemUrlOpener::shared();
    opener.reset();
    auto host = std::make_shared<Host>();
    auto manager = std::make_shared<norvaso::ios::NVOpenInBrowserManager>(host);
    manager->openUrlInBrowser(url, force);
    for (const std::string& opened : opener.openedUrls()) {
        const auto scheme = norvaso::browser::urlScheme(opened);
        if (!scheme || !opener.allowedSchemes().count(*scheme)) std::abort();
    }
    if (auto shown = manager->browser()) {
        const auto scheme = norvaso::browser::urlScheme(shown->url());
        if (force || !scheme || (*scheme != "http" && *scheme != "https")) std::abort();
    }
    return 0;
}
