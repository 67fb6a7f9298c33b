#include "sdk/plugins/cloud_recognition_service_configuration.h"

namespace norvaso::sdk {

const std::string CloudRecognitionServiceConfiguration::CloudRecognitionServerURL_Europe =
    "CloudRecognitionServerURL_Europe";
const std::string CloudRecognitionServiceConfiguration::CloudRecognitionServerURL_Americas =
    "CloudRecognitionServerURL_Americas";

}  // namespace norvaso::sdk

namespace norvaso::universal_sdk {

CloudRecognitionServiceConfigurationInternal::CloudRecognitionServiceConfigurationInternal()
    : serverURL_(CloudRecognitionServerURL_Europe) {}

}  // namespace norvaso::universal_sdk
