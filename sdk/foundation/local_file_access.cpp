#include "sdk/foundation/local_file_access.h"

#include <strings.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

namespace norvaso::universal_sdk {
namespace {

std::optional<std::string> canonicalPath(const std::string& path) {
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    if (!resolved) return std::nullopt;
    return std::string(resolved.get());
}

bool inOrBelow(const std::string& path, const std::string& root) {
    if (root == "/") return true;
    return path.compare(0, root.size(), root) == 0 &&
           (path.size() == root.size() || path[root.size()] == '/');
}

}  // namespace

std::optional<std::string> encodedPathOfFileUrl(const std::string& url) {
    static const std::string scheme = "file:";
    if (url.compare(0, scheme.size(), scheme) != 0) return std::nullopt;
    std::string rest = url.substr(scheme.size());
    if (rest.compare(0, 2, "//") == 0) {
        const std::size_t slash = rest.find('/', 2);
        const std::string authority = rest.substr(2, slash == std::string::npos ? std::string::npos : slash - 2);
        if (!authority.empty() && ::strcasecmp(authority.c_str(), "localhost") != 0) return std::nullopt;
        rest = slash == std::string::npos ? std::string() : rest.substr(slash);
    }
    const std::size_t query = rest.rfind('?');
    if (query != std::string::npos) rest.erase(query);
    return rest;
}

std::optional<std::string> localPathOfFileUrl(const std::string& url, CURL* handle) {
    const std::optional<std::string> encoded = encodedPathOfFileUrl(url);
    if (!encoded || handle == nullptr) return std::nullopt;
    int length = 0;
    char* decoded = curl_easy_unescape(handle, encoded->c_str(), static_cast<int>(encoded->size()), &length);
    if (decoded == nullptr) return std::nullopt;
    std::string path(decoded, static_cast<std::size_t>(length));
    curl_free(decoded);
    return path;
}

int resolveLocalPath(const std::string& decodedPath, const std::vector<std::string>& roots,
                     std::string& canonical) {
    if (decodedPath.empty() || decodedPath.front() != '/' ||
        decodedPath.find('\0') != std::string::npos)
        return EACCES;
    errno = 0;
    const std::optional<std::string> resolved = canonicalPath(decodedPath);
    if (!resolved) return errno != 0 ? errno : ENOENT;
    for (const std::string& root : roots) {
        if (root.empty()) continue;
        const std::optional<std::string> canonicalRoot = canonicalPath(root);
        if (canonicalRoot && inOrBelow(*resolved, *canonicalRoot)) {
            canonical = *resolved;
            return 0;
        }
    }
    return EACCES;
}

std::string applicationContentDirectory() {
    const std::optional<std::string> executable = canonicalPath("/proc/self/exe");
    if (!executable) return {};
    const std::size_t slash = executable->rfind('/');
    return slash == 0 ? std::string("/") : executable->substr(0, slash);
}

}  // namespace norvaso::universal_sdk
