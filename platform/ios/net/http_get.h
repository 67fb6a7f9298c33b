#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace norvaso::ios {

// The answer of one download of world-chosen media.
struct HttpGetResult {
    bool transferred = false;     // an HTTP answer arrived whole
    std::int64_t statusCode = 0;  // of the last answer, 0 when none arrived
    std::vector<std::uint8_t> body;
    std::string error;  // why the transfer failed
};

// One plain GET over the framework's HTTP client, on the calling thread. Only "http" and "https"
// URLs are loaded, redirects are followed only to those (at most 5), and the body and the speed
// are bounded by the client's transfer limits. `onStatus` is told the status as soon as the
// answer's head arrives; `cancelled`, when given, aborts the transfer once it turns true.
HttpGetResult httpGet(const std::string& url,
                      const std::function<void(std::int64_t)>& onStatus = {},
                      const std::atomic<bool>* cancelled = nullptr);

// True for a 2xx status: the only answers whose body counts as the content.
inline bool isSuccessStatus(std::int64_t status) {
    return status >= 200 && status < 300;
}

}  // namespace norvaso::ios
