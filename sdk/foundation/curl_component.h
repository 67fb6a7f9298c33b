#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <curl/curl.h>

#include "sdk/foundation/network_request.h"
#include "sdk/foundation/transfer_limits.h"

namespace norvaso::common_code {

// Performs one request at a time over one libcurl easy handle, synchronously on the calling
// thread, and hands every body byte, header line and progress tick to its owner's callbacks.
// It reports libcurl's result, the status and the timings and raises no errors itself. The
// handle lives as long as the component, so connections are reused between requests.
//
// Fixed options: any authentication method, no signals (transfers run on worker threads), an
// empty user agent, HTTP/1.1 (header names keep their case), peer and host verification on,
// progress callbacks on, HTTP error statuses are answers, redirects are not followed. Each
// request brings its transfer limits (body size, lowest speed; see TransferLimits).
class CurlComponent {
public:
    // (bytes, size, count) -> bytes taken; a short count aborts the transfer.
    using DataCallback = std::function<std::size_t(char*, std::size_t, std::size_t)>;
    // (download total, downloaded, upload total, uploaded) -> non-zero aborts the transfer.
    using ProgressCallback = std::function<int(double, double, double, double)>;

    // Seconds.
    struct CurlExecutionDuration {
        double totalDuration = 0.0;
        double connectionDuration = 0.0;
        double startTransferDuration = 0.0;  // until the first byte of the answer
    };

    CurlComponent(std::shared_ptr<NetworkRequest> request, DataCallback writeCallback,
                  DataCallback headerCallback, ProgressCallback progressCallback);
    ~CurlComponent();
    CurlComponent(const CurlComponent&) = delete;
    CurlComponent& operator=(const CurlComponent&) = delete;

    void setRequest(std::shared_ptr<NetworkRequest> request);
    // Sets the per-request options: time-outs, URL, method, header lines and body. A POST with
    // one body part sends that part's content bytes as they are; with none, an empty body; with
    // two or more, a multipart/form-data body of the parts (each with its header fields).
    void prepareExecution();
    // Runs the transfer; returns libcurl's result (CURLE_OK for any answer, error statuses
    // included; CURLE_FILESIZE_EXCEEDED for a body past the request's limit) and writes the
    // status of the last answer, 0 when none arrived.
    CURLcode execute(long* statusCode);

    // libcurl's text for the last failure.
    std::string getErrorMessage() const;
    CurlExecutionDuration getExecutionDurationInformation() const;

    // Drops the header lines and the multipart body of the last request. With `toDefaults` the
    // handle also returns to libcurl's defaults, which drops the fixed options as well.
    void reset(bool toDefaults);

    CURL* getCurlHandle() const { return handle_; }
    curl_slist* getHeaderListHandle() const { return headerList_; }

    // Builds the multipart body of the current request and sets it on the handle.
    void prepareMultipartFormPost();

private:
    static std::size_t forwardBody(char* data, std::size_t size, std::size_t count, void* self);
    static std::size_t forwardHeader(char* data, std::size_t size, std::size_t count, void* self);
    static int forwardProgress(void* self, curl_off_t downloadTotal, curl_off_t downloaded,
                               curl_off_t uploadTotal, curl_off_t uploaded);

    void setFixedOptions();
    void buildHeaderList();
    void setCertificateAuthorityFile();
    void releaseRequestData();

    std::shared_ptr<NetworkRequest> request_;
    CURL* handle_ = nullptr;
    curl_slist* headerList_ = nullptr;
    char errorBuffer_[CURL_ERROR_SIZE] = {};
    DataCallback writeCallback_;
    DataCallback headerCallback_;
    ProgressCallback progressCallback_;
    curl_mime* multipartBody_ = nullptr;
    // The body limit of the prepared request, counted afresh by each execute.
    curl_off_t maxBodyBytes_ = TransferLimits().maxBodyBytes;
    BodyLimit bodyLimit_;
    // The CA file last set on the handle; empty optional when the handle holds the default.
    std::optional<std::string> certificateAuthorityFile_;
};

}  // namespace norvaso::common_code
