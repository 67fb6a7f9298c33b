#include "scene/testing/media_backends.h"

#include <json/reader.h>

#include <memory>
#include <stdexcept>

#include "scene/testing/scene_fakes.h"

namespace norvaso::sdk_core::testing {

std::string decodedArgument(const PlatformCall& call, size_t index) {
    const std::string& text = call.arguments.at(index);
    Json::CharReaderBuilder builder;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value value;
    std::string errors;
    if (reader->parse(text.data(), text.data() + text.size(), &value, &errors) && value.isString()) {
        return value.asString();
    }
    return text;
}

void ScriptedHtmlRenderer::serve(const PlatformCall& call) {
    const std::string& slot = call.slot;
    if (slot.rfind("htmlRenderer_", 0) != 0) return;
    const long id = std::stol(call.arguments.at(0));
    if (slot == "htmlRenderer_CreateWithUri" || slot == "htmlRenderer_CreateWithHtml") {
        Renderer& r = renderers[id];
        r.content = decodedArgument(call, 1);
        r.width = static_cast<unsigned>(std::stoul(call.arguments.at(2)));
        r.height = static_cast<unsigned>(std::stoul(call.arguments.at(3)));
        if (slot == "htmlRenderer_CreateWithUri") r.location = r.content;
        const unsigned width = r.width, height = r.height;
        if (entry_.finishedLoading) entry_.finishedLoading(id);
        if (entry_.updateTexture && width > 0 && height > 0) {
            const std::vector<uint8_t> bitmap = page_(width, height);
            entry_.updateTexture(id, bitmap.data(), bitmap.size());
        }
    } else if (slot == "htmlRenderer_SetViewportSize") {
        renderers[id].width = static_cast<unsigned>(std::stoul(call.arguments.at(1)));
        renderers[id].height = static_cast<unsigned>(std::stoul(call.arguments.at(2)));
    } else if (slot == "htmlRenderer_UpdateTransformation") {
        renderers[id].hidden = false;
    } else if (slot == "htmlRenderer_SetHidden") {
        renderers[id].hidden = true;
    } else if (slot == "htmlRenderer_EvaluateJs") {
        renderers[id].scripts.push_back(decodedArgument(call, 1));
    } else if (slot == "htmlRenderer_Destroy") {
        renderers.erase(id);
    }
}

bool ScriptedHtmlRenderer::navigate(long id, const std::string& url) {
    if (!entry_.locationChange || !entry_.locationChange(id, url)) return false;
    const auto found = renderers.find(id);
    if (found != renderers.end()) found->second.location = url;
    return true;
}

int64_t ScriptedSoundBackend::nowMs() const {
    const SceneTime t = clock_.now();
    return t.seconds * 1000 + t.microseconds / 1000;
}

int ScriptedSoundBackend::startPlay(const std::string& uri, int loops, bool needsLoad) {
    const int64_t duration = durationMs_(uri);
    if (duration < 0 || (needsLoad && loaded.count(uri) == 0)) {
        // Reported from inside the play call, as the platform does.
        if (entry_.error) entry_.error(uri, "cannot play " + uri);
        return -1;
    }
    Play play;
    play.endMs = loops < 0 ? -1 : nowMs() + duration * (loops == 0 ? 1 : loops);
    const int handle = nextHandle_++;
    plays_[handle] = play;
    return handle;
}

void ScriptedSoundBackend::serve(const PlatformCall& call) {
    const std::string& slot = call.slot;
    if (slot.rfind("audio_", 0) != 0) return;
    if (slot == "audio_LoadUrl") {
        pendingLoads_.push_back(decodedArgument(call, 0));
    } else if (slot == "audio_Play" || slot == "audio_PlayLoop" || slot == "audio_InstantPlay" ||
               slot == "audio_InstantPlayLoop") {
        const bool loop = slot.find("Loop") != std::string::npos;
        const int loops = loop ? std::stoi(call.arguments.at(1)) : 1;
        platform_.results.soundHandle = startPlay(decodedArgument(call, 0), loops,
                                                  slot.find("Instant") == std::string::npos);
    } else if (slot == "audio_Stop") {
        plays_.erase(std::stoi(call.arguments.at(0)));
    } else if (slot == "audio_Pause") {
        const auto found = plays_.find(std::stoi(call.arguments.at(0)));
        if (found != plays_.end() && !found->second.paused) {
            found->second.paused = true;
            found->second.remainingMs = found->second.endMs < 0 ? -1 : found->second.endMs - nowMs();
        }
    } else if (slot == "audio_Resume") {
        const auto found = plays_.find(std::stoi(call.arguments.at(0)));
        if (found != plays_.end() && found->second.paused) {
            found->second.paused = false;
            found->second.endMs =
                found->second.remainingMs < 0 ? -1 : nowMs() + found->second.remainingMs;
        }
    } else if (slot == "audio_Destroy") {
        loaded.erase(decodedArgument(call, 0));
    }
}

void ScriptedSoundBackend::advance() {
    std::vector<std::string> loads;
    loads.swap(pendingLoads_);
    for (const std::string& uri : loads) {
        if (durationMs_(uri) < 0) {
            if (entry_.error) entry_.error(uri, "cannot load " + uri);
        } else {
            loaded.insert(uri);
            if (entry_.finishedLoading) entry_.finishedLoading(uri);
        }
    }
    std::vector<int> ended;
    const int64_t now = nowMs();
    for (const auto& [handle, play] : plays_) {
        if (!play.paused && play.endMs >= 0 && play.endMs <= now) ended.push_back(handle);
    }
    for (const int handle : ended) {
        plays_.erase(handle);
        if (entry_.finishedPlaying) entry_.finishedPlaying(handle);
    }
}

}  // namespace norvaso::sdk_core::testing
