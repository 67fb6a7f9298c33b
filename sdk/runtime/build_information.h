#pragma once

#include <string>

namespace norvaso::sdk {

// Which build the framework (or its vision engine) is.
class BuildInformation {
public:
    virtual ~BuildInformation() = default;
    virtual const std::string& getBuildConfiguration() const = 0;
    virtual const std::string& getBuildNumber() const = 0;
    virtual const std::string& getBuildDate() const = 0;
    // The three as a JSON object.
    virtual const std::string& toJSONString() const = 0;
};

// The framework's release number.
class VersionNumber {
public:
    virtual ~VersionNumber() = default;
    virtual int getMajor() const = 0;
    virtual int getMinor() const = 0;
    virtual int getPatch() const = 0;
    // "major.minor.patch".
    virtual std::string toString() const = 0;
};

}  // namespace norvaso::sdk
