#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/shims/pixelbuffer/pixel_buffer.h"

namespace norvaso::media {

// Seconds of the host clock (a steady clock) that players and video outputs keep time by.
double hostTime();

// Fetches the bytes of a URL that is no file URL (the framework's HTTP client, so every download
// keeps the same rules). False with `error` set when nothing usable arrived.
using UrlFetcher = std::function<bool(const std::string& url, std::vector<std::uint8_t>& bytes,
                                      std::string& error)>;

// Status of a player or a player item: 0 unknown, 1 ready to play, 2 failed.
enum class MediaStatus : int { Unknown = 0, ReadyToPlay = 1, Failed = 2 };

// Status of an asset's tracks.
enum class KeyValueStatus : int { Unknown = 0, Loading = 1, Loaded = 2, Failed = 3, Cancelled = 4 };

inline constexpr const char* AVMediaTypeVideo = "vide";
inline constexpr const char* AVMediaTypeAudio = "soun";

// Posted by an item that played to its end; the object is the item.
inline constexpr const char* AVPlayerItemDidPlayToEndTimeNotification =
    "AVPlayerItemDidPlayToEndTimeNotification";

struct AssetTrack {
    std::string mediaType;
    int naturalWidth = 0;
    int naturalHeight = 0;
};

struct MediaSource;

// A media file named by a URL. Loading its tracks reads the whole file (a file URL: only a
// regular file, opened without blocking; any other URL through the fetcher) and reads its
// container, so a file FFmpeg cannot read fails there.
//
// Untrusted input: the bytes are bounded (kMaximumBytes), only plain containers are read (no
// format that names other files or URLs, no network protocol of FFmpeg's), and picture sizes
// are bounded.
//
// Threads: any.
class URLAsset : public std::enable_shared_from_this<URLAsset> {
  public:
    static constexpr std::size_t kMaximumBytes = std::size_t{256} << 20;
    static constexpr int kMaximumDimension = 8192;

    static std::shared_ptr<URLAsset> create(std::string url, UrlFetcher fetcher = {});
    ~URLAsset();
    const std::string& url() const { return url_; }

    // Loads the tracks on a thread of its own and calls `completion` there (also when loading
    // was cancelled or failed).
    void loadTracksAsynchronously(std::function<void()> completion);
    // Loads them on the calling thread.
    KeyValueStatus loadTracks();
    KeyValueStatus statusOfTracks(std::string* error = nullptr) const;
    // The platform's error of a failed load: "NSURLErrorDomain" -1100 when the bytes could not
    // be had, "AVFoundationErrorDomain" -11828 when they are no media file that can be read.
    std::string errorDomain() const;
    long errorCode() const;
    void cancelLoading();
    std::vector<AssetTrack> tracks() const;
    std::vector<AssetTrack> tracksWithMediaType(const std::string& mediaType) const;
    // Seconds; 0 until the tracks are loaded.
    double duration() const;
    std::shared_ptr<const MediaSource> source() const;

  private:
    URLAsset(std::string url, UrlFetcher fetcher);

    const std::string url_;
    const UrlFetcher fetcher_;
    mutable std::mutex mutex_;
    KeyValueStatus status_ = KeyValueStatus::Unknown;
    std::string error_;
    bool unreadable_ = false;  // the bytes arrived but are no media file
    std::shared_ptr<const MediaSource> source_;
    std::shared_ptr<std::atomic<bool>> cancelled_ = std::make_shared<std::atomic<bool>>(false);
    std::vector<std::thread> loaders_;
};

class Player;
class PlayerItemVideoOutput;
struct VideoDecoder;

// One asset as a player plays it. Its status turns ready when a player takes it with loaded
// tracks, failed when its tracks fail or its pictures cannot be decoded.
//
// Threads: any; observers are called without locks held, on the thread that made the change.
class PlayerItem : public std::enable_shared_from_this<PlayerItem> {
  public:
    static std::shared_ptr<PlayerItem> create(std::shared_ptr<URLAsset> asset);
    ~PlayerItem();

    const std::shared_ptr<URLAsset>& asset() const { return asset_; }
    MediaStatus status() const;
    std::string errorDescription() const;
    bool isPlaybackLikelyToKeepUp() const;
    // Called with "status" or "playbackLikelyToKeepUp" after each change (null: none).
    void setObserver(std::function<void(const std::string& keyPath)> observer);

    void addOutput(const std::shared_ptr<PlayerItemVideoOutput>& output);
    void removeOutput(const std::shared_ptr<PlayerItemVideoOutput>& output);
    bool hasOutput(const std::shared_ptr<PlayerItemVideoOutput>& output) const;

    // Back to the start; the player's clock goes on from there.
    void seekToZero();
    void cancelPendingSeeks() {}
    double duration() const { return asset_->duration(); }

  private:
    friend class Player;
    friend class PlayerItemVideoOutput;
    explicit PlayerItem(std::shared_ptr<URLAsset> asset);
    void setStatus(MediaStatus status, const std::string& error = {});
    void notify(const std::string& keyPath);
    std::shared_ptr<Player> player() const;

