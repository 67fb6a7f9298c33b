#include "platform/ios/media/media_player.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include "platform/shims/media/test_sounds.h"
#include "sdk/foundation/network_test_peers.h"
#include "testsupport/temp_dir.h"

namespace norvaso::ios {
namespace {

using media::testing::makeWav;
using testing::HttpPeer;
using testing::TempDir;

// Records what the engine is told.
struct RecordingEngine : NVAudioEngineInterface {
    std::mutex mutex;
    std::condition_variable signal;
    std::vector<std::string> loaded;
    std::vector<std::pair<std::string, std::string>> errors;
    std::vector<std::int64_t> finishedIds;

    void finishedLoading(const std::string& url) override {
        note([&] { loaded.push_back(url); });
    }
    void error(const std::string& url, const std::string& message) override {
        note([&] { errors.emplace_back(url, message); });
    }
    void finishedPlaying(std::int64_t id) override {
        note([&] { finishedIds.push_back(id); });
    }

    template <typename F>
    void note(F change) {
        std::lock_guard lock(mutex);
        change();
        signal.notify_all();
    }
    template <typename P>
    bool waitUntil(P predicate, std::chrono::milliseconds timeout = std::chrono::seconds(15)) {
        std::unique_lock lock(mutex);
        return signal.wait_for(lock, timeout, predicate);
    }
    int finishesOf(std::int64_t id) {
        std::lock_guard lock(mutex);
        return static_cast<int>(std::count(finishedIds.begin(), finishedIds.end(), id));
    }
};

struct FakeLink : NVMediaManagerLink {
    std::shared_ptr<RecordingEngine> engine = std::make_shared<RecordingEngine>();
    std::atomic<int> mainHops{0};
    std::shared_ptr<NVAudioEngineInterface> audioInterface() override { return engine; }
    void runOnMainThreadSync(const std::function<void()>& block) override {
        ++mainHops;
        block();
    }
    bool isRunning() override { return true; }
    void stop() override {}
};

class MediaPlayerTest : public ::testing::Test {
  protected:
    TempDir dir;
    std::shared_ptr<NVUrlCache> cache = NVUrlCache::create((dir / "caches").string());
    std::shared_ptr<FakeLink> link = std::make_shared<FakeLink>();

