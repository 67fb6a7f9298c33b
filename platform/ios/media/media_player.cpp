#include "platform/ios/media/media_player.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "platform/ios/net/http_get.h"
#include "platform/shims/dispatch/dispatch.h"
#include "platform/shims/foundation/url.h"

namespace norvaso::ios {

namespace {

std::atomic<std::int32_t> soundIdCounter{0};

std::string format(const char* pattern, const std::string& a, const std::string& b = {}) {
    std::string out;
    const std::string* args[] = {&a, &b};
    int next = 0;
    for (const char* p = pattern; *p; ++p) {
        if (p[0] == '%' && p[1] == '@') {
            out += next < 2 ? *args[next++] : std::string();
            ++p;
        } else {
            out.push_back(*p);
        }
    }
    return out;
}

}  // namespace

std::int32_t nextSoundId() {
    // Sounds are started from engine threads of several views at once; each must get its own id.
    return ++soundIdCounter;
}

// --- streamed sounds ---

NVAudioPlayer::NVAudioPlayer(std::string itemUrl, std::shared_ptr<media::AudioSink> sink)
    : itemUrl_(std::move(itemUrl)), sink_(std::move(sink)) {}

NVAudioPlayer::~NVAudioPlayer() {
    cancelled_->store(true);
}

void NVAudioPlayer::setDelegate(Delegate delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

void NVAudioPlayer::play() {
    std::unique_lock lock(mutex_);
    if (player_) {
        auto player = player_;
        lock.unlock();
        player->play();
        return;
    }
    wantsPlay_ = true;
    if (loading_) return;
    loading_ = true;
    std::weak_ptr<NVAudioPlayer> weak = weak_from_this();
    std::thread([weak, url = itemUrl_, cancelled = cancelled_, sink = sink_] {
        HttpGetResult result = httpGet(url, {}, cancelled.get());
        if (cancelled->load()) return;
        auto self = weak.lock();
        if (!self) return;
        std::string error;
        std::shared_ptr<media::AudioPlayer> player;
        if (!result.transferred) {
            error = result.error;
        } else if (!isSuccessStatus(result.statusCode) || result.body.empty()) {
            error = "the server answered " + std::to_string(result.statusCode) + " without a sound";
        } else {
            player = media::AudioPlayer::initWithData(result.body, error, sink);
        }
        if (!player) {
            Delegate delegate;
            {
                std::lock_guard lock(self->mutex_);
                delegate = self->delegate_;
            }
            if (delegate.didFail) delegate.didFail(url, format("Error playing audio: %@", error));
            return;
        }
        self->becomeReady(std::move(player));
    }).detach();
}

void NVAudioPlayer::becomeReady(std::shared_ptr<media::AudioPlayer> player) {
    std::int64_t count = numberOfLoops_.load();
    // n plays n times; 0 and any negative count but -1 play once, -1 repeats.
    player->setNumberOfLoops(count > 0
                                 ? static_cast<int>(std::min<std::int64_t>(count - 1, 1 << 30))
                                 : (count == -1 ? -1 : 0));
    std::weak_ptr<NVAudioPlayer> weak = weak_from_this();
    player->setCallbacks({[weak, url = itemUrl_](bool) {
                              auto self = weak.lock();
                              if (!self) return;
                              Delegate delegate;
                              {
                                  std::lock_guard lock(self->mutex_);
                                  delegate = self->delegate_;
                              }
                              if (delegate.didFinishPlayingAudioForUrl)
                                  delegate.didFinishPlayingAudioForUrl(url);
                          },
                          {}});
    bool play;
    {
        std::lock_guard lock(mutex_);
        player_ = player;
        loading_ = false;
        play = wantsPlay_;
    }
    if (play) player->play();
}

void NVAudioPlayer::pause() {
    std::unique_lock lock(mutex_);
    wantsPlay_ = false;
    auto player = player_;
    lock.unlock();
    if (player) player->pause();
}

void NVAudioPlayer::stop() {
    std::unique_lock lock(mutex_);
    wantsPlay_ = false;
    auto player = player_;
    lock.unlock();
    if (player) player->stop();
}

// --- the media player ---

std::shared_ptr<NVMediaPlayer> NVMediaPlayer::create(std::weak_ptr<NVMediaManagerLink> link,
                                                     std::shared_ptr<NVUrlCache> cache,
                                                     std::shared_ptr<media::AudioSink> sink) {
    return std::shared_ptr<NVMediaPlayer>(new NVMediaPlayer(
        std::move(link), cache ? std::move(cache) : NVUrlCache::instance(), std::move(sink)));
}

NVMediaPlayer::NVMediaPlayer(std::weak_ptr<NVMediaManagerLink> link,
                             std::shared_ptr<NVUrlCache> cache,
                             std::shared_ptr<media::AudioSink> sink)
    : link_(std::move(link)), cache_(std::move(cache)), sink_(std::move(sink)) {}

std::shared_ptr<NVAudioEngineInterface> NVMediaPlayer::engine() const {
    auto link = link_.lock();
    return link ? link->audioInterface() : nullptr;
}

NVData NVMediaPlayer::audioDataForUrl(const std::string& url) const {
    if (NVData data = cache_->cachedDataForUrl(url)) return data;
    auto path = cache_->absoluteFilePathForObjectWithUrl(url);
    if (!path) return nullptr;
    std::ifstream file(*path, std::ios::binary);
    if (!file) return nullptr;
    auto bytes = std::make_shared<std::vector<std::uint8_t>>((std::istreambuf_iterator<char>(file)),
                                                             std::istreambuf_iterator<char>());
    return bytes->empty() ? nullptr : bytes;
}

std::int64_t NVMediaPlayer::playAudioWithUrl(const std::string& url, std::int64_t loops) {
    NVData data = audioDataForUrl(url);
    if (!data) {
        if (auto audio = engine())
            audio->error(url, format("Error playing audio: url %@ was not in cache", url));
        return -1;
    }
    std::int32_t id = nextSoundId();
    std::string error;
    auto player = media::AudioPlayer::initWithData(*data, error, sink_);
    if (!player) {
        if (auto audio = engine()) audio->error(url, format("Error playing audio: %@", error));
        return id;
    }
    auto sound = std::make_shared<NVAVAudioPlayer>(player, url, id);
    player->setNumberOfLoops(static_cast<int>(std::clamp<std::int64_t>(loops, -1, 1 << 30)));
    std::weak_ptr<NVMediaPlayer> weak = weak_from_this();
    player->setCallbacks({[weak, id](bool) {
                              if (auto self = weak.lock()) self->finished(id);
                          },
                          [weak, id, url](const std::string& message) {
                              if (auto self = weak.lock())
                                  self->failed(id, url, format("Error playing audio: %@", message));
                          }});
    {
        std::lock_guard lock(mutex_);
        idToPlayerDictionary_[id] = sound;
    }
    sound->play();
    return id;
}

std::int64_t NVMediaPlayer::playInstantAudioWithUrl(const std::string& url, std::int64_t loops) {
    if (url.rfind("http", 0) != 0) return playAudioWithUrl(url, loops);
    auto player = std::make_shared<NVAudioPlayer>(url, sink_);
    std::int32_t id = nextSoundId();
    player->setSessionId(id);
    player->setNumberOfLoops(loops);
    std::weak_ptr<NVMediaPlayer> weak = weak_from_this();
    player->setDelegate({[weak, id](const std::string&) {
                             if (auto self = weak.lock()) self->finished(id);
                         },
                         [weak, id](const std::string& failedUrl, const std::string& message) {
                             if (auto self = weak.lock()) self->failed(id, failedUrl, message);
                         }});
    {
        std::lock_guard lock(mutex_);
        idToPlayerDictionary_[id] = player;
    }
    player->play();
    return id;
}

std::shared_ptr<NVSoundPlayer> NVMediaPlayer::playerFor(std::int64_t id) const {
    std::lock_guard lock(mutex_);
    auto found = idToPlayerDictionary_.find(id);
    return found == idToPlayerDictionary_.end() ? nullptr : found->second;
}

bool NVMediaPlayer::hasAudioWithID(std::int64_t id) const {
    return playerFor(id) != nullptr;
}

void NVMediaPlayer::pauseAudioWithID(std::int64_t id) {
    if (auto player = playerFor(id)) player->pause();
}

void NVMediaPlayer::resumeAudioWithID(std::int64_t id) {
    if (auto player = playerFor(id)) player->play();
}

void NVMediaPlayer::stopAudioWithID(std::int64_t id) {
    auto player = playerFor(id);
    if (!player) return;
    player->stop();
    destroyAudioWithID(id);
}

void NVMediaPlayer::destroyAudioWithID(std::int64_t id) {
    std::shared_ptr<NVSoundPlayer> player;
    {
        std::lock_guard lock(mutex_);
        auto found = idToPlayerDictionary_.find(id);
        if (found == idToPlayerDictionary_.end()) return;
        player = std::move(found->second);
        idToPlayerDictionary_.erase(found);
    }
    // Released outside the lock: a player's thread may be calling back into this object.
}

void NVMediaPlayer::finished(std::int64_t id) {
    destroyAudioWithID(id);
    if (auto audio = engine()) audio->finishedPlaying(id);
}

void NVMediaPlayer::failed(std::int64_t id, const std::string& url, const std::string& message) {
    destroyAudioWithID(id);
    if (auto audio = engine()) audio->error(url, message);
}

// --- loading into the cache ---

NVQuorvelAudioLoader::NVQuorvelAudioLoader(std::weak_ptr<NVMediaLoaderManager> manager,
                                           std::string url, std::weak_ptr<NVMediaManagerLink> link,
                                           std::shared_ptr<NVUrlCache> cache)
    : url_(std::move(url)),
      mediaManager_(std::move(manager)),
      link_(std::move(link)),
      cache_(cache ? std::move(cache) : NVUrlCache::instance()) {}

namespace {

// As much as a download's body may hold.
constexpr off_t kMaxLocalSoundBytes = off_t{512} << 20;

// The bytes of the regular file a "file" URL names (no host but "localhost"); none for any other
// URL, a missing file, a folder or device, an empty or oversized file.
NVData localSoundData(const std::string& url) {
    auto parsed = foundation::Url::fromString(url);
    if (!parsed || !parsed->isFileURL() || !(parsed->host().empty() || parsed->host() == "localhost")) {
        return nullptr;
    }
    const std::string path = parsed->path();
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos) return nullptr;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return nullptr;
    struct stat info {};
    std::vector<std::uint8_t> bytes;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0 && info.st_size <= kMaxLocalSoundBytes) {
        bytes.resize(static_cast<std::size_t>(info.st_size));
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        bytes.resize(done);
    }
    ::close(fd);
    if (bytes.empty()) return nullptr;
    return std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
}

}  // namespace

