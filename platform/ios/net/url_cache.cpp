#include "platform/ios/net/url_cache.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "platform/ios/net/load_url_operation.h"
#include "platform/shims/foundation/bundle.h"

namespace norvaso::ios {

namespace {

constexpr const char* kRepositoryFolder = "NVUrlCache";

std::string userCachesDirectory() {
    auto xdg = foundation::ProcessInfo::environmentValue("XDG_CACHE_HOME");
    if (xdg && !xdg->empty() && (*xdg)[0] == '/') return *xdg + "/cellomar";
    auto home = foundation::ProcessInfo::environmentValue("HOME");
    if (home && !home->empty() && (*home)[0] == '/') return *home + "/.cache/cellomar";
    return {};
}

// A name that stays one entry of its folder.
bool isPlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos && name.size() <= NAME_MAX;
}

class Fd {
  public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    void reset(int fd) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

  private:
    int fd_;
};

// Opens (and with `create` makes, mode 0700) the sub-folder `name` of `parent` without
// following a link; -1 on failure.
int openFolderAt(int parent, const std::string& name, bool create) {
    if (create && ::mkdirat(parent, name.c_str(), 0700) != 0 && errno != EEXIST) return -1;
    return ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

bool writeAll(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// The whole regular file `name` of `folder` and its modification time; none for anything else.
std::optional<std::pair<std::vector<std::uint8_t>, std::chrono::system_clock::time_point>>
readFileAt(int folder, const std::string& name) {
    Fd fd(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) return std::nullopt;
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t got = ::read(fd.get(), bytes.data() + done, bytes.size() - done);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += static_cast<std::size_t>(got);
    }
    bytes.resize(done);
    auto modified = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(info.st_mtim.tv_sec) +
            std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
    return std::make_pair(std::move(bytes), modified);
}

bool startsWithWebScheme(const std::string& url) {
    return url.rfind("http", 0) == 0 || url.rfind("HTTP", 0) == 0;
}

}  // namespace

std::shared_ptr<NVUrlCache> NVUrlCache::instance() {
    static std::shared_ptr<NVUrlCache> shared = create();
    return shared;
}

std::shared_ptr<NVUrlCache> NVUrlCache::create(std::optional<std::string> cachesDirectory) {
    return std::shared_ptr<NVUrlCache>(
        new NVUrlCache(cachesDirectory ? *cachesDirectory : userCachesDirectory()));
}

NVUrlCache::NVUrlCache(std::string cachesDirectory)
    : applicationBundleFilePath_(std::move(cachesDirectory)) {
    if (!applicationBundleFilePath_.empty())
        repositoryFilePath_ = applicationBundleFilePath_ + "/" + kRepositoryFolder;
}

void NVUrlCache::setMainBundle(std::optional<foundation::Bundle> bundle) {
    std::lock_guard lock(mutex_);
    bundle_ = std::move(bundle);
}

double NVUrlCache::cacheLifetime() const {
    std::lock_guard lock(mutex_);
    return cacheLifetime_;
}

void NVUrlCache::setCacheLifetime(double seconds) {
    std::lock_guard lock(mutex_);
    cacheLifetime_ = seconds;
}

void NVUrlCache::setCacheLifetimeInDays(float days) {
    setCacheLifetime(std::trunc(static_cast<double>(days) * 86400.0));
}

std::string NVUrlCache::filenameForUrl(const std::string& url) {
    static const char* kept = "-_.!~*'();?@&=+$,";
    static const char* hex = "0123456789ABCDEF";
    std::string name;
    name.reserve(url.size());
    for (unsigned char c : url) {
        bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (alnum || (c != 0 && std::strchr(kept, c) != nullptr)) {
            name.push_back(static_cast<char>(c));
        } else {
            name.push_back('%');
            name.push_back(hex[c >> 4]);
            name.push_back(hex[c & 15]);
        }
    }
    return name;
}

std::optional<std::string> NVUrlCache::filePathForUrl(const std::string& url) const {
    if (repositoryFilePath_.empty()) return std::nullopt;
    std::string name = filenameForUrl(url);
    if (!isPlainName(name)) return std::nullopt;
    return repositoryFilePath_ + "/" + name;
}

int NVUrlCache::openRepository(bool create) const {
    if (applicationBundleFilePath_.empty()) return -1;
    if (create) {
        // The caches folder and its parents, as far as they are missing.
        std::string path;
        std::stringstream parts(applicationBundleFilePath_);
        std::string part;
        while (std::getline(parts, part, '/')) {
            if (part.empty()) continue;
            path += "/" + part;
            if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return -1;
        }
    }
    Fd caches(::open(applicationBundleFilePath_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (caches.get() < 0) return -1;
    Fd repository(openFolderAt(caches.get(), kRepositoryFolder, create));
    if (repository.get() < 0) return -1;
    struct stat info {};
    // A folder others can write to could be swapped under us.
    if (::fstat(repository.get(), &info) != 0 || info.st_uid != ::geteuid() ||
        (info.st_mode & 022) != 0) {
        return -1;
    }
    return repository.release();
}

bool NVUrlCache::writeFile(int folder, const std::string& name, const NVData& data) const {
    if (!data || !isPlainName(name)) return false;
    // Written beside and renamed over, so a reader never sees half a file and a link in the
    // way is replaced rather than followed.
    static std::atomic<unsigned> counter{0};
    std::string temporary = ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    Fd fd(::openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                   0600));
    if (fd.get() < 0) return false;
    bool ok = writeAll(fd.get(), data->data(), data->size());
    ::close(fd.release());
    if (!ok || ::renameat(folder, temporary.c_str(), folder, name.c_str()) != 0) {
        ::unlinkat(folder, temporary.c_str(), 0);
        return false;
    }
    return true;
}

void NVUrlCache::setObject(NVData data, const std::string& url, bool persist) {
    if (!data || url.empty()) return;
    std::lock_guard lock(mutex_);
    memoryCacheSize_ += static_cast<std::int64_t>(data->size());
    memoryCache_[url] = std::move(data);
    if (persist) dirtyEntries_.insert(url);
}

bool NVUrlCache::isDirty(const std::string& url) const {
    std::lock_guard lock(mutex_);
    return dirtyEntries_.count(url) != 0;
}

bool NVUrlCache::isInMemory(const std::string& url) const {
    std::lock_guard lock(mutex_);
    return memoryCache_.count(url) != 0;
}

bool NVUrlCache::isDataInCacheForUrl(const std::string& url) const {
    if (url.empty()) return false;
    if (isInMemory(url)) return true;
    std::string name = filenameForUrl(url);
    if (!isPlainName(name)) return false;
    Fd folder(openRepository(false));
    if (folder.get() < 0) return false;
    struct stat info {};
    return ::fstatat(folder.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISREG(info.st_mode);
}

NVData NVUrlCache::readBundleResource(const std::string& url) const {
    std::optional<foundation::Bundle> bundle;
    {
        std::lock_guard lock(mutex_);
        bundle = bundle_;
    }
    if (!bundle) return nullptr;
    std::string last =
        url.substr(url.find_last_of('/') == std::string::npos ? 0 : url.find_last_of('/') + 1);
    std::string name = last.substr(0, last.find('.'));
    auto dot = last.find_last_of('.');
    std::string type = dot == std::string::npos ? std::string() : last.substr(dot + 1);
    auto path = bundle->pathForResource(name, type);
    if (!path) return nullptr;
    std::ifstream file(*path, std::ios::binary);
    if (!file) return nullptr;
    auto bytes = std::make_shared<std::vector<std::uint8_t>>((std::istreambuf_iterator<char>(file)),
                                                             std::istreambuf_iterator<char>());
    if (bytes->empty()) return nullptr;
    return bytes;
}

NVData NVUrlCache::cachedDataForUrl(const std::string& url) {
    if (url.empty()) return nullptr;
    {
        std::lock_guard lock(mutex_);
        auto found = memoryCache_.find(url);
        if (found != memoryCache_.end())
            return found->second && !found->second->empty() ? found->second : nullptr;
    }
    if (!startsWithWebScheme(url)) return readBundleResource(url);
    std::string name = filenameForUrl(url);
    if (!isPlainName(name)) return nullptr;
    Fd folder(openRepository(false));
    if (folder.get() < 0) return nullptr;
    auto file = readFileAt(folder.get(), name);
    if (!file) return nullptr;
    double age =
        std::chrono::duration<double>(std::chrono::system_clock::now() - file->second).count();
    if (age > cacheLifetime()) return nullptr;  // stale: kept on disk, but loaded again
    if (file->first.empty()) return nullptr;
    NVData data = std::make_shared<const std::vector<std::uint8_t>>(std::move(file->first));
    setObject(data, url, false);
    return data;
}

void NVUrlCache::removeObjectForUrl(const std::string& url) {
    if (url.empty()) return;
    persistObjectsToDisk();
    std::lock_guard lock(mutex_);
    dirtyEntries_.erase(url);
    memoryCache_.erase(url);
}

void NVUrlCache::fetchDataForUrl(const std::string& url, NVSelector selector,
                                 NVUrlContextPtr context) {
    if (url.empty()) return;
    if (!context) context = std::make_shared<NVUrlContext>();
    if (NVData data = cachedDataForUrl(url)) {
        context->set(kNVUrlcacheData, data);
        if (selector) std::thread([selector, context] { selector(context); }).detach();
        return;
    }
    std::shared_ptr<NVUrlLoader> loader;
    NVData landed;
    {
        std::lock_guard lock(mutex_);
        auto pending = pendingUrlToUrlLoaders_.find(url);
        if (pending != pendingUrlToUrlLoaders_.end()) {
            if (selector)
                pending->second->addListener(NVCallback(nullptr, std::move(selector)), context);
            return;
        }
        // A load may have ended since the lookup above; its data is stored before its loader
        // leaves the pending table, so a second download is never started for it.
        auto stored = memoryCache_.find(url);
        if (stored != memoryCache_.end() && stored->second && !stored->second->empty()) {
            landed = stored->second;
        } else {
            loader = NVUrlLoader::create();
            pendingUrlToUrlLoaders_[url] = loader;
            loader->setUrl(url);
            loader->setDelegate(std::static_pointer_cast<NVUrlLoaderDelegate>(shared_from_this()));
            loader->setContext(context);
            loader->setRunInPriorityRunloop(true);
            if (selector) loader->addListener(NVCallback(nullptr, selector), context);
        }
    }
    if (landed) {
        context->set(kNVUrlcacheData, landed);
        if (selector) std::thread([selector, context] { selector(context); }).detach();
        return;
    }
    context->set(kNVUrlcacheOperation, std::weak_ptr<NVUrlLoader>(loader));
    loader->startLoading();
}

void NVUrlCache::prefetchDataForUrl(const std::string& url) {
    if (!isDataInCacheForUrl(url))
        fetchDataForUrl(url, NVSelector(), std::make_shared<NVUrlContext>());
}

std::shared_ptr<NVUrlLoader> NVUrlCache::pendingLoaderForUrl(const std::string& url) const {
    std::lock_guard lock(mutex_);
    auto found = pendingUrlToUrlLoaders_.find(url);
    return found == pendingUrlToUrlLoaders_.end() ? nullptr : found->second;
}

void NVUrlCache::urlLoaderDidFinishLoading(NVUrlLoader& loader) {
    std::string url = loader.url();
    if (url.empty()) return;
    NVUrlContextPtr context = loader.context();
    if (context) {
        if (NVData data = context->data()) setObject(data, url, true);
    }
    std::shared_ptr<NVUrlLoader> keep;
    {
        std::lock_guard lock(mutex_);
        auto found = pendingUrlToUrlLoaders_.find(url);
        if (found != pendingUrlToUrlLoaders_.end() && found->second.get() == &loader) {
            keep = found->second;
            pendingUrlToUrlLoaders_.erase(found);
        }
    }
    // Loads that refresh an entry are never made; nobody would wait for one.
    if (context && context->has(kNVUrlcacheIsUpdateOperation)) return;
    loader.notifyListeners();
}

void NVUrlCache::fetchDataForUrl(const std::string& url, NVSelector selector,
                                 std::function<void()> failure, NVUrlContextPtr context) {
    if (url.empty()) return;
    if (!context) context = std::make_shared<NVUrlContext>();
    if (NVData data = cachedDataForUrl(url)) {
        context->set(kNVUrlcacheData, data);
        if (selector) std::thread([selector, context] { selector(context); }).detach();
        return;
    }
    auto operation = NVErrorHandledURLOperation::create(
        url, std::move(selector), std::move(failure), context, weak_from_this());
    context->set(kNVUrlcacheOperation, std::weak_ptr<NVLoadUrlOperation>(operation));
    operation->main();
}

void NVUrlCache::dataDidFinishLoadingWithContext(const NVUrlContextPtr& context) {
    if (!context) return;
    auto weak = context->get<std::weak_ptr<NVLoadUrlOperation>>(kNVUrlcacheOperation);
    auto operation = weak ? weak->lock() : nullptr;
    if (!operation) return;
    if (NVData data = operation->data()) setObject(data, operation->url(), true);
    if (operation->selector()) operation->selector()(context);
}

void NVUrlCache::persistObjectsToDisk() {
    std::vector<std::pair<std::string, NVData>> entries;
    {
        std::lock_guard lock(mutex_);
        if (dirtyEntries_.empty()) return;
        for (const auto& url : dirtyEntries_) {
            auto found = memoryCache_.find(url);
            if (found != memoryCache_.end()) entries.emplace_back(url, found->second);
        }
        dirtyEntries_.clear();
    }
    std::lock_guard disk(diskMutex_);
    Fd folder(openRepository(true));
    if (folder.get() < 0) return;  // memory only
    for (const auto& [url, data] : entries) writeFile(folder.get(), filenameForUrl(url), data);
}

void NVUrlCache::persistObjectToDiskWithUrl(const std::string& url) {
    if (url.empty()) return;
    NVData data = cachedDataForUrl(url);
    if (data) {
        std::lock_guard disk(diskMutex_);
        Fd folder(openRepository(true));
        if (folder.get() >= 0) writeFile(folder.get(), filenameForUrl(url), data);
    }
    std::lock_guard lock(mutex_);
    dirtyEntries_.erase(url);
}

std::optional<std::string> NVUrlCache::absoluteFilePathForObjectWithUrl(const std::string& url) {
    persistObjectToDiskWithUrl(url);
    return filePathForUrl(url);
}

std::optional<std::string> NVUrlCache::persistDataToDisk(const NVData& data,
                                                         const std::string& name,
                                                         const std::string& subPath) {
    if (!data || name.empty() || subPath.empty() || !isPlainName(name)) return std::nullopt;
    if (subPath[0] == '/') return std::nullopt;
    std::vector<std::string> parts;
    std::stringstream stream(subPath);
    std::string part;
    while (std::getline(stream, part, '/')) {
        if (part.empty()) continue;
        if (!isPlainName(part)) return std::nullopt;  // "." and ".." would leave or blur the folder
        parts.push_back(part);
    }
    if (parts.empty()) return std::nullopt;
    std::lock_guard disk(diskMutex_);
    Fd folder(openRepository(true));
    if (folder.get() < 0) return std::nullopt;
    std::string path = repositoryFilePath_;
    for (const auto& component : parts) {
        Fd next(openFolderAt(folder.get(), component, true));
        if (next.get() < 0) return std::nullopt;
        folder.reset(next.release());
        path += "/" + component;
    }
    if (!writeFile(folder.get(), name, data)) return std::nullopt;
    return path + "/" + name;
}

void NVUrlCache::freeMemoryCache() {
    persistObjectsToDisk();
    {
        std::lock_guard lock(mutex_);
        memoryCache_.clear();
        memoryCacheSize_ = 0;
    }
    std::lock_guard lock(imageMutex_);
    imageCache_.clear();
    imageCacheSize_ = 0;
}

void NVUrlCache::setImage(std::shared_ptr<const uikit::UIImage> image, const std::string& url) {
    if (!image || url.empty()) return;
    std::lock_guard lock(imageMutex_);
    imageCacheSize_ += std::int64_t{image->pixels().width} * image->pixels().height * 4;
    imageCache_[url] = std::move(image);
}

void NVUrlCache::removeImage(const std::shared_ptr<const uikit::UIImage>& image,
                             const std::string& url) {
    if (!image || url.empty()) return;
    std::lock_guard lock(imageMutex_);
    imageCache_.erase(url);
    imageCacheSize_ -= std::int64_t{image->pixels().width} * image->pixels().height * 4;
}

std::shared_ptr<const uikit::UIImage> NVUrlCache::imageForUrl(const std::string& url) const {
    std::lock_guard lock(imageMutex_);
    auto preset = presetImages_.find(url);
    if (preset != presetImages_.end()) return preset->second;
    auto found = imageCache_.find(url);
    return found == imageCache_.end() ? nullptr : found->second;
}

void NVUrlCache::addPresetImage(std::shared_ptr<const uikit::UIImage> image,
                                const std::string& url) {
    if (!image || url.empty()) return;
    std::lock_guard lock(imageMutex_);
    presetImages_[url] = std::move(image);
}

std::int64_t NVUrlCache::imageCacheSize() const {
    std::lock_guard lock(imageMutex_);
    return imageCacheSize_;
}

void NVUrlCache::cancelAllLoadingMediaLoader() {}

}  // namespace norvaso::ios
