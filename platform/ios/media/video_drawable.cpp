#include "platform/ios/media/video_drawable.h"

#include <GLES2/gl2ext.h>

#include <utility>

#include "platform/ios/base/norvaso_sdk.h"

namespace norvaso::ios {

namespace {

constexpr const char* kCouldNotBeStarted = "Video could not be started.";
constexpr const char* kCouldNotBePaused = "Video could not be paused.";
constexpr const char* kCouldNotBeResumed = "Video could not be resumed.";
constexpr const char* kCouldNotBeStopped = "Video could not be stopped.";

foundation::PlatformError videoDrawableError(
    long code, const std::string& description,
    std::shared_ptr<const foundation::PlatformError> underlying = nullptr) {
    Json::Value info(Json::objectValue);
    info[foundation::PlatformError::kLocalizedDescriptionKey] = description;
    return foundation::PlatformError(kNVVideoDrawableErrorDomain, code, info, std::move(underlying));
}

}  // namespace

std::shared_ptr<NVVideoDrawable> NVVideoDrawable::create(
    std::int64_t drawableId, std::string url, std::shared_ptr<eagl::EAGLContext> context,
    std::shared_ptr<dispatch::Queue> workingQueue, media::UrlFetcher fetcher,
    std::weak_ptr<NVVideoDrawableDelegate> delegate) {
    if (!workingQueue) return nullptr;
    auto drawable = std::shared_ptr<NVVideoDrawable>(
        new NVVideoDrawable(drawableId, std::move(url), context, std::move(workingQueue),
                            std::move(fetcher), std::move(delegate)));
    std::weak_ptr<NVVideoDrawable> weak = drawable;
    drawable->videoPlayer_->setStatusObserver([weak] {
        if (auto self = weak.lock()) self->playerStatusChanged();
    });
    // The texture cache, and with it the set-up, comes from the manager: in the video context
    // on its lifecycle queue, or when the view starts.
    return drawable;
}

NVVideoDrawable::NVVideoDrawable(std::int64_t drawableId, std::string url,
                                 std::shared_ptr<eagl::EAGLContext> context,
                                 std::shared_ptr<dispatch::Queue> workingQueue,
                                 media::UrlFetcher fetcher,
                                 std::weak_ptr<NVVideoDrawableDelegate> delegate)
    : drawableId_(drawableId),
      url_(std::move(url)),
      context_(std::move(context)),
      workingQueue_(std::move(workingQueue)),
      fetcher_(std::move(fetcher)),
      delegate_(std::move(delegate)) {
    videoOutput_->suppressesPlayerRendering = true;
    // A stream that grows past the limit on the way fails rather than allocating its pictures.
    videoOutput_->setMaximumPixelCount(kMaximumPixels);
}

NVVideoDrawable::~NVVideoDrawable() {
    // Released on the working queue, the stop runs here; elsewhere it waits for the queue.
    if (workingQueue_->isCurrent()) {
        stopOnWorkingQueue();
    } else {
        workingQueue_->sync([this] { stopOnWorkingQueue(); });
    }
    std::shared_ptr<media::URLAsset> asset;
    std::shared_ptr<media::PlayerItem> item;
    std::shared_ptr<foundation::NotificationToken> token;
    {
        std::lock_guard lock(mutex_);
        asset = asset_;
        item = item_;
        token = std::move(endToken_);
    }
    if (asset) asset->cancelLoading();
    if (item) {
        item->cancelPendingSeeks();
        item->setObserver(nullptr);
        item->removeOutput(videoOutput_);
    }
    videoPlayer_->cancelPendingPrerolls();
    videoPlayer_->setStatusObserver(nullptr);
    if (token) foundation::NotificationCenter::defaultCenter().removeObserver(token);
    destroyTextureCache();
}

unsigned NVVideoDrawable::drawableState() const {
    std::lock_guard lock(mutex_);
    return state_;
}

std::int64_t NVVideoDrawable::loopTimes() const {
    std::lock_guard lock(mutex_);
    return loopTimes_;
}

double NVVideoDrawable::drawableAspectRatio() const {
    std::lock_guard lock(textureMutex_);
    return aspectRatio_;
}

GLuint NVVideoDrawable::textureName() const {
    std::lock_guard lock(textureMutex_);
    return textureName_;
}

void NVVideoDrawable::fail(long code, const std::string& description,
                           std::shared_ptr<const foundation::PlatformError> underlying) {
    if (auto delegate = this->delegate())
        delegate->videoDrawableDidFailedWithError(*this,
                                                  videoDrawableError(code, description, underlying));
}

// --- set-up ---

bool NVVideoDrawable::createTextureCache(const std::shared_ptr<eagl::EAGLContext>& context) {
    {
        std::lock_guard lock(textureMutex_);
        if (!textureCache_) textureCache_ = pixelbuffer::GLTextureCache::create(context);
        if (!textureCache_) return false;
    }
    startSetup();
    return true;
}

void NVVideoDrawable::startSetup() {
    {
        std::lock_guard lock(mutex_);
        if (setupStarted_) return;
        setupStarted_ = true;
    }
    std::weak_ptr<NVVideoDrawable> weak = weak_from_this();
    workingQueue_->async([weak] {
        if (auto self = weak.lock()) self->setupVideoRenderingForURL();
    });
}

void NVVideoDrawable::setupVideoRenderingForURL() {
    std::shared_ptr<media::PlayerItem> previous;
    {
        std::lock_guard lock(mutex_);
        state_ = NVVideoDrawableStateLoading;
        previous = item_;
    }
    if (auto current = videoPlayer_->currentItem()) current->removeOutput(videoOutput_);
    auto asset = media::URLAsset::create(url_, fetcher_);
    auto item = media::PlayerItem::create(asset);
    std::weak_ptr<NVVideoDrawable> weak = weak_from_this();
    // Ends of any item; only the current one's count (see playedToEnd).
    auto token = foundation::NotificationCenter::defaultCenter().addObserver(
        media::AVPlayerItemDidPlayToEndTimeNotification, nullptr, workingQueue_.get(),
        [weak](const foundation::Notification& notification) {
            if (auto self = weak.lock()) self->playedToEnd(notification.object);
        });
    std::shared_ptr<foundation::NotificationToken> oldToken;
    {
        std::lock_guard lock(mutex_);
        asset_ = asset;
        item_ = item;
        oldToken = std::exchange(endToken_, token);
    }
    if (oldToken) foundation::NotificationCenter::defaultCenter().removeObserver(oldToken);
    if (previous) previous->setObserver(nullptr);
    asset->loadTracksAsynchronously([weak, item] {
        if (auto self = weak.lock()) self->tracksLoaded(item);
    });
}

void NVVideoDrawable::tracksLoaded(const std::shared_ptr<media::PlayerItem>& item) {
    const auto& asset = item->asset();
    std::string reason;
    if (asset->statusOfTracks(&reason) != media::KeyValueStatus::Loaded) {
        Json::Value info(Json::objectValue);
        info[foundation::PlatformError::kLocalizedDescriptionKey] = reason;
        auto underlying = std::make_shared<const foundation::PlatformError>(
            asset->errorDomain(), asset->errorCode(), info);
        fail(1053, NVErrorManager::sdkErrorDescriptionForInternalError(*underlying, url_),
             underlying);
        return;
    }
    const auto video = asset->tracksWithMediaType(media::AVMediaTypeVideo);
    if (video.empty()) {
        fail(1054, "Asset does not contain a valid video track.");
        return;
    }
    if (static_cast<std::int64_t>(video[0].naturalWidth) * video[0].naturalHeight >
        kMaximumPixels) {
        fail(1059, "VideoDrawables are only supported up to 1280x1440");
        return;
    }
    // Observed before the player takes the item, so its first change is not missed.
    std::weak_ptr<NVVideoDrawable> weak = weak_from_this();
    std::weak_ptr<media::PlayerItem> weakItem = item;
    item->setObserver([weak, weakItem](const std::string& keyPath) {
        auto self = weak.lock();
        auto observed = weakItem.lock();
        if (self && observed) self->itemChanged(observed, keyPath);
    });
    videoPlayer_->replaceCurrentItem(item);
}

void NVVideoDrawable::playerStatusChanged() {
    switch (videoPlayer_->status()) {
        case media::MediaStatus::ReadyToPlay: {
            {
                std::lock_guard lock(mutex_);
                state_ = NVVideoDrawableStateReady;
            }
            if (auto delegate = this->delegate()) delegate->videoDrawableDidFinishLoading(*this);
            break;
        }
        case media::MediaStatus::Failed:
            fail(1058, "Player status is: 'Failed'");
            break;
        case media::MediaStatus::Unknown:
            fail(1057, "Player status is: 'Unknown'");
            break;
    }
}

void NVVideoDrawable::itemChanged(const std::shared_ptr<media::PlayerItem>& item,
                                  const std::string& keyPath) {
    if (keyPath == "status") {
        switch (item->status()) {
            case media::MediaStatus::ReadyToPlay:
                if (videoPlayer_->currentItem() == item && !item->hasOutput(videoOutput_))
                    item->addOutput(videoOutput_);
                break;
            case media::MediaStatus::Failed:
                fail(1055, "PlayerItem status is: 'Failed'");
                break;
            case media::MediaStatus::Unknown:
                fail(1056, "PlayerItem status is: 'Unknown'");
                break;
        }
    } else if (keyPath == "playbackLikelyToKeepUp") {
        // A stall pauses the player; the drawable stays playing.
        if (drawableState() != NVVideoDrawableStatePlaying) return;
        if (item->isPlaybackLikelyToKeepUp()) {
            videoPlayer_->play();
        } else {
            videoPlayer_->pause();
        }
    }
}

// --- playback control ---

void NVVideoDrawable::play(std::int64_t loopTimes) {
    std::shared_ptr<media::PlayerItem> item;
    {
        std::lock_guard lock(mutex_);
        loopTimes_ = loopTimes;
        const bool allowed =
            state_ == NVVideoDrawableStateReady || state_ == NVVideoDrawableStateStopped;
        if (allowed && videoPlayer_->status() == media::MediaStatus::ReadyToPlay) {
            item = videoPlayer_->currentItem();
            state_ = NVVideoDrawableStatePlaying;
        }
    }
    if (!item) {
        fail(1052, kCouldNotBeStarted);
        return;
    }
    item->seekToZero();
    videoPlayer_->play();
    if (auto delegate = this->delegate()) delegate->videoDrawableDidStartPlayback(*this);
}

void NVVideoDrawable::pause() {
    {
        std::lock_guard lock(mutex_);
        if (state_ == NVVideoDrawableStatePlaying &&
            videoPlayer_->status() == media::MediaStatus::ReadyToPlay) {
            videoPlayer_->pause();
            state_ = NVVideoDrawableStatePaused;
            return;
        }
    }
    fail(1052, kCouldNotBePaused);
}

void NVVideoDrawable::resume() {
    {
        std::lock_guard lock(mutex_);
        if (state_ == NVVideoDrawableStatePaused &&
            videoPlayer_->status() == media::MediaStatus::ReadyToPlay) {
            videoPlayer_->play();
            state_ = NVVideoDrawableStatePlaying;
            return;
        }
    }
    fail(1052, kCouldNotBeResumed);
}

void NVVideoDrawable::stop() {
    if (workingQueue_->isCurrent()) {
        stopOnWorkingQueue();
        return;
    }
    workingQueue_->sync([this] { stopOnWorkingQueue(); });
}

void NVVideoDrawable::stopOnWorkingQueue() {
    {
        std::lock_guard lock(mutex_);
        if ((state_ == NVVideoDrawableStatePlaying || state_ == NVVideoDrawableStatePaused) &&
            videoPlayer_->status() == media::MediaStatus::ReadyToPlay) {
            videoPlayer_->pause();
            videoPlayer_->cancelPendingPrerolls();
            state_ = NVVideoDrawableStateStopped;
            return;
        }
    }
    fail(1052, kCouldNotBeStopped);
}

void NVVideoDrawable::playedToEnd(const void* endedItem) {
    auto current = videoPlayer_->currentItem();
    if (!current || current.get() != endedItem) return;
    bool finished = false;
    {
        std::lock_guard lock(mutex_);
        if (loopTimes_ == 0) {
            finished = true;
        } else if (loopTimes_ != -1) {
            finished = --loopTimes_ == 0;
        }
    }
    if (finished) {
        if (auto delegate = this->delegate()) delegate->videoDrawableDidFinishPlayback(*this);
        return;
    }
    current->seekToZero();
    videoPlayer_->play();
}

// --- textures ---

void NVVideoDrawable::destroyTextureCache() {
    std::lock_guard lock(textureMutex_);
    texture_.release();
    textureCache_.reset();
}

void NVVideoDrawable::renderFrame(double hostTime) {
    const double itemTime = videoOutput_->itemTimeForHostTime(hostTime);
    if (!videoOutput_->hasNewPixelBufferForItemTime(itemTime)) return;
    auto buffer = videoOutput_->copyPixelBufferForItemTime(itemTime);
    if (buffer) presentPixelBuffer(*buffer);
}

void NVVideoDrawable::presentPixelBuffer(const pixelbuffer::PixelBuffer& buffer) {
    GLuint changed = 0;
    {
        std::lock_guard lock(textureMutex_);
        if (!textureCache_) return;
        const auto width = static_cast<GLsizei>(buffer.width());
        const auto height = static_cast<GLsizei>(buffer.height());
        if (textureName_ == 0) aspectRatio_ = static_cast<double>(width) / height;
        texture_.release();
        textureCache_->flush();
        pixelbuffer::GLTextureCacheTexture texture;
        if (textureCache_->createTextureFromImage(buffer, GL_TEXTURE_2D, GL_RGBA, width, height,
                                                  GL_BGRA_EXT, GL_UNSIGNED_BYTE, 0, &texture) !=
            pixelbuffer::kCVReturnSuccess) {
            return;
        }
        const GLuint name = texture.name();
        texture_ = std::move(texture);
        // The engine keeps sampling the same name: it is told only of a new one.
        if (name == 0 || name == textureName_) return;
        textureName_ = name;
        glBindTexture(GL_TEXTURE_2D, name);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        changed = name;
    }
    if (auto delegate = this->delegate()) delegate->videoDrawableDidChangeOpenGLTexture(*this, changed);
}

}  // namespace norvaso::ios
