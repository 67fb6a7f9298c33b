// URL texts and bytes from a download through the cache's escaping, a disk write, a read-back
// after an age change and removal: the entry reads back whole while fresh, never once stale, and
// nothing is ever written outside the cache folder.
#include <stdlib.h>
#include <utime.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/ios/net/url_cache.h"

namespace {

namespace fs = std::filesystem;

fs::path makeRoot() {
    char pattern[] = "/tmp/norvaso-url-cache-fuzz-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    if (!made) std::abort();
    return fs::path(made);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fs::path root = makeRoot();
    static const fs::path caches = root / "caches";
    if (size < 2) return 0;
    // First byte: the length of the URL text and the age; the rest splits into URL and body.
    const std::size_t urlLength = std::min<std::size_t>(data[0], size - 1);
    const bool stale = (data[1] & 1) != 0;
    std::string url(reinterpret_cast<const char*>(data + 1), urlLength);
    std::vector<std::uint8_t> body(data + 1 + urlLength, data + size);
    if (body.empty()) body.push_back(0);
    url = "http" + url;  // read back from disk like a web URL

    auto cache = norvaso::ios::NVUrlCache::create(caches.string());
    auto stored = std::make_shared<const std::vector<std::uint8_t>>(body);
    cache->setObject(stored, url);
    cache->freeMemoryCache();
    auto path = cache->filePathForUrl(url);
    if (path) {
        if (fs::path(*path).parent_path() != caches / "NVUrlCache") std::abort();
        if (stale) {
            struct utimbuf times {};
            times.actime = times.modtime = std::time(nullptr) - 8 * 86400;
            ::utime(path->c_str(), &times);
        }
        auto back = cache->cachedDataForUrl(url);
        if (stale ? back != nullptr : (!back || *back != body)) std::abort();
    } else if (cache->cachedDataForUrl(url) != nullptr) {
        std::abort();  // a name that cannot be a file stays in memory only, and memory was freed
    }
    cache->removeObjectForUrl(url);

    // Only the cache folder, holding only plain files.
    for (const auto& entry : fs::directory_iterator(root)) {
        if (entry.path() != caches) std::abort();
    }
    for (const auto& entry : fs::directory_iterator(caches)) {
        if (entry.path().filename() != "NVUrlCache") std::abort();
    }
    for (const auto& entry : fs::directory_iterator(caches / "NVUrlCache")) {
        if (!entry.is_regular_file()) std::abort();
        fs::remove(entry.path());
    }
    return 0;
}
