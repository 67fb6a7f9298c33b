#include "scene/media/video_drawable.h"

#include <sstream>

#include "render/scene/core/core_3d_engine.h"
#include "render/scene/resources/material.h"
#include "render/scene/resources/texture.h"
#include "scene/core/callback_interface.h"
#include "scene/core/quorvel_engine.h"

namespace norvaso::sdk_core {

VideoDrawable::VideoDrawable(QuorvelEngine& engine, const std::string& uri,
                             const Triggers& triggers, float height, bool isTransparent,
                             bool enabled, bool mirrored, int32_t zOrder,
                             const DrawableTriggers& drawableTriggers, uint32_t anchorPoint,
                             float opacity, sdk_render_core::Core3DEngine& core)
    : Drawable2d(enabled, mirrored, zOrder, drawableTriggers, anchorPoint, opacity, core,
                 QuorvelObject::VideoDrawable),
      triggers(triggers),
      engine_(engine),
      uri_(uri),
      isTransparent_(isTransparent) {
    setHeight(height);
    texture_ = new sdk_render_core::Texture();
    texture_->setTextureId(sdk_render_core::Texture::INVALID_TEXTURE_ID);
    texture_->setTarget(GL_TEXTURE_2D);
    // The name is the platform's: deleting the wrapper must never delete it.
    texture_->setExternal(true);
    setMaterial(createMaterial());
}

VideoDrawable::~VideoDrawable() {
    setMaterial(nullptr);
    delete texture_;
}

sdk_render_core::IMaterial* VideoDrawable::createMaterial() const {
    sdk_render_core::MaterialManager* materials = core3DEngine.getMaterialManager();
    sdk_render_core::SingleTextureMaterial* material =
        isTransparent_ ? materials->createVideoWithTransparencyTextureMaterialWithDefaultProgram(
                             texture_)
                       : materials->createVideoTextureMaterialWithDefaultProgram(texture_);
    // A new material after an engine pause keeps the cut of the last reported transform.
    if (isTransparent_ && material != nullptr && transformReported_) {
        material->setParameter("cutFactor", textureCorners_[3] - textureCorners_[1]);
    }
    return material;
}

void VideoDrawable::setHeight(float height) {
    float width = 0.0f;
    if (aspectRatio_ != -1.0f) {
        width = aspectRatio_ * height * (isTransparent_ ? 2.0f : 1.0f);
    }
    width_ = width;
    height_ = height;
    updateRenderables();
}

void VideoDrawable::updateVideoTexture(uint32_t textureId, float aspectRatio,
                                       const float* transform) {
    if (textureId == 0xFFFFFFFFu) {
        texture_->setTextureId(sdk_render_core::Texture::INVALID_TEXTURE_ID);
        aspectRatio_ = -1.0f;
        setWidth(0.0f);
        return;
    }
    // Name 0 is no texture: the wrapper would make a name of its own on first use and, being
    // external, never free it.
    texture_->setTextureId(textureId != 0 ? static_cast<int32_t>(textureId)
                                          : sdk_render_core::Texture::INVALID_TEXTURE_ID);
    if (aspectRatio != aspectRatio_) {
        aspectRatio_ = aspectRatio;
        setHeight(height_);
    }
    static const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const float* m = transform != nullptr ? transform : kIdentity;
    static const float kCorners[4][2] = {{0, 1}, {1, 0}, {1, 1}, {0, 0}};
    for (int i = 0; i < 4; ++i) {
        const float x = kCorners[i][0];
        const float y = kCorners[i][1];
        textureCorners_[2 * i] = m[0] * x + m[4] * y + m[12];
        textureCorners_[2 * i + 1] = m[1] * x + m[5] * y + m[13];
    }
    transformReported_ = true;
    if (isTransparent_) {
        if (sdk_render_core::IMaterial* material = getMaterial()) {
            material->setParameter("cutFactor", textureCorners_[3] - textureCorners_[1]);
        }
    }
    updateUvs();
}

void VideoDrawable::updateUvs() {
    // Bottom-left, bottom-right, top-left, top-right take the images of (0, 0), (1, 0),
    // (0, 1) and (1, 1).
    const float* c = textureCorners_;
    const float coordinates[8] = {c[6], c[7], c[2], c[3], c[0], c[1], c[4], c[5]};
    std::copy(coordinates, coordinates + 8, textureCoordinates);
    updateRenderables();
}

void VideoDrawable::restart(int32_t loopTimes) {
    const long id = static_cast<long>(getId());
    QuorvelEngine& engine = engine_;
    const VideoDrawable* self = this;
    engine.getCallbackInterface().CallVideoDrawableStop(id);
    if (engine.getObject(id) != self) {
        return;
    }
    engine.getCallbackInterface().CallVideoDrawablePlay(id, loopTimes);
}

void VideoDrawable::loop(int32_t loopTimes) {
    const long id = static_cast<long>(getId());
    switch (state_) {
        case Stopped:
            state_ = Playing;
            engine_.getCallbackInterface().CallVideoDrawablePlay(id, loopTimes);
            return;
        case NotLoaded:
            state_ = PlayPending;
            loopTimes_ = loopTimes;
            return;
        default:
            state_ = Playing;
            restart(loopTimes);
            return;
    }
}

void VideoDrawable::stop() {
    state_ = Stopped;
    engine_.getCallbackInterface().CallVideoDrawableStop(static_cast<long>(getId()));
}

void VideoDrawable::pausePlayback() {
    if (state_ == Playing) {
        state_ = Paused;
        engine_.getCallbackInterface().CallVideoDrawablePause(static_cast<long>(getId()));
    } else if (state_ == PlayPending) {
        state_ = PlayPendingPaused;
    }
}

void VideoDrawable::resumePlayback() {
    const long id = static_cast<long>(getId());
    const CallbackInterface& callbacks = engine_.getCallbackInterface();
    switch (state_) {
        case LoadedPaused:
            state_ = Playing;
            callbacks.CallVideoDrawablePlay(id, loopTimes_);
            return;
        case Stopped:
            state_ = Playing;
            callbacks.CallVideoDrawablePlay(id, 1);
            return;
        case PlayPendingPaused:
            state_ = PlayPending;
            return;
        case Paused:
        case EnginePaused:
            state_ = Playing;
            callbacks.CallVideoDrawableResume(id);
            return;
        default:
            return;
    }
}

void VideoDrawable::loaded() {
    if (state_ == PlayPending) {
        state_ = Playing;
        engine_.getCallbackInterface().CallVideoDrawablePlay(static_cast<long>(getId()),
                                                             loopTimes_);
    } else if (state_ == PlayPendingPaused) {
        state_ = LoadedPaused;
    } else {
        state_ = Stopped;
    }
}

void VideoDrawable::pause() {
    // The material goes first: after the call out the drawable may be gone.
    setMaterial(nullptr);
    if (state_ == Playing) {
        state_ = EnginePaused;
        engine_.getCallbackInterface().CallVideoDrawablePause(static_cast<long>(getId()));
    }
}

void VideoDrawable::resume() {
    setMaterial(createMaterial());
    if (state_ == EnginePaused) {
        state_ = Playing;
        engine_.getCallbackInterface().CallVideoDrawableResume(static_cast<long>(getId()));
    }
}

std::string VideoDrawable::printObject() {
    auto active = [](bool on) { return on ? "active" : "inactive"; };
    std::ostringstream out;
    out << "VideoDrawable" << ":<br/>\n" << Drawable2d::printObject();
    out << " - " << "url" << ": " << uri_ << "<br/>\n";
    out << " - " << "onLoaded" << ": " << active(triggers.onLoaded) << "<br/>\n";
    out << " - " << "onPlaybackStarted" << ": " << active(triggers.onPlaybackStarted) << "<br/>\n";
    out << " - " << "onFinishedPlaying" << ": " << active(triggers.onFinishedPlaying) << "<br/>\n";
    out << " - " << "onError" << ": " << active(triggers.onError) << "<br/>\n";
    return out.str();
}

}  // namespace norvaso::sdk_core
