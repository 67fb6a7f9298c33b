#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sdk/foundation/error.h"

namespace norvaso::universal_sdk {

// Receiver of the answers of a resource manager. `requestor` is the token given to
// `newRequest`, passed back unchanged. An answer may come before `newRequest` returns (a cache
// hit, a refusal) on the calling thread, or later on the manager's loader thread.
class ResourceManagerCallbackInterface {
public:
    virtual ~ResourceManagerCallbackInterface() = default;

    // The resource's bytes, shared with the memory cache and every other receiver: never
    // modify them. `timestamp`: seconds since the epoch when they were fetched.
    virtual void responseData(const void* requestor, std::shared_ptr<std::vector<unsigned char>> data,
                              long timestamp) = 0;
    // A file that holds the resource: the local file itself, or the file cache's copy.
    virtual void responseFile(const void* requestor, const std::string& path, long timestamp) = 0;
    virtual void responseError(const void* requestor, const sdk::Error& error) = 0;
};

}  // namespace norvaso::universal_sdk
