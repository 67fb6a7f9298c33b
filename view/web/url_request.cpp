#include "view/web/url_request.h"

#include <strings.h>

void NVURLRequest::addValueForHTTPHeaderField(const std::string& value, const std::string& field) {
    headers.push_back(norvaso::webview::HttpHeader{field, value});
}

std::optional<std::string> NVURLRequest::valueForHTTPHeaderField(const std::string& field) const {
    for (const auto& header : headers) {
        if (strcasecmp(header.name.c_str(), field.c_str()) == 0) {
            return header.value;
        }
    }
    return std::nullopt;
}

NVURLRequest NVURLRequestWithURLAugmentedRealityExperienceRequestType(
    const std::string& url, const std::optional<std::string>& requestType, const std::string& quorvelVersion) {
    NVURLRequest request;
    request.url = url;
    request.addValueForHTTPHeaderField(quorvelVersion, kNVQuorvelVersionHeaderKey);
    if (requestType.has_value()) {
        request.addValueForHTTPHeaderField(*requestType, kNVAugmentedRealityRequestTypeKey);
    }
    return request;
}
