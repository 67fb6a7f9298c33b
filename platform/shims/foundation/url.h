#pragma once

#include <optional>
#include <string>
#include <vector>

namespace norvaso::foundation {

// An absolute URL, parsed and written by libcurl's URL parser.
//
// Threads: a value; copies may be used on any thread.
class Url {
  public:
    struct QueryItem {
        std::string name;
        std::optional<std::string> value;  // none: "name" without "="
        bool operator==(const QueryItem& other) const {
            return name == other.name && value == other.value;
        }
    };

    // None for a text that is not an absolute URL with a scheme.
    static std::optional<Url> fromString(const std::string& text);
    // "file://" and the absolute path, percent-coded; a relative path is taken from the working
    // folder. None for an empty path.
    static std::optional<Url> fileURLWithPath(const std::string& path);

    const std::string& absoluteString() const { return text_; }
    const std::string& scheme() const { return scheme_; }
    const std::string& host() const { return host_; }
    std::optional<int> port() const { return port_; }
    // Percent-decoded.
    std::string path() const;
    // As written, without "?"; none when there is no query.
    const std::optional<std::string>& query() const { return query_; }
    const std::optional<std::string>& fragment() const { return fragment_; }
    // The query split at "&" and the first "=", each part percent-decoded.
    std::vector<QueryItem> queryItems() const;
    bool isFileURL() const { return scheme_ == "file"; }

    // None when the result does not parse.
    std::optional<Url> appendingQueryItem(const QueryItem& item) const;
    // The path with "/" and the percent-coded component added.
    std::optional<Url> appendingPathComponent(const std::string& component) const;

    // Every byte but letters, digits and "-._~" as %XX.
    static std::string percentEncode(const std::string& text);
    // %XX sequences decoded; a "%" not followed by two hex digits stays as it is.
    static std::string percentDecode(const std::string& text);

  private:
    std::string text_;
    std::string scheme_;
    std::string host_;
    std::optional<int> port_;
    std::string rawPath_;
    std::optional<std::string> query_;
    std::optional<std::string> fragment_;
};

}  // namespace norvaso::foundation
