// URL texts through the world web view's navigation and answer policies and the query item added
// to every load: a text that is not a URL is cancelled and never reaches the delegate, an invoked
// URL reaches it only from the top frame's answer, and the item is the last of the query, before
// any fragment.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/shims/webview/fake_web_view.h"
#include "view/web/test_world.h"

namespace {
struct NavigationFixture {
    NavigationFixture() {
        world.webView.loadRequest({"https://worlds.example.org/w.html", {}});
        page->respond("https://worlds.example.org/w.html", true);
    }
    std::shared_ptr<norvaso::webview::FakeWebView> page = std::make_shared<norvaso::webview::FakeWebView>();
    TestWorld world{page};
};

bool plainScheme(const std::string& text) {
    const auto colon = text.find(':');
    if (colon == std::string::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(text[0]))) return false;
    for (std::size_t i = 0; i < colon; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
    }
    for (unsigned char c : text) {
        if (c <= 0x20 || c == 0x7f) return false;
    }
    return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static NavigationFixture fixture;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::size_t invoked = fixture.world.events.invoked.size();
    const auto decision = fixture.page->navigate(text, "https://worlds.example.org/w.html");
    const bool wellFormed = plainScheme(text);
    if (!wellFormed && decision != norvaso::webview::PolicyDecision::Cancel) std::abort();
    if (fixture.world.events.invoked.size() != invoked) std::abort();
    if (decision == norvaso::webview::PolicyDecision::Allow) {
        // A frame's answer never reaches the delegate; the top frame's may.
        fixture.page->respond(text, false);
        if (fixture.world.events.invoked.size() != invoked) std::abort();
        fixture.page->respond(text, true);
    }
    const bool delegated = fixture.world.events.invoked.size() == invoked + 1;
    if (delegated != (wellFormed && text.rfind("quorvelsdk://", 0) == 0)) std::abort();
    if (delegated && fixture.world.events.invoked.back() != text) std::abort();
    fixture.world.events.invoked.clear();

    const auto extended = NVURLAppendingWebViewQueryItem(text);
    if (extended.has_value() != wellFormed) std::abort();
    if (extended) {
        const std::string item = "NorvasoQuorveliOSUsesWebKitWebView=YES";
        const auto hash = extended->find('#');
        const std::string head = extended->substr(0, hash);
        if (head.size() < item.size() || head.compare(head.size() - item.size(), item.size(), item) != 0) std::abort();
        if (hash != std::string::npos && extended->substr(hash) != text.substr(text.find('#'))) std::abort();
    }
    return 0;
}
