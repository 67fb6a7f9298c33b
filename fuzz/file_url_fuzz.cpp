// "file" URLs come from world pages. Any text is decided without a crash, and a path that is
// let through lies, links resolved, inside the root it was checked against.
#include <curl/curl.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "sdk/foundation/local_file_access.h"

namespace {

const std::string kRoot = "/usr/share";

bool inside(const std::string& path, const std::string& root) {
    return path == root || (path.compare(0, root.size() + 1, root + "/") == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static CURL* const handle = curl_easy_init();
    static const std::string canonicalRoot = [] {
        std::string canonical;
        norvaso::universal_sdk::resolveLocalPath(kRoot, {kRoot}, canonical);
        return canonical;
    }();
    const std::string text(reinterpret_cast<const char*>(data), size);
    // Most inputs get the scheme and a root prefix, so the fuzzer spends its time past them.
    for (const std::string& url : {text, "file:" + text, "file://" + kRoot + "/" + text}) {
        const auto path = norvaso::universal_sdk::localPathOfFileUrl(url, handle);
        if (!path) continue;
        std::string canonical;
        if (norvaso::universal_sdk::resolveLocalPath(*path, {kRoot}, canonical) != 0) continue;
        if (path->find('\0') != std::string::npos || !inside(canonical, canonicalRoot)) std::abort();
    }
    return 0;
}
