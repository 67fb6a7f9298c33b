#pragma once

#include <string>
#include <utility>

namespace norvaso::universal_sdk {

// A name that identifies one thing of a kind (a service, a piece of hardware): a string with
// equality.
class Identifier {
public:
    explicit Identifier(std::string identifier) : identifier_(std::move(identifier)) {}

    bool operator==(const Identifier& other) const { return identifier_ == other.identifier_; }
    const std::string& toString() const { return identifier_; }

private:
    std::string identifier_;
};

}  // namespace norvaso::universal_sdk
