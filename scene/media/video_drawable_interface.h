#pragma once

#include <string>

#include <json/value.h>

#include "scene/core/base_quorvel_interface.h"
#include "scene/media/video_drawable.h"

namespace norvaso::sdk_core {

// "videoDrawableInterface": creates video drawables and drives their playback; the platform
// reports textures, loading, playback and errors through the entry points at the end.
class VideoDrawableInterface : public QuorvelInterfaceObject<VideoDrawable> {
public:
    explicit VideoDrawableInterface(QuorvelEngine& engine) : QuorvelInterfaceObject(engine) {}

    void registerInterfaceMethods(MethodTable& table) override;
    std::string getSnapshot() override;
    void deleteObject(QuorvelObject* object) override;

    // The id of the new drawable; -1 when the create was refused.
    long createVideoDrawable(const Json::Value& request);
    void play(const Json::Value& request);
    void pause(const Json::Value& request);
    void resume(const Json::Value& request);
    void stop(const Json::Value& request);
    void setOnLoadedTriggerActive(const Json::Value& request);
    void setOnFinishedPlayingTriggerActive(const Json::Value& request);
    void setOnPlaybackStartedTriggerActive(const Json::Value& request);
    void setOnErrorTriggerActive(const Json::Value& request);
    void setHeight(const Json::Value& request);
    float getHeight(const Json::Value& request);

    // Entry points of the platform; an unknown id does nothing.
    void updateVideoTextureId(long id, unsigned textureId, float aspectRatio,
                              const float* transform);
    void loaded(long id);
    void playbackStarted(long id);
    void finishedPlaying(long id);
    void error(long id, const std::string& message);
};

}  // namespace norvaso::sdk_core
