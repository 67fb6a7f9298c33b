#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "scene/testing/recording_platform_callbacks.h"

namespace norvaso::sdk_core::testing {

class FakeSceneClock;

// The media made by testdata/scene/media/make_media.sh (shared per build): the page bitmap
// "page_256x128.rgba", the sounds "tone.wav" and "tone.ogg", the clips "clip.mp4" and
// "clip.avi" with the ffmpeg command's own frames "frame_NN.png". Throws std::runtime_error
// when it cannot be made: the tests never skip it.
std::filesystem::path mediaMaterial();

// The text an argument of a recorded call stands for (string literals decoded).
std::string decodedArgument(const PlatformCall& call, size_t index);

// A web renderer behind the recording platform's HTML slots: it answers a create with a
// finished load and a page bitmap of the viewport's size, keeps each renderer's content,
// viewport, visibility and evaluated scripts, and asks the engine before it navigates.
// Its `serve` runs inside the platform call (from the platform hook).
class ScriptedHtmlRenderer {
public:
    struct EntryPoints {
        std::function<void(long, const unsigned char*, unsigned long)> updateTexture;
        std::function<void(long)> finishedLoading;
        std::function<bool(long, const std::string&)> locationChange;
    };
    struct Renderer {
        std::string content;
        unsigned width = 0, height = 0;
        bool hidden = true;
        std::string location;
        std::vector<std::string> scripts;
    };
    // `page(width, height)` lays a page out: width x height RGBA pixels.
    ScriptedHtmlRenderer(EntryPoints entryPoints,
                         std::function<std::vector<uint8_t>(unsigned, unsigned)> page)
        : entry_(std::move(entryPoints)), page_(std::move(page)) {}

    void serve(const PlatformCall& call);
    // The page of renderer `id` asks to go to `url`; true when the engine let it.
    bool navigate(long id, const std::string& url);

    std::map<long, Renderer> renderers;

private:
    EntryPoints entry_;
    std::function<std::vector<uint8_t>(unsigned, unsigned)> page_;
};

// A sound device behind the recording platform's sound slots: loads finish (or fail, for the
// URIs it has no duration for) at the next `advance`; plays get handles from 1 on and end
// when the fake clock has passed their duration times the loop count (-1: never); pauses
// keep the time left.
class ScriptedSoundBackend {
public:
    struct EntryPoints {
        std::function<void(const std::string&)> finishedLoading;
        std::function<void(const std::string&, const std::string&)> error;
        std::function<void(int)> finishedPlaying;
    };
    // `durationMs(uri)`: a play's length, negative for a URI the device cannot play.
    ScriptedSoundBackend(RecordingPlatformCallbacks& platform, const FakeSceneClock& clock,
                         EntryPoints entryPoints, std::function<int64_t(const std::string&)> durationMs)
        : platform_(platform), clock_(clock), entry_(std::move(entryPoints)),
          durationMs_(std::move(durationMs)) {}

    void serve(const PlatformCall& call);
    // Reports the loads asked for, then the plays that have ended by now, oldest handle first.
    void advance();

    std::set<std::string> loaded;
    size_t runningPlays() const { return plays_.size(); }

private:
    struct Play {
        int64_t endMs = 0;      // -1: loops forever
        int64_t remainingMs = 0;
        bool paused = false;
    };
    int64_t nowMs() const;
    int startPlay(const std::string& uri, int loops, bool needsLoad);

    RecordingPlatformCallbacks& platform_;
    const FakeSceneClock& clock_;
    EntryPoints entry_;
    std::function<int64_t(const std::string&)> durationMs_;
    std::vector<std::string> pendingLoads_;
    std::map<int, Play> plays_;
    int nextHandle_ = 1;
};

}  // namespace norvaso::sdk_core::testing
