#include "view/web/url_protocol.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <map>

#include "platform/shims/foundation/url.h"
#include "view/js/quorvel_js.h"

namespace {

constexpr std::size_t kResourceLimit = 256u << 20;

bool plainComponent(const std::string& text) {
    if (text.empty() || text == "." || text == "..") {
        return false;
    }
    return std::all_of(text.begin(), text.end(), [](unsigned char c) {
        return std::isalnum(c) != 0 || c == '.' || c == '_' || c == '-';
    });
}

std::optional<std::string> realPath(const std::string& path) {
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr) {
        return std::nullopt;
    }
    return std::string(resolved);
}

bool inside(const std::string& root, const std::string& path) {
    return path.size() > root.size() && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/';
}

norvaso::foundation::PlatformError notFound(const std::string& url) {
    Json::Value info(Json::objectValue);
    info[norvaso::foundation::PlatformError::kLocalizedDescriptionKey] = "nothing to serve for " + url;
    return norvaso::foundation::PlatformError(NVURLProtocolErrorDomain, 404, info);
}

void serve(NVURLProtocolClient& client, const std::string& url, std::string body, const std::string& mime) {
    NVURLResponse response;
    response.url = url;
    response.mimeType = mime;
    response.textEncodingName = "UTF-8";
    response.expectedContentLength = static_cast<long long>(body.size());
    client.didReceiveResponse(response);
    client.didLoadData(std::move(body));
    client.didFinishLoading();
}

bool equalsIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

