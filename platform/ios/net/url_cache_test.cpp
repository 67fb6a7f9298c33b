#include "platform/ios/net/url_cache.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/ios/net/media_loader_manager.h"
#include "platform/ios/net/network_activity.h"
#include "sdk/foundation/network_test_peers.h"
#include "testsupport/temp_dir.h"

namespace norvaso::ios {
namespace {

namespace fs = std::filesystem;
using testing::HttpPeer;
using testing::TempDir;

// Collects the contexts listeners are called with.
struct Calls {
    std::mutex mutex;
    std::condition_variable signal;
    std::vector<NVUrlContextPtr> contexts;
    int failures = 0;

    NVSelector selector() {
        return [this](const NVUrlContextPtr& context) {
            std::lock_guard lock(mutex);
            contexts.push_back(context);
            signal.notify_all();
        };
    }
    std::function<void()> failure() {
        return [this] {
            std::lock_guard lock(mutex);
            ++failures;
            signal.notify_all();
        };
    }
    bool waitFor(std::size_t count, int failuresWanted = 0) {
        std::unique_lock lock(mutex);
        return signal.wait_for(lock, std::chrono::seconds(15), [&] {
            return contexts.size() >= count && failures >= failuresWanted;
        });
    }
};

NVData bytes(const std::string& text) {
    return std::make_shared<const std::vector<std::uint8_t>>(text.begin(), text.end());
}

std::string text(const NVData& data) {
    return data ? std::string(data->begin(), data->end()) : "<none>";
}

void age(const fs::path& file, std::chrono::hours hours) {
    struct utimbuf times {};
    times.actime = times.modtime = std::time(nullptr) - static_cast<time_t>(hours.count() * 3600);
    ASSERT_EQ(::utime(file.c_str(), &times), 0);
}

class UrlCacheTest : public ::testing::Test {
  protected:
    TempDir dir;
    std::shared_ptr<NVUrlCache> cache = NVUrlCache::create((dir / "caches").string());
    fs::path repository() const { return dir / "caches" / "NVUrlCache"; }
};

TEST(UrlCacheNames, EscapeLikeAUrlQuoteButKeepsUrlPunctuation) {
    // Python's quote(url, safe="") escapes every reserved byte; the cache keeps the URL's own
    // punctuation apart from ":" and "/", and escapes the rest the same way.
    struct Case {
        std::string url, name;
    } cases[] = {
        {"http://a.example/s/b.ogg", "http%3A%2F%2Fa.example%2Fs%2Fb.ogg"},
        {"https://h/p?a=1&b=2;c,d$e+f@g", "https%3A%2F%2Fh%2Fp?a=1&b=2;c,d$e+f@g"},
        {"http://h/a b#f%2F\"<>[]{}|\\^`",
         "http%3A%2F%2Fh%2Fa%20b%23f%252F%22%3C%3E%5B%5D%7B%7D%7C%5C%5E%60"},
        {"http://h/\xC3\xA9-_.!~*'()", "http%3A%2F%2Fh%2F%C3%A9-_.!~*'()"},
    };
    for (const auto& c : cases) EXPECT_EQ(NVUrlCache::filenameForUrl(c.url), c.name) << c.url;
}

TEST_F(UrlCacheTest, NamesThatWouldLeaveTheFolderHaveNoPath) {
    EXPECT_FALSE(cache->filePathForUrl(".").has_value());
    EXPECT_FALSE(cache->filePathForUrl("..").has_value());
    EXPECT_FALSE(cache->filePathForUrl("http://h/" + std::string(300, 'a')).has_value());
    EXPECT_EQ(*cache->filePathForUrl("../x"), repository().string() + "/..%2Fx");
    // Such an entry stays in memory only.
    cache->setObject(bytes("x"), "..");
    cache->freeMemoryCache();
    EXPECT_TRUE(fs::is_empty(repository()));
}

TEST_F(UrlCacheTest, LifetimeInDaysIsTruncatedSeconds) {
    EXPECT_EQ(cache->cacheLifetime(), 604800);
    cache->setCacheLifetimeInDays(1.5f);
    EXPECT_EQ(cache->cacheLifetime(), 129600);
}

TEST_F(UrlCacheTest, FreeAndRemoveWriteDirtyEntriesUnderEscapedNames) {
    cache->setObject(bytes("one"), "http://h/1.ogg");
    cache->setObject(bytes("two"), "http://h/a b.ogg");
    cache->setObject(bytes("kept"), "http://h/memory-only.ogg", false);
    cache->removeObjectForUrl("http://h/1.ogg");  // persists every dirty entry first
    EXPECT_FALSE(cache->isInMemory("http://h/1.ogg"));
    EXPECT_TRUE(fs::exists(repository() / "http%3A%2F%2Fh%2F1.ogg"));
    EXPECT_TRUE(fs::exists(repository() / "http%3A%2F%2Fh%2Fa%20b.ogg"));
    EXPECT_FALSE(cache->isDirty("http://h/a b.ogg"));

    cache->setObject(bytes("three"), "http://h/3.ogg");
    cache->freeMemoryCache();
    EXPECT_FALSE(cache->isInMemory("http://h/3.ogg"));
    EXPECT_FALSE(fs::exists(repository() / "http%3A%2F%2Fh%2Fmemory-only.ogg"));
    std::ifstream file(repository() / "http%3A%2F%2Fh%2F3.ogg");
    std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, "three");
    struct stat info {};
    ASSERT_EQ(::stat(repository().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // Back from disk: in memory again, not dirty.
    EXPECT_EQ(text(cache->cachedDataForUrl("http://h/3.ogg")), "three");
    EXPECT_TRUE(cache->isInMemory("http://h/3.ogg"));
    EXPECT_FALSE(cache->isDirty("http://h/3.ogg"));
}

TEST_F(UrlCacheTest, WebSchemeSpellingsChooseDiskOrBundle) {
    fs::create_directories(dir / "app");
    std::ofstream(dir / "app" / "sound.ogg") << "bundled";
    std::ofstream(dir / "app" / "Info.json") << "{}";
    auto bundle = foundation::Bundle::bundleWithPath((dir / "app").string());
    ASSERT_TRUE(bundle.isSuccess());
    cache->setMainBundle(bundle.value);
    cache->setObject(bytes("disk"), "HTTPS://h/sound.ogg");
    cache->freeMemoryCache();

    EXPECT_EQ(text(cache->cachedDataForUrl("HTTPS://h/sound.ogg")), "disk");
    EXPECT_EQ(text(cache->cachedDataForUrl("Https://h/sound.ogg")), "bundled");
    EXPECT_FALSE(cache->isInMemory("Https://h/sound.ogg"));  // bundle data is not kept
    EXPECT_EQ(cache->cachedDataForUrl("../../etc/passwd"), nullptr);
    EXPECT_EQ(cache->cachedDataForUrl(""), nullptr);
}

TEST_F(UrlCacheTest, LinksInTheFolderAreNeitherFollowedNorWrittenThrough) {
    fs::create_directories(repository());
    ::chmod(repository().c_str(), 0700);
    std::ofstream(dir / "secret") << "secret";
    fs::create_symlink(dir / "secret", repository() / NVUrlCache::filenameForUrl("http://h/s"));
    EXPECT_EQ(cache->cachedDataForUrl("http://h/s"), nullptr);
    EXPECT_FALSE(cache->isDataInCacheForUrl("http://h/s"));
    cache->setObject(bytes("new"), "http://h/s");
    cache->persistObjectsToDisk();
    std::ifstream secret(dir / "secret");
    std::string content((std::istreambuf_iterator<char>(secret)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, "secret");
    EXPECT_FALSE(fs::is_symlink(repository() / NVUrlCache::filenameForUrl("http://h/s")));

    // A folder others may write to is not used.
    ::chmod(repository().c_str(), 0777);
    cache->setObject(bytes("x"), "http://h/t");
    cache->persistObjectsToDisk();
    EXPECT_FALSE(fs::exists(repository() / NVUrlCache::filenameForUrl("http://h/t")));
    ::chmod(repository().c_str(), 0700);
}

TEST_F(UrlCacheTest, SubFoldersOfWrittenDataStayInsideTheCache) {
    auto data = bytes("d");
    EXPECT_EQ(*cache->persistDataToDisk(data, "f.bin", "a/b"),
              (repository() / "a" / "b" / "f.bin").string());
    for (auto [name, sub] :
         {std::pair{"f", "../x"}, {"f", "/tmp"}, {"f", "a/../../x"}, {"..", "a"}, {"a/b", "a"}}) {
        EXPECT_FALSE(cache->persistDataToDisk(data, name, sub).has_value())
            << name << " in " << sub;
    }
    EXPECT_FALSE(fs::exists(dir / "caches" / "x"));
}

TEST_F(UrlCacheTest, TwoFetchesShareOneDownloadAndKeepTheirOwnContexts) {
    HttpPeer peer;
    ASSERT_TRUE(peer.running());
    const std::string url = peer.url("/gate/shared");
    Calls calls;
    auto first = std::make_shared<NVUrlContext>();
    auto second = std::make_shared<NVUrlContext>();
    first->set("kAudioURL", std::string("first"));
    second->set("kAudioURL", std::string("second"));
    cache->fetchDataForUrl(url, calls.selector(), first);
    ASSERT_TRUE(peer.waitForHits("/gate/shared", 1));
    cache->fetchDataForUrl(url, calls.selector(), second);
    EXPECT_TRUE(first->has(kNVUrlcacheOperation));
    EXPECT_FALSE(second->has(kNVUrlcacheOperation));
    peer.openGate("shared");
    ASSERT_TRUE(calls.waitFor(2));
    EXPECT_EQ(peer.hits("/gate/shared"), 1);
    ASSERT_EQ(calls.contexts[0], first);
    ASSERT_EQ(calls.contexts[1], second);
    for (const auto& context : calls.contexts) {
        ASSERT_NE(context->data(), nullptr);
        EXPECT_EQ(context->data()->size(), 2000u);
        EXPECT_EQ(context->statusCode(), 200);
    }
    EXPECT_EQ(*second->get<std::string>("kAudioURL"), "second");
    EXPECT_TRUE(cache->isDirty(url));
    EXPECT_EQ(cache->pendingLoaderForUrl(url), nullptr);

    // A third fetch is a memory hit.
    auto third = std::make_shared<NVUrlContext>();
    cache->fetchDataForUrl(url, calls.selector(), third);
    ASSERT_TRUE(calls.waitFor(3));
    EXPECT_EQ(third->data()->size(), 2000u);
    EXPECT_EQ(peer.hits("/gate/shared"), 1);
}

TEST_F(UrlCacheTest, DiskEntriesOlderThanTheLifetimeAreDownloadedAgain) {
    HttpPeer peer;
    ASSERT_TRUE(peer.running());
    const std::string oldUrl = peer.url("/large/100");
    const std::string youngUrl = peer.url("/large/200");
    cache->setObject(bytes("old"), oldUrl);
    cache->setObject(bytes("young"), youngUrl);
    cache->freeMemoryCache();
    age(repository() / NVUrlCache::filenameForUrl(oldUrl), std::chrono::hours(8 * 24));
    age(repository() / NVUrlCache::filenameForUrl(youngUrl), std::chrono::hours(6 * 24));

    Calls calls;
    cache->fetchDataForUrl(youngUrl, calls.selector(), std::make_shared<NVUrlContext>());
    ASSERT_TRUE(calls.waitFor(1));
    EXPECT_EQ(text(calls.contexts[0]->data()), "young");
    EXPECT_TRUE(cache->isInMemory(youngUrl));
    EXPECT_FALSE(cache->isDirty(youngUrl));

    EXPECT_TRUE(cache->isDataInCacheForUrl(oldUrl));  // still there, whatever its age
    cache->fetchDataForUrl(oldUrl, calls.selector(), std::make_shared<NVUrlContext>());
    ASSERT_TRUE(calls.waitFor(2));
    EXPECT_EQ(calls.contexts[1]->data()->size(), 100u);
    EXPECT_EQ(peer.hits("/large/100"), 1);
    EXPECT_EQ(peer.hits("/large/200"), 0);
}

TEST_F(UrlCacheTest, OnlySuccessfulAnswersAreCachedAndA404CallsTheFailure) {
    HttpPeer peer;
    ASSERT_TRUE(peer.running());
    Calls calls;
    // A shared fetch of an error page: the listener is called without data, nothing is kept.
    auto context = std::make_shared<NVUrlContext>();
    cache->fetchDataForUrl(peer.url("/status/500"), calls.selector(), context);
    ASSERT_TRUE(calls.waitFor(1));
    EXPECT_EQ(context->data(), nullptr);
    EXPECT_EQ(context->statusCode(), 500);
    EXPECT_FALSE(cache->isInMemory(peer.url("/status/500")));

    // The error-handled fetch: 404 calls the failure and leaves the caches alone.
    cache->fetchDataForUrl(peer.url("/status/404"), calls.selector(), calls.failure(),
                           std::make_shared<NVUrlContext>());
    ASSERT_TRUE(calls.waitFor(1, 1));
    // A 503 reaches the success selector without data; a 200 with data, kept dirty.
    auto unavailable = std::make_shared<NVUrlContext>();
    cache->fetchDataForUrl(peer.url("/status/503"), calls.selector(), calls.failure(), unavailable);
    ASSERT_TRUE(calls.waitFor(2, 1));
    EXPECT_EQ(unavailable->data(), nullptr);
    auto ok = std::make_shared<NVUrlContext>();
    cache->fetchDataForUrl(peer.url("/large/10"), calls.selector(), calls.failure(), ok);
    ASSERT_TRUE(calls.waitFor(3, 1));
    EXPECT_EQ(ok->data()->size(), 10u);
    EXPECT_TRUE(cache->isDirty(peer.url("/large/10")));
    EXPECT_FALSE(cache->isInMemory(peer.url("/status/404")));
    EXPECT_FALSE(cache->isInMemory(peer.url("/status/503")));
    EXPECT_EQ(calls.failures, 1);
}

TEST_F(UrlCacheTest, OnlyWebUrlsAreLoadedAndRedirectsStayOnTheWeb) {
    HttpPeer peer;
    ASSERT_TRUE(peer.running());
    std::ofstream(dir / "local") << "local";
    Calls calls;
    auto redirected = std::make_shared<NVUrlContext>();
    cache->fetchDataForUrl(peer.url("/redirect/2"), calls.selector(), redirected);
    auto toFile = std::make_shared<NVUrlContext>();
    cache->fetchDataForUrl(peer.url("/redirect-to/file%3A%2F%2F" + (dir / "local").string()),
                           calls.selector(), toFile);
    auto file = std::make_shared<NVUrlContext>();
    cache->fetchDataForUrl("file://" + (dir / "local").string(), calls.selector(), file);
    ASSERT_TRUE(calls.waitFor(3));
    EXPECT_EQ(text(redirected->data()), "landed");
    EXPECT_EQ(toFile->data(), nullptr);
    EXPECT_EQ(file->data(), nullptr);
}

TEST_F(UrlCacheTest, ManyThreadsFetchingShareTheDownloads) {
    HttpPeer peer;
    ASSERT_TRUE(peer.running());
    std::atomic<int> called{0};
    std::atomic<int> withData{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 16; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 100; ++i) {
                auto context = std::make_shared<NVUrlContext>();
                cache->fetchDataForUrl(
                    peer.url("/large/" + std::to_string(1 + (t + i) % 4)),
                    [&](const NVUrlContextPtr& c) {
                        if (c->data()) ++withData;
                        ++called;
                    },
                    context);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    for (int i = 0; i < 1500 && called < 1600; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(called.load(), 1600);
    EXPECT_EQ(withData.load(), 1600);
    for (int n = 1; n <= 4; ++n) EXPECT_EQ(peer.hits("/large/" + std::to_string(n)), 1);
    cache->freeMemoryCache();
    EXPECT_EQ(std::distance(fs::directory_iterator(repository()), fs::directory_iterator()), 4);
}

TEST(NetworkActivity, ControllerLevelNeverGoesBelowZero) {
    auto& controller = NVNetworkActivityController::sharedController();
    controller.stopAllActivity();
    controller.stopActivity();
    EXPECT_EQ(controller.level(), 0u);
    controller.startActivity();
    controller.startActivity();
    controller.stopActivity();
    EXPECT_EQ(controller.level(), 1u);
    controller.stopAllActivity();
    EXPECT_EQ(controller.level(), 0u);
}

struct FakeLoader : NVMediaLoader {
    int starts = 0, cancels = 0;
    void startLoading() override { ++starts; }
    void cancelLoading() override { ++cancels; }
};

TEST(MediaLoaderManager, CancelledLoadersResumeOnlyWhenKept) {
    std::vector<std::shared_ptr<FakeLoader>> made;
    auto manager = std::make_shared<NVMediaLoaderManager>(
        [&](const std::shared_ptr<NVMediaLoaderManager>&, const std::string&) {
            made.push_back(std::make_shared<FakeLoader>());
            return made.back();
        });
    manager->loadAudioResourceForURL("http://h/a.ogg");
    manager->loadAudioResourceForURL("http://h/b.ogg");
    manager->mediaLoaderDidFinish(made[1].get());
    manager->loadAudioResourceForURL("http://h/c.ogg");
    manager->cancelAllRequests(true);
    EXPECT_EQ(manager->activeCount(), 0u);
    manager->resumeCanceledRequests();
    EXPECT_EQ(made[0]->starts, 2);
    EXPECT_EQ(made[1]->starts, 1);
    EXPECT_EQ(made[2]->starts, 2);
    EXPECT_EQ(manager->activeCount(), 2u);
    manager->cancelAllRequests(false);
    manager->resumeCanceledRequests();
    EXPECT_EQ(made[0]->starts, 2);
    EXPECT_EQ(made[0]->cancels, 2);
    EXPECT_EQ(manager->canceledCount(), 0u);
}

}  // namespace
}  // namespace norvaso::ios
