#pragma once

#include <string>
#include <utility>

namespace norvaso::common_code {

// Base addresses of the cloud recognition servers.
//
// The two region base URLs are settings of the host process: they start as the deployment's
// https constants, and only the host changes them (a test points a region at a server of its
// own). Nothing a world page sends reaches them, so they are not checked as a world's URLs are.
// Reads and writes may come from any thread.
class NetworkURLStorage {
public:
    static const std::string CLOUD_RECOGNITION_SERVER_REGION_URL_AMERICAS;
    static const std::string CLOUD_RECOGNITION_SERVER_REGION_URL_EUROPE;

    enum class CloudRecognitionRegion { Europe, Americas };
    // The region's base URL as the host set it last, or its constant.
    static std::string cloudRecognitionServerRegionURL(CloudRecognitionRegion region);
    // An empty URL restores the region's constant.
    static void setCloudRecognitionServerRegionURL(CloudRecognitionRegion region, std::string url);

    const std::string& getCloudRecognitionBaseURL() const { return cloudRecognitionBaseURL_; }
    void setCloudRecognitionBaseURL(std::string url) { cloudRecognitionBaseURL_ = std::move(url); }

private:
    std::string cloudRecognitionBaseURL_;
};

}  // namespace norvaso::common_code
