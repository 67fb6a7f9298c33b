#pragma once

#include <string>

#include "sdk/runtime/build_information.h"

// The public face of the framework's build information: its three texts, copied once, and its
// JSON text.
//
// Threads: a value; read from any thread.
class NVSDKBuildInformation {
  public:
    // `buildInformation` is borrowed and must outlive the wrapper (the framework's own lives as
    // long as the process).
    explicit NVSDKBuildInformation(const norvaso::sdk::BuildInformation& buildInformation);

    const std::string& buildDate() const { return buildDate_; }
    const std::string& buildNumber() const { return buildNumber_; }
    const std::string& buildConfiguration() const { return buildConfiguration_; }
    const norvaso::sdk::BuildInformation* buildInformationPtr() const { return buildInformation_; }
    // An object with "buildConfiguration", "buildNumber" and "buildDate".
    std::string toJSONString() const;

  private:
    const norvaso::sdk::BuildInformation* buildInformation_;
    std::string buildDate_;
    std::string buildNumber_;
    std::string buildConfiguration_;
};
