#pragma once

#include <string>

#include "sdk/runtime/build_information.h"

namespace norvaso::universal_sdk {

// A build's configuration, number and date, with their JSON text made once at construction:
// an object with the members "buildConfiguration", "buildNumber" and "buildDate", in jsoncpp's
// styled form.
class BuildInformationInternal : public sdk::BuildInformation {
public:
    BuildInformationInternal(const char* configuration, const char* number, const char* date);

    // The framework's build; its number names the vision engine's build too
    // ("<framework>-<engine>").
    static BuildInformationInternal createBuildInformationInternal();
    // The vision engine's build.
    static BuildInformationInternal createCVBuildInformationInternal();

    const std::string& getBuildConfiguration() const override { return buildConfiguration_; }
    const std::string& getBuildNumber() const override { return buildNumber_; }
    const std::string& getBuildDate() const override { return buildDate_; }
    const std::string& toJSONString() const override { return json_; }

private:
    std::string buildConfiguration_;
    std::string buildNumber_;
    std::string buildDate_;
    std::string json_;
};

class VersionNumberInternal : public sdk::VersionNumber {
public:
    int getMajor() const override { return major_; }
    int getMinor() const override { return minor_; }
    int getPatch() const override { return patch_; }
    // Decimal numbers joined by ".", whatever the process's locale.
    std::string toString() const override;

private:
    int major_ = 9;
    int minor_ = 10;
    int patch_ = 0;
};

// The process-wide objects, made when the library is loaded and kept until the process ends.
const BuildInformationInternal& frameworkBuildInformation();
const BuildInformationInternal& visionEngineBuildInformation();
const VersionNumberInternal& frameworkVersionNumber();

}  // namespace norvaso::universal_sdk
