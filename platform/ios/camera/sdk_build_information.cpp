#include "platform/ios/camera/sdk_build_information.h"

NVSDKBuildInformation::NVSDKBuildInformation(const norvaso::sdk::BuildInformation& buildInformation)
    : buildInformation_(&buildInformation),
      buildDate_(buildInformation.getBuildDate()),
      buildNumber_(buildInformation.getBuildNumber()),
      buildConfiguration_(buildInformation.getBuildConfiguration()) {}

std::string NVSDKBuildInformation::toJSONString() const {
    return buildInformation_->toJSONString();
}
