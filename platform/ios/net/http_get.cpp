#include "platform/ios/net/http_get.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>

#include "platform/shims/foundation/url.h"
#include "sdk/foundation/curl_component.h"
#include "sdk/foundation/network_request.h"

namespace norvaso::ios {

namespace {

bool isWebScheme(const std::string& url) {
    auto parsed = foundation::Url::fromString(url);
    if (!parsed) return false;
    std::string scheme = parsed->scheme();
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return scheme == "http" || scheme == "https";
}

}  // namespace

HttpGetResult httpGet(const std::string& url, const std::function<void(std::int64_t)>& onStatus,
                      const std::atomic<bool>* cancelled) {
    static std::once_flag curlReady;
    std::call_once(curlReady, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    HttpGetResult result;
    if (!isWebScheme(url)) {
        result.error = "only http and https URLs are loaded";
        return result;
    }
    auto request = std::make_shared<common_code::NetworkRequest>(
        url, common_code::NetworkRequest::GET, nullptr, nullptr);
    bool statusReported = false;
    common_code::CurlComponent* component = nullptr;
    auto onBody = [&](char* data, std::size_t size, std::size_t count) -> std::size_t {
        result.body.insert(result.body.end(), data, data + size * count);
        return size * count;
    };
    auto onHeader = [&](char*, std::size_t size, std::size_t count) -> std::size_t {
        // A blank line ends one answer's head; after redirects the last one counts.
        long status = 0;
        curl_easy_getinfo(component->getCurlHandle(), CURLINFO_RESPONSE_CODE, &status);
        if (status >= 200 && !(status >= 300 && status < 400) && !statusReported && onStatus) {
            statusReported = true;
            onStatus(status);
        }
        return size * count;
    };
    auto onProgress = [&](double, double, double, double) -> int {
        return cancelled && cancelled->load() ? 1 : 0;
    };
    common_code::CurlComponent curl(request, onBody, onHeader, onProgress);
    component = &curl;
    curl.prepareExecution();
    CURL* handle = curl.getCurlHandle();
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 5L);
    long status = 0;
    CURLcode code = curl.execute(&status);
    result.statusCode = status;
    if (code != CURLE_OK) {
        result.error = curl.getErrorMessage();
        if (result.error.empty()) result.error = curl_easy_strerror(code);
        result.body.clear();
        return result;
    }
    if (!statusReported && onStatus && status != 0) onStatus(status);
    result.transferred = true;
    return result;
}

}  // namespace norvaso::ios
