// Any bytes as the body of a script message, the text of a prompt and the request of a js-frame
// navigation, with and without the load's token, through the web view's recognition, the call-id
// split, the token check and the lane into a recording receiver. Only texts that carried the
// token arrive, without it; everything else is dropped, and a prompt's answer is the receiver's
// (empty) reply or nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/shims/foundation/url.h"
#include "platform/shims/webview/fake_web_view.h"
#include "view/web/test_world.h"

namespace {
struct BridgeFixture {
    BridgeFixture() {
        world.manager.receiver = &receiver;
        world.webView.loadRequest({"https://worlds.example.org/w.html", {}});
        world.bridge.open();
        token = world.webView.webViewController().bridgeToken();
    }
    std::shared_ptr<norvaso::webview::FakeWebView> page = std::make_shared<norvaso::webview::FakeWebView>();
    RecordingReceiver receiver;
    TestWorld world{page};
    std::string token;
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static BridgeFixture fixture;
    using norvaso::webview::DialogType;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string& token = fixture.token;

    const bool bridge = NVSDKWebView::promptDataIsQuorvelJSRelated(text);
    std::size_t index = 1;
    const std::int64_t id = NVBridgeLane::callIdFromRequestString(text, index);
    if (id == -1 && index != 1 && text.find_first_of("{[") == std::string::npos) std::abort();
    if (index != 1 && index > text.size()) std::abort();

    const std::size_t before = fixture.receiver.texts().size();
    // Without the token nothing gets through on any path.
    fixture.page->postMessage(NVWebKitLaneScriptMessageHandlerName, text);
    const auto untrusted = fixture.page->runDialog({DialogType::Prompt, text, ""});
    if (!untrusted || (bridge && untrusted->text.has_value())) std::abort();
    fixture.page->navigate("js-frame:" + norvaso::foundation::Url::percentEncode("1" + text));
    fixture.world.bridge.lane().forwardInterfaceRequest("flush", 1);
    auto texts = fixture.receiver.texts();
    if (texts.size() != before + 1 || texts.back() != "flush") std::abort();

    // With it, the message and a recognised prompt arrive exactly as sent.
    fixture.page->postMessage(NVWebKitLaneScriptMessageHandlerName, token + text);
    const auto trusted = fixture.page->runDialog({DialogType::Prompt, token + text, ""});
    if (!trusted) std::abort();
    if (bridge != trusted->text.has_value()) std::abort();
    if (trusted->text.has_value() && !trusted->text->empty()) std::abort();
    fixture.world.bridge.lane().forwardInterfaceRequest("flush", 1);
    texts = fixture.receiver.texts();
    const std::size_t expected = before + 2 + 1 + (bridge ? 1 : 0);
    if (texts.size() != expected || texts[before + 1] != text) std::abort();
    if (bridge && texts[before + 2] != text) std::abort();
    return 0;
}
