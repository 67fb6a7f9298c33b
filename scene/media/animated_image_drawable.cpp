#include "scene/media/animated_image_drawable.h"

#include <json/reader.h>

#include <algorithm>
#include <sstream>

#include "render/scene/resources/texture.h"
#include "sdk/foundation/json_reading.h"

namespace norvaso::sdk_core {

AnimatedImageDrawable::AnimatedImageDrawable(bool enabled, bool mirrored, int32_t zOrder,
                                             const DrawableTriggers& triggers,
                                             bool onFinishTriggerActive, uint32_t anchorPoint,
                                             float opacity, sdk_core::ImageResource* image,
                                             int32_t keyFrameWidth, int32_t keyFrameHeight,
                                             int32_t keyFrame,
                                             sdk_render_core::Core3DEngine& engine, float height)
    : ImageDrawable(enabled, mirrored, zOrder, triggers, anchorPoint, opacity, image, engine,
                    height, QuorvelObject::AnimatedImageDrawable),
      keyFrameWidth_(keyFrameWidth <= 0 ? 1 : keyFrameWidth),
      keyFrameHeight_(keyFrameHeight <= 0 ? 1 : keyFrameHeight),
      currentFrame_(keyFrame),
      onFinishTriggerActive_(onFinishTriggerActive) {
    setHeight(height);
    setImage(image);
}

void AnimatedImageDrawable::setHeight(float height) {
    if (image_ == nullptr) {
        return;
    }
    float u = 0.0f;
    float v = 0.0f;
    Drawable2d::setHeight(height);
    Drawable2d::setWidth(pictureInTexture(u, v) ? static_cast<float>(keyFrameWidth_) * height /
                                                      static_cast<float>(keyFrameHeight_)
                                                : 0.0f);
}

void AnimatedImageDrawable::updateUvs() {
    if (image_ == nullptr || !image_->isLoaded()) {
        return;
    }
    const sdk_render_core::Texture* texture = image_->getTexture();
    if (texture == nullptr || texture->getWidth() <= 0 || texture->getHeight() <= 0) {
        return;
    }
    columns_ = image_->getWidth() / keyFrameWidth_;
    const int64_t rows = image_->getHeight() / keyFrameHeight_;
    frameCount_ = columns_ * rows;
    frameU_ = static_cast<float>(keyFrameWidth_) / static_cast<float>(texture->getWidth());
    frameV_ = static_cast<float>(keyFrameHeight_) / static_cast<float>(texture->getHeight());
    setWidth(height_ * static_cast<float>(keyFrameWidth_) / static_cast<float>(keyFrameHeight_));
    if (frameCount_ >= 1) {
        showFrame(currentFrame_);
    }
}

void AnimatedImageDrawable::showFrame(int64_t keyFrame) {
    if (frameCount_ < 0) {
        currentFrame_ = static_cast<int32_t>(keyFrame);
        return;
    }
    if (frameCount_ == 0) {
        return;
    }
    const int64_t k = std::clamp<int64_t>(keyFrame, 0, frameCount_ - 1);
    currentFrame_ = static_cast<int32_t>(k);
    const float c = static_cast<float>(k % columns_);
    const float r = static_cast<float>(k / columns_);
    const float corners[8] = {c * frameU_,       (r + 1) * frameV_, (c + 1) * frameU_,
                              (r + 1) * frameV_, c * frameU_,       r * frameV_,
                              (c + 1) * frameU_, r * frameV_};
    std::copy(corners, corners + 8, textureCoordinates);
    updateRenderables();
}

void AnimatedImageDrawable::setKeyFrame(int32_t keyFrame) {
    running_ = false;
    startRequested_ = false;
    showFrame(keyFrame);
}

void AnimatedImageDrawable::animate(const std::vector<int32_t>& keyFrames, int32_t duration,
                                    int32_t loopTimes) {
    // A sequence needs a first frame to show and to step from.
    if (keyFrames.empty()) {
        return;
    }
    keyFrames_ = keyFrames;
    frameDuration_ = std::max(duration, 0);
    loopsLeft_ = loopTimes;
    startRequested_ = true;
    nextFrameTime_ = 0;
    position_ = 0;
    showFrame(keyFrames_[0]);
}

bool AnimatedImageDrawable::animate(uint64_t now) {
    if (startRequested_) {
        running_ = true;
        startRequested_ = false;
        nextFrameTime_ = now + static_cast<uint64_t>(static_cast<int64_t>(frameDuration_));
    } else if (!running_) {
        return false;
    }
    if (nextFrameTime_ > now) {
        return false;
    }
    ++position_;
    if (position_ >= keyFrames_.size()) {
        position_ = 0;
        if (loopsLeft_ != -1) {
            --loopsLeft_;
            if (loopsLeft_ == 0) {
                running_ = false;
                return onFinishTriggerActive_;
            }
        }
    }
    showFrame(keyFrames_[position_]);
    nextFrameTime_ += static_cast<uint64_t>(static_cast<int64_t>(frameDuration_));
    return false;
}

std::string AnimatedImageDrawable::printObject() {
    std::ostringstream out;
    out << "AnimatedImageDrawable" << ":<br/>\n" << ImageDrawable::printObject();
    out << " - frameWidth: " << keyFrameWidth_ << "<br/>\n";
    out << " - frameHeight: " << keyFrameHeight_ << "<br/>\n";
    out << " - frameIndex: " << currentFrame_ << "<br/>\n";
    return out.str();
}

std::vector<int32_t> parseKeyFrames(const std::string& text) {
    static const Json::CharReaderBuilder strict = [] {
        Json::CharReaderBuilder builder;
        Json::CharReaderBuilder::strictMode(&builder.settings_);
        builder["strictRoot"] = false;
        builder["failIfExtra"] = true;
        return builder;
    }();
    std::vector<int32_t> frames;
    Json::Value root;
    if (text.empty() || !common_code::parseJsonIgnoringLocale(strict, text, root) ||
        !root.isArray()) {
        return frames;
    }
    for (const Json::Value& element : root) {
        // Literals without fraction or exponent are the reader's integer types.
        const bool whole = element.type() == Json::intValue || element.type() == Json::uintValue;
        if (whole && element.isInt()) {
            frames.push_back(element.asInt());
        }
    }
    return frames;
}

}  // namespace norvaso::sdk_core
