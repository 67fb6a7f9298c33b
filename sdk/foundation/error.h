#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <utility>

namespace norvaso::sdk {

// The one error value of the framework. Each raising site picks its code, a reverse-DNS domain
// ("com.norvaso.<area>") and a message; an error may own the error that caused it, so a chain
// is a singly linked list owned from its head. Unless built silent, an error logs itself once
// at level ERROR in the "Runtime" category when it is made.
class Error {
public:
    Error();
    Error(int code, const std::string& domain, const std::string& message,
          std::unique_ptr<Error> underlyingError, bool silent);
    virtual ~Error();

    // Copies deep-copy the whole chain and never log.
    Error(const Error& other);
    Error& operator=(const Error& other);
    Error(Error&& other) noexcept = default;
    Error& operator=(Error&& other) noexcept = default;

    static Error NoError();

    int getCode() const { return code_; }
    const std::string& getDomain() const { return domain_; }
    const std::string& getMessage() const { return message_; }
    // Owned by this error; null when there is none.
    const Error* getUnderlyingError() const { return underlyingError_.get(); }

    // code: 7, domain: "d", message: "m"   (quotes and backslashes escaped)
    std::string getDescription() const;
    // {<description>[, underlyingError: <underlying's formatted description>]}
    std::string getFormattedDescription() const;
    // The underlying error's formatted description, or "" when there is none.
    std::string getUnderlyingFormattedDescription() const;

private:
    int code_ = 0;
    std::string domain_;
    std::string message_;
    std::unique_ptr<Error> underlyingError_;
};

std::ostream& operator<<(std::ostream& stream, const Error& error);

// Success, or the error that made an operation fail.
struct CallStatus {
    bool success = false;
    Error error;

    CallStatus() = default;
    CallStatus(bool succeeded, Error err) : success(succeeded), error(std::move(err)) {}

    static CallStatus Success() { return CallStatus(true, Error::NoError()); }
    explicit operator bool() const { return success; }
};

// A result value together with the status of the operation that made it. A failed value holds
// a default (empty) result.
template <typename T>
struct CallValue {
    T value{};
    CallStatus status;

    CallValue() = default;
    CallValue(T result, CallStatus callStatus)
        : value(std::move(result)), status(std::move(callStatus)) {}

    static CallValue SuccessCallValue(T result) {
        return CallValue(std::move(result), CallStatus::Success());
    }
    static CallValue Failure(Error error) { return CallValue(T{}, CallStatus(false, std::move(error))); }

    bool isSuccess() const { return status.success; }
};

}  // namespace norvaso::sdk
