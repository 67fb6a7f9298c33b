#include "sdk/runtime/universal_modules.h"

#include <utility>

namespace norvaso::sdk {

UniversalMetadataModule::UniversalMetadataModule(
    std::string temporaryDirectory, std::string documentDirectory, std::string osName,
    std::string osVersion, std::string deviceManufacturer, std::string deviceModel,
    std::string appPublisherDeviceId, bool nonRecurringInstantiation)
    : osName_(std::move(osName)),
      osVersion_(std::move(osVersion)),
      temporaryDirectory_(std::move(temporaryDirectory)),
      documentDirectory_(std::move(documentDirectory)),
      deviceManufacturer_(std::move(deviceManufacturer)),
      deviceModel_(std::move(deviceModel)),
      appPublisherDeviceId_(std::move(appPublisherDeviceId)),
      nonRecurringInstantiation_(nonRecurringInstantiation) {}

}  // namespace norvaso::sdk
