#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "sdk/foundation/body_part.h"
#include "sdk/foundation/multipart_reader.h"
#include "sdk/foundation/transfer_limits.h"

namespace norvaso::common_code {

// One HTTP request as its caller fills it in. Shared with the session that performs it and not
// changed once handed over.
class NetworkRequest {
public:
    enum HTTPMethod : std::int32_t { GET = 0, POST = 1 };
    using HeaderFields = std::unordered_map<std::string, std::string>;

    // Connect time-out 2 s, no overall time-out. A null header map is taken as an empty one.
    NetworkRequest(std::string url, HTTPMethod method, std::shared_ptr<HeaderFields> customHeaderFields,
                   std::shared_ptr<std::vector<BodyPart>> bodyParts);

    void setConnectTimeout(std::chrono::seconds timeout) { connectTimeout_ = timeout; }
    std::chrono::seconds getConnectTimeout() const { return connectTimeout_; }
    // The whole exchange, connection to last byte; 0: no limit. A transfer past it fails with
    // libcurl's CURLE_OPERATION_TIMEDOUT.
    void setTimeout(std::chrono::seconds timeout) { timeout_ = timeout; }
    std::chrono::seconds getTimeout() const { return timeout_; }

    HTTPMethod getHTTPMethod() const { return method_; }
    const std::string& getURL() const { return url_; }
    const std::shared_ptr<HeaderFields>& getCustomHeaderFields() const { return customHeaderFields_; }
    const std::shared_ptr<std::vector<BodyPart>>& getBodyParts() const { return bodyParts_; }

    bool hasBody() const { return bodyParts_ && !bodyParts_->empty(); }
    // Two or more parts; a single part is sent as the raw body.
    bool isMultipartFormPostRequest() const { return bodyParts_ && bodyParts_->size() > 1; }

    // A file of trusted certificate authorities in place of the system's store, for servers
    // that present a private certificate. Empty (the default) means the system's store. Peer and
    // host verification stay on either way.
    void setCertificateAuthorityFile(std::string path) { certificateAuthorityFile_ = std::move(path); }
    const std::string& getCertificateAuthorityFile() const { return certificateAuthorityFile_; }

    // Bounds of the answer's transfer: its body size and the slowest it may move (the
    // defaults are generous; there is still no overall time-out).
    void setTransferLimits(const TransferLimits& limits) { transferLimits_ = limits; }
    const TransferLimits& getTransferLimits() const { return transferLimits_; }
    // Bounds of what a multipart answer may make its parser keep.
    void setMultipartLimits(const MultipartLimits& limits) { multipartLimits_ = limits; }
    const MultipartLimits& getMultipartLimits() const { return multipartLimits_; }

private:
    std::chrono::seconds connectTimeout_{2};
    std::chrono::seconds timeout_{0};
    HTTPMethod method_;
    std::string url_;
    std::shared_ptr<HeaderFields> customHeaderFields_;
    std::shared_ptr<std::vector<BodyPart>> bodyParts_;
    std::string certificateAuthorityFile_;
    TransferLimits transferLimits_;
    MultipartLimits multipartLimits_;
};

}  // namespace norvaso::common_code
