#pragma once

#include <string>

namespace norvaso::common_code {

// A well-known header name that answers are searched for.
class HeaderField {
public:
    explicit HeaderField(const std::string& name) : name_(name) {}

    const std::string& asString() const { return name_; }
    // True when `text` begins with the name, byte for byte and case-sensitively; an empty name
    // matches every text.
    bool matches(const std::string& text) const { return text.compare(0, name_.size(), name_) == 0; }

    static const HeaderField ContentDescription;
    static const HeaderField ContentLength;
    static const HeaderField ContentType;
    static const HeaderField Date;

private:
    std::string name_;
};

}  // namespace norvaso::common_code