void NVQuorvelAudioLoader::startLoading() {
    auto context = std::make_shared<NVUrlContext>();
    context->set(kAudioURL, url_);
    auto self = shared_from_this();
    // The URL cache loads web URLs only. A world's own sounds are files, which the engine lets
    // through only below its local-file roots: read here, off the calling thread (the bridge's,
    // which must not wait for the main thread), and kept in the cache like a download, so the
    // player finds them there or, once the memory is freed, in the cache's folder.
    if (auto parsed = foundation::Url::fromString(url_); parsed && parsed->isFileURL()) {
        dispatch::Queue::global().async([self, context] {
            if (NVData data = localSoundData(self->url_)) {
                self->cache_->setObject(data, self->url_);
                context->set(kNVUrlcacheData, data);
            }
            self->finishedLoadingAudioWithContext(context);
        });
        return;
    }
    cache_->fetchDataForUrl(
        url_, [self](const NVUrlContextPtr& done) { self->finishedLoadingAudioWithContext(done); },
        context);
}

void NVQuorvelAudioLoader::finishedLoadingAudioWithContext(const NVUrlContextPtr& context) {
    std::string url = context->get<std::string>(kAudioURL).value_or(url_);
    std::string message;
    auto operation = context->get<std::weak_ptr<NVUrlLoader>>(kNVUrlcacheOperation);
    auto loader = operation ? operation->lock() : nullptr;
    std::string error = loader ? loader->error() : std::string();
    if (!error.empty()) {
        message = format("Error loading audio: %@, url: %@", error, url);
    } else if (!context->data()) {
        message = format("Error loading audio: server did not return any data for url: %@", url);
    }
    auto link = link_.lock();
    auto report = [&] {
        if (auto audio = link ? link->audioInterface() : nullptr) {
            if (message.empty()) {
                audio->finishedLoading(url);
            } else {
                audio->error(url, message);
            }
        }
        if (auto manager = mediaManager_.lock()) manager->mediaLoaderDidFinish(this);
    };
    if (link) {
        link->runOnMainThreadSync(report);
    } else {
        report();
    }
}

}  // namespace norvaso::ios
