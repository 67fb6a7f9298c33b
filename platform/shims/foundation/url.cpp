#include "platform/shims/foundation/url.h"

#include <curl/curl.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <memory>

namespace norvaso::foundation {

namespace {

struct UrlHandleDeleter {
    void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlHandleDeleter>;

std::optional<std::string> part(CURLU* handle, CURLUPart which) {
    char* text = nullptr;
    if (curl_url_get(handle, which, &text, 0) != CURLUE_OK || text == nullptr) return std::nullopt;
    std::string value(text);
    curl_free(text);
    return value;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<Url> Url::fromString(const std::string& text) {
    // Embedded zero bytes would end the text early for the parser.
    if (text.empty() || text.find('\0') != std::string::npos) return std::nullopt;
    // The parser writes some texts in a form it then rewrites again, or refuses. A URL is kept in
    // a written form that reads back as itself, so it can be stored and read again; a text that
    // reaches none within a few rewrites counts as invalid.
    std::string current = text;
    for (int rewrite = 0; rewrite < 4; ++rewrite) {
        UrlHandle handle(curl_url());
        if (!handle ||
            curl_url_set(handle.get(), CURLUPART_URL, current.c_str(), CURLU_NON_SUPPORT_SCHEME) !=
                CURLUE_OK) {
            return std::nullopt;
        }
        auto whole = part(handle.get(), CURLUPART_URL);
        auto scheme = part(handle.get(), CURLUPART_SCHEME);
        if (!whole || !scheme) return std::nullopt;
        if (*whole != current) {
            current = *whole;
            continue;
        }
        Url url;
        url.text_ = *whole;
        url.scheme_ = *scheme;
        url.host_ = part(handle.get(), CURLUPART_HOST).value_or("");
        if (auto port = part(handle.get(), CURLUPART_PORT)) url.port_ = std::atoi(port->c_str());
        url.rawPath_ = part(handle.get(), CURLUPART_PATH).value_or("");
        url.query_ = part(handle.get(), CURLUPART_QUERY);
        url.fragment_ = part(handle.get(), CURLUPART_FRAGMENT);
        return url;
    }
    return std::nullopt;
}

std::optional<Url> Url::fileURLWithPath(const std::string& path) {
    if (path.empty()) return std::nullopt;
    std::string absolute = path;
    if (absolute[0] != '/') {
        std::unique_ptr<char, decltype(&std::free)> cwd(::getcwd(nullptr, 0), &std::free);
        if (!cwd) return std::nullopt;
        absolute = std::string(cwd.get()) + "/" + path;
    }
    std::string encoded;
    std::size_t start = 0;
    // Each segment coded on its own, so the slashes stay.
    while (start <= absolute.size()) {
        const std::size_t slash = absolute.find('/', start);
        const std::size_t end = slash == std::string::npos ? absolute.size() : slash;
        encoded += percentEncode(absolute.substr(start, end - start));
        if (slash == std::string::npos) break;
        encoded += '/';
        start = slash + 1;
    }
    return fromString("file://" + encoded);
}

std::string Url::path() const {
    return percentDecode(rawPath_);
}

std::vector<Url::QueryItem> Url::queryItems() const {
    std::vector<QueryItem> items;
    if (!query_ || query_->empty()) return items;
    std::size_t start = 0;
    for (;;) {
        const std::size_t amp = query_->find('&', start);
        const std::string piece =
            query_->substr(start, amp == std::string::npos ? std::string::npos : amp - start);
        const std::size_t equals = piece.find('=');
        if (equals == std::string::npos) {
            items.push_back({percentDecode(piece), std::nullopt});
        } else {
            items.push_back(
                {percentDecode(piece.substr(0, equals)), percentDecode(piece.substr(equals + 1))});
        }
        if (amp == std::string::npos) break;
        start = amp + 1;
    }
    return items;
}

std::optional<Url> Url::appendingQueryItem(const QueryItem& item) const {
    std::string added = percentEncode(item.name);
    if (item.value) {
        added += '=';
        added += percentEncode(*item.value);
    }
    std::string query = query_ && !query_->empty() ? *query_ + "&" + added : added;
    std::string text = text_;
    const std::size_t hash = text.find('#');
    const std::string fragment = hash == std::string::npos ? "" : text.substr(hash);
    if (hash != std::string::npos) text.erase(hash);
    const std::size_t question = text.find('?');
    if (question != std::string::npos) text.erase(question);
    return fromString(text + "?" + query + fragment);
}

std::optional<Url> Url::appendingPathComponent(const std::string& component) const {
    std::string newPath = rawPath_;
    if (newPath.empty() || newPath.back() != '/') newPath += '/';
    newPath += percentEncode(component);
    // The written URL is scheme, authority, path, query, fragment: the path is replaced in place.
    std::string text = text_;
    std::string tail;
    const std::size_t hash = text.find('#');
    if (hash != std::string::npos) {
        tail = text.substr(hash);
        text.erase(hash);
    }
    const std::size_t question = text.find('?');
    if (question != std::string::npos) {
        tail = text.substr(question) + tail;
        text.erase(question);
    }
    if (text.size() < rawPath_.size() ||
        text.compare(text.size() - rawPath_.size(), rawPath_.size(), rawPath_) != 0) {
        return std::nullopt;
    }
    text.erase(text.size() - rawPath_.size());
    return fromString(text + newPath + tail);
}

std::string Url::percentEncode(const std::string& text) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

std::string Url::percentDecode(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
            hexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace norvaso::foundation
