#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "scene/media/image_drawable.h"

namespace norvaso::sdk_core {

// An image drawable whose picture is a sprite sheet: a grid of key frames of one size, numbered
// row by row from the top left. It shows one key frame at a time, chosen directly or played as a
// sequence with a time per frame and a number of passes, driven by the engine's animation clock.
// The texture coordinates of a frame are worked out when it is shown, so memory does not grow
// with the number of frames a sheet holds.
class AnimatedImageDrawable : public ImageDrawable {
public:
    AnimatedImageDrawable(bool enabled, bool mirrored, int32_t zOrder,
                          const DrawableTriggers& triggers, bool onFinishTriggerActive,
                          uint32_t anchorPoint, float opacity, sdk_core::ImageResource* image,
                          int32_t keyFrameWidth, int32_t keyFrameHeight, int32_t keyFrame,
                          sdk_render_core::Core3DEngine& engine, float height);

    std::string printObject() override;
    void setHeight(float height) override;
    void updateUvs() override;

    void setKeyFrame(int32_t keyFrame);
    // Plays the key frames, `duration` ms each, `loopTimes` passes (−1, 0 and other negatives
    // play on). An empty list changes nothing.
    void animate(const std::vector<int32_t>& keyFrames, int32_t duration, int32_t loopTimes);
    // The clock tick. True when this tick ended the sequence and its end is to be reported.
    bool animate(uint64_t now);
    void setOnFinishTriggerActive(bool active) { onFinishTriggerActive_ = active; }

    int32_t getKeyFrameWidth() const { return keyFrameWidth_; }
    int32_t getKeyFrameHeight() const { return keyFrameHeight_; }
    int32_t getCurrentFrame() const { return currentFrame_; }
    // −1 until the sheet's size is known.
    int64_t getFrameCount() const { return frameCount_; }
    bool isRunning() const { return running_; }

private:
    void showFrame(int64_t keyFrame);

    int32_t keyFrameWidth_;
    int32_t keyFrameHeight_;
    int32_t currentFrame_;
    int64_t frameCount_ = -1;
    int64_t columns_ = 0;
    float frameU_ = 0.0f;
    float frameV_ = 0.0f;
    std::vector<int32_t> keyFrames_;
    int32_t frameDuration_ = 0;
    int32_t loopsLeft_ = 0;
    bool running_ = false;
    bool startRequested_ = false;
    bool onFinishTriggerActive_;
    uint64_t nextFrameTime_ = 0;
    size_t position_ = 0;
};

// The "keyFrames" text of an animate request: the whole numbers of a strict JSON array, written
// without fraction or exponent and within 32 bits, in order; empty for anything else.
std::vector<int32_t> parseKeyFrames(const std::string& text);

}  // namespace norvaso::sdk_core
