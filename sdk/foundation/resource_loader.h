#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include <curl/curl.h>

#include "sdk/foundation/resource_request.h"
#include "sdk/foundation/thread.h"
#include "sdk/foundation/transfer_limits.h"

namespace norvaso::universal_sdk {

class ResourceManagerImpl;

// The resource manager's fetching thread: takes requests from the manager one after another
// and fetches them, "http" and "https" over its own libcurl handle, "file" URLs from the disk.
//
// Downloads use HTTP/1.1, verify the peer and host, follow up to 10 redirects (to http and
// https only), time out after 30 s only while connecting, and fail on any final status outside
// 2xx, on a body past the manager's size limit and on a transfer slower than its speed limit
// (there is no overall time-out); a cancelled request aborts its transfer at the next progress
// report. A local file is
// served only when its canonical path lies below one of the manager's local-file roots, and is
// read into memory only when somebody asked for bytes.
class ResourceLoader : public Thread {
public:
    static constexpr long kMaxRedirects = 10;
    static constexpr long kConnectTimeoutSeconds = 30;
    // At most this much is set aside up front for a body of announced length.
    static constexpr curl_off_t kMaxReservedBytes = 8 << 20;

    // Starts the thread at once (user-interactive class).
    ResourceLoader(ResourceManagerImpl* manager, const std::string& cacheDirectory);
    // The manager stops and waits for the thread first.
    ~ResourceLoader() override;

protected:
    void internalThreadEntry() override;

private:
    void setupHandle();
    void fetch(const std::shared_ptr<Request>& request);
    void download(const std::shared_ptr<Request>& request);
    void readLocalFile(const std::shared_ptr<Request>& request);
    void finishAfterException(const std::shared_ptr<Request>& request, int code, const char* what);

    static std::size_t writeData(char* data, std::size_t size, std::size_t count, void* self);
    static std::size_t writeHeader(char* data, std::size_t size, std::size_t count, void* self);
    static int reportProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t);

    ResourceManagerImpl* manager_;
    CURL* handle_ = nullptr;
    std::shared_ptr<Request> request_;  // being downloaded
    std::string userAgent_;
    std::string cacheDirectory_;
    char errorBuffer_[CURL_ERROR_SIZE] = {};
    common_code::BodyLimit bodyLimit_;
};

}  // namespace norvaso::universal_sdk
