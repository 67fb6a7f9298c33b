#include "app/host_options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace {

bool readNumber(const std::string& text, double& out) {
    if (text.empty()) {
        return false;
    }
    errno = 0;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size() || errno == ERANGE || !std::isfinite(value)) {
        return false;
    }
    out = value;
    return true;
}

bool readInteger(const std::string& text, long& out, long low, long high) {
    double value = 0;
    if (!readNumber(text, value) || value != std::floor(value) || value < static_cast<double>(low) ||
        value > static_cast<double>(high)) {
        return false;
    }
    out = static_cast<long>(value);
    return true;
}

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator)) {
        parts.push_back(part);
    }
    if (!text.empty() && text.back() == separator) {
        parts.emplace_back();
    }
    return parts;
}

std::optional<NVHostOptions> refuse(std::string* problem, const std::string& why) {
    if (problem != nullptr) {
        *problem = why;
    }
    return std::nullopt;
}

}  // namespace

const char* NVHostOptions::usage() {
    return "usage: cellomar app [--www DIR] [options]\n"
           "       cellomar run --world URL|path [options]\n"
           "options: --camera FILE [--loop] --profile FILE --catalogue FILE --motion FILE\n"
           "         --location FILE|lat,lon,alt,acc --permissions camera=granted,location=denied,photos=granted\n"
           "         --taps FILE --size WxH@S --frames N | --seconds S --lockstep | --realtime\n"
           "         --screenshot-at N --out DIR\n"
           "--motion FILE: recorded device motion, a row a line: t, the attitude's 3x3 rotation row by row,\n"
           "         magnetic accuracy (-1..2), heading, ax, ay, az; or: error, t, code\n";
}

long NVHostOptions::frameCount() const {
    if (frames) {
        return *frames;
    }
    if (seconds) {
        return static_cast<long>(std::ceil(*seconds * 60.0));
    }
    return 150;
}

std::optional<NVHostLocation> NVReadLocationText(const std::string& text) {
    const auto parts = split(text, ',');
    if (parts.size() != 4) {
        return std::nullopt;
    }
    double values[4];
    for (int i = 0; i < 4; ++i) {
        if (!readNumber(parts[i], values[i])) {
            return std::nullopt;
        }
    }
    if (std::fabs(values[0]) > 90 || std::fabs(values[1]) > 180 || values[3] < 0) {
        return std::nullopt;
    }
    return NVHostLocation{values[0], values[1], values[2], values[3]};
}

std::optional<NVHostOptions> NVHostOptions::parse(const std::vector<std::string>& arguments, std::string* problem) {
    NVHostOptions options;
    if (arguments.empty() || (arguments[0] != "app" && arguments[0] != "run")) {
        return refuse(problem, "the first argument must be 'app' or 'run'");
    }
    options.mode = arguments[0] == "app" ? Mode::App : Mode::Run;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& name = arguments[i];
        auto value = [&](std::string& target) -> bool {
            if (i + 1 >= arguments.size() || arguments[i + 1].empty()) {
                return false;
            }
            target = arguments[++i];
            return true;
        };
        std::string text;
        if (name == "--loop") {
            options.loop = true;
        } else if (name == "--lockstep") {
            options.lockstep = true;
        } else if (name == "--realtime") {
            options.lockstep = false;
        } else if (name == "--www" || name == "--world" || name == "--camera" || name == "--profile" ||
                   name == "--catalogue" || name == "--motion" || name == "--taps" || name == "--out") {
            std::string* target = name == "--www"        ? &options.www
                                  : name == "--world"    ? &options.world
                                  : name == "--camera"   ? &options.camera
                                  : name == "--profile"  ? &options.profile
                                  : name == "--catalogue" ? &options.catalogue
                                  : name == "--motion"   ? &options.motion
                                  : name == "--taps"     ? &options.taps
                                                         : &options.out;
            if (!value(*target)) {
                return refuse(problem, name + " needs a value");
            }
        } else if (name == "--location") {
            if (!value(text)) {
                return refuse(problem, "--location needs a file or lat,lon,alt,acc");
            }
            if (text.find(',') != std::string::npos) {
                options.location = NVReadLocationText(text);
                if (!options.location) {
                    return refuse(problem, "--location: '" + text + "' is not lat,lon,alt,acc");
                }
            } else {
                options.locationFile = text;
            }
        } else if (name == "--permissions") {
            if (!value(text)) {
                return refuse(problem, "--permissions needs a list");
            }
            for (const auto& entry : split(text, ',')) {
                const auto equals = entry.find('=');
                const std::string key = entry.substr(0, equals);
                const std::string state = equals == std::string::npos ? std::string() : entry.substr(equals + 1);
                if ((key != "camera" && key != "location" && key != "photos") ||
                    (state != "granted" && state != "denied")) {
                    return refuse(problem, "--permissions: '" + entry + "' is not camera|location|photos=granted|denied");
                }
                options.permissions.emplace_back(key, state == "granted");
            }
        } else if (name == "--size") {
            if (!value(text)) {
                return refuse(problem, "--size needs WxH@S");
            }
            const auto at = text.find('@');
            const auto x = text.find('x');
            long w = 0, h = 0;
            double s = 1;
            if (x == std::string::npos || !readInteger(text.substr(0, x), w, 16, 4096) ||
                !readInteger(text.substr(x + 1, at == std::string::npos ? std::string::npos : at - x - 1), h, 16, 4096) ||
                (at != std::string::npos && (!readNumber(text.substr(at + 1), s) || s < 0.5 || s > 4))) {
                return refuse(problem, "--size: '" + text + "' is not WxH@S (16 to 4096 points, scale 0.5 to 4)");
            }
            options.width = static_cast<int>(w);
            options.height = static_cast<int>(h);
            options.scale = s;
        } else if (name == "--frames") {
            long n = 0;
            if (!value(text) || !readInteger(text, n, 1, 100000)) {
                return refuse(problem, "--frames needs a count from 1 to 100000");
            }
            options.frames = n;
        } else if (name == "--seconds") {
            double s = 0;
            if (!value(text) || !readNumber(text, s) || s <= 0 || s > 1800) {
                return refuse(problem, "--seconds needs a time above 0 and at most 1800");
            }
            options.seconds = s;
        } else if (name == "--screenshot-at") {
            long n = 0;
            if (!value(text) || !readInteger(text, n, 1, 100000)) {
                return refuse(problem, "--screenshot-at needs a frame number");
            }
            options.screenshotAt.push_back(n);
        } else {
            return refuse(problem, "unknown option '" + name + "'");
        }
    }
    if (options.frames && options.seconds) {
        return refuse(problem, "--frames and --seconds exclude each other");
    }
    if (options.mode == Mode::Run && options.world.empty()) {
        return refuse(problem, "run needs --world URL|path");
    }
    if (options.mode == Mode::App && !options.world.empty()) {
        return refuse(problem, "--world belongs to run; app opens what its pages name");
    }
    if (options.mode == Mode::Run && !options.www.empty()) {
        return refuse(problem, "--www belongs to app");
    }
    return options;
}

