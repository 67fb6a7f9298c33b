#include "sdk/foundation/network_url_storage.h"

namespace norvaso::common_code {

// Deployment values of the service's two regions.
const std::string NetworkURLStorage::CLOUD_RECOGNITION_SERVER_REGION_URL_AMERICAS =
    "https://cloudreco-americas.norvaso.com";
const std::string NetworkURLStorage::CLOUD_RECOGNITION_SERVER_REGION_URL_EUROPE =
    "https://cloudreco-europe.norvaso.com";

}  // namespace norvaso::common_code
