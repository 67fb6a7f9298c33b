#pragma once

#include <istream>
#include <string>
#include <unordered_map>
#include <vector>

namespace norvaso::common_code {

// One part of a multipart answer, and the unit of a request body: header fields and content
// bytes.
class BodyPart {
public:
    using HeaderFields = std::unordered_map<std::string, std::string>;

    explicit BodyPart(const std::vector<unsigned char>& content);
    explicit BodyPart(std::vector<unsigned char>&& content);
    // Reads the content of a multipart part from `stream`, positioned right after the part's
    // header block, by the part's "Content-Type": JSON lines joined up to the delimiter line
    // `boundary`; or "Content-Length" bytes of Base64, decoded; anything else reads nothing.
    BodyPart(HeaderFields headerFields, std::istream& stream, const std::string& boundary);

    const HeaderFields& getHeaderFields() const { return headerFields_; }
    const std::vector<unsigned char>& getContent() const { return content_; }

private:
    HeaderFields headerFields_;
    std::vector<unsigned char> content_;
};

}  // namespace norvaso::common_code
