#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "platform/ios/net/url_context.h"
#include "platform/ios/net/url_loader.h"
#include "platform/shims/foundation/bundle.h"
#include "platform/shims/uikit/uikit.h"

namespace norvaso::ios {

class NVLoadUrlOperation;

// The process-wide cache of downloaded media: data by URL text in memory, a copy on disk with a
// lifetime, decoded images, and the loads in flight so that requesters of one URL share one
// download.
//
// The disk copy lives in "<caches>/NVUrlCache" (caches: $XDG_CACHE_HOME/cellomar, else
// ~/.cache/cellomar), a folder of mode 0700; files are opened without following links and named
// by the escaped URL, so a name never leaves the folder.
//
// Threads: any; every table is guarded.
class NVUrlCache : public NVUrlLoaderDelegate, public std::enable_shared_from_this<NVUrlCache> {
  public:
    static constexpr double kDefaultLifetimeSeconds = 604800;

    // The shared cache, created once on first use.
    static std::shared_ptr<NVUrlCache> instance();
    // A cache over the given caches folder (tests and tools); none: the user's caches folder.
    static std::shared_ptr<NVUrlCache> create(
        std::optional<std::string> cachesDirectory = std::nullopt);

    // Where bundle resources (URL texts that are not web URLs) are looked up.
    void setMainBundle(std::optional<foundation::Bundle> bundle);

    double cacheLifetime() const;
    void setCacheLifetime(double seconds);
    // Days times 86400, truncated to whole seconds.
    void setCacheLifetimeInDays(float days);

    const std::string& applicationBundleFilePath() const { return applicationBundleFilePath_; }
    const std::string& repositoryFilePath() const { return repositoryFilePath_; }

    // The URL percent-escaped as a file name: bytes a URL may not hold, and also ":" and "/",
    // become %XX.
    static std::string filenameForUrl(const std::string& url);
    // None when the name is no usable file name ("." or "..", longer than a name may be): such
    // an entry stays in memory only.
    std::optional<std::string> filePathForUrl(const std::string& url) const;

    void setObject(NVData data, const std::string& url, bool persist = true);
    bool isDataInCacheForUrl(const std::string& url) const;
    NVData cachedDataForUrl(const std::string& url);
    void removeObjectForUrl(const std::string& url);
    bool isDirty(const std::string& url) const;
    bool isInMemory(const std::string& url) const;

    // Shared download; `selector` empty: nobody is called (a prefetch).
    void fetchDataForUrl(const std::string& url, NVSelector selector, NVUrlContextPtr context);
    // Own download; a 404 calls `failure` (when given) in place of `selector`.
    void fetchDataForUrl(const std::string& url, NVSelector selector, std::function<void()> failure,
                         NVUrlContextPtr context);
    void prefetchDataForUrl(const std::string& url);
    void urlLoaderDidFinishLoading(NVUrlLoader& loader) override;
    void dataDidFinishLoadingWithContext(const NVUrlContextPtr& context);
    std::shared_ptr<NVUrlLoader> pendingLoaderForUrl(const std::string& url) const;

    void persistObjectsToDisk();
    void persistObjectToDiskWithUrl(const std::string& url);
    std::optional<std::string> absoluteFilePathForObjectWithUrl(const std::string& url);
    // Writes `data` as `name` in the sub-folder `subPath` of the cache folder; the full path, or
    // none. Names and sub-folders that would leave the cache folder are refused.
    std::optional<std::string> persistDataToDisk(const NVData& data, const std::string& name,
                                                 const std::string& subPath);
    void freeMemoryCache();

    void setImage(std::shared_ptr<const uikit::UIImage> image, const std::string& url);
    void removeImage(const std::shared_ptr<const uikit::UIImage>& image, const std::string& url);
    std::shared_ptr<const uikit::UIImage> imageForUrl(const std::string& url) const;
    void addPresetImage(std::shared_ptr<const uikit::UIImage> image, const std::string& url);
    std::int64_t imageCacheSize() const;
    // Loads that refresh entries are never made, so this cancels nothing.
    void cancelAllLoadingMediaLoader();

  private:
    explicit NVUrlCache(std::string cachesDirectory);
    // The cache folder, made when `create`; -1 when it is missing or cannot be trusted.
    int openRepository(bool create) const;
    bool writeFile(int folder, const std::string& name, const NVData& data) const;
    NVData readBundleResource(const std::string& url) const;

    std::string applicationBundleFilePath_;
    std::string repositoryFilePath_;

    mutable std::mutex mutex_;  // memory cache, dirty set, pending loads, lifetime, bundle
    std::map<std::string, NVData> memoryCache_;
    std::set<std::string> dirtyEntries_;
    std::map<std::string, std::shared_ptr<NVUrlLoader>> pendingUrlToUrlLoaders_;
    double cacheLifetime_ = kDefaultLifetimeSeconds;
    std::optional<foundation::Bundle> bundle_;

    mutable std::mutex imageMutex_;
    std::map<std::string, std::shared_ptr<const uikit::UIImage>> imageCache_;
    std::map<std::string, std::shared_ptr<const uikit::UIImage>> presetImages_;
    std::int64_t imageCacheSize_ = 0;
    std::int64_t memoryCacheSize_ = 0;

    mutable std::mutex diskMutex_;  // one writer of the folder at a time
};

}  // namespace norvaso::ios
