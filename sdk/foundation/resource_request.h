#pragma once

#include <algorithm>
#include <atomic>
#include <bitset>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sdk/foundation/header_line_parser.h"
#include "sdk/foundation/resource_manager_callback_interface.h"

namespace norvaso::universal_sdk {

// Bits of a requestor's flags, by value: 2 bytes in memory (memory cache), 4 a file path (file
// cache), 8 reload (skip the cache lookup), 1 nothing of its own. None of them: bytes, looked
// up in the memory cache but not stored there.
using RequestFlags = std::bitset<4>;

namespace request_flag {
inline constexpr unsigned long kMemory = 2;
inline constexpr unsigned long kFile = 4;
inline constexpr unsigned long kReload = 8;
}  // namespace request_flag

inline bool hasFlag(RequestFlags flags, unsigned long value) {
    return (flags.to_ulong() & value) != 0;
}
// Whether a requestor with these flags is answered with bytes, or with a file path.
inline bool deliversBytes(RequestFlags flags) {
    return hasFlag(flags, request_flag::kMemory) || flags.none();
}
inline bool deliversFile(RequestFlags flags) { return hasFlag(flags, request_flag::kFile); }

// One URL being fetched, with everybody waiting for it. The requestor list and the flags are
// guarded by the manager's mutex; the loader alone fills the answer fields while it fetches;
// `cancelled` is set under the mutex and also read by the transfer's progress callback.
class Request {
public:
    struct Requestor {
        const void* id;
        ResourceManagerCallbackInterface* callback;
        RequestFlags flags;
    };

    Request(std::string requestUrl, const void* requestor, ResourceManagerCallbackInterface& callback,
            RequestFlags requestorFlags)
        : flags(requestorFlags),
          url(std::move(requestUrl)),
          data(std::make_shared<std::vector<unsigned char>>()),
          requestors{{requestor, &callback, requestorFlags}} {}
    virtual ~Request() = default;
    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;

    std::int64_t completionTime = 0;  // seconds since the epoch
    RequestFlags flags;               // the OR of the requestors' flags
    std::string url;
    std::shared_ptr<std::vector<unsigned char>> data;  // the body, appended as it arrives
    common_code::Header header;
    std::string filePath;  // the local file, or the file cache's copy
    bool failed = false;
    std::int32_t errorCode = 0;  // libcurl's result, or the system error number
    char errorText[256] = {};    // always terminated
    std::vector<Requestor> requestors;  // in the order added
    std::atomic<bool> cancelled{false};
    bool local = false;        // read from a local file, never cached
    bool bytesLoaded = false;  // a local file's bytes are in `data` (the loader's own)

    // Sets the error fields (the text is cut to fit).
    void fail(std::int32_t code, const std::string& text) {
        failed = true;
        errorCode = code;
        const std::size_t length = std::min(text.size(), sizeof(errorText) - 1);
        text.copy(errorText, length);
        errorText[length] = '\0';
    }
};

}  // namespace norvaso::universal_sdk
