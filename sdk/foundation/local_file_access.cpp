#include "sdk/foundation/local_file_access.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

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

std::vector<std::string> canonicalRoots(const std::vector<std::string>& roots) {
    std::vector<std::string> canonical;
    for (const std::string& root : roots) {
        if (root.empty()) continue;
        if (std::optional<std::string> resolved = canonicalPath(root)) {
            canonical.push_back(std::move(*resolved));
        }
    }
    return canonical;
}

bool inOrBelowAny(const std::string& path, const std::vector<std::string>& roots) {
    for (const std::string& root : roots) {
        if (inOrBelow(path, root)) return true;
    }
    return false;
}

std::vector<std::string> componentsOf(const std::string& path) {
    std::vector<std::string> components;
    std::size_t from = 0;
    while (from < path.size()) {
        std::size_t end = path.find('/', from);
        if (end == std::string::npos) end = path.size();
        if (end > from) components.push_back(path.substr(from, end - from));
        from = end + 1;
    }
    return components;
}

// Whether an absolute path that does not resolve would lie in or below a root: its longest
// leading part that resolves, followed by the rest as written. A rest holding "." or "..", or
// beginning with a link (one that dangles), is taken as outside: where it leads is not known.
bool unresolvedPathInsideRoots(const std::string& path, const std::vector<std::string>& roots) {
    const std::vector<std::string> components = componentsOf(path);
    for (std::size_t kept = components.size(); kept-- > 0;) {
        std::string prefix;
        for (std::size_t i = 0; i < kept; ++i) prefix += "/" + components[i];
        const std::optional<std::string> resolved = canonicalPath(prefix.empty() ? "/" : prefix);
        if (!resolved) continue;
        std::string candidate = *resolved == "/" ? std::string() : *resolved;
        for (std::size_t i = kept; i < components.size(); ++i) {
            if (components[i] == "." || components[i] == "..") return false;
            candidate += "/" + components[i];
            if (i == kept) {
                struct stat info {};
                if (::lstat(candidate.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) return false;
            }
        }
        return inOrBelowAny(candidate, roots);
    }
    return false;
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
    const std::vector<std::string> allowed = canonicalRoots(roots);
    errno = 0;
    const std::optional<std::string> resolved = canonicalPath(decodedPath);
    if (!resolved) {
        const int error = errno != 0 ? errno : ENOENT;
        return unresolvedPathInsideRoots(decodedPath, allowed) ? error : EACCES;
    }
    if (!inOrBelowAny(*resolved, allowed)) return EACCES;
    canonical = *resolved;
    return 0;
}

int openCanonicalPathForReading(const std::string& canonical) {
    constexpr int kFileFlags = O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC;
    const std::vector<std::string> components = componentsOf(canonical);
    if (canonical.empty() || canonical.front() != '/') {
        errno = EACCES;
        return -1;
    }
    if (components.empty()) return ::open("/", kFileFlags);
    int directory = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    for (std::size_t i = 0; directory >= 0 && i + 1 < components.size(); ++i) {
        const int next = ::openat(directory, components[i].c_str(),
                                  O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int error = errno;
        ::close(directory);
        directory = next;
        errno = error;
    }
    if (directory < 0) return -1;
    const int fd = ::openat(directory, components.back().c_str(), kFileFlags);
    const int error = errno;
    ::close(directory);
    errno = error;
    return fd;
}

std::string applicationContentDirectory() {
    const std::optional<std::string> executable = canonicalPath("/proc/self/exe");
    if (!executable) return {};
    const std::size_t slash = executable->rfind('/');
    return slash == 0 ? std::string("/") : executable->substr(0, slash);
}

}  // namespace norvaso::universal_sdk
