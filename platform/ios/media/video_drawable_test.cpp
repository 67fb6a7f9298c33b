#include "platform/ios/media/video_drawable.h"

#include <GLES2/gl2ext.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/shims/media/test_videos.h"
#include "sdk/foundation/network_test_peers.h"
#include "testsupport/temp_dir.h"

namespace norvaso::ios {
namespace {

namespace fs = std::filesystem;
using namespace media::testing;

// Records what the engine is told about video drawables.
struct VideoEngine : NVVideoEngineInterface {
    struct Update {
        std::int64_t id;
        std::uint32_t texture;
        float aspect;
        std::array<float, 16> transform;
    };
    std::mutex mutex;
    std::condition_variable signal;
    std::vector<std::string> events;  // "loaded 3", "started 3", "finished 3", "error 3 <text>"
    std::vector<Update> updates;

    void updateVideoTextureId(std::int64_t id, std::uint32_t texture, float aspect,
                              const std::array<float, 16>& transform) override {
        std::lock_guard lock(mutex);
        updates.push_back({id, texture, aspect, transform});
        signal.notify_all();
    }
    void loaded(std::int64_t id) override { note("loaded " + std::to_string(id)); }
    void playbackStarted(std::int64_t id) override { note("started " + std::to_string(id)); }
    void finishedPlaying(std::int64_t id) override { note("finished " + std::to_string(id)); }
    void error(std::int64_t id, const std::string& message) override {
        note("error " + std::to_string(id) + " " + message);
    }
    void note(const std::string& event) {
        std::lock_guard lock(mutex);
        events.push_back(event);
        signal.notify_all();
    }
    int count(const std::string& event) {
        std::lock_guard lock(mutex);
        return static_cast<int>(std::count(events.begin(), events.end(), event));
    }
    bool waitFor(const std::string& event, int times = 1, double seconds = 15) {
        std::unique_lock lock(mutex);
        return signal.wait_for(lock, std::chrono::duration<double>(seconds), [&] {
            return std::count(events.begin(), events.end(), event) >= times;
        });
    }
    bool waitForStart(const std::string& prefix, double seconds = 15) {
        std::unique_lock lock(mutex);
        return signal.wait_for(lock, std::chrono::duration<double>(seconds), [&] {
            return std::any_of(events.begin(), events.end(),
                               [&](const std::string& event) { return event.rfind(prefix, 0) == 0; });
        });
    }
    std::vector<std::string> errors() {
        std::lock_guard lock(mutex);
        std::vector<std::string> out;
        for (const auto& event : events)
            if (event.rfind("error ", 0) == 0) out.push_back(event);
        return out;
    }
    std::vector<Update> textureUpdates() {
        std::lock_guard lock(mutex);
        return updates;
    }
};

struct VideoLink : NVMediaManagerLink {
    std::shared_ptr<VideoEngine> engine = std::make_shared<VideoEngine>();
    std::shared_ptr<NVACSGCDQueueManager> queues = std::make_shared<NVACSGCDQueueManager>();
    std::shared_ptr<NVAudioEngineInterface> audioInterface() override { return nullptr; }
    std::shared_ptr<NVVideoEngineInterface> videoInterface() override { return engine; }
    std::shared_ptr<NVACSGCDQueueManager> gcdQueueManager() override { return queues; }
    void runOnMainThreadSync(const std::function<void()>& block) override { block(); }
    bool isRunning() override { return true; }
    void stop() override {}
};

std::string fileUrl(const fs::path& path) { return "file://" + path.string(); }

class VideoDrawableTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir = new norvaso::testing::TempDir();
        shortClip = makePhotographClip(dir->path(), 64, 48, 5, 25);  // 0.2 s
    }
    static void TearDownTestSuite() { delete dir; }

    void SetUp() override {
        renderContext = eagl::EAGLContext::create(eagl::EAGLRenderingAPI::OpenGLES2);
        ASSERT_NE(renderContext, nullptr);
        manager = NVVideoDrawableManager::create(link);
    }
    void TearDown() override { manager.reset(); }

    // The render thread's frames, until `done` or 15 s.
    template <typename Done>
    bool renderUntil(Done done, double seconds = 15) {
        const double end = media::hostTime() + seconds;
        while (!done()) {
            if (media::hostTime() > end) return false;
            manager->updateVideoDrawablesForNextFrameAtTime(media::hostTime(), 1.0 / 60);
            std::this_thread::sleep_for(std::chrono::milliseconds(4));
        }
        return true;
    }
    std::int64_t make(const std::string& url) {
        const std::int64_t id = nextId++;
        EXPECT_TRUE(manager->createVideoDrawableWithDrawableId(id, &url));
        return id;
    }

