#pragma once

#include <string>
#include <utility>

namespace norvaso::sdk_core {

// A reply to the world's script: JSON text, or empty when there is nothing to answer.
class JsonString {
public:
    JsonString() = default;
    explicit JsonString(std::string text) : text_(std::move(text)) {}

    const std::string& getText() const { return text_; }
    bool empty() const { return text_.empty(); }
    friend bool operator==(const JsonString&, const JsonString&) = default;

private:
    std::string text_;
};

}  // namespace norvaso::sdk_core
