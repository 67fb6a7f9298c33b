#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "sdk/foundation/response_body.h"

namespace norvaso::common_code {

// What a network session hands to a success handler: the status (any status, 4xx and 5xx
// included), the transfer time, the server's date, the content type and the parsed body.
class HTTPResponse {
public:
    // Reads the "Date" and "Content-Type" fields, if any; the other fields are not kept.
    HTTPResponse(long statusCode, std::unordered_map<std::string, std::string>& headerFields,
                 std::shared_ptr<ResponseBody> body);

    std::int64_t getStatusCode() const { return statusCode_; }
    double getTotalDuration() const { return totalDuration_; }  // seconds
    void setTotalDuration(double seconds) { totalDuration_ = seconds; }
    // Seconds since 1970-01-01 UTC, or -1 when the answer had no readable "Date".
    std::int64_t getDate() const { return date_; }
    ResponseBody::ResponseType getResponseType() const { return responseType_; }
    // The "Content-Type" value as the server sent it; empty without one.
    const std::string& getContentType() const { return contentType_; }
    const std::shared_ptr<ResponseBody>& getBody() const { return body_; }

private:
    std::int64_t statusCode_;
    double totalDuration_ = 0.0;
    std::int64_t date_ = -1;
    ResponseBody::ResponseType responseType_;
    std::string contentType_;
    std::shared_ptr<ResponseBody> body_;
};

}  // namespace norvaso::common_code
