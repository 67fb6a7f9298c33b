#include "sdk/runtime/build_information_internal.h"

#include <json/json.h>

#include <cstdio>
#include <string>

#include "sdk/foundation/classic_locale.h"

namespace norvaso::universal_sdk {

namespace {

constexpr const char* kFrameworkBuildConfiguration = "release";
constexpr const char* kFrameworkBuildNumber = "6776";
constexpr const char* kFrameworkBuildDate = "Mon Aug 23 23:03:44 2021";

constexpr const char* kVisionEngineBuildConfiguration = "release";
constexpr const char* kVisionEngineBuildNumber = "520";
constexpr const char* kVisionEngineBuildDate = "Mon Aug 23 10:38:30 2021";

}  // namespace

BuildInformationInternal::BuildInformationInternal(const char* configuration, const char* number,
                                                   const char* date)
    : buildConfiguration_(configuration), buildNumber_(number), buildDate_(date) {
    Json::Value root(Json::objectValue);
    root["buildConfiguration"] = buildConfiguration_;
    root["buildNumber"] = buildNumber_;
    root["buildDate"] = buildDate_;
    json_ = root.toStyledString();
}

BuildInformationInternal BuildInformationInternal::createBuildInformationInternal() {
    const std::string number = std::string(kFrameworkBuildNumber) + "-" + kVisionEngineBuildNumber;
    return BuildInformationInternal(kFrameworkBuildConfiguration, number.c_str(),
                                    kFrameworkBuildDate);
}

BuildInformationInternal BuildInformationInternal::createCVBuildInformationInternal() {
    return BuildInformationInternal(kVisionEngineBuildConfiguration, kVisionEngineBuildNumber,
                                    kVisionEngineBuildDate);
}

std::string VersionNumberInternal::toString() const {
    const common_code::SetClassicLocale classic;
    char text[64];
    std::snprintf(text, sizeof text, "%d.%d.%d", major_, minor_, patch_);
    return text;
}

const BuildInformationInternal& frameworkBuildInformation() {
    static const BuildInformationInternal information =
        BuildInformationInternal::createBuildInformationInternal();
    return information;
}

const BuildInformationInternal& visionEngineBuildInformation() {
    static const BuildInformationInternal information =
        BuildInformationInternal::createCVBuildInformationInternal();
    return information;
}

const VersionNumberInternal& frameworkVersionNumber() {
    static const VersionNumberInternal version;
    return version;
}

namespace {

// Made at load time, as the platform layer may ask for them from any thread at any moment.
[[maybe_unused]] const bool kMadeAtLoad =
    (frameworkBuildInformation(), visionEngineBuildInformation(), frameworkVersionNumber(), true);

}  // namespace

}  // namespace norvaso::universal_sdk
