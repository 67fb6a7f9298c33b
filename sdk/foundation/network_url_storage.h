#pragma once

#include <string>
#include <utility>

namespace norvaso::common_code {

// Base addresses of the cloud recognition servers.
class NetworkURLStorage {
public:
    static const std::string CLOUD_RECOGNITION_SERVER_REGION_URL_AMERICAS;
    static const std::string CLOUD_RECOGNITION_SERVER_REGION_URL_EUROPE;

    const std::string& getCloudRecognitionBaseURL() const { return cloudRecognitionBaseURL_; }
    void setCloudRecognitionBaseURL(std::string url) { cloudRecognitionBaseURL_ = std::move(url); }

private:
    std::string cloudRecognitionBaseURL_;
};

}  // namespace norvaso::common_code