    const std::shared_ptr<URLAsset> asset_;
    mutable std::mutex mutex_;
    MediaStatus status_ = MediaStatus::Unknown;
    std::string error_;
    std::function<void(const std::string&)> observer_;
    std::vector<std::weak_ptr<PlayerItemVideoOutput>> outputs_;
    std::weak_ptr<Player> player_;
    // Counts seeks; a video output starts decoding again when it changes.
    std::atomic<std::uint64_t> seekCount_{0};
};

// Plays one item at a time on the host clock. At an item's end the player keeps its rate and
// the item stays at its end (action at item end "none"); the item posts
// AVPlayerItemDidPlayToEndTimeNotification once per pass. A player made from a URL has its
// item from the start; an empty one is given one with replaceCurrentItem.
//
// Threads: any; status observers and end notifications come from the player's own thread or
// from the thread that made the change.
class Player : public std::enable_shared_from_this<Player> {
  public:
    static std::shared_ptr<Player> create();
    static std::shared_ptr<Player> create(std::string url, UrlFetcher fetcher = {});
    ~Player();

    MediaStatus status() const;
    // Called after each change of the status (null: none).
    void setStatusObserver(std::function<void()> observer);

    // Takes `item` (null: none); its tracks are loaded on the player's thread when they were
    // not, then the item and, the first time, the player become ready (or the item fails).
    void replaceCurrentItem(std::shared_ptr<PlayerItem> item);
    std::shared_ptr<PlayerItem> currentItem() const;

    void play();
    void pause();
    float rate() const;
    void cancelPendingPrerolls() {}
    // The current item's time in seconds now, or at a host time.
    double currentTime() const;
    double itemTimeForHostTime(double host) const;

  private:
    friend class PlayerItem;
    Player();
    void run();
    void seekItemToZero(const PlayerItem& item);
    double itemTimeLocked(double host) const;
    void prepare(std::shared_ptr<PlayerItem> item);

    mutable std::mutex mutex_;
    std::condition_variable signal_;
    std::thread worker_;
    // Cleared when the player ends on its own worker (its last holder let go inside a call-out),
    // so the worker returns without touching the player again.
    const std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
    bool quit_ = false;
    MediaStatus status_ = MediaStatus::Unknown;
    std::function<void()> statusObserver_;
    std::shared_ptr<PlayerItem> item_;
    std::shared_ptr<PlayerItem> preparing_;
    float rate_ = 0;
    // The item's time was anchorItem_ at host time anchorHost_; it runs at rate_ from there.
    double anchorItem_ = 0;
    double anchorHost_ = 0;
    bool endPosted_ = false;
    std::uint64_t changes_ = 0;  // wakes the worker to look again
};

// Hands out the pictures of the item it is added to, converted to the pixel format it was made
// with (32-bit BGRA), for item times of the player's clock. Pictures are decoded on the calling
// thread as far as the asked time; a picture the decoder reports damaged fails the item and is
// never handed out.
//
// Threads: one thread at a time.
class PlayerItemVideoOutput : public std::enable_shared_from_this<PlayerItemVideoOutput> {
  public:
    static constexpr int kMaximumFramesPerCall = 240;

    static std::shared_ptr<PlayerItemVideoOutput> create(
        std::uint32_t pixelFormat = pixelbuffer::kCVPixelFormatType_32BGRA);
    ~PlayerItemVideoOutput();
    bool suppressesPlayerRendering = true;

    double itemTimeForHostTime(double host) const;
    // True when a picture due at `itemTime` was not handed out yet.
    bool hasNewPixelBufferForItemTime(double itemTime);
    // That picture (null when there is none or it cannot be converted); `displayTime` gets its
    // time.
    std::shared_ptr<pixelbuffer::PixelBuffer> copyPixelBufferForItemTime(
        double itemTime, double* displayTime = nullptr);
    // Pictures decoded so far (a measure for tests and benchmarks).
    std::uint64_t framesDecoded() const { return framesDecoded_; }
    // A picture with more pixels fails the item before it is converted (a stream may change its
    // size on the way); set before the first picture.
    void setMaximumPixelCount(std::int64_t pixels) { maximumPixels_ = pixels; }

  private:
    friend class PlayerItem;
    PlayerItemVideoOutput() = default;
    bool advanceTo(double itemTime);

    std::shared_ptr<PlayerItem> item() const;
    void setItem(const std::shared_ptr<PlayerItem>& item);

    mutable std::mutex itemMutex_;  // the item is set from the item's thread
    std::weak_ptr<PlayerItem> item_;
    std::unique_ptr<VideoDecoder> decoder_;
    std::int64_t maximumPixels_ = std::int64_t{URLAsset::kMaximumDimension} * URLAsset::kMaximumDimension;
    bool failed_ = false;
    std::uint64_t seekCount_ = 0;
    std::uint64_t framesDecoded_ = 0;
    std::uint64_t lastHandedOut_ = 0;  // serial of the last picture copied; 0 none
};

// Decodes pictures of media bytes for tools and benchmarks, without a player: each call gives
// the next picture in BGRA (or null at the end or on a damaged picture, with `error` set for
// the latter). `convert` false decodes only.
class VideoFrameReader {
  public:
    static std::unique_ptr<VideoFrameReader> open(std::vector<std::uint8_t> bytes,
                                                  std::string& error);
    ~VideoFrameReader();
    int width() const;
    int height() const;
    std::shared_ptr<pixelbuffer::PixelBuffer> next(bool convert, std::string& error,
                                                   bool* decoded = nullptr);
    bool rewind();

  private:
    VideoFrameReader() = default;
    std::shared_ptr<const MediaSource> source_;
    std::unique_ptr<VideoDecoder> decoder_;
};

}  // namespace norvaso::media
