#include "scene/media/audio.h"

#include <algorithm>
#include <sstream>

#include "scene/core/callback_interface.h"
#include "scene/core/quorvel_engine.h"
#include "scene/media/media_uri.h"

namespace norvaso::sdk_core {

Audio::Audio(QuorvelEngine& engine, const std::string& uri, const Triggers& triggers)
    : QuorvelObject(QuorvelObject::Audio), triggers(triggers), engine_(engine), uri_(uri) {}

Audio::~Audio() { destroyResource(); }

bool Audio::stillThere(const QuorvelEngine& engine, long id, const Audio* sound) {
    return engine.getObject(id) == sound;
}

const char* Audio::stateName(int32_t state) {
    switch (state) {
        case Error: return "ERROR";
        case Initialized: return "INITIALIZED";
        case Loading: return "LOADING";
        case Loaded: return "LOADED";
        case Playing: return "PLAYING";
        case PausedState: return "PAUSED";
        case Destroyed: return "DESTROYED";
        default: return "UNKNOWN";
    }
}

void Audio::loop(int32_t loopTimes) {
    // Kept here: after a call out this sound may be gone and is asked for by id only.
    const long id = static_cast<long>(getId());
    QuorvelEngine& engine = engine_;
    const Audio* const self = this;
    const CallbackInterface& callbacks = engine.getCallbackInterface();
    bool fromLoadedData = false;
    if (state == PausedState) {
        std::vector<int32_t> handles;
        handles.swap(playHandles_);
        state = resourceHeld ? Loaded : Initialized;
        fromLoadedData = resourceHeld;
        if (!handles.empty()) {
            for (const int32_t handle : handles) callbacks.CallAudio_Stop(handle);
            if (!stillThere(engine, id, self)) return;
        }
    } else if (resourceHeld) {
        if (state != Loaded && state != Playing) return;
        fromLoadedData = true;
    }
    int handle = -1;
    if (fromLoadedData) {
        handle = loopTimes == 1 ? callbacks.CallAudio_Play(uri_)
                                : callbacks.CallAudio_PlayLoop(uri_, loopTimes);
    } else {
        if (!mayPassMediaUri(engine_, uri_)) {
            error(refusedMediaUriMessage(uri_));
            return;
        }
        const std::string uri = uri_;
        handle = loopTimes == 1 ? callbacks.CallAudio_InstantPlay(uri)
                                : callbacks.CallAudio_InstantPlayLoop(uri, loopTimes);
    }
    // A failed play leaves no handle; the platform may have reported why meanwhile.
    if (handle < 0 || !stillThere(engine, id, self)) return;
    playHandles_.push_back(handle);
    state = Playing;
}

void Audio::stop() {
    if (state != Playing && state != PausedState) return;
    std::vector<int32_t> handles;
    handles.swap(playHandles_);
    state = resourceHeld ? Loaded : Initialized;
    const CallbackInterface& callbacks = engine_.getCallbackInterface();
    for (const int32_t handle : handles) callbacks.CallAudio_Stop(handle);
}

void Audio::pause() {
    if (state != Playing) return;
    state = PausedState;
    const std::vector<int32_t> handles = playHandles_;
    const CallbackInterface& callbacks = engine_.getCallbackInterface();
    for (const int32_t handle : handles) callbacks.CallAudio_Pause(handle);
}

void Audio::resume() {
    if (state != PausedState) return;
    state = Playing;
    const std::vector<int32_t> handles = playHandles_;
    const CallbackInterface& callbacks = engine_.getCallbackInterface();
    for (const int32_t handle : handles) callbacks.CallAudio_Resume(handle);
}

bool Audio::finishedPlaying(int32_t handle) {
    const auto first = std::remove(playHandles_.begin(), playHandles_.end(), handle);
    if (first == playHandles_.end()) return false;
    playHandles_.erase(first, playHandles_.end());
    if (playHandles_.empty()) state = Loaded;
    return true;
}

void Audio::loadResource() {
    if (resourceHeld) return;
    resourceHeld = true;
    state = Loading;
    engine_.getCallbackInterface().CallAudio_LoadUrl(uri_);
}

void Audio::markLoaded() {
    resourceHeld = true;
    state = Loaded;
}

void Audio::finishedLoading() {
    markLoaded();
    if (triggers.onLoaded) engine_.getCallbackInterface().CallAudio_OnLoaded(static_cast<long>(getId()));
}

void Audio::markError() { state = Error; }

void Audio::error(const std::string& message) {
    markError();
    if (triggers.onError) {
        engine_.getCallbackInterface().CallAudio_OnError(static_cast<long>(getId()), message);
    }
}

void Audio::stopOwnPlays() {
    std::vector<int32_t> handles;
    handles.swap(playHandles_);
    const CallbackInterface& callbacks = engine_.getCallbackInterface();
    for (const int32_t handle : handles) callbacks.CallAudio_Stop(handle);
}

void Audio::destroyResource() {
    const CallbackInterface& callbacks = engine_.getCallbackInterface();
    std::vector<int32_t> handles;
    if (state == Playing || state == PausedState) {
        handles.swap(playHandles_);
        if (!resourceHeld) {
            state = Initialized;
            for (const int32_t handle : handles) callbacks.CallAudio_Stop(handle);
            return;
        }
    } else if (!resourceHeld) {
        return;
    } else if (state == Error) {
        state = Destroyed;
        resourceHeld = false;
        return;
    }
    state = Destroyed;
    resourceHeld = false;
    const std::string uri = uri_;
    for (const int32_t handle : handles) callbacks.CallAudio_Stop(handle);
    callbacks.CallAudio_Destroy(uri);
}

std::string Audio::printObject() {
    auto active = [](bool on) { return on ? "active" : "inactive"; };
    std::ostringstream out;
    out << "Sound" << ":<br/>\n";
    out << " - " << "url" << ": " << uri_ << "<br/>\n";
    out << " - " << "state" << ": " << stateName(state) << "<br/>\n";
    out << " - " << "onLoaded" << ": " << active(triggers.onLoaded) << "<br/>\n";
    out << " - " << "onFinishedPlaying" << ": " << active(triggers.onFinishedPlaying) << "<br/>\n";
    out << " - " << "onError" << ": " << active(triggers.onError) << "<br/>\n";
    return out.str();
}

}  // namespace norvaso::sdk_core
