#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "sdk/foundation/resource_request.h"
#include "sdk/foundation/seconds_clock.h"

namespace norvaso::universal_sdk {

// The resource manager's caches: fetched bytes in memory (shared, never copied on a hit) and
// fetched resources as files directly in the cache directory, each kept within a byte limit
// by evicting the entries stored earliest. Lookups do not refresh an entry. The cache starts
// empty: files of an earlier run are not reused, and `clearCache` removes them.
//
// A file entry's name is the decimal 64-bit hash of its URL; should two URLs hash alike, the
// later one takes the next free number, so no two entries ever share a file. Files are written
// to a fresh temporary name (created exclusively, so no link is followed) and renamed into
// place, and are readable only by the owner.
//
// Every operation takes the cache's mutex; the limits may be set from any thread.
class ResourceCache {
public:
    struct MemoryCacheItem {
        std::shared_ptr<std::vector<unsigned char>> data;
        long timestamp = 0;  // seconds since the epoch when stored
        std::uint64_t order = 0;
    };
    struct FileCacheItem {
        std::string path;
        long timestamp = 0;
        long size = 0;
        std::uint64_t order = 0;
        std::uint64_t name = 0;
    };
    using NameHash = std::function<std::uint64_t(const std::string&)>;

    static constexpr long kDefaultMaxMemoryCacheSize = 0x500000;  // 5,242,880 bytes
    static constexpr long kDefaultMaxFileCacheSize = 0x3200000;   // 52,428,800 bytes

    // `nameHash` names the files (the standard string hash when empty).
    explicit ResourceCache(std::string directory, SecondsClock clock = systemSeconds,
                           NameHash nameHash = {});
    ResourceCache(const ResourceCache&) = delete;
    ResourceCache& operator=(const ResourceCache&) = delete;

    // The entry, or none. With a max cache time other than -1, an entry at least that old is
    // deleted and none is returned.
    std::optional<MemoryCacheItem> getMemoryCachedItem(const std::string& url);
    std::optional<FileCacheItem> getPathToFileCachedItem(const std::string& url);

    // Stores the fetched request: its bytes in memory when its flags hold 2, in a file when
    // they hold 4 (the file's path becomes the request's file path). True only when a file was
    // asked for and written.
    bool cacheItem(Request& request);
    // Writes the bytes as the URL's file entry, replacing an earlier one; the path, or "" when
    // the directory cannot be made or any write fails (nothing is left behind then).
    std::string saveToFile(const std::string& url, const std::vector<unsigned char>& data);
    // The whole file, or null when it cannot be read. Links are not followed.
    static std::shared_ptr<std::vector<unsigned char>> loadFile(const std::string& path);
    // Loads the URL's file entry into a new memory entry with the file entry's time stamp.
    std::shared_ptr<std::vector<unsigned char>> loadFileCachedItem(const std::string& url);

    void resetMemoryCache();
    void resetFileCache();  // the entries' files go too
    // Both resets, then every other file of the directory that bears a name this cache gives
    // (left by an earlier run or an interrupted write). Nothing else in the folder is touched.
    void clearCache();

    void setMaxCacheTime(int seconds) { maxCacheTime_ = seconds; }
    void setMaxMemoryCacheSize(long bytes) { maxMemoryCacheSize_ = bytes; }
    void setMaxFileCacheSize(long bytes) { maxFileCacheSize_ = bytes; }

    long getMemoryCacheSize();
    long getFileCacheSize();
    long getMemoryCacheSizeInBytes();
    long getFileCacheSizeInBytes();

    const std::string& getDirectory() const { return directory_; }

    static std::string toString(const long& value);
    // 0 when the text is not a whole decimal number.
    static long fromString(const std::string& text);

    // Whether `name` (a file name without folder) is one this cache gives its files.
    static bool isCacheFileName(const std::string& name);

private:
    using MemoryEntries = std::unordered_map<std::string, MemoryCacheItem>;
    using FileEntries = std::unordered_map<std::string, FileCacheItem>;

    bool expired(long timestamp, long now) const;
    void deleteMemoryCachedItem(MemoryEntries::iterator entry);
    void deleteFileCachedItem(FileEntries::iterator entry);
    void cleanUpMemoryCache();
    void cleanUpFileCache();
    template <typename Entries, typename Delete>
    void cleanUp(Entries& entries, const long& bytes, long limit, Delete deleteEntry);
    std::string saveToFileLocked(const std::string& url, const std::vector<unsigned char>& data);

    std::string directory_;
    SecondsClock clock_;
    NameHash nameHash_;
    std::atomic<int> maxCacheTime_{-1};
    std::atomic<long> maxMemoryCacheSize_{kDefaultMaxMemoryCacheSize};
    std::atomic<long> maxFileCacheSize_{kDefaultMaxFileCacheSize};
    long fileCacheBytes_ = 0;
    long memoryCacheBytes_ = 0;
    MemoryEntries memoryEntries_;
    FileEntries fileEntries_;
    std::unordered_map<std::uint64_t, std::string> fileNames_;  // name -> URL of the entry
    std::uint64_t nextOrder_ = 0;
    std::mutex mutex_;
};

}  // namespace norvaso::universal_sdk
