#pragma once

#include <bitset>
#include <memory>
#include <string>
#include <vector>

#include "sdk/foundation/internet_connectivity_information.h"
#include "sdk/foundation/resource_manager_callback_interface.h"
#include "sdk/foundation/resource_manager_worker.h"
#include "sdk/foundation/seconds_clock.h"
#include "sdk/foundation/transfer_limits.h"

namespace norvaso::universal_sdk {

class ResourceManagerImpl;

// Fetches resources named by URL for its clients, as bytes in memory or as a path to a file,
// on its own loader thread; keeps what it fetched in a memory cache and a file cache; joins
// requests for a URL already being fetched; and refuses for 5 seconds a URL whose last fetch
// failed.
//
// Flags per requestor, by bit value: 2 bytes (memory cache), 4 a file path (file cache), both
// answer twice (bytes, then path); 8 skips the cache lookup; none of the four: bytes, looked
// up in the memory cache but not stored. A requestor giving only 1 or 8 is not answered.
//
// Every request ends in answers through the callback: `responseData`, `responseFile` or
// `responseError` with a code in "com.norvaso.resource_manager" (3002 load failed, with the
// transfer's or the system's error underneath; 3003 no protocol; 3004 unsupported protocol;
// 3005 blocked after a failure; 3006 caching to file failed). Cache hits and refusals are
// answered before `newRequest` returns, on its thread; fetches on the loader thread. Answers
// are made with no lock held, so a receiver may call this manager again. Nothing is thrown.
//
// "file" URLs are served only below the local-file roots (by default the application's
// content folder and the cache folder), else 3002 with "Permission denied" underneath.
class ResourceManager {
public:
    explicit ResourceManager(ResourceManagerWorker& worker);
    // `clock` gives the time for the block after a failure and the ages of cache entries.
    ResourceManager(ResourceManagerWorker& worker, SecondsClock clock);
    // Stops the loader and waits for it; requests still pending are never answered.
    ~ResourceManager();
    ResourceManager(const ResourceManager&) = delete;
    ResourceManager& operator=(const ResourceManager&) = delete;

    // "test://dummy" is ignored: never answered.
    void newRequest(std::string url, const void* requestor, ResourceManagerCallbackInterface& callback,
                    std::bitset<4> flags);
    // Withdraws every entry of the requestor for the URL; no answer for it starts afterwards, and
    // one that another thread is making at the moment has ended when this returns, so the
    // receiver may go. (A receiver must therefore not cancel while it holds a lock that its own
    // callbacks take.) A fetch that nobody waits for any more is abandoned.
    void cancelRequest(std::string url, const void* requestor);

    void resetMemoryCache();
    void resetFileCache();
    // Both caches, and the files of earlier runs in the cache folder.
    void clearCache();
    long memoryCacheSize();
    long fileCacheSize();
    long memoryCacheSizeInBytes();
    long fileCacheSizeInBytes();
    // -1 (the default): entries never expire.
    void setMaxCacheTime(int seconds);
    void setMaxMemoryCacheSize(long bytes);
    void setMaxFileCacheSize(long bytes);
    // Used in error messages: with a status of 0 a failed download says the device is offline.
    void setInternetConnectivityInformations(const InternetConnectivityInformation& information);

    // Folders whose files "file" URLs may name (subfolders included; links resolved first).
    void setLocalFileRoots(std::vector<std::string> roots);
    std::vector<std::string> getLocalFileRoots();

    // Bounds of each download: body size and lowest speed (generous defaults; no overall
    // time-out). A download past them fails with 3002 and libcurl's code underneath. Applies
    // to downloads that start afterwards.
    void setTransferLimits(const common_code::TransferLimits& limits);
    common_code::TransferLimits getTransferLimits();

private:
    std::unique_ptr<ResourceManagerImpl> impl_;
};

}  // namespace norvaso::universal_sdk
