// Texts and numbers of outside origin (names, messages, URLs, cloud metadata, container ids,
// hit part names) reach the world's script inside the statements of the callback hub. The
// input gives up to four doubles and up to six length-prefixed texts; every callback that
// writes a text or a number gets each of them, and every statement must be one call
// expression whose string literals decode back to the text (after UTF-8 repair).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "scene/core/callback_interface.h"
#include "scene/core/script_text.h"
#include "scene/testing/callback_catalogue.h"
#include "scene/testing/recording_platform_callbacks.h"
#include "scene/testing/statement_checker.h"
#include "scene/testing/tracking_fakes.h"

namespace {

using norvaso::sdk_core::CallbackInterface;
using norvaso::sdk_core::testing::RecordingPlatformCallbacks;
namespace script_text = norvaso::sdk_core::script_text;
namespace fakes = norvaso::sdk_core::testing;

[[noreturn]] void fail(const char* what, const std::string& statement, const std::string& detail) {
    std::fprintf(stderr, "%s: %s\n%s\n", what, statement.c_str(), detail.c_str());
    std::abort();
}

// Checks every statement the platform received since the last check.
void checkStatements(RecordingPlatformCallbacks& platform, const std::vector<std::string>& texts) {
    for (const std::string& statement : platform.scripts()) {
        const fakes::StatementCheck check = fakes::checkStatement(statement);
        if (!check.ok) fail("not one call expression", statement, check.error);
        if (!fakes::containsInOrder(check.strings, texts)) {
            fail("a text did not decode back to itself", statement, texts.empty() ? "" : texts[0]);
        }
    }
    platform.clear();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<fakes::TextCallback> textCallbacks = fakes::textCallbacks();
    static const std::vector<fakes::NumberCallback> numberCallbacks = fakes::numberCallbacks();
    RecordingPlatformCallbacks platform;
    const CallbackInterface hub(nullptr, platform);

    size_t at = 0;
    std::vector<double> numbers;
    const size_t count = size > 0 ? data[at++] % 5 : 0;
    for (size_t i = 0; i < count && at + sizeof(double) <= size; ++i, at += sizeof(double)) {
        double value = 0;
        std::memcpy(&value, data + at, sizeof value);
        numbers.push_back(value);
    }
    std::vector<std::string> texts;
    while (at < size && texts.size() < 6) {
        const size_t length = data[at++];
        const size_t take = length < size - at ? length : size - at;
        texts.emplace_back(reinterpret_cast<const char*>(data + at), take);
        at += take;
    }

    for (const double value : numbers) {
        for (const auto& callback : numberCallbacks) callback.call(hub, value);
        checkStatements(platform, {});
    }
    for (const std::string& text : texts) {
        for (const auto& callback : textCallbacks) {
            callback.call(hub, text);
            checkStatements(platform, {text});
        }
        // The text as cloud metadata: what is written back is strict JSON, read the same again.
        const std::string metadata = script_text::compactJsonOrEmptyObject(text);
        if (script_text::compactJsonOrEmptyObject(metadata) != metadata) {
            fail("metadata not stable", metadata, text);
        }
        hub.CallCloudRecognitionService_OnRecognized(7, fakes::fakeCloudResponse(true, text, 1, text));
        checkStatements(platform, {text});
    }
    // All texts at once: as the part names of one hit and as a hit list's entries.
    CallbackInterface::HitList hits;
    for (size_t i = 0; i < texts.size(); ++i) hits.push_back({static_cast<int64_t>(i), 1, texts});
    hub.CallPlatform_OnClick(hits, {1}, PVRTVec2(numbers.empty() ? 0.0f : static_cast<float>(numbers[0]), 0.5f));
    checkStatements(platform, texts);
    return 0;
}