    static norvaso::testing::TempDir* dir;
    static fs::path shortClip;
    std::shared_ptr<VideoLink> link = std::make_shared<VideoLink>();
    std::shared_ptr<eagl::EAGLContext> renderContext;
    std::shared_ptr<NVVideoDrawableManager> manager;
    std::int64_t nextId = 1;
};
norvaso::testing::TempDir* VideoDrawableTest::dir = nullptr;
fs::path VideoDrawableTest::shortClip;

// Reads a texture of the share group back as RGBA rows, in the render context.
std::vector<std::uint8_t> readTexture(GLuint texture, int width, int height) {
    GLuint framebuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &framebuffer);
    return pixels;
}

TEST_F(VideoDrawableTest, TheLargestVideoPlaysIntoATextureOfFfmpegsPicture) {
    const auto clip = makePhotographClip(dir->path(), 1280, 1440, 2, 25);
    manager->recoverFromBackground(renderContext);
    const auto id = make(fileUrl(clip));
    ASSERT_TRUE(link->engine->waitFor("loaded 1"));
    manager->playVideoDrawable(id, 0);
    EXPECT_EQ(link->engine->count("started 1"), 1);
    ASSERT_TRUE(renderUntil([&] { return !link->engine->textureUpdates().empty(); }));
    const auto update = link->engine->textureUpdates()[0];
    EXPECT_EQ(update.id, id);
    EXPECT_NE(update.texture, 0u);
    EXPECT_FLOAT_EQ(update.aspect, 1280.0f / 1440.0f);
    EXPECT_EQ(update.transform, Transform180);
    // Stopped, the texture stays; the render context samples it: one of ffmpeg's two pictures
    // (the first, unless the machine was slow to draw), whole, with BGRA turned into RGBA.
    manager->stopVideoDrawable(id);
    const auto oracle = ffmpegBgraFrames(clip, 1280, 1440);
    ASSERT_EQ(oracle.size(), 2u);
    ASSERT_TRUE(eagl::EAGLContext::setCurrentContext(renderContext));
    const auto pixels = readTexture(update.texture, 1280, 1440);
    eagl::EAGLContext::setCurrentContext(nullptr);
    std::size_t wrong[2] = {0, 0};
    for (std::size_t frame = 0; frame < 2; ++frame) {
        const auto& bgra = oracle[frame];
        for (std::size_t i = 0; i < pixels.size(); i += 4) {
            if (pixels[i] != bgra[i + 2] || pixels[i + 1] != bgra[i + 1] ||
                pixels[i + 2] != bgra[i] || pixels[i + 3] != bgra[i + 3])
                ++wrong[frame];
        }
    }
    EXPECT_EQ(std::min(wrong[0], wrong[1]), 0u);
    EXPECT_GT(std::max(wrong[0], wrong[1]), 0u);  // the pictures differ, so the check has teeth
    EXPECT_TRUE(link->engine->errors().empty());
}

TEST_F(VideoDrawableTest, VideosThatCannotBeShownReportTheirError) {
    const auto tooLarge = makePhotographClip(dir->path(), 1281, 1440, 1, 25);
    const auto garbage = dir->path() / "garbage.mp4";
    std::ofstream(garbage) << std::string(3000, 'x');
    norvaso::testing::HttpPeer peer;
    ASSERT_TRUE(peer.running());
    manager->recoverFromBackground(renderContext);
    struct Case {
        std::string url;
        std::string message;  // the start of the engine's error text
    } cases[] = {
        {fileUrl(tooLarge), "VideoDrawables are only supported up to 1280x1440"},
        {fileUrl("/usr/share/sounds/freedesktop/stereo/bell.oga"),
         "Asset does not contain a valid video track."},
        {fileUrl(dir->path() / "none.mp4"), "The requested URL was not found on this server."},
        {fileUrl(garbage), "This media format is not supported. ('mp4')"},
        {peer.url("/status/500"), "The requested URL was not found on this server."},
    };
    for (const auto& c : cases) {
        const auto id = make(c.url);
        const std::string prefix = "error " + std::to_string(id) + " ";
        ASSERT_TRUE(link->engine->waitForStart(prefix + c.message)) << c.url;
        EXPECT_EQ(link->engine->count("loaded " + std::to_string(id)), 0) << c.url;
    }
    // A web video served whole plays.
    const auto id = make(peer.url("/file" + shortClip.string()));
    EXPECT_TRUE(link->engine->waitFor("loaded " + std::to_string(id)));
}