std::optional<std::string> NVReadRegularFile(const std::string& path, std::size_t limit) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || static_cast<std::size_t>(info.st_size) > limit) {
        ::close(fd);
        return std::nullopt;
    }
    std::string out;
    out.resize(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    while (done < out.size()) {
        const ssize_t got = ::read(fd, out.data() + done, out.size() - done);
        if (got <= 0) {
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    ::close(fd);
    out.resize(done);
    return out;
}

std::string NVMimeTypeForExtension(const std::string& extension) {
    static const std::map<std::string, std::string> types = {
        {"html", "text/html"}, {"htm", "text/html"}, {"js", "text/javascript"}, {"mjs", "text/javascript"},
        {"css", "text/css"}, {"json", "application/json"}, {"txt", "text/plain"}, {"xml", "application/xml"},
        {"svg", "image/svg+xml"}, {"png", "image/png"}, {"jpg", "image/jpeg"}, {"jpeg", "image/jpeg"},
        {"gif", "image/gif"}, {"webp", "image/webp"}, {"mp4", "video/mp4"}, {"mp3", "audio/mpeg"},
        {"wav", "audio/wav"}, {"wasm", "application/wasm"}, {"woff", "font/woff"}, {"woff2", "font/woff2"},
        {"ttf", "font/ttf"}};
    std::string lower = extension;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    auto found = types.find(lower);
    return found != types.end() ? found->second : "application/octet-stream";
}

std::string NVURLProtocol::libraryURL() {
    return std::string(kScheme) + "://quorvel.js";
}

bool NVURLProtocol::canInitWithRequest(const NVURLRequest& request) {
    const auto colon = request.url.find(':');
    return colon != std::string::npos && equalsIgnoringCase(request.url.substr(0, colon), kScheme);
}

NVURLProtocol::NVURLProtocol(NVURLRequest request, NVURLProtocolClient& client, NVURLProtocolSettings settings)
    : request_(std::move(request)), client_(client), settings_(std::move(settings)) {}

std::optional<std::string> NVURLProtocol::resourcePath(const std::vector<std::string>& roots, const std::string& name,
                                                       const std::string& extension) {
    if (!plainComponent(name) || !plainComponent(extension) || extension.find('.') != std::string::npos) {
        return std::nullopt;
    }
    std::optional<std::string> found;
    for (const auto& root : roots) {
        const auto realRoot = realPath(root);
        if (!realRoot) {
            continue;
        }
        const auto file = realPath(*realRoot + "/" + name + "." + extension);
        if (!file || !inside(*realRoot, *file)) {
            continue;
        }
        struct stat info {};
        if (::stat(file->c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
            found = *file;
        }
    }
    return found;
}

void NVURLProtocol::startLoading() {
    const std::string& text = request_.url;
    const std::string library = libraryURL();
    const auto colon = text.find(':');
    if (text.size() == library.size() && colon != std::string::npos && colon + 2 <= text.size()) {
        // From the second slash on: "/quorvel.js" for the library's own URL.
        const std::string rest = text.substr(colon + 2);
        if (rest.size() >= 3 && rest[0] == '/') {
            const std::string stem = rest.substr(0, rest.size() - 3);
            if (stem == "/quorvel") {
                const std::string_view body = norvaso::view::quorvelJavaScript();
                serve(client_, text, std::string(body), "text/javascript");
                return;
            }
            const auto lastSlash = rest.find_last_of('/');
            const std::string last = rest.substr(lastSlash + 1);
            const auto dot = last.find_last_of('.');
            if (settings_.bundleResourcesAllowed && dot != std::string::npos && lastSlash == 0) {
                const std::string extension = last.substr(dot + 1);
                const auto path = resourcePath(settings_.resourceRoots, stem.substr(1), extension);
                if (path) {
                    if (auto body = NVReadRegularFile(*path, kResourceLimit)) {
                        serve(client_, text, std::move(*body), "text/javascript");
                        return;
                    }
                }
            }
        }
    }
    client_.didFailWithError(notFound(text));
}

bool NVHTTPSURLProtocol::canInitWithRequest(const NVURLRequest& request) {
    const std::string prefix = "https://";
    const std::string& text = request.url;
    if (text.compare(0, prefix.size(), prefix) != 0) {
        return false;
    }
    const auto pathStart = text.find_first_of("/?#", prefix.size());
    const std::string host = text.substr(prefix.size(), pathStart == std::string::npos ? std::string::npos
                                                                                        : pathStart - prefix.size());
    if (host != kHost || pathStart == std::string::npos || text[pathStart] != '/') {
        return false;
    }
    const auto pathEnd = text.find_first_of("?#", pathStart);
    return text.substr(pathStart, pathEnd == std::string::npos ? std::string::npos : pathEnd - pathStart) == kPath;
}

NVHTTPSURLProtocol::NVHTTPSURLProtocol(NVURLRequest request, NVURLProtocolClient& client)
    : request_(std::move(request)), client_(client) {}

void NVHTTPSURLProtocol::startLoading() {
    serve(client_, request_.url, std::string(norvaso::view::quorvelJavaScript()), "text/javascript");
}

std::optional<std::string> NVBundleURLProtocol::urlForFile(const std::string& root, const std::string& filePath) {
    const auto realRoot = realPath(root);
    const auto file = realPath(filePath);
    if (!realRoot || !file || !inside(*realRoot, *file)) {
        return std::nullopt;
    }
    std::string url = std::string(kScheme) + "://" + kHost;
    std::size_t start = realRoot->size() + 1;
    while (start <= file->size()) {
        const auto end = file->find('/', start);
        const std::string component = file->substr(start, end == std::string::npos ? std::string::npos : end - start);
        url += '/';
        url += norvaso::foundation::Url::percentEncode(component);
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return url;
}

std::optional<std::string> NVBundleURLProtocol::fileForURL(const std::string& root, const std::string& url) {
    const std::string prefix = std::string(kScheme) + "://" + kHost + "/";
    if (url.size() < prefix.size() || !equalsIgnoringCase(url.substr(0, prefix.size()), prefix)) {
        return std::nullopt;
    }
    std::string path = url.substr(prefix.size());
    path = path.substr(0, path.find_first_of("?#"));
    std::string relative;
    std::size_t start = 0;
    while (start <= path.size()) {
        const auto end = path.find('/', start);
        const std::string raw = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        const std::string component = norvaso::foundation::Url::percentDecode(raw);
        if (component == ".." || component.find('/') != std::string::npos ||
            component.find('\0') != std::string::npos) {
            return std::nullopt;
        }
        if (!component.empty() && component != ".") {
            relative += "/" + component;
        }
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    const auto realRoot = realPath(root);
    if (!realRoot || relative.empty()) {
        return std::nullopt;
    }
    const auto file = realPath(*realRoot + relative);
    if (!file || !inside(*realRoot, *file)) {
        return std::nullopt;
    }
    return file;
}

NVBundleURLProtocol::NVBundleURLProtocol(NVURLRequest request, NVURLProtocolClient& client, std::string root)
    : request_(std::move(request)), client_(client), root_(std::move(root)) {}

void NVBundleURLProtocol::startLoading() {
    const auto file = fileForURL(root_, request_.url);
    if (file) {
        if (auto body = NVReadRegularFile(*file, kResourceLimit)) {
            const auto dot = file->find_last_of("./");
            const std::string extension =
                dot != std::string::npos && (*file)[dot] == '.' ? file->substr(dot + 1) : std::string();
            NVURLResponse response;
            response.url = request_.url;
            response.mimeType = NVMimeTypeForExtension(extension);
            response.textEncodingName = response.mimeType.rfind("text/", 0) == 0 ? "UTF-8" : "";
            response.expectedContentLength = static_cast<long long>(body->size());
            client_.didReceiveResponse(response);
            client_.didLoadData(std::move(*body));
            client_.didFinishLoading();
            return;
        }
    }
    client_.didFailWithError(notFound(request_.url));
}
