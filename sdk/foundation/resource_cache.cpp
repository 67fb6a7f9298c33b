#include "sdk/foundation/resource_cache.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>

#include "sdk/foundation/file_manager.h"
#include "sdk/foundation/private_temporary_directory.h"

namespace norvaso::universal_sdk {
namespace {

// Temporary files are "<name>.part-XXXXXX" until renamed to "<name>".
constexpr const char* kPartSuffix = ".part-";

bool allDigits(const std::string& text, std::size_t begin, std::size_t end) {
    if (begin >= end) return false;
    for (std::size_t i = begin; i < end; ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    return true;
}

bool writeAll(int fd, const std::vector<unsigned char>& data) {
    std::size_t written = 0;
    while (written < data.size()) {
        const ssize_t result = ::write(fd, data.data() + written, data.size() - written);
        if (result < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (result == 0) return false;
        written += static_cast<std::size_t>(result);
    }
    return true;
}

// Entries ordered oldest first: by time stamp, then by the order of storing.
template <typename Item>
bool storedEarlier(const Item& a, const Item& b) {
    return a.timestamp != b.timestamp ? a.timestamp < b.timestamp : a.order < b.order;
}

}  // namespace

ResourceCache::ResourceCache(std::string directory, SecondsClock clock, NameHash nameHash)
    : directory_(std::move(directory)), clock_(std::move(clock)), nameHash_(std::move(nameHash)) {
    if (!clock_) clock_ = systemSeconds;
    if (!nameHash_) nameHash_ = [](const std::string& url) {
        return static_cast<std::uint64_t>(std::hash<std::string>{}(url));
    };
}

bool ResourceCache::expired(long timestamp, long now) const {
    const int maxCacheTime = maxCacheTime_;
    return maxCacheTime != -1 && now - timestamp >= maxCacheTime;
}

std::optional<ResourceCache::MemoryCacheItem> ResourceCache::getMemoryCachedItem(const std::string& url) {
    std::lock_guard lock(mutex_);
    const auto entry = memoryEntries_.find(url);
    if (entry == memoryEntries_.end()) return std::nullopt;
    if (maxCacheTime_ != -1 && expired(entry->second.timestamp, clock_())) {
        deleteMemoryCachedItem(entry);
        return std::nullopt;
    }
    return entry->second;
}

std::optional<ResourceCache::FileCacheItem> ResourceCache::getPathToFileCachedItem(const std::string& url) {
    std::lock_guard lock(mutex_);
    const auto entry = fileEntries_.find(url);
    if (entry == fileEntries_.end()) return std::nullopt;
    if (maxCacheTime_ != -1 && expired(entry->second.timestamp, clock_())) {
        deleteFileCachedItem(entry);
        return std::nullopt;
    }
    return entry->second;
}

bool ResourceCache::cacheItem(Request& request) {
    std::lock_guard lock(mutex_);
    const long now = clock_();
    if (hasFlag(request.flags, request_flag::kMemory)) {
        if (memoryCacheBytes_ > maxMemoryCacheSize_) cleanUpMemoryCache();
        const long size = static_cast<long>(request.data->size());
        MemoryCacheItem& item = memoryEntries_[request.url];
        memoryCacheBytes_ += size - (item.data ? static_cast<long>(item.data->size()) : 0);
        item.data = request.data;
        item.timestamp = now;
        item.order = nextOrder_++;
    }
    if (!hasFlag(request.flags, request_flag::kFile)) return false;
    if (fileCacheBytes_ > maxFileCacheSize_) cleanUpFileCache();
    request.filePath = saveToFileLocked(request.url, *request.data);
    return !request.filePath.empty();
}

std::string ResourceCache::saveToFile(const std::string& url, const std::vector<unsigned char>& data) {
    std::lock_guard lock(mutex_);
    return saveToFileLocked(url, data);
}

std::string ResourceCache::saveToFileLocked(const std::string& url,
                                            const std::vector<unsigned char>& data) {
    if (const auto existing = fileEntries_.find(url); existing != fileEntries_.end())
        deleteFileCachedItem(existing);

    // The folder may have been removed (or opened to others) since the cache was made.
    if (!common_code::ensurePrivateDirectory(directory_)) return {};

    std::uint64_t name = nameHash_(url);
    while (fileNames_.count(name) != 0) ++name;
    const std::string path = directory_ + "/" + std::to_string(name);

    std::string temporary = path + kPartSuffix + "XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return {};
    const bool written = writeAll(fd, data);
    const bool closed = ::close(fd) == 0;
    if (!written || !closed || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return {};
    }

    FileCacheItem& item = fileEntries_[url];
    item.path = path;
    item.timestamp = clock_();
    item.size = static_cast<long>(data.size());
    item.order = nextOrder_++;
    item.name = name;
    fileNames_[name] = url;
    fileCacheBytes_ += item.size;
    return path;
}

std::shared_ptr<std::vector<unsigned char>> ResourceCache::loadFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return nullptr;
    auto data = std::make_shared<std::vector<unsigned char>>();
    struct stat info {};
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    if (ok) data->reserve(static_cast<std::size_t>(info.st_size));
    unsigned char buffer[65536];
    while (ok) {
        const ssize_t got = ::read(fd, buffer, sizeof(buffer));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) ok = false;
        if (got <= 0) break;
        data->insert(data->end(), buffer, buffer + got);
    }
    ::close(fd);
    return ok ? data : nullptr;
}

std::shared_ptr<std::vector<unsigned char>> ResourceCache::loadFileCachedItem(const std::string& url) {
    std::lock_guard lock(mutex_);
    const auto file = fileEntries_.find(url);
    if (file == fileEntries_.end()) return nullptr;
    auto data = loadFile(file->second.path);
    if (!data) return nullptr;
    MemoryCacheItem& item = memoryEntries_[url];
    memoryCacheBytes_ += static_cast<long>(data->size()) -
                         (item.data ? static_cast<long>(item.data->size()) : 0);
    item.data = data;
    item.timestamp = file->second.timestamp;
    item.order = nextOrder_++;
    return data;
}

void ResourceCache::deleteMemoryCachedItem(MemoryEntries::iterator entry) {
    memoryCacheBytes_ -= static_cast<long>(entry->second.data->size());
    memoryEntries_.erase(entry);
}

void ResourceCache::deleteFileCachedItem(FileEntries::iterator entry) {
    fileCacheBytes_ -= entry->second.size;
    ::unlink(entry->second.path.c_str());
    fileNames_.erase(entry->second.name);
    fileEntries_.erase(entry);
}

// Deletes entries older than the max cache time (when it is 0 or more), then, while the bytes
// exceed the limit, the entries stored earliest.
template <typename Entries, typename Delete>
void ResourceCache::cleanUp(Entries& entries, const long& bytes, long limit, Delete deleteEntry) {
    const int maxCacheTime = maxCacheTime_;
    if (maxCacheTime >= 0) {
        const long now = clock_();
        for (auto entry = entries.begin(); entry != entries.end();) {
            const auto next = std::next(entry);
            if (now - entry->second.timestamp > maxCacheTime) deleteEntry(entry);
            entry = next;
        }
    }
    if (bytes <= limit) return;
    std::vector<typename Entries::iterator> oldestFirst;
    for (auto entry = entries.begin(); entry != entries.end(); ++entry) oldestFirst.push_back(entry);
    std::sort(oldestFirst.begin(), oldestFirst.end(),
              [](const auto& a, const auto& b) { return storedEarlier(a->second, b->second); });
    for (const auto& entry : oldestFirst) {
        if (bytes <= limit) break;
        deleteEntry(entry);
    }
}

void ResourceCache::cleanUpMemoryCache() {
    cleanUp(memoryEntries_, memoryCacheBytes_, maxMemoryCacheSize_,
            [this](MemoryEntries::iterator entry) { deleteMemoryCachedItem(entry); });
}

void ResourceCache::cleanUpFileCache() {
    cleanUp(fileEntries_, fileCacheBytes_, maxFileCacheSize_,
            [this](FileEntries::iterator entry) { deleteFileCachedItem(entry); });
}

void ResourceCache::resetMemoryCache() {
    std::lock_guard lock(mutex_);
    memoryEntries_.clear();
    memoryCacheBytes_ = 0;
}

void ResourceCache::resetFileCache() {
    std::lock_guard lock(mutex_);
    while (!fileEntries_.empty()) deleteFileCachedItem(fileEntries_.begin());
}

void ResourceCache::clearCache() {
    resetFileCache();
    resetMemoryCache();
    std::lock_guard lock(mutex_);
    const int dirFd = ::open(directory_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) return;
    DIR* dir = ::fdopendir(dirFd);
    if (dir == nullptr) {
        ::close(dirFd);
        return;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (isCacheFileName(name)) names.push_back(name);
    }
    for (const std::string& name : names) {
        struct stat info {};
        if (::fstatat(dirFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode))
            ::unlinkat(dirFd, name.c_str(), 0);
    }
    ::closedir(dir);  // closes dirFd
}

bool ResourceCache::isCacheFileName(const std::string& name) {
    const std::size_t part = name.find(kPartSuffix);
    if (part == std::string::npos) return name.size() <= 20 && allDigits(name, 0, name.size());
    const std::size_t suffix = part + std::char_traits<char>::length(kPartSuffix);
    return part <= 20 && allDigits(name, 0, part) && name.size() == suffix + 6;
}

long ResourceCache::getMemoryCacheSize() {
    std::lock_guard lock(mutex_);
    return static_cast<long>(memoryEntries_.size());
}

long ResourceCache::getFileCacheSize() {
    std::lock_guard lock(mutex_);
    return static_cast<long>(fileEntries_.size());
}

long ResourceCache::getMemoryCacheSizeInBytes() {
    std::lock_guard lock(mutex_);
    return memoryCacheBytes_;
}

long ResourceCache::getFileCacheSizeInBytes() {
    std::lock_guard lock(mutex_);
    return fileCacheBytes_;
}

std::string ResourceCache::toString(const long& value) { return std::to_string(value); }

long ResourceCache::fromString(const std::string& text) {
    long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return 0;
    return value;
}

}  // namespace norvaso::universal_sdk
