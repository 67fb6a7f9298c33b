#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "scene/core/quorvel_object.h"

namespace norvaso::sdk_core {

class QuorvelEngine;

// A sound: an audio file by URI that the platform plays, each play under an integer handle,
// several at once if asked. Played straight from the URI ("instant") or from data loaded
// first, which all sounds of one URI share through its AudioResource.
//
// Every operation that calls the platform sets its new state first and works on copies of
// the handles: the engine lock is released around each call and the sound may be gone once it
// returns.
class Audio : public QuorvelObject {
public:
    enum State : int32_t {
        Error = -1,
        Initialized = 0,
        Loading = 1,
        Loaded = 2,
        Playing = 3,
        PausedState = 4,
        Destroyed = 5,
    };
    struct Triggers {
        bool onLoaded = false;
        bool onFinishedPlaying = false;
        bool onError = false;
    };

    Audio(QuorvelEngine& engine, const std::string& uri, const Triggers& triggers);
    ~Audio() override;

    // Script and engine pause and resume alike.
    void pause() override;
    void resume() override;
    std::string printObject() override;

    void loop(int32_t loopTimes);
    void stop();
    // Whether the handle was one of this sound's plays.
    bool finishedPlaying(int32_t handle);
    void loadResource();
    // The state change of a load report alone, and with the script told.
    void markLoaded();
    void finishedLoading();
    void markError();
    void error(const std::string& message);
    void destroyResource();
    // Stops this sound's own plays, leaving its state and data as they are otherwise.
    void stopOwnPlays();

    State getState() const { return state; }
    const std::string& getUri() const { return uri_; }
    const std::vector<int32_t>& getPlayHandles() const { return playHandles_; }
    static const char* stateName(int32_t state);

    Triggers triggers;
    State state = Initialized;
    bool resourceHeld = false;

private:
    // Whether `sound` is still the one registered under `id` after a call out (it is only
    // compared, never followed).
    static bool stillThere(const QuorvelEngine& engine, long id, const Audio* sound);

    std::vector<int32_t> playHandles_;
    QuorvelEngine& engine_;
    std::string uri_;
};

// The loading record of one URI, shared by the sounds that loaded it.
struct AudioResource {
    enum State : int32_t { New = 0, LoadingState = 1, LoadedState = 2, Released = 3, Failed = 4 };

    State state = New;
    std::string uri;
    // Not owned; in the order of their load requests, a sound that loaded twice twice.
    std::vector<Audio*> users;
    std::string errorMessage;
};

}  // namespace norvaso::sdk_core
