#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/ios/media/full_screen_movie_view_controller.h"
#include "platform/ios/media/media_link.h"
#include "platform/ios/net/media_loader_manager.h"
#include "platform/ios/net/url_cache.h"
#include "platform/shims/media/audio_player.h"

namespace norvaso::ios {

// A sound the media player keeps under its id.
class NVSoundPlayer {
  public:
    virtual ~NVSoundPlayer() = default;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void stop() = 0;
};

// A sound played from memory, with its URL and id.
class NVAVAudioPlayer : public NVSoundPlayer {
  public:
    NVAVAudioPlayer(std::shared_ptr<media::AudioPlayer> player, std::string audioUrl,
                    std::int32_t sessionId)
        : player_(std::move(player)), audioUrl_(std::move(audioUrl)), sessionId_(sessionId) {}
    void play() override { player_->play(); }
    void pause() override { player_->pause(); }
    void stop() override { player_->stop(); }
    media::AudioPlayer& player() { return *player_; }
    const std::string& audioUrl() const { return audioUrl_; }
    std::int32_t sessionId() const { return sessionId_; }

  private:
    std::shared_ptr<media::AudioPlayer> player_;
    std::string audioUrl_;
    std::int32_t sessionId_;
};

// A sound streamed from a web URL through the framework's HTTP client; it plays once it is
// ready. A count n > 0 plays n times, 0 once, -1 repeats without end, any other negative count
// once; the finish is reported after the last play.
class NVAudioPlayer : public NVSoundPlayer, public std::enable_shared_from_this<NVAudioPlayer> {
  public:
    struct Delegate {
        std::function<void(const std::string& url)> didFinishPlayingAudioForUrl;
        std::function<void(const std::string& url, const std::string& message)> didFail;
    };

    NVAudioPlayer(std::string itemUrl, std::shared_ptr<media::AudioSink> sink = nullptr);
    ~NVAudioPlayer() override;
    void setDelegate(Delegate delegate);
    void setNumberOfLoops(std::int64_t loops) { numberOfLoops_ = loops; }
    std::int64_t numberOfLoops() const { return numberOfLoops_.load(); }
    void setSessionId(std::int64_t id) { sessionId_ = id; }
    std::int64_t sessionId() const { return sessionId_.load(); }
    const std::string& itemUrl() const { return itemUrl_; }

    void play() override;
    void pause() override;
    void stop() override;

  private:
    void becomeReady(std::shared_ptr<media::AudioPlayer> player);

    std::string itemUrl_;
    std::shared_ptr<media::AudioSink> sink_;
    std::atomic<std::int64_t> numberOfLoops_{0};
    std::atomic<std::int64_t> sessionId_{0};
    std::mutex mutex_;
    Delegate delegate_;
    std::shared_ptr<media::AudioPlayer> player_;
    bool loading_ = false;
    bool wantsPlay_ = false;
    std::shared_ptr<std::atomic<bool>> cancelled_ = std::make_shared<std::atomic<bool>>(false);
};

// The sounds of one AR view: played from the URL cache or streamed, under process-wide ids.
//
// Threads: any; player callbacks arrive on the players' threads.
class NVMediaPlayer : public NVFullScreenMoviewViewControllerDelegate,
                      public std::enable_shared_from_this<NVMediaPlayer> {
  public:
    static std::shared_ptr<NVMediaPlayer> create(std::weak_ptr<NVMediaManagerLink> link,
                                                 std::shared_ptr<NVUrlCache> cache = nullptr,
                                                 std::shared_ptr<media::AudioSink> sink = nullptr);

    // The cached data of a URL, else the content of its file in the cache folder.
    NVData audioDataForUrl(const std::string& url) const;
    std::int64_t playAudioWithUrl(const std::string& url, std::int64_t loops = 0);
    std::int64_t playInstantAudioWithUrl(const std::string& url, std::int64_t loops = 0);
    void pauseAudioWithID(std::int64_t id);
    void resumeAudioWithID(std::int64_t id);
    void stopAudioWithID(std::int64_t id);
    void destroyAudioWithID(std::int64_t id);
    bool hasAudioWithID(std::int64_t id) const;

    // Shows a video full screen over the AR view (main thread). A text that is no absolute URL
    // but holds ".app" names a file of the application's bundle; it must stay inside it.
    void playVideoWithUrl(const std::string& text);
    void fullScreenMovieViewControllerFinishedPresentingViewController(
        NVFullScreenMovieViewController& controller) override;
    std::shared_ptr<uikit::UIViewController> movieViewController() const;

  private:
    NVMediaPlayer(std::weak_ptr<NVMediaManagerLink> link, std::shared_ptr<NVUrlCache> cache,
                  std::shared_ptr<media::AudioSink> sink);
    std::shared_ptr<NVSoundPlayer> playerFor(std::int64_t id) const;
    void finished(std::int64_t id);
    void failed(std::int64_t id, const std::string& url, const std::string& message);
    std::shared_ptr<NVAudioEngineInterface> engine() const;
    std::optional<std::string> resolveVideoUrl(const std::string& text) const;

    std::weak_ptr<NVMediaManagerLink> link_;
    std::shared_ptr<NVUrlCache> cache_;
    std::shared_ptr<media::AudioSink> sink_;
    mutable std::mutex mutex_;
    std::map<std::int64_t, std::shared_ptr<NVSoundPlayer>> idToPlayerDictionary_;
    std::shared_ptr<uikit::UIViewController> movieViewController_;
    std::weak_ptr<uikit::UIViewController> presentingMoviePlayerViewController_;
};

// The next sound id, shared by every media player of the process: 1, 2, 3 ...
std::int32_t nextSoundId();

// Loads a sound into the URL cache for the engine, then tells the engine and its manager.
class NVQuorvelAudioLoader : public NVMediaLoader,
                             public std::enable_shared_from_this<NVQuorvelAudioLoader> {
  public:
    static constexpr const char* kAudioURL = "kAudioURL";

    NVQuorvelAudioLoader(std::weak_ptr<NVMediaLoaderManager> manager, std::string url,
                         std::weak_ptr<NVMediaManagerLink> link,
                         std::shared_ptr<NVUrlCache> cache = nullptr);
    void startLoading() override;
    // Loads in flight cannot be taken back; their end is reported as usual.
    void cancelLoading() override {}
    void finishedLoadingAudioWithContext(const NVUrlContextPtr& context);

  private:
    std::string url_;
    std::weak_ptr<NVMediaLoaderManager> mediaManager_;
    std::weak_ptr<NVMediaManagerLink> link_;
    std::shared_ptr<NVUrlCache> cache_;
};

}  // namespace norvaso::ios
