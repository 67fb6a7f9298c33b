#include "scene/media/audio_interface.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "scene/core/quorvel_engine.h"
#include "scene/core/request_arguments.h"
#include "scene/media/media_uri.h"

namespace norvaso::sdk_core {
namespace {

// The sounds of the map in ascending id order, so that reports reach them in a fixed order.
std::vector<Audio*> soundsById(const std::unordered_map<long, Audio*>& objects) {
    std::vector<std::pair<long, Audio*>> entries(objects.begin(), objects.end());
    std::sort(entries.begin(), entries.end());
    std::vector<Audio*> sounds;
    sounds.reserve(entries.size());
    for (const auto& entry : entries) sounds.push_back(entry.second);
    return sounds;
}

}  // namespace

long AudioInterface::createSound(const Json::Value& request) {
    EngineLockGuard lock(getEngine());
    Audio::Triggers triggers;
    triggers.onLoaded = readBool(request, "onLoadedTriggerActive");
    triggers.onFinishedPlaying = readBool(request, "onFinishedPlayingTriggerActive");
    triggers.onError = readBool(request, "onErrorTriggerActive");
    const std::string uri = readString(request, "uri");
    Audio* sound = createObject(request, [&] { return new Audio(getEngine(), uri, triggers); });
    return sound != nullptr ? static_cast<long>(sound->getId()) : -1;
}

void AudioInterface::play(const Json::Value& request) {
    EngineLockGuard lock(getEngine());
    if (Audio* sound = get(request)) sound->loop(readInt(request, "loopTimes"));
}

void AudioInterface::pause(const Json::Value& request) {
    EngineLockGuard lock(getEngine());
    if (Audio* sound = get(request)) sound->pause();
}

void AudioInterface::resume(const Json::Value& request) {
    EngineLockGuard lock(getEngine());
    if (Audio* sound = get(request)) sound->resume();
}

void AudioInterface::stop(const Json::Value& request) {
    EngineLockGuard lock(getEngine());
    if (Audio* sound = get(request)) sound->stop();
}

int AudioInterface::getState(const Json::Value& request) {
    EngineLockGuard lock(getEngine());
    Audio* sound = get(request);
    return sound != nullptr ? static_cast<int>(sound->state) : -1;
}

void AudioInterface::load(const Json::Value& request) {
    EngineLockGuard lock(getEngine());
    Audio* sound = get(request);
    if (sound == nullptr) return;
    // An address the platform must not open leaves no record: a later allowed load of the
    // same text could not be told apart otherwise.
    if (!mayPassMediaUri(getEngine(), sound->getUri())) {
        sound->error(refusedMediaUriMessage(sound->getUri()));
        return;
    }
    std::unique_ptr<AudioResource>& slot = resources_[sound->getUri()];
    if (!slot) {
        slot = std::make_unique<AudioResource>();
        slot->uri = sound->getUri();
    }
    AudioResource& resource = *slot;
    const bool first = resource.users.empty();
    resource.users.push_back(sound);
    if (first) {
        resource.state = AudioResource::LoadingState;
        sound->loadResource();
        return;
    }
    switch (resource.state) {
        case AudioResource::Failed: {
            const std::string message = resource.errorMessage;
            sound->error(message);
            break;
        }
        case AudioResource::LoadedState:
            sound->finishedLoading();
            break;
        case AudioResource::LoadingState:
            sound->state = Audio::Loading;
            break;
        default:
            break;
    }
}

void AudioInterface::setOnFinishedPlayingTriggerActive(const Json::Value& request) {
    EngineLockGuard lock(getEngine());
    if (Audio* sound = get(request)) {
        sound->triggers.onFinishedPlaying = readBool(request, "onFinishedPlayingTriggerActive");
    }
}

void AudioInterface::setOnLoadedTriggerActive(const Json::Value& request) {
    EngineLockGuard lock(getEngine());
    if (Audio* sound = get(request)) {
        sound->triggers.onLoaded = readBool(request, "onLoadedTriggerActive");
    }
}

void AudioInterface::setOnErrorTriggerActive(const Json::Value& request) {
    EngineLockGuard lock(getEngine());
    if (Audio* sound = get(request)) {
        sound->triggers.onError = readBool(request, "onErrorTriggerActive");
    }
}

const AudioResource* AudioInterface::getResource(const std::string& uri) const {
    const auto found = resources_.find(uri);
    return found != resources_.end() ? found->second.get() : nullptr;
}

void AudioInterface::destroy(long id) {
    EngineLockGuard lock(getEngine());
    if (Audio* sound = get(id)) destroySound(*sound);
}

void AudioInterface::destroySound(Audio& sound) {
    const auto found = resources_.find(sound.getUri());
    if (found == resources_.end()) {
        // Its instant plays would otherwise run on with nobody to stop or report them.
        sound.state = Audio::Destroyed;
        sound.stopOwnPlays();
        return;
    }
    AudioResource& resource = *found->second;
    auto& users = resource.users;
    users.erase(std::remove(users.begin(), users.end(), &sound), users.end());
    if (!users.empty()) {
        // The loaded data stays for the others; this sound's own plays stop with it.
        sound.state = Audio::Destroyed;
        sound.resourceHeld = false;
        sound.stopOwnPlays();
        return;
    }
    // The last user drops the platform's data even when it came after the load was asked
    // for (it then holds none itself): else that data would stay for the life of the view.
    if (resource.state == AudioResource::LoadingState ||
        resource.state == AudioResource::LoadedState) {
        sound.resourceHeld = true;
    }
    resource.state = AudioResource::Released;
    sound.destroyResource();
}

void AudioInterface::finishedLoading(const std::string& uri) {
    EngineLockGuard lock(getEngine());
    const auto found = resources_.find(uri);
    if (found == resources_.end()) return;
    AudioResource& resource = *found->second;
    resource.state = AudioResource::LoadedState;
    std::vector<long> told;
    for (Audio* user : resource.users) {
        user->markLoaded();
        if (user->triggers.onLoaded) told.push_back(static_cast<long>(user->getId()));
    }
    const CallbackInterface& callbacks = getEngine().getCallbackInterface();
    for (const long id : told) callbacks.CallAudio_OnLoaded(id);
}

void AudioInterface::error(const std::string& uri, const std::string& message) {
    EngineLockGuard lock(getEngine());
    std::vector<long> told;
    auto fail = [&](Audio* sound) {
        sound->markError();
        if (sound->triggers.onError) told.push_back(static_cast<long>(sound->getId()));
    };
    const auto found = resources_.find(uri);
    if (found != resources_.end()) {
        AudioResource& resource = *found->second;
        resource.state = AudioResource::Failed;
        resource.errorMessage = message;
        for (Audio* user : resource.users) fail(user);
    } else {
        for (Audio* sound : soundsById(objects_)) {
            if (sound->getUri() == uri) fail(sound);
        }
    }
    const CallbackInterface& callbacks = getEngine().getCallbackInterface();
    for (const long id : told) callbacks.CallAudio_OnError(id, message);
}

void AudioInterface::finishedPlaying(int handle) {
    EngineLockGuard lock(getEngine());
    std::vector<long> told;
    for (Audio* sound : soundsById(objects_)) {
        if (sound->finishedPlaying(handle) && sound->triggers.onFinishedPlaying) {
            told.push_back(static_cast<long>(sound->getId()));
        }
    }
    const CallbackInterface& callbacks = getEngine().getCallbackInterface();
    for (const long id : told) callbacks.CallAudio_OnFinishedPlaying(id);
}

void AudioInterface::registerInterfaceMethods(MethodTable& table) {
    using A = AudioInterface;
    const std::string prefix = "AR.i.soundInterface.";
    registerMethod(table, prefix + "createSound", &A::createSound);
    registerMethod(table, prefix + "play", &A::play);
    registerMethod(table, prefix + "pause", &A::pause);
    registerMethod(table, prefix + "resume", &A::resume);
    registerMethod(table, prefix + "stop", &A::stop);
    registerMethod(table, prefix + "getState", &A::getState);
    registerMethod(table, prefix + "load", &A::load);
    registerMethod(table, prefix + "setOnFinishedPlayingTriggerActive",
                   &A::setOnFinishedPlayingTriggerActive);
    registerMethod(table, prefix + "setOnLoadedTriggerActive", &A::setOnLoadedTriggerActive);
    registerMethod(table, prefix + "setOnErrorTriggerActive", &A::setOnErrorTriggerActive);
}

std::string AudioInterface::getSnapshot() { return debugListing("Audio", objects_); }

void AudioInterface::deleteObject(QuorvelObject* object) {
    EngineLockGuard lock(getEngine());
    if (object == nullptr) return;
    const long id = static_cast<long>(object->getId());
    auto* sound = dynamic_cast<Audio*>(object);
    forget(object);
    if (sound != nullptr) destroySound(*sound);
    // A request served during a call out may have destroyed the sound already.
    if (getEngine().getObject(id) != object) return;
    getEngine().deleteObject(object);
}

}  // namespace norvaso::sdk_core
