#include "scene/media/video_drawable_interface.h"

#include "scene/core/quorvel_engine.h"
#include "scene/core/request_arguments.h"
#include "scene/media/media_uri.h"
#include "scene/objects/drawable_2d_interface.h"

namespace norvaso::sdk_core {

long VideoDrawableInterface::createVideoDrawable(const Json::Value& request) {
    Drawable2dInterface* flat = drawable2dInterfaceOf(getEngine());
    if (flat == nullptr) {
        return -1;
    }
    EngineLockGuard lock(getEngine());
    VideoDrawable::Triggers triggers;
    triggers.onLoaded = readBool(request, "onLoadedTriggerActive");
    triggers.onPlaybackStarted = readBool(request, "onPlaybackStartedTriggerActive");
    triggers.onFinishedPlaying = readBool(request, "onFinishedPlayingTriggerActive");
    triggers.onError = readBool(request, "onErrorTriggerActive");
    const float height = readFloat(request, "height");
    const std::string uri = readString(request, "uri");
    const bool transparent = readBool(request, "isTransparent");
    QuorvelEngine& engine = getEngine();
    VideoDrawable* drawable = flat->createDrawable<VideoDrawable>(
        *this, request,
        [&](const Drawable2dCreateArguments& a, sdk_render_core::Core3DEngine& core) {
            return new VideoDrawable(engine, uri, triggers, height, transparent, a.enabled,
                                     a.mirrored, a.zOrder, a.triggers, a.anchorPoint, a.opacity,
                                     core);
        });
    if (drawable == nullptr) {
        return -1;
    }
    addObject(drawable);
    const long id = static_cast<long>(drawable->getId());
    if (!mayPassMediaUri(engine, uri)) {
        if (triggers.onError) {
            engine.getCallbackInterface().CallVideoDrawableErrorTrigger(
                id, refusedMediaUriMessage(uri));
        }
        return id;
    }
    engine.getCallbackInterface().CallVideoDrawableCreateVideoTexture(id, uri);
    return id;
}

void VideoDrawableInterface::play(const Json::Value& request) {
    EngineLockGuard lock(getEngine());
    if (VideoDrawable* drawable = get(request)) {
        drawable->loop(readInt(request, "loopTimes"));
    }
}

void VideoDrawableInterface::pause(const Json::Value& request) {
    EngineLockGuard lock(getEngine());
    if (VideoDrawable* drawable = get(request)) {
        drawable->pausePlayback();
    }
}

void VideoDrawableInterface::resume(const Json::Value& request) {
    EngineLockGuard lock(getEngine());
    if (VideoDrawable* drawable = get(request)) {
        drawable->resumePlayback();
    }
}

void VideoDrawableInterface::stop(const Json::Value& request) {
    EngineLockGuard lock(getEngine());
    if (VideoDrawable* drawable = get(request)) {
        drawable->stop();
    }
}

void VideoDrawableInterface::setOnLoadedTriggerActive(const Json::Value& request) {
    EngineLockGuard lock(getEngine());
    if (VideoDrawable* drawable = get(request)) {
        drawable->triggers.onLoaded = readBool(request, "onLoadedTriggerActive");
    }
}

void VideoDrawableInterface::setOnFinishedPlayingTriggerActive(const Json::Value& request) {
    EngineLockGuard lock(getEngine());
    if (VideoDrawable* drawable = get(request)) {
        drawable->triggers.onFinishedPlaying = readBool(request, "onFinishedPlayingTriggerActive");
    }
}

void VideoDrawableInterface::setOnPlaybackStartedTriggerActive(const Json::Value& request) {
    EngineLockGuard lock(getEngine());
    if (VideoDrawable* drawable = get(request)) {
        drawable->triggers.onPlaybackStarted = readBool(request, "onPlaybackStartedTriggerActive");
    }
}

void VideoDrawableInterface::setOnErrorTriggerActive(const Json::Value& request) {
    EngineLockGuard lock(getEngine());
    if (VideoDrawable* drawable = get(request)) {
        drawable->triggers.onError = readBool(request, "onErrorTriggerActive");
    }
}

void VideoDrawableInterface::setHeight(const Json::Value& request) {
    EngineLockGuard lock(getEngine());
    if (VideoDrawable* drawable = get(request)) {
        drawable->setHeight(readFloat(request, "height"));
    }
}

float VideoDrawableInterface::getHeight(const Json::Value& request) {
    EngineLockGuard lock(getEngine());
    VideoDrawable* drawable = get(request);
    return drawable != nullptr ? drawable->getHeight() : 0.0f;
}

void VideoDrawableInterface::updateVideoTextureId(long id, unsigned textureId, float aspectRatio,
                                                  const float* transform) {
    EngineLockGuard lock(getEngine());
    if (VideoDrawable* drawable = get(id)) {
        drawable->updateVideoTexture(textureId, aspectRatio, transform);
    }
}

void VideoDrawableInterface::loaded(long id) {
    EngineLockGuard lock(getEngine());
    VideoDrawable* drawable = get(id);
    if (drawable == nullptr) {
        return;
    }
    if (drawable->triggers.onLoaded) {
        getEngine().getCallbackInterface().CallVideoDrawableLoadedTrigger(id);
        // The script ran with the lock released: the drawable is looked up afresh.
        drawable = get(id);
    }
    if (drawable != nullptr) {
        drawable->loaded();
    }
}

void VideoDrawableInterface::playbackStarted(long id) {
    EngineLockGuard lock(getEngine());
    VideoDrawable* drawable = get(id);
    if (drawable != nullptr && drawable->triggers.onPlaybackStarted) {
        getEngine().getCallbackInterface().CallVideoDrawablePlaybackStartedTrigger(id);
    }
}

void VideoDrawableInterface::finishedPlaying(long id) {
    EngineLockGuard lock(getEngine());
    VideoDrawable* drawable = get(id);
    if (drawable != nullptr && drawable->triggers.onFinishedPlaying) {
        getEngine().getCallbackInterface().CallVideoDrawableFinishedPlayingTrigger(id);
    }
}

void VideoDrawableInterface::error(long id, const std::string& message) {
    EngineLockGuard lock(getEngine());
    VideoDrawable* drawable = get(id);
    if (drawable != nullptr && drawable->triggers.onError) {
        getEngine().getCallbackInterface().CallVideoDrawableErrorTrigger(id, message);
    }
}

void VideoDrawableInterface::registerInterfaceMethods(MethodTable& table) {
    using V = VideoDrawableInterface;
    const std::string prefix = "AR.i.videoDrawableInterface.";
    registerMethod(table, prefix + "createVideoDrawable", &V::createVideoDrawable);
    registerMethod(table, prefix + "play", &V::play);
    registerMethod(table, prefix + "pause", &V::pause);
    registerMethod(table, prefix + "resume", &V::resume);
    registerMethod(table, prefix + "stop", &V::stop);
    registerMethod(table, prefix + "setOnLoadedTriggerActive", &V::setOnLoadedTriggerActive);
    registerMethod(table, prefix + "setOnFinishedPlayingTriggerActive",
                   &V::setOnFinishedPlayingTriggerActive);
    registerMethod(table, prefix + "setOnPlaybackStartedTriggerActive",
                   &V::setOnPlaybackStartedTriggerActive);
    registerMethod(table, prefix + "setOnErrorTriggerActive", &V::setOnErrorTriggerActive);
    registerMethod(table, prefix + "setHeight", &V::setHeight);
    registerMethod(table, prefix + "getHeight", &V::getHeight);
}

std::string VideoDrawableInterface::getSnapshot() {
    return debugListing("VideoDrawable", objects_);
}

void VideoDrawableInterface::deleteObject(QuorvelObject* object) {
    EngineLockGuard lock(getEngine());
    if (object == nullptr) {
        return;
    }
    const long id = static_cast<long>(object->getId());
    forget(object);
    getEngine().getCallbackInterface().CallVideoDrawableDestroy(id);
    // A request served during the call may have destroyed the drawable already.
    if (getEngine().getObject(id) != object) {
        return;
    }
    if (Drawable2dInterface* flat = drawable2dInterfaceOf(getEngine())) {
        flat->deleteObject(object);
    } else {
        getEngine().deleteObject(object);
    }
}

}  // namespace norvaso::sdk_core