TEST_F(VideoDrawableTest, PlaybackControlFollowsTheStates) {
    manager->recoverFromBackground(renderContext);
    const auto id = make(fileUrl(shortClip));
    manager->pauseVideoDrawable(id);  // still loading
    ASSERT_TRUE(link->engine->waitFor("error 1 Video could not be paused."));
    ASSERT_TRUE(link->engine->waitFor("loaded 1"));
    manager->resumeVideoDrawable(id);
    manager->stopVideoDrawable(id);
    manager->playVideoDrawable(id, -1);
    manager->playVideoDrawable(id, -1);
    manager->pauseVideoDrawable(id);
    manager->pauseVideoDrawable(id);
    manager->resumeVideoDrawable(id);
    manager->stopVideoDrawable(id);
    manager->stopVideoDrawable(id);
    manager->playVideoDrawable(id, 0);
    // Unknown ids do nothing.
    for (std::int64_t unknown : {0, 7, -1}) {
        manager->playVideoDrawable(unknown, 0);
        manager->pauseVideoDrawable(unknown);
        manager->destroyVideoDrawable(unknown);
    }
    EXPECT_EQ(link->engine->errors(),
              (std::vector<std::string>{"error 1 Video could not be paused.",
                                        "error 1 Video could not be resumed.",
                                        "error 1 Video could not be stopped.",
                                        "error 1 Video could not be started.",
                                        "error 1 Video could not be paused.",
                                        "error 1 Video could not be stopped."}));
    EXPECT_EQ(link->engine->count("started 1"), 2);
    EXPECT_EQ(manager->videoDrawableForDrawableId(id)->drawableState(), NVVideoDrawableStatePlaying);
    // Creation answers.
    const std::string url = fileUrl(shortClip);
    EXPECT_FALSE(manager->createVideoDrawableWithDrawableId(id, &url));
    EXPECT_FALSE(manager->createVideoDrawableWithDrawableId(0, &url));
    EXPECT_FALSE(manager->createVideoDrawableWithDrawableId(-4, &url));
    EXPECT_FALSE(manager->createVideoDrawableWithDrawableId(9, nullptr));
    // Destroyed while playing: stopped cleanly and gone.
    manager->destroyVideoDrawable(id);
    EXPECT_EQ(manager->videoDrawableForDrawableId(id), nullptr);
}

TEST_F(VideoDrawableTest, LoopsPlayTheirPassesAndAFinishedDrawableNeedsAStop) {
    manager->recoverFromBackground(renderContext);
    auto& center = foundation::NotificationCenter::defaultCenter();
    const auto twice = make(fileUrl(shortClip));
    const auto endless = make(fileUrl(shortClip));
    ASSERT_TRUE(link->engine->waitFor("loaded 1") && link->engine->waitFor("loaded 2"));
    std::atomic<int> twiceEnds{0}, endlessEnds{0};
    auto twiceItem = manager->videoDrawableForDrawableId(twice)->videoPlayer()->currentItem();
    auto endlessItem = manager->videoDrawableForDrawableId(endless)->videoPlayer()->currentItem();
    auto a = center.addObserver(media::AVPlayerItemDidPlayToEndTimeNotification, twiceItem.get(),
                                nullptr, [&](const foundation::Notification&) { ++twiceEnds; });
    auto b = center.addObserver(media::AVPlayerItemDidPlayToEndTimeNotification,
                                endlessItem.get(), nullptr,
                                [&](const foundation::Notification&) { ++endlessEnds; });
    manager->playVideoDrawable(twice, 2);
    manager->playVideoDrawable(endless, -1);
    // The drawable's own observer and the test's are told of an end apart, in either order.
    ASSERT_TRUE(renderUntil([&] { return link->engine->count("finished 1") == 1 && twiceEnds.load() >= 2; }));
    EXPECT_EQ(twiceEnds.load(), 2);
    ASSERT_TRUE(renderUntil([&] { return endlessEnds.load() >= 4; }));
    EXPECT_EQ(link->engine->count("finished 2"), 0);
    EXPECT_EQ(twiceEnds.load(), 2);
    // The textures of a steady picture size keep their names: one update per drawable.
    const auto updates = link->engine->textureUpdates();
    EXPECT_EQ(std::count_if(updates.begin(), updates.end(), [&](auto& u) { return u.id == twice; }), 1);
    EXPECT_EQ(std::count_if(updates.begin(), updates.end(), [&](auto& u) { return u.id == endless; }), 1);
    // Finished, the drawable still counts as playing: play fails until a stop.
    EXPECT_EQ(manager->videoDrawableForDrawableId(twice)->drawableState(), NVVideoDrawableStatePlaying);
    manager->playVideoDrawable(twice, 1);
    EXPECT_TRUE(link->engine->waitFor("error 1 Video could not be started."));
    manager->stopVideoDrawable(twice);
    manager->playVideoDrawable(twice, 1);
    ASSERT_TRUE(renderUntil([&] { return link->engine->count("finished 1") == 2 && twiceEnds.load() >= 3; }));
    EXPECT_EQ(twiceEnds.load(), 3);
    EXPECT_EQ(link->engine->count("finished 1"), 2);
    center.removeObserver(a);
    center.removeObserver(b);
}

