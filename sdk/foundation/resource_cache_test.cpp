#include "sdk/foundation/resource_cache.h"

#include <signal.h>
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "testsupport/temp_dir.h"
#include "testsupport/files.h"

using norvaso::testing::readFileBytes;

namespace norvaso::universal_sdk {
namespace {

class NoReceiver : public ResourceManagerCallbackInterface {
public:
    void responseData(const void*, std::shared_ptr<std::vector<unsigned char>>, long) override {}
    void responseFile(const void*, const std::string&, long) override {}
    void responseError(const void*, const sdk::Error&) override {}
};

std::set<std::string> filesIn(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        names.insert(entry.path().lexically_relative(folder).string());
    return names;
}

class ResourceCacheTest : public ::testing::Test {
protected:
    // A fetched request for `url` with `size` bytes of `fill`.
    std::unique_ptr<Request> fetched(const std::string& url, unsigned long flags, std::size_t size,
                                     unsigned char fill = 7) {
        auto request = std::make_unique<Request>(url, this, receiver_, RequestFlags(flags));
        request->data->assign(size, fill);
        return request;
    }

    long now_ = 1000;
    testing::TempDir folder_;
    ResourceCache cache_{folder_.str(), [this] { return now_; }};
    NoReceiver receiver_;
};

TEST_F(ResourceCacheTest, MemoryLimitEvictsOldestFirstBeforeStoring) {
    std::vector<std::shared_ptr<std::vector<unsigned char>>> stored;
    for (int i = 0; i < 6; ++i) {
        auto request = fetched("http://h/" + std::to_string(i), 2, 1000000);
        stored.push_back(request->data);
        EXPECT_FALSE(cache_.cacheItem(*request));  // no file was asked for
    }
    // The limit is exceeded only after the sixth: all six stay.
    EXPECT_EQ(cache_.getMemoryCacheSize(), 6);
    EXPECT_EQ(cache_.getMemoryCacheSizeInBytes(), 6000000);

    cache_.cacheItem(*fetched("http://h/6", 2, 1000000));
    EXPECT_EQ(cache_.getMemoryCacheSize(), 6);
    EXPECT_EQ(cache_.getMemoryCacheSizeInBytes(), 6000000);
    EXPECT_FALSE(cache_.getMemoryCachedItem("http://h/0"));
    for (int i = 1; i < 7; ++i) EXPECT_TRUE(cache_.getMemoryCachedItem("http://h/" + std::to_string(i)));
    // A receiver keeps an evicted resource's bytes.
    EXPECT_EQ(stored[0]->size(), 1000000u);

    // Lookups do not refresh: after a hit on 1, 1 is still the next to go.
    cache_.setMaxMemoryCacheSize(2500000);
    ASSERT_TRUE(cache_.getMemoryCachedItem("http://h/1"));
    cache_.cacheItem(*fetched("http://h/7", 2, 1000000));
    EXPECT_FALSE(cache_.getMemoryCachedItem("http://h/1"));
    EXPECT_FALSE(cache_.getMemoryCachedItem("http://h/4"));
    EXPECT_TRUE(cache_.getMemoryCachedItem("http://h/5"));
    EXPECT_EQ(cache_.getMemoryCacheSizeInBytes(), 3000000);

    // Storing a URL again replaces its bytes and counts the difference.
    cache_.cacheItem(*fetched("http://h/7", 2, 10));
    EXPECT_EQ(cache_.getMemoryCacheSizeInBytes(), 1000010);
}

TEST_F(ResourceCacheTest, HitSharesTheStoredBytes) {
    auto request = fetched("http://h/a", 2, 100);
    cache_.cacheItem(*request);
    const auto hit = cache_.getMemoryCachedItem("http://h/a");
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->data.get(), request->data.get());
    EXPECT_EQ(hit->timestamp, 1000);
}

TEST_F(ResourceCacheTest, FileLimitEvictsOldestFilesFirst) {
    cache_.setMaxFileCacheSize(2500);
    std::vector<std::string> paths;
    for (int i = 0; i < 4; ++i) {
        auto request = fetched("http://h/" + std::to_string(i), 4, 1000, static_cast<unsigned char>(i));
        ASSERT_TRUE(cache_.cacheItem(*request));
        paths.push_back(request->filePath);
        ++now_;
    }
    // Before the fourth the sum (3000) was above 2500: the first went.
    EXPECT_EQ(cache_.getFileCacheSize(), 3);
    EXPECT_EQ(cache_.getFileCacheSizeInBytes(), 3000);
    EXPECT_FALSE(cache_.getPathToFileCachedItem("http://h/0"));
    EXPECT_FALSE(std::filesystem::exists(paths[0]));
    for (int i = 1; i < 4; ++i) {
        const auto hit = cache_.getPathToFileCachedItem("http://h/" + std::to_string(i));
        ASSERT_TRUE(hit);
        EXPECT_EQ(hit->path, paths[i]);
        EXPECT_EQ(hit->timestamp, 1000 + i);
        EXPECT_EQ(readFileBytes(paths[i]), std::vector<unsigned char>(1000, static_cast<unsigned char>(i)));
    }
    EXPECT_EQ(filesIn(folder_.path()).size(), 3u);
}

TEST_F(ResourceCacheTest, EntriesExpireAtTheMaxCacheTime) {
    cache_.setMaxCacheTime(10);
    auto request = fetched("http://h/a", 6, 100);
    ASSERT_TRUE(cache_.cacheItem(*request));
    now_ += 9;
    EXPECT_TRUE(cache_.getMemoryCachedItem("http://h/a"));
    EXPECT_TRUE(cache_.getPathToFileCachedItem("http://h/a"));
    now_ += 1;
    EXPECT_FALSE(cache_.getMemoryCachedItem("http://h/a"));
    EXPECT_FALSE(cache_.getPathToFileCachedItem("http://h/a"));
    // Deleted at the lookup, with the file.
    EXPECT_EQ(cache_.getMemoryCacheSize(), 0);
    EXPECT_EQ(cache_.getFileCacheSizeInBytes(), 0);
    EXPECT_FALSE(std::filesystem::exists(request->filePath));
}

TEST_F(ResourceCacheTest, OneFilePerUrl) {
    auto first = fetched("http://h/a", 4, 10, 1);
    auto again = fetched("http://h/a", 4, 20, 2);
    auto other = fetched("http://h/b", 4, 30, 3);
    ASSERT_TRUE(cache_.cacheItem(*first));
    ASSERT_TRUE(cache_.cacheItem(*again));
    ASSERT_TRUE(cache_.cacheItem(*other));
    EXPECT_EQ(first->filePath, again->filePath);
    EXPECT_NE(first->filePath, other->filePath);
    EXPECT_EQ(std::filesystem::path(first->filePath).parent_path(), folder_.path());
    EXPECT_EQ(std::filesystem::path(first->filePath).filename().string(),
              std::to_string(std::hash<std::string>{}("http://h/a")));
    EXPECT_EQ(filesIn(folder_.path()).size(), 2u);
    EXPECT_EQ(readFileBytes(again->filePath), std::vector<unsigned char>(20, 2));
    EXPECT_EQ(cache_.getFileCacheSizeInBytes(), 50);
    // Private to the user.
    EXPECT_EQ(std::filesystem::status(other->filePath).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(ResourceCacheTest, UrlsWhoseNamesCollideKeepTheirOwnFiles) {
    ResourceCache colliding(folder_.str(), [] { return 0L; }, [](const std::string&) { return 42u; });
    auto a = fetched("http://h/a", 4, 10, 1);
    auto b = fetched("http://h/b", 4, 10, 2);
    ASSERT_TRUE(colliding.cacheItem(*a));
    ASSERT_TRUE(colliding.cacheItem(*b));
    EXPECT_NE(a->filePath, b->filePath);
    EXPECT_EQ(readFileBytes(colliding.getPathToFileCachedItem("http://h/a")->path), std::vector<unsigned char>(10, 1));
    EXPECT_EQ(readFileBytes(colliding.getPathToFileCachedItem("http://h/b")->path), std::vector<unsigned char>(10, 2));
}

TEST_F(ResourceCacheTest, NoLinkIsFollowedWhenWriting) {
    testing::TempDir elsewhere;
    const std::string target = (elsewhere / "victim").string();
    std::ofstream(target) << "keep";
    const std::string name = std::to_string(std::hash<std::string>{}("http://h/a"));
    std::filesystem::create_symlink(target, folder_ / name);

    auto request = fetched("http://h/a", 4, 10);
    ASSERT_TRUE(cache_.cacheItem(*request));
    EXPECT_EQ(readFileBytes(target), std::vector<unsigned char>({'k', 'e', 'e', 'p'}));
    EXPECT_FALSE(std::filesystem::is_symlink(request->filePath));
    EXPECT_EQ(readFileBytes(request->filePath), std::vector<unsigned char>(10, 7));
}

// Writes beyond this many bytes fail (EFBIG) while the object lives.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = signal(SIGXFSZ, SIG_IGN);
        rlimit limited = saved_;
        limited.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        signal(SIGXFSZ, previous_);
    }

private:
    rlimit saved_{};
    sighandler_t previous_;
};

TEST_F(ResourceCacheTest, FailedWriteLeavesNoFileAndNoEntry) {
    auto request = fetched("http://h/a", 6, 5000);
    {
        FileSizeLimit limit(1000);
        EXPECT_FALSE(cache_.cacheItem(*request));
    }
    EXPECT_EQ(request->filePath, "");
    EXPECT_FALSE(cache_.getPathToFileCachedItem("http://h/a"));
    EXPECT_EQ(cache_.getFileCacheSizeInBytes(), 0);
    EXPECT_TRUE(filesIn(folder_.path()).empty());
    // The bytes still went to memory.
    EXPECT_TRUE(cache_.getMemoryCachedItem("http://h/a"));

    // A missing folder is made again.
    std::filesystem::remove_all(folder_.path());
    EXPECT_FALSE(cache_.saveToFile("http://h/a", *request->data).empty());
}

TEST_F(ResourceCacheTest, ClearCacheRemovesOnlyTheCachesOwnFiles) {
    testing::TempDir elsewhere;
    std::ofstream(elsewhere / "123") << "not ours";
    std::filesystem::create_directories(folder_ / "plugins");
    std::ofstream(folder_ / "plugins" / "state") << "plug-in data";
    std::ofstream(folder_ / "notes.txt") << "x";
    std::ofstream(folder_ / "12a") << "x";
    std::ofstream(folder_ / "1.part-short") << "x";
    std::ofstream(folder_ / "98765") << "left by an earlier run";
    std::ofstream(folder_ / "98765.part-Ab12Cd") << "an interrupted write";
    std::filesystem::create_symlink(elsewhere / "123", folder_ / "123");
    cache_.cacheItem(*fetched("http://h/a", 6, 10));

    cache_.clearCache();
    EXPECT_EQ(cache_.getMemoryCacheSize(), 0);
    EXPECT_EQ(cache_.getFileCacheSize(), 0);
    EXPECT_EQ(filesIn(folder_.path()),
              (std::set<std::string>{"plugins", "plugins/state", "notes.txt", "12a", "1.part-short", "123"}));
    EXPECT_TRUE(std::filesystem::exists(elsewhere / "123"));
}

TEST(ResourceCacheText, DecimalHelpers) {
    EXPECT_EQ(ResourceCache::toString(-42), "-42");
    EXPECT_EQ(ResourceCache::fromString("9000000000"), 9000000000L);
    EXPECT_EQ(ResourceCache::fromString("12x"), 0);
    EXPECT_EQ(ResourceCache::fromString(""), 0);
}

}  // namespace
}  // namespace norvaso::universal_sdk
