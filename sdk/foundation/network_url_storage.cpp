#include "sdk/foundation/network_url_storage.h"

#include <mutex>

namespace norvaso::common_code {

// Deployment values of the service's two regions.
const std::string NetworkURLStorage::CLOUD_RECOGNITION_SERVER_REGION_URL_AMERICAS =
    "https://cloudreco-americas.norvaso.com";
const std::string NetworkURLStorage::CLOUD_RECOGNITION_SERVER_REGION_URL_EUROPE =
    "https://cloudreco-europe.norvaso.com";

namespace network_url_storage_detail {

struct RegionSettings {
    std::mutex mutex;
    std::string europe;
    std::string americas;
};

RegionSettings& regionSettings() {
    static RegionSettings settings;
    return settings;
}

}  // namespace network_url_storage_detail

std::string NetworkURLStorage::cloudRecognitionServerRegionURL(CloudRecognitionRegion region) {
    auto& settings = network_url_storage_detail::regionSettings();
    std::lock_guard lock(settings.mutex);
    if (region == CloudRecognitionRegion::Americas) {
        return settings.americas.empty() ? CLOUD_RECOGNITION_SERVER_REGION_URL_AMERICAS
                                         : settings.americas;
    }
    return settings.europe.empty() ? CLOUD_RECOGNITION_SERVER_REGION_URL_EUROPE : settings.europe;
}

void NetworkURLStorage::setCloudRecognitionServerRegionURL(CloudRecognitionRegion region,
                                                           std::string url) {
    auto& settings = network_url_storage_detail::regionSettings();
    std::lock_guard lock(settings.mutex);
    (region == CloudRecognitionRegion::Americas ? settings.americas : settings.europe) =
        std::move(url);
}

}  // namespace norvaso::common_code