std::optional<std::vector<NVHostTap>> NVReadTapScript(const std::string& text, std::string* problem) {
    std::vector<NVHostTap> taps;
    std::istringstream in(text);
    std::string line;
    long number = 0;
    auto refuseLine = [&](const std::string& why) -> std::optional<std::vector<NVHostTap>> {
        if (problem != nullptr) {
            *problem = "taps line " + std::to_string(number) + ": " + why;
        }
        return std::nullopt;
    };
    if (text.find('\0') != std::string::npos) {
        number = 1;
        for (char c : text.substr(0, text.find('\0'))) {
            number += c == '\n' ? 1 : 0;
        }
        return refuseLine("a NUL byte");
    }
    while (std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        const auto first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#') {
            continue;
        }
        std::istringstream fields(line);
        std::vector<std::string> parts;
        std::string part;
        while (fields >> part) {
            parts.push_back(part);
        }
        if (parts.size() != 5) {
            return refuseLine("expected 'time phase id x y'");
        }
        NVHostTap tap;
        double id = 0;
        if (!readNumber(parts[0], tap.time) || tap.time < 0 || tap.time > 86400) {
            return refuseLine("the time must be seconds from 0 to 86400");
        }
        if (parts[1] == "began") {
            tap.phase = NVHostTap::Phase::Began;
        } else if (parts[1] == "moved") {
            tap.phase = NVHostTap::Phase::Moved;
        } else if (parts[1] == "ended") {
            tap.phase = NVHostTap::Phase::Ended;
        } else if (parts[1] == "cancelled") {
            tap.phase = NVHostTap::Phase::Cancelled;
        } else {
            return refuseLine("the phase must be began, moved, ended or cancelled");
        }
        if (!readNumber(parts[2], id) || id != std::floor(id) || id < 0 || id > 1000) {
            return refuseLine("the id must be a whole number from 0 to 1000");
        }
        tap.id = static_cast<long>(id);
        if (!readNumber(parts[3], tap.x) || !readNumber(parts[4], tap.y) || std::fabs(tap.x) > 1e6 ||
            std::fabs(tap.y) > 1e6) {
            return refuseLine("x and y must be numbers of points");
        }
        if (!taps.empty() && tap.time < taps.back().time) {
            return refuseLine("the time goes back");
        }
        // Each touch is a script run in the page: 100,000 of them at one moment held the host
        // over a minute and a gigabyte; a real script of touches stays far below this.
        if (taps.size() >= kMaximumTaps) {
            return refuseLine("more than " + std::to_string(kMaximumTaps) + " taps");
        }
        taps.push_back(tap);
    }
    return taps;
}
