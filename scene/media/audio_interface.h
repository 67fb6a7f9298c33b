#pragma once

#include <map>
#include <memory>
#include <string>

#include <json/value.h>

#include "scene/core/base_quorvel_interface.h"
#include "scene/media/audio.h"

namespace norvaso::sdk_core {

// "soundInterface": creates sounds, loads, plays, pauses, resumes and stops them, and keeps the
// loading record of every URI; the platform reports loads, errors and finished plays through
// the entry points at the end.
class AudioInterface : public QuorvelInterfaceObject<Audio> {
public:
    explicit AudioInterface(QuorvelEngine& engine) : QuorvelInterfaceObject(engine) {}

    void registerInterfaceMethods(MethodTable& table) override;
    std::string getSnapshot() override;
    void deleteObject(QuorvelObject* object) override;

    // The id of the new sound; -1 when the create was refused.
    long createSound(const Json::Value& request);
    void play(const Json::Value& request);
    void pause(const Json::Value& request);
    void resume(const Json::Value& request);
    void stop(const Json::Value& request);
    int getState(const Json::Value& request);
    void load(const Json::Value& request);
    void setOnFinishedPlayingTriggerActive(const Json::Value& request);
    void setOnLoadedTriggerActive(const Json::Value& request);
    void setOnErrorTriggerActive(const Json::Value& request);

    // Releases a sound from its URI's loaded data.
    void destroy(long id);

    // Entry points of the platform; URIs and handles that match no sound are ignored.
    void finishedLoading(const std::string& uri);
    void error(const std::string& uri, const std::string& message);
    void finishedPlaying(int handle);

    const AudioResource* getResource(const std::string& uri) const;

private:
    void destroySound(Audio& sound);

    std::map<std::string, std::unique_ptr<AudioResource>> resources_;
};

}  // namespace norvaso::sdk_core
