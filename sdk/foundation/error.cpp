#include "sdk/foundation/error.h"

#include "sdk/foundation/logger.h"

namespace norvaso::sdk {
namespace {

std::string quoted(const std::string& text) {
    std::string out;
    out.reserve(text.size() + 2);
    out.push_back('"');
    for (char c : text) {
        if (c == '"' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

}  // namespace

Error::Error() = default;

Error::Error(int code, const std::string& domain, const std::string& message,
             std::unique_ptr<Error> underlyingError, bool silent)
    : code_(code), domain_(domain), message_(message), underlyingError_(std::move(underlyingError)) {
    if (silent) return;
    using common_code::Logger;
    if (!Logger::isLoggable(common_code::LoggerLevelError)) return;
    std::string text = message_;
    text.append(" (code ").append(std::to_string(code_)).append(")");
    if (underlyingError_) {
        text.append(" (underlying error: ").append(underlyingError_->message_);
        text.append(" (code ").append(std::to_string(underlyingError_->code_)).append("))");
    }
    // Passed as an argument, never as the format: messages often hold URLs with '%'.
    Logger::log(common_code::LoggerLevelError, common_code::category::Runtime, "%s", text.c_str());
}

Error::~Error() = default;

Error::Error(const Error& other)
    : code_(other.code_),
      domain_(other.domain_),
      message_(other.message_),
      underlyingError_(other.underlyingError_ ? std::make_unique<Error>(*other.underlyingError_)
                                              : nullptr) {}

Error& Error::operator=(const Error& other) {
    if (this != &other) {
        Error copy(other);
        *this = std::move(copy);
    }
    return *this;
}

Error Error::NoError() { return Error(); }

std::string Error::getDescription() const {
    std::string text = "code: ";
    text.append(std::to_string(code_)).append(", domain: ").append(quoted(domain_));
    text.append(", message: ").append(quoted(message_));
    return text;
}

std::string Error::getFormattedDescription() const {
    std::string text = "{";
    text.append(getDescription());
    if (underlyingError_) text.append(", underlyingError: ").append(getUnderlyingFormattedDescription());
    text.push_back('}');
    return text;
}

std::string Error::getUnderlyingFormattedDescription() const {
    if (!underlyingError_) return std::string();
    return underlyingError_->getFormattedDescription();
}

std::ostream& operator<<(std::ostream& stream, const Error& error) {
    return stream << error.getFormattedDescription();
}

}  // namespace norvaso::sdk
