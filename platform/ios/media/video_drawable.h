#pragma once

#include <GLES3/gl3.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/ios/media/media_link.h"
#include "platform/shims/dispatch/dispatch.h"
#include "platform/shims/eagl/eagl_context.h"
#include "platform/shims/foundation/notification_center.h"
#include "platform/shims/foundation/platform_error.h"
#include "platform/shims/media/video_player.h"
#include "platform/shims/pixelbuffer/gl_texture_cache.h"

namespace norvaso::ios {

// Web videos come through the framework's HTTP client, with its limits; only a 2xx answer with
// a body is a video.
bool fetchMediaWithHttpClient(const std::string& url, std::vector<std::uint8_t>& bytes,
                              std::string& error);

inline constexpr const char* kNVVideoDrawableManager_QueueId = "kNVVideoDrawableManager_QueueId";
inline constexpr const char* kNVVideoDrawableManager_LifecycleQueue =
    "kNVVideoDrawableManager_LifecycleQueue";
inline constexpr const char* kNVVideoDrawableErrorDomain = "com.norvaso.quorvel.VideoDrawable";

// The texture-coordinate transform handed to the engine with every texture, column by column:
// u stays, v becomes 1 - v (decoded pictures come top row first).
inline constexpr std::array<float, 16> Transform180 = {1, 0, 0, 0, 0, -1, 0, 0,
                                                       0, 0, 1, 0, 0, 1,  0, 1};

enum NVVideoDrawableState : unsigned {
    NVVideoDrawableStateLoading = 0,
    NVVideoDrawableStateReady = 1,
    NVVideoDrawableStatePlaying = 2,
    NVVideoDrawableStatePaused = 3,
    NVVideoDrawableStateStopped = 4,
};

class NVVideoDrawable;

// Told of everything a drawable does; every operation is sent.
class NVVideoDrawableDelegate {
  public:
    virtual ~NVVideoDrawableDelegate() = default;
    virtual void videoDrawableDidFinishLoading(NVVideoDrawable& drawable) = 0;
    virtual void videoDrawableDidStartPlayback(NVVideoDrawable& drawable) = 0;
    virtual void videoDrawableDidChangeOpenGLTexture(NVVideoDrawable& drawable,
                                                     GLuint textureName) = 0;
    virtual void videoDrawableDidFinishPlayback(NVVideoDrawable& drawable) = 0;
    virtual void videoDrawableDidFailedWithError(NVVideoDrawable& drawable,
                                                 const foundation::PlatformError& error) = 0;
};

class NVVideoDrawablePlaybackControl {
  public:
    virtual ~NVVideoDrawablePlaybackControl() = default;
    virtual void play(std::int64_t loopTimes) = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;
    virtual void stop() = 0;
};

// One video drawable of the engine: a player of its URL whose pictures become OpenGL ES textures
// made in the video context, one per new picture at the display time of the coming frame.
//
// States: 0 loading, 1 ready, 2 playing, 3 paused, 4 stopped. Play is allowed in 1 and 4, pause
// in 2, resume in 3, stop in 2 and 3, all only once the player is ready; anything else reports
// the operation's 1052 error. Loops: 0 and 1 play once, n plays n times, -1 repeats without end;
// the state stays 2 after the finish.
//
// Videos are outside input: a file that cannot be had or read, that holds no pictures or
// pictures larger than 1280 x 1440 worth of pixels, or that turns out damaged while playing,
// reports its error (1053 to 1059); no picture of a damaged part is ever shown.
//
// Threads: play, pause, resume and stop from any thread but the working queue's; set-up, end of
// playback and stop run on the working queue; texture work (renderFrame, the texture cache)
// on the manager's lifecycle queue with the video context current.
class NVVideoDrawable : public NVVideoDrawablePlaybackControl,
                        public std::enable_shared_from_this<NVVideoDrawable> {
  public:
    // Pictures with more pixels than 1280 x 1440 are refused.
    static constexpr std::int64_t kMaximumPixels = 1843200;

    // The set-up starts once createTextureCache made the texture cache.
    static std::shared_ptr<NVVideoDrawable> create(std::int64_t drawableId, std::string url,
                                                   std::shared_ptr<eagl::EAGLContext> context,
                                                   std::shared_ptr<dispatch::Queue> workingQueue,
                                                   media::UrlFetcher fetcher,
                                                   std::weak_ptr<NVVideoDrawableDelegate> delegate);
    ~NVVideoDrawable() override;

    std::int64_t drawableId() const { return drawableId_; }
    const std::string& drawableURL() const { return url_; }
    unsigned drawableState() const;
    std::int64_t loopTimes() const;
    double drawableAspectRatio() const;
    GLuint textureName() const;

    void play(std::int64_t loopTimes) override;
    void pause() override;
    void resume() override;
    void stop() override;

    // Makes the texture cache in `context` (current on the calling thread) when there is none,
    // and starts a set-up that waited for it. False when no cache could be made.
    bool createTextureCache(const std::shared_ptr<eagl::EAGLContext>& context);
    // Lets the current texture and the cache go (the cache's context current).
    void destroyTextureCache();
    // With the cache's context current: the picture due at `hostTime`, if new, becomes the
    // texture.
    void renderFrame(double hostTime);

    // For tests: the player and its output.
    std::shared_ptr<media::Player> videoPlayer() const { return videoPlayer_; }

  private:
    NVVideoDrawable(std::int64_t drawableId, std::string url,
                    std::shared_ptr<eagl::EAGLContext> context,
                    std::shared_ptr<dispatch::Queue> workingQueue, media::UrlFetcher fetcher,
                    std::weak_ptr<NVVideoDrawableDelegate> delegate);
    void startSetup();
    void setupVideoRenderingForURL();
    void tracksLoaded(const std::shared_ptr<media::PlayerItem>& item);
    void playerStatusChanged();
    void itemChanged(const std::shared_ptr<media::PlayerItem>& item, const std::string& keyPath);
    void playedToEnd(const void* item);
    void restart();
    void stopOnWorkingQueue();
    void presentPixelBuffer(const pixelbuffer::PixelBuffer& buffer);
    void fail(long code, const std::string& description,
              std::shared_ptr<const foundation::PlatformError> underlying = nullptr);
    std::shared_ptr<NVVideoDrawableDelegate> delegate() const { return delegate_.lock(); }

    const std::int64_t drawableId_;
    const std::string url_;
    const std::shared_ptr<eagl::EAGLContext> context_;
    const std::shared_ptr<dispatch::Queue> workingQueue_;
    const media::UrlFetcher fetcher_;
    const std::weak_ptr<NVVideoDrawableDelegate> delegate_;
    const std::shared_ptr<media::Player> videoPlayer_ = media::Player::create();
    const std::shared_ptr<media::PlayerItemVideoOutput> videoOutput_ =
        media::PlayerItemVideoOutput::create(pixelbuffer::kCVPixelFormatType_32BGRA);

    mutable std::mutex mutex_;
    unsigned state_ = NVVideoDrawableStateLoading;
    std::int64_t loopTimes_ = 0;
    bool setupStarted_ = false;
    std::shared_ptr<media::URLAsset> asset_;
    std::shared_ptr<media::PlayerItem> item_;
    std::shared_ptr<foundation::NotificationToken> endToken_;

    // Texture work, on the lifecycle queue.
    mutable std::mutex textureMutex_;
    std::shared_ptr<pixelbuffer::GLTextureCache> textureCache_;
    pixelbuffer::GLTextureCacheTexture texture_;
    GLuint textureName_ = 0;
    double aspectRatio_ = 0;
};

// The video drawables of one AR view, with the two queues and the video context their textures
// are made in. The context exists between recoverFromBackground (start of the view) and
// prepareForBackground (its stop).
//
// Threads: create, pause, resume, stop and destroy on the engine's thread; play on the main
// thread; the per-frame update on the render thread; start and stop from the view manager.
class NVVideoDrawableManager : public NVVideoDrawableDelegate,
                               public std::enable_shared_from_this<NVVideoDrawableManager> {
  public:
    // `fetcher` loads web URLs (null: the framework's HTTP client).
    static std::shared_ptr<NVVideoDrawableManager> create(std::weak_ptr<NVMediaManagerLink> link,
                                                          media::UrlFetcher fetcher = {});
    ~NVVideoDrawableManager() override;

    // NO for an id that is not positive, a missing text, or an id that exists.
    bool createVideoDrawableWithDrawableId(std::int64_t drawableId, const std::string* url);
    void playVideoDrawable(std::int64_t drawableId, std::int64_t loopCount);
    void pauseVideoDrawable(std::int64_t drawableId);
    void resumeVideoDrawable(std::int64_t drawableId);
    void stopVideoDrawable(std::int64_t drawableId);
    void destroyVideoDrawable(std::int64_t drawableId);
    // Host time of the coming frame and its expected duration, in seconds.
    void updateVideoDrawablesForNextFrameAtTime(double time, double expectedPresentationDuration);
    void prepareForBackground();
    void recoverFromBackground(const std::shared_ptr<eagl::EAGLContext>& context);
    void enumerateVideoDrawablesUsingBlock(
        const std::function<void(const std::shared_ptr<NVVideoDrawable>&)>& block) const;
    std::shared_ptr<NVVideoDrawable> videoDrawableForDrawableId(std::int64_t drawableId) const;
    std::shared_ptr<eagl::EAGLContext> videoDrawableContext() const;
    const std::shared_ptr<dispatch::Queue>& videoDrawableQueue() const { return videoDrawableQueue_; }
    const std::shared_ptr<dispatch::Queue>& lifecycleQueue() const { return lifecycleQueue_; }

    void videoDrawableDidFinishLoading(NVVideoDrawable& drawable) override;
    void videoDrawableDidStartPlayback(NVVideoDrawable& drawable) override;
    void videoDrawableDidChangeOpenGLTexture(NVVideoDrawable& drawable, GLuint textureName) override;
    void videoDrawableDidFinishPlayback(NVVideoDrawable& drawable) override;
    void videoDrawableDidFailedWithError(NVVideoDrawable& drawable,
                                         const foundation::PlatformError& error) override;

  private:
    NVVideoDrawableManager(std::weak_ptr<NVMediaManagerLink> link, media::UrlFetcher fetcher);
    std::shared_ptr<NVVideoEngineInterface> engine() const;
    std::vector<std::shared_ptr<NVVideoDrawable>> drawables() const;

    const std::weak_ptr<NVMediaManagerLink> link_;
    const media::UrlFetcher fetcher_;
    std::weak_ptr<NVACSGCDQueueManager> queueManager_;
    std::shared_ptr<dispatch::Queue> videoDrawableQueue_;
    std::shared_ptr<dispatch::Queue> lifecycleQueue_;
    mutable std::mutex mutex_;
    std::map<std::int64_t, std::shared_ptr<NVVideoDrawable>> videoDrawables_;
    // The size of videoDrawables_, changed with it under mutex_; the render thread reads it
    // without the lock so that a frame without videos costs one load.
    std::atomic<std::size_t> videoDrawableCount_{0};
    std::shared_ptr<eagl::EAGLContext> videoDrawableContext_;
};

}  // namespace norvaso::ios