    std::shared_ptr<NVMediaPlayer> player(std::shared_ptr<media::AudioSink> sink) {
        return NVMediaPlayer::create(link, cache, std::move(sink));
    }
    std::string serveWav(HttpPeer& peer, const std::string& name, std::uint32_t frames) {
        auto wav = makeWav(frames);
        std::ofstream(dir / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(wav.data()), wav.size());
        return peer.url("/file" + (dir / name).string());
    }
};

TEST_F(MediaPlayerTest, ASoundNotInTheCacheIsRefusedWithItsUrl) {
    auto media = player(std::make_shared<media::RecordingAudioSink>());
    EXPECT_EQ(media->playAudioWithUrl("http://h/missing.ogg", 0), -1);
    // Upper-case "HTTP" is no stream: it goes to the cache as well.
    EXPECT_EQ(media->playInstantAudioWithUrl("HTTP://h/missing.ogg", 0), -1);
    ASSERT_EQ(link->engine->errors.size(), 2u);
    EXPECT_EQ(link->engine->errors[0].first, "http://h/missing.ogg");
    EXPECT_EQ(link->engine->errors[0].second,
              "Error playing audio: url http://h/missing.ogg was not in cache");

    cache->setObject(std::make_shared<const std::vector<std::uint8_t>>(100, 0x41),
                     "http://h/bad.ogg");
    std::int64_t id = media->playAudioWithUrl("http://h/bad.ogg", 0);
    EXPECT_GT(id, 0);
    EXPECT_FALSE(media->hasAudioWithID(id));
    EXPECT_EQ(link->engine->errors[2].second.rfind("Error playing audio: ", 0), 0u);
}

TEST_F(MediaPlayerTest, LoopCountsOfCachedAndStreamedSounds) {
    HttpPeer peer;
    ASSERT_TRUE(peer.running());
    const std::string streamed = serveWav(peer, "tone.wav", 800);
    cache->setObject(std::make_shared<const std::vector<std::uint8_t>>(makeWav(800)),
                     "http://h/tone.wav");
    struct Case {
        bool stream;
        std::int64_t loops;
        int plays;
    } cases[] = {{false, 2, 3}, {false, 0, 1}, {true, 2, 2},
                 {true, 0, 1},  {true, 1, 1},  {true, -5, 1}};
    for (const auto& c : cases) {
        auto sink = std::make_shared<media::RecordingAudioSink>(false);
        auto media = player(sink);
        std::int64_t id = c.stream ? media->playInstantAudioWithUrl(streamed, c.loops)
                                   : media->playAudioWithUrl("http://h/tone.wav", c.loops);
        ASSERT_TRUE(link->engine->waitUntil([&] {
            return std::count(link->engine->finishedIds.begin(), link->engine->finishedIds.end(),
                              id) > 0;
        })) << "stream "
            << c.stream << " loops " << c.loops;
        EXPECT_EQ(sink->passes(), c.plays) << "stream " << c.stream << " loops " << c.loops;
        EXPECT_FALSE(media->hasAudioWithID(id));
    }
    // -1 repeats, for both kinds, until stopped; a stopped id is gone and resume does nothing.
    for (bool stream : {false, true}) {
        auto sink = std::make_shared<media::RecordingAudioSink>(false);
        auto media = player(sink);
        std::int64_t id = stream ? media->playInstantAudioWithUrl(streamed, -1)
                                 : media->playAudioWithUrl("http://h/tone.wav", -1);
        for (int i = 0; i < 2000 && sink->passes() < 5; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_GE(sink->passes(), 5);
        media->stopAudioWithID(id);
        EXPECT_FALSE(media->hasAudioWithID(id));
        media->resumeAudioWithID(id);
        EXPECT_EQ(link->engine->finishesOf(id), 0);
    }
}

TEST_F(MediaPlayerTest, TwoStreamsCountOnlyTheirOwnEnds) {
    // Both streams share one sink, so a stream that took the other's pass ends for its own would
    // report its finish before its own frames were all written. What the sink had received at
    // each finish shows that whatever order the finishes come in.
    struct FramesAtFinish : RecordingEngine {
        std::shared_ptr<media::RecordingAudioSink> sink;
        std::map<std::int64_t, std::uint64_t> frames;
        std::map<std::int64_t, int> passes;
        void finishedPlaying(std::int64_t id) override {
            note([&] {
                frames[id] = sink->frames();
                passes[id] = sink->passes();
            });
            RecordingEngine::finishedPlaying(id);
        }
    };
    auto engine = std::make_shared<FramesAtFinish>();
    engine->sink = std::make_shared<media::RecordingAudioSink>(true);
    link->engine = engine;
    HttpPeer peer;
    ASSERT_TRUE(peer.running());
    auto media = player(engine->sink);
    std::int64_t longer =
        media->playInstantAudioWithUrl(serveWav(peer, "long.wav", 4000), 1);  // 0.5 s
    std::int64_t shorter = media->playInstantAudioWithUrl(serveWav(peer, "short.wav", 400), 3);
    ASSERT_TRUE(engine->waitUntil([&] { return engine->finishedIds.size() >= 2; }));
    EXPECT_EQ(engine->finishesOf(shorter), 1);
    EXPECT_EQ(engine->finishesOf(longer), 1);
    {
        std::lock_guard lock(engine->mutex);
        EXPECT_GE(engine->frames[longer], 4000u);
        EXPECT_GE(engine->passes[longer], 1);
        EXPECT_GE(engine->frames[shorter], 3 * 400u);
        EXPECT_GE(engine->passes[shorter], 3);
        EXPECT_TRUE(engine->errors.empty());
    }
    EXPECT_EQ(engine->sink->frames(), 4000u + 3 * 400u);
    EXPECT_EQ(engine->sink->passes(), 4);
}

TEST_F(MediaPlayerTest, SecureAndFailingStreamsAreStreamedAndReportTheirError) {
    HttpPeer peer;
    ASSERT_TRUE(peer.running());
    auto media = player(std::make_shared<media::RecordingAudioSink>());
    std::int64_t missing = media->playInstantAudioWithUrl(peer.url("/status/404"), 0);
    std::int64_t secure = media->playInstantAudioWithUrl("https://127.0.0.1:1/none.ogg", 0);
    EXPECT_GT(missing, 0);
    EXPECT_GT(secure, 0);
    ASSERT_TRUE(link->engine->waitUntil([&] { return link->engine->errors.size() >= 2; }));
    for (const auto& [url, message] : link->engine->errors)
        EXPECT_EQ(message.rfind("Error playing audio: ", 0), 0u);
    EXPECT_FALSE(media->hasAudioWithID(missing));
}

TEST(SoundIds, AreUniqueAcrossThreads) {
    std::mutex mutex;
    std::set<std::int32_t> ids;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            std::vector<std::int32_t> mine;
            for (int i = 0; i < 1000; ++i) mine.push_back(nextSoundId());
            std::lock_guard lock(mutex);
            ids.insert(mine.begin(), mine.end());
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(ids.size(), 8000u);
}

TEST_F(MediaPlayerTest, TheAudioLoaderFillsTheCacheAndTellsTheEngineAndItsManager) {
    HttpPeer peer;
    ASSERT_TRUE(peer.running());
    const std::string good = serveWav(peer, "loaded.wav", 400);
    const std::string missing = peer.url("/status/404");
    std::shared_ptr<NVMediaLoaderManager> manager = std::make_shared<NVMediaLoaderManager>(
        [&](const std::shared_ptr<NVMediaLoaderManager>& owner, const std::string& url) {
            return std::make_shared<NVQuorvelAudioLoader>(owner, url, link, cache);
        });
    manager->loadAudioResourceForURL(good);
    manager->loadAudioResourceForURL(missing);
    ASSERT_TRUE(link->engine->waitUntil(
        [&] { return link->engine->loaded.size() + link->engine->errors.size() >= 2; }));
    // The manager hears of each end right after the engine.
    for (int i = 0; i < 1000 && manager->activeCount() > 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::vector<std::string> loaded;
    std::vector<std::pair<std::string, std::string>> errors;
    {
        std::lock_guard lock(link->engine->mutex);
        loaded = link->engine->loaded;
        errors = link->engine->errors;
    }
    EXPECT_EQ(loaded, std::vector<std::string>{good});
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].second,
              "Error loading audio: server did not return any data for url: " + missing);
    EXPECT_EQ(link->mainHops.load(), 2);
    EXPECT_EQ(manager->activeCount(), 0u);
    EXPECT_TRUE(cache->isInMemory(good));
    EXPECT_FALSE(cache->isInMemory(missing));

    // The loaded sound now plays from the cache.
    auto media = player(std::make_shared<media::RecordingAudioSink>());
    EXPECT_GT(media->playAudioWithUrl(good, 0), 0);
}

// The fault mended: the URL cache loads web URLs only, so a world's own sound (a file below the
// engine's local-file roots) never loaded and never played.
TEST_F(MediaPlayerTest, TheAudioLoaderReadsAWorldsOwnSoundFiles) {
    auto wav = makeWav(400);
    std::ofstream(dir / "own.wav", std::ios::binary).write(reinterpret_cast<const char*>(wav.data()), wav.size());
    std::ofstream(dir / "empty.wav");
    std::filesystem::create_directory(dir / "folder.wav");
    const std::string own = "file://" + (dir / "own.wav").string();
    const std::vector<std::string> refused = {"file://" + (dir / "missing.wav").string(),
                                              "file://" + (dir / "empty.wav").string(),
                                              "file://" + (dir / "folder.wav").string(),
                                              "file://elsewhere" + (dir / "own.wav").string()};
    std::shared_ptr<NVMediaLoaderManager> manager = std::make_shared<NVMediaLoaderManager>(
        [&](const std::shared_ptr<NVMediaLoaderManager>& owner, const std::string& url) {
            return std::make_shared<NVQuorvelAudioLoader>(owner, url, link, cache);
        });
    manager->loadAudioResourceForURL(own);
    for (const auto& url : refused) manager->loadAudioResourceForURL(url);
    ASSERT_TRUE(link->engine->waitUntil(
        [&] { return link->engine->loaded.size() + link->engine->errors.size() >= 1 + refused.size(); }));
    {
        std::lock_guard lock(link->engine->mutex);
        EXPECT_EQ(link->engine->loaded, std::vector<std::string>{own});
        EXPECT_EQ(link->engine->errors.size(), refused.size());
    }
    auto media = player(std::make_shared<media::RecordingAudioSink>());
    EXPECT_GT(media->playAudioWithUrl(own, 0), 0);
    // Once the memory is freed (the view stops), the cache's folder still has it.
    cache->freeMemoryCache();
    EXPECT_FALSE(cache->isInMemory(own));
    EXPECT_GT(media->playAudioWithUrl(own, 0), 0);
}

}  // namespace
}  // namespace norvaso::ios
