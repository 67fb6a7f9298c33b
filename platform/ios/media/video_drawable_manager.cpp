#include "platform/ios/media/video_drawable.h"
#include "platform/ios/net/http_get.h"

namespace norvaso::ios {

bool fetchMediaWithHttpClient(const std::string& url, std::vector<std::uint8_t>& bytes,
                         std::string& error) {
    HttpGetResult result = httpGet(url);
    if (!result.transferred) {
        error = result.error;
        return false;
    }
    if (!isSuccessStatus(result.statusCode) || result.body.empty()) {
        error = "The server answered " + std::to_string(result.statusCode) + " without a video.";
        return false;
    }
    bytes = std::move(result.body);
    return true;
}

std::shared_ptr<NVVideoDrawableManager> NVVideoDrawableManager::create(
    std::weak_ptr<NVMediaManagerLink> link, media::UrlFetcher fetcher) {
    return std::shared_ptr<NVVideoDrawableManager>(new NVVideoDrawableManager(
        std::move(link), fetcher ? std::move(fetcher) : media::UrlFetcher(fetchMediaWithHttpClient)));
}

NVVideoDrawableManager::NVVideoDrawableManager(std::weak_ptr<NVMediaManagerLink> link,
                                               media::UrlFetcher fetcher)
    : link_(std::move(link)), fetcher_(std::move(fetcher)) {
    auto owner = link_.lock();
    auto registry = owner ? owner->gcdQueueManager() : nullptr;
    if (registry) {
        queueManager_ = registry;
        videoDrawableQueue_ = registry->createQueueWithIdentifier(kNVVideoDrawableManager_QueueId);
        lifecycleQueue_ =
            registry->createQueueWithIdentifier(kNVVideoDrawableManager_LifecycleQueue);
    } else {
        videoDrawableQueue_ = dispatch::Queue::createSerial(
            kNVVideoDrawableManager_QueueId, dispatch::QualityOfService::UserInteractive);
        lifecycleQueue_ = dispatch::Queue::createSerial(
            kNVVideoDrawableManager_LifecycleQueue, dispatch::QualityOfService::UserInteractive);
    }
}

NVVideoDrawableManager::~NVVideoDrawableManager() {
    std::map<std::int64_t, std::shared_ptr<NVVideoDrawable>> drawables;
    {
        std::lock_guard lock(mutex_);
        drawables.swap(videoDrawables_);
        videoDrawableCount_.store(0);
    }
    drawables.clear();  // torn down while the queues still run
    if (auto registry = queueManager_.lock()) {
        registry->removeQueueWithIdentifier(kNVVideoDrawableManager_QueueId);
        registry->removeQueueWithIdentifier(kNVVideoDrawableManager_LifecycleQueue);
    }
}

std::shared_ptr<NVVideoEngineInterface> NVVideoDrawableManager::engine() const {
    auto link = link_.lock();
    return link ? link->videoInterface() : nullptr;
}

std::vector<std::shared_ptr<NVVideoDrawable>> NVVideoDrawableManager::drawables() const {
    std::lock_guard lock(mutex_);
    std::vector<std::shared_ptr<NVVideoDrawable>> out;
    out.reserve(videoDrawables_.size());
    for (const auto& [id, drawable] : videoDrawables_) out.push_back(drawable);
    return out;
}

bool NVVideoDrawableManager::createVideoDrawableWithDrawableId(std::int64_t drawableId,
                                                              const std::string* url) {
    if (drawableId <= 0 || !url) return false;
    // Under the lock, so a start of the view either gives this drawable its context here or
    // finds it in the dictionary.
    std::lock_guard lock(mutex_);
    if (videoDrawables_.count(drawableId)) return false;
    auto drawable = NVVideoDrawable::create(drawableId, *url, videoDrawableContext_,
                                            videoDrawableQueue_, fetcher_, weak_from_this());
    if (!drawable) return false;
    videoDrawables_[drawableId] = drawable;
    videoDrawableCount_.store(videoDrawables_.size());
    if (videoDrawableContext_) {
        // The cache is made with the video context current, where it learns what uploads the
        // context can do; a stop of the view in between leaves it to the next start.
        std::weak_ptr<NVVideoDrawable> weakDrawable = drawable;
        std::weak_ptr<NVVideoDrawableManager> weakManager = weak_from_this();
        lifecycleQueue_->async([weakDrawable, weakManager, context = videoDrawableContext_] {
            auto self = weakManager.lock();
            auto made = weakDrawable.lock();
            if (!self || !made || self->videoDrawableContext() != context) return;
            const bool current = eagl::EAGLContext::setCurrentContext(context);
            made->createTextureCache(context);
            if (current) eagl::EAGLContext::setCurrentContext(nullptr);
        });
    }
    return true;
}

void NVVideoDrawableManager::playVideoDrawable(std::int64_t drawableId, std::int64_t loopCount) {
    if (auto drawable = videoDrawableForDrawableId(drawableId)) drawable->play(loopCount);
}

void NVVideoDrawableManager::pauseVideoDrawable(std::int64_t drawableId) {
    if (auto drawable = videoDrawableForDrawableId(drawableId)) drawable->pause();
}

void NVVideoDrawableManager::resumeVideoDrawable(std::int64_t drawableId) {
    if (auto drawable = videoDrawableForDrawableId(drawableId)) drawable->resume();
}

void NVVideoDrawableManager::stopVideoDrawable(std::int64_t drawableId) {
    if (auto drawable = videoDrawableForDrawableId(drawableId)) drawable->stop();
}

void NVVideoDrawableManager::destroyVideoDrawable(std::int64_t drawableId) {
    std::shared_ptr<NVVideoDrawable> removed;
    {
        std::lock_guard lock(mutex_);
        auto found = videoDrawables_.find(drawableId);
        if (found == videoDrawables_.end()) return;
        removed = std::move(found->second);
        videoDrawables_.erase(found);
        videoDrawableCount_.store(videoDrawables_.size());
    }
    // Torn down outside the lock: its stop waits for the working queue.
}

void NVVideoDrawableManager::updateVideoDrawablesForNextFrameAtTime(
    double time, double expectedPresentationDuration) {
    // Most frames have no video to draw: deciding that on the render thread spares every such
    // frame a hop onto the lifecycle queue and back. The look is only a filter (the queue
    // checks the context and the states again); a video that starts playing just after it gets
    // its picture with the next frame.
    if (videoDrawableCount_.load() == 0) return;
    {
        std::lock_guard lock(mutex_);
        if (!videoDrawableContext_) return;
    }
    bool anyPlaying = false;
    for (const auto& drawable : drawables()) {
        if (drawable->drawableState() == NVVideoDrawableStatePlaying) {
            anyPlaying = true;
            break;
        }
    }
    if (!anyPlaying) return;
    lifecycleQueue_->sync([&] {
        auto context = videoDrawableContext();
        if (!context) return;
        auto previous = eagl::EAGLContext::currentContext();
        if (!eagl::EAGLContext::setCurrentContext(context)) return;
        for (const auto& drawable : drawables()) {
            if (drawable->drawableState() == NVVideoDrawableStatePlaying)
                drawable->renderFrame(time + expectedPresentationDuration);
        }
        eagl::EAGLContext::setCurrentContext(previous);
    });
}

void NVVideoDrawableManager::recoverFromBackground(
    const std::shared_ptr<eagl::EAGLContext>& context) {
    lifecycleQueue_->sync([&] {
        std::vector<std::shared_ptr<NVVideoDrawable>> waiting;
        std::shared_ptr<eagl::EAGLContext> video;
        {
            std::lock_guard lock(mutex_);
            if (!videoDrawableContext_ && context)
                videoDrawableContext_ = eagl::EAGLContext::create(context->API(), context->sharegroup());
            video = videoDrawableContext_;
            for (const auto& [id, drawable] : videoDrawables_) waiting.push_back(drawable);
        }
        if (!video) return;
        auto previous = eagl::EAGLContext::currentContext();
        const bool current = eagl::EAGLContext::setCurrentContext(video);
        // Drawables made while the view was stopped start their set-up here.
        for (const auto& drawable : waiting) drawable->createTextureCache(video);
        if (current) eagl::EAGLContext::setCurrentContext(previous);
    });
}

void NVVideoDrawableManager::prepareForBackground() {
    lifecycleQueue_->sync([&] {
        auto video = videoDrawableContext();
        if (!video) return;
        auto previous = eagl::EAGLContext::currentContext();
        const bool current = eagl::EAGLContext::setCurrentContext(video);
        for (const auto& drawable : drawables()) drawable->destroyTextureCache();
        if (current) eagl::EAGLContext::setCurrentContext(previous);
        std::lock_guard lock(mutex_);
        videoDrawableContext_.reset();
    });
}

void NVVideoDrawableManager::enumerateVideoDrawablesUsingBlock(
    const std::function<void(const std::shared_ptr<NVVideoDrawable>&)>& block) const {
    for (const auto& drawable : drawables()) block(drawable);
}

std::shared_ptr<NVVideoDrawable> NVVideoDrawableManager::videoDrawableForDrawableId(
    std::int64_t drawableId) const {
    std::lock_guard lock(mutex_);
    auto found = videoDrawables_.find(drawableId);
    return found == videoDrawables_.end() ? nullptr : found->second;
}

std::shared_ptr<eagl::EAGLContext> NVVideoDrawableManager::videoDrawableContext() const {
    std::lock_guard lock(mutex_);
    return videoDrawableContext_;
}

// --- the drawables' delegate: each reaches the engine ---

void NVVideoDrawableManager::videoDrawableDidFinishLoading(NVVideoDrawable& drawable) {
    if (auto engine = this->engine()) engine->loaded(drawable.drawableId());
}

void NVVideoDrawableManager::videoDrawableDidStartPlayback(NVVideoDrawable& drawable) {
    if (auto engine = this->engine()) engine->playbackStarted(drawable.drawableId());
}

void NVVideoDrawableManager::videoDrawableDidChangeOpenGLTexture(NVVideoDrawable& drawable,
                                                                 GLuint textureName) {
    if (auto engine = this->engine())
        engine->updateVideoTextureId(drawable.drawableId(), textureName,
                                     static_cast<float>(drawable.drawableAspectRatio()),
                                     Transform180);
}

void NVVideoDrawableManager::videoDrawableDidFinishPlayback(NVVideoDrawable& drawable) {
    if (auto engine = this->engine()) engine->finishedPlaying(drawable.drawableId());
}

void NVVideoDrawableManager::videoDrawableDidFailedWithError(
    NVVideoDrawable& drawable, const foundation::PlatformError& error) {
    if (auto engine = this->engine()) engine->error(drawable.drawableId(), error.localizedDescription());
}

}  // namespace norvaso::ios
