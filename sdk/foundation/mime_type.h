#pragma once

#include <string>
#include <utility>

namespace norvaso::common_code {

// A content type that answer bodies are classified by.
class MimeType {
public:
    explicit MimeType(std::string text) : text_(std::move(text)) {}

    const std::string& asString() const { return text_; }
    // True when `text` begins with the type, case-sensitively, so parameters after a semicolon
    // ("application/json; charset=utf-8") still match.
    bool matches(const std::string& text) const { return text.compare(0, text_.size(), text_) == 0; }

    static const MimeType UNKNOWN;
    static const MimeType Plaintext;
    static const MimeType TextHTML;
    static const MimeType Jpeg;
    static const MimeType Json;
    static const MimeType Multipart;
    static const MimeType Binary;

private:
    std::string text_;
};

}  // namespace norvaso::common_code
