#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace norvaso::sdk {

// The name and rating the cloud recognition server gave a recognised target.
class TargetInformations {
public:
    virtual ~TargetInformations() = default;
    virtual const std::string& getName() const = 0;
    virtual std::int32_t getRating() const = 0;
};

}  // namespace norvaso::sdk

namespace norvaso::universal_sdk {

class TargetInformationsInternal : public sdk::TargetInformations {
public:
    TargetInformationsInternal(std::string name, std::int32_t rating)
        : name_(std::move(name)), rating_(rating) {}

    const std::string& getName() const override { return name_; }
    std::int32_t getRating() const override { return rating_; }

private:
    std::string name_;
    std::int32_t rating_;
};

}  // namespace norvaso::universal_sdk
