#pragma once

#include <cstdint>
#include <string>

#include "scene/objects/drawable_2d.h"

namespace norvaso::sdk_render_core {
class Texture;
}

namespace norvaso::sdk_core {

class QuorvelEngine;

// A video as a flat drawable. The platform decodes it into a texture of its own, which the
// drawable draws without owning it, sized from the video's aspect ratio. Playback requests go
// through a small state machine that also keeps a play asked for before the video loaded.
class VideoDrawable : public Drawable2d {
public:
    enum State : int32_t {
        NotLoaded = 0,
        PlayPending = 1,
        PlayPendingPaused = 2,
        Stopped = 3,
        LoadedPaused = 4,
        Playing = 5,
        Paused = 6,
        EnginePaused = 7,
    };
    struct Triggers {
        bool onLoaded = false;
        bool onPlaybackStarted = false;
        bool onFinishedPlaying = false;
        bool onError = false;
    };

    VideoDrawable(QuorvelEngine& engine, const std::string& uri, const Triggers& triggers,
                  float height, bool isTransparent, bool enabled, bool mirrored, int32_t zOrder,
                  const DrawableTriggers& drawableTriggers, uint32_t anchorPoint, float opacity,
                  sdk_render_core::Core3DEngine& core);
    ~VideoDrawable() override;

    // Engine pause and resume: the material goes and comes back; playback pauses and resumes
    // only when the engine paused it.
    void pause() override;
    void resume() override;
    std::string printObject() override;
    // The width follows: aspect ratio x height, doubled for a transparent video, 0 while the
    // aspect ratio is unknown.
    void setHeight(float height) override;
    virtual void updateUvs();

    // The platform's texture name (all bits set: the texture is gone), the video's aspect
    // ratio and the 4 x 4 column-major transform of the texture coordinates (null: identity).
    void updateVideoTexture(uint32_t textureId, float aspectRatio, const float* transform);

    // Script requests and the platform's load report. Each sets the new state before it calls
    // the platform; the drawable may be gone once one returns.
    void loop(int32_t loopTimes);
    void stop();
    void pausePlayback();
    void resumePlayback();
    void loaded();

    State getState() const { return state_; }
    const std::string& getUri() const { return uri_; }
    float getAspectRatio() const { return aspectRatio_; }
    bool isTransparent() const { return isTransparent_; }
    int32_t getLoopTimes() const { return loopTimes_; }
    const float* getTextureCorners() const { return textureCorners_; }
    sdk_render_core::Texture* getTexture() const { return texture_; }

    Triggers triggers;

private:
    sdk_render_core::IMaterial* createMaterial() const;
    // Plays after the platform was told to stop, unless the drawable went meanwhile.
    void restart(int32_t loopTimes);

    QuorvelEngine& engine_;
    std::string uri_;
    State state_ = NotLoaded;
    bool isTransparent_;
    sdk_render_core::Texture* texture_ = nullptr;
    float aspectRatio_ = -1.0f;
    // The images of (0, 1), (1, 0), (1, 1) and (0, 0) under the platform's texture transform.
    float textureCorners_[8] = {0, 1, 1, 0, 1, 1, 0, 0};
    int32_t loopTimes_ = 0;
    bool transformReported_ = false;
};

}  // namespace norvaso::sdk_core