// One H.264 stream of three pictures of each size in turn.
fs::path changingSizes(const fs::path& folder, const std::string& name,
                       std::initializer_list<const char*> sizes) {
    const auto joined = folder / name;
    std::ofstream out(joined, std::ios::binary);
    for (const char* size : sizes) {
        const auto part = folder / (std::string(size) + ".h264");
        const std::string command = "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=" +
                                    std::string(size) + ":rate=25 -frames:v 3 -pix_fmt yuv420p "
                                    "-c:v libx264 -preset ultrafast -bf 0 " +
                                    norvaso::testing::shellQuoted(part);
        EXPECT_EQ(norvaso::testing::runCommand(command), 0) << command;
        const auto bytes = readBytes(part);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    return joined;
}

TEST_F(VideoDrawableTest, TheFirstPictureFixesTheAspectAndANewTextureNameIsToldOnce) {
    const auto both = changingSizes(dir->path(), "both.h264", {"64x48", "48x64"});
    manager->recoverFromBackground(renderContext);
    const auto id = make(fileUrl(both));
    ASSERT_TRUE(link->engine->waitFor("loaded 1"));
    manager->playVideoDrawable(id, 0);
    ASSERT_TRUE(renderUntil([&] { return link->engine->count("finished 1") == 1; }));
    manager->updateVideoDrawablesForNextFrameAtTime(media::hostTime(), 1.0 / 60);
    const auto updates = link->engine->textureUpdates();
    ASSERT_EQ(updates.size(), 2u);
    EXPECT_NE(updates[0].texture, updates[1].texture);
    for (const auto& update : updates) EXPECT_FLOAT_EQ(update.aspect, 64.0f / 48.0f);
    EXPECT_DOUBLE_EQ(manager->videoDrawableForDrawableId(id)->drawableAspectRatio(), 64.0 / 48.0);
}

TEST_F(VideoDrawableTest, ADrawableMadeWhileTheViewIsStoppedLoadsWhenItStarts) {
    const auto id = make(fileUrl(shortClip));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(link->engine->count("loaded 1"), 0);
    EXPECT_EQ(manager->videoDrawableContext(), nullptr);
    manager->recoverFromBackground(renderContext);
    ASSERT_NE(manager->videoDrawableContext(), nullptr);
    EXPECT_EQ(manager->videoDrawableContext()->sharegroup(), renderContext->sharegroup());
    ASSERT_TRUE(link->engine->waitFor("loaded 1"));
    // Stopped again: no textures are made.
    manager->prepareForBackground();
    EXPECT_EQ(manager->videoDrawableContext(), nullptr);
    manager->playVideoDrawable(id, -1);
    for (int frame = 0; frame < 20; ++frame) {
        manager->updateVideoDrawablesForNextFrameAtTime(media::hostTime(), 1.0 / 60);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(link->engine->textureUpdates().empty());
    manager->recoverFromBackground(renderContext);
    EXPECT_TRUE(renderUntil([&] { return !link->engine->textureUpdates().empty(); }));
    // The queues live in the view's registry while the manager lives.
    EXPECT_NE(link->queues->queueWithIdentifier(kNVVideoDrawableManager_QueueId), nullptr);
    EXPECT_NE(link->queues->queueWithIdentifier(kNVVideoDrawableManager_LifecycleQueue), nullptr);
    manager.reset();
    EXPECT_EQ(link->queues->numberOfQueues(), 0u);
}

}  // namespace
}  // namespace norvaso::ios
