#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The headless program's options and the files it reads besides the pages.
struct NVHostTap {
    enum class Phase { Began, Moved, Ended, Cancelled };
    double time = 0;  // seconds after the first frame
    Phase phase = Phase::Began;
    long id = 0;
    double x = 0;  // points
    double y = 0;
};

struct NVHostLocation {
    double latitude = 0;
    double longitude = 0;
    double altitude = 0;
    double accuracy = 0;
};

struct NVHostOptions {
    enum class Mode { App, Run };
    Mode mode = Mode::App;
    std::string www;    // app: the start page's folder
    std::string world;  // run: a URL or a path
    std::string camera;
    bool loop = false;
    std::string profile;
    std::string catalogue;
    std::string motion;
    std::string locationFile;
    std::optional<NVHostLocation> location;
    // "camera", "location" and "photos" to granted (true) or denied (false).
    std::vector<std::pair<std::string, bool>> permissions;
    std::string taps;
    int width = 320;
    int height = 568;
    double scale = 1;
    std::optional<long> frames;
    std::optional<double> seconds;
    bool lockstep = true;
    std::vector<long> screenshotAt;
    std::string out = "cellomar-out";

    // None, with `problem` set, for options that cannot run.
    static std::optional<NVHostOptions> parse(const std::vector<std::string>& arguments, std::string* problem);
    static const char* usage();
    // The frames to write: --frames, else --seconds at 60 frames a second, else 150.
    long frameCount() const;
};

// A taps file: one tap a line, "time phase id x y" (phase began, moved, ended or cancelled),
// blank lines and lines starting with "#" skipped. None, with the line named in `problem`, for
// anything else; times must not go back, coordinates must be finite, and a file holds at most
// `kMaximumTaps` taps.
constexpr std::size_t kMaximumTaps = 10000;
std::optional<std::vector<NVHostTap>> NVReadTapScript(const std::string& text, std::string* problem);

// "lat,lon,alt,acc" (four finite numbers, latitude within +-90, longitude within +-180, accuracy
// not negative).
std::optional<NVHostLocation> NVReadLocationText(const std::string& text);
