#include "platform/shims/capture/capture_device_catalogue.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <json/reader.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "platform/shims/capture/recorded_video.h"
#include "sdk/foundation/json_reading.h"

namespace norvaso::capture {

namespace {

constexpr std::size_t kMaximumDevices = 64;
constexpr std::size_t kMaximumFormats = 256;
constexpr std::size_t kMaximumFrameRateRanges = 16;
constexpr std::size_t kMaximumModes = 8;
// Pictures of a format larger than the recorded video's bound (that of the GPU layer's
// textures too) could never be delivered or drawn.
constexpr int kMaximumSide = RecordedVideoReader::kMaximumDimension;
constexpr double kMaximumFrameRate = 1000;
constexpr double kMaximumZoom = 1000;

sdk::Error catalogueError(int code, const std::string& message) {
    return sdk::Error(code, CaptureDeviceCatalogue::kErrorDomain, message, nullptr, false);
}

// A problem found while reading: the member's path and what is wrong with it.
struct Problem {
    std::string where;
    std::string what;
};

// Reads the members of one JSON object, remembering the first problem. Absent optional members
// keep the target's value.
class ObjectReader {
  public:
    ObjectReader(const Json::Value& object, std::string path, std::optional<Problem>& problem)
        : object_(object), path_(std::move(path)), problem_(problem) {
        if (!object_.isObject()) fail("", "is not an object");
    }

    bool ok() const { return !problem_.has_value(); }

    void fail(const std::string& member, const std::string& what) {
        if (problem_) return;
        problem_ = Problem{member.empty() ? path_ : path_ + "." + member, what};
    }

    const Json::Value* member(const char* name, bool required) {
        if (!ok()) return nullptr;
        if (!object_.isMember(name)) {
            if (required) fail(name, "is missing");
            return nullptr;
        }
        return &object_[name];
    }

    void text(const char* name, std::string& target, bool required) {
        const Json::Value* value = member(name, required);
        if (value == nullptr) return;
        if (!value->isString()) return fail(name, "is not a text");
        target = value->asString();
    }

    void flag(const char* name, bool& target) {
        const Json::Value* value = member(name, false);
        if (value == nullptr) return;
        if (!value->isBool()) return fail(name, "is not true or false");
        target = value->asBool();
    }

    // A finite number within [low, high].
    void number(const char* name, double& target, double low, double high, bool required) {
        const Json::Value* value = member(name, required);
        if (value == nullptr) return;
        if (!value->isNumeric() || value->isBool()) return fail(name, "is not a number");
        const double number = value->asDouble();
        if (!std::isfinite(number) || number < low || number > high) {
            char range[96];
            std::snprintf(range, sizeof range, "is outside %g to %g", low, high);
            return fail(name, range);
        }
        target = number;
    }

    void integer(const char* name, long& target, long low, long high, bool required) {
        const Json::Value* value = member(name, required);
        if (value == nullptr) return;
        if (!value->isInt64() || value->isBool() ||
            (value->isDouble() && std::floor(value->asDouble()) != value->asDouble())) {
            return fail(name, "is not a whole number");
        }
        const std::int64_t number = value->asInt64();
        if (number < low || number > high) {
            return fail(name, "is outside " + std::to_string(low) + " to " + std::to_string(high));
        }
        target = static_cast<long>(number);
    }

    // A list of distinct modes, each within [0, highest].
    void modes(const char* name, std::vector<long>& target, long highest) {
        const Json::Value* value = member(name, false);
        if (value == nullptr) return;
        if (!value->isArray() || value->size() > kMaximumModes) {
            return fail(name, "is not a list of at most " + std::to_string(kMaximumModes) + " modes");
        }
        std::vector<long> result;
        for (const Json::Value& mode : *value) {
            if (!mode.isInt() || mode.isBool() || mode.asInt() < 0 || mode.asInt() > highest) {
                return fail(name, "holds a mode that is not 0 to " + std::to_string(highest));
            }
            if (std::find(result.begin(), result.end(), mode.asInt()) != result.end()) {
                return fail(name, "names a mode twice");
            }
            result.push_back(mode.asInt());
        }
        target = std::move(result);
    }

    const std::string& path() const { return path_; }

  private:
    const Json::Value& object_;
    std::string path_;
    std::optional<Problem>& problem_;
};

bool contains(const std::vector<long>& modes, long mode) {
    return std::find(modes.begin(), modes.end(), mode) != modes.end();
}

// 1 / rate as a media time: exact for whole rates, to a microsecond otherwise.
CMTime durationOfRate(double rate) {
    if (std::floor(rate) == rate) return CMTimeMake(1, static_cast<std::int32_t>(rate));
    return CMTimeMake(static_cast<std::int64_t>(std::llround(1e6 / rate)), 1000000);
}

std::optional<CaptureDeviceFormat> readFormat(const Json::Value& json, const std::string& path,
                                              std::optional<Problem>& problem) {
    ObjectReader reader(json, path, problem);
    CaptureDeviceFormat format;
    std::string subtype;
    reader.text("subtype", subtype, true);
    if (reader.ok()) {
        if (subtype == "420v") {
            format.mediaSubType = kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange;
        } else if (subtype == "420f") {
            format.mediaSubType = kCVPixelFormatType_420YpCbCr8BiPlanarFullRange;
        } else {
            reader.fail("subtype", "is neither \"420v\" nor \"420f\"");
        }
    }
    long width = 0, height = 0;
    reader.integer("width", width, 1, kMaximumSide, true);
    reader.integer("height", height, 1, kMaximumSide, true);
    format.dimensions = {static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)};
    if (const Json::Value* ranges = reader.member("frameRates", true)) {
        if (!ranges->isArray() || ranges->empty() || ranges->size() > kMaximumFrameRateRanges) {
            reader.fail("frameRates", "is not a list of 1 to " +
                                          std::to_string(kMaximumFrameRateRanges) + " ranges");
        } else {
            for (Json::ArrayIndex i = 0; i < ranges->size() && reader.ok(); ++i) {
                ObjectReader range((*ranges)[i], path + ".frameRates[" + std::to_string(i) + "]",
                                   problem);
                FrameRateRange rates;
                range.number("min", rates.minFrameRate, 0.01, kMaximumFrameRate, true);
                range.number("max", rates.maxFrameRate, 0.01, kMaximumFrameRate, true);
                if (range.ok() && rates.minFrameRate > rates.maxFrameRate) {
                    range.fail("", "has its minimum above its maximum");
                }
                rates.minFrameDuration = durationOfRate(rates.maxFrameRate);
                rates.maxFrameDuration = durationOfRate(rates.minFrameRate);
                format.videoSupportedFrameRateRanges.push_back(rates);
            }
        }
    }
    reader.flag("binned", format.videoBinned);
    double fieldOfView = 60;
    reader.number("fieldOfView", fieldOfView, 1, 180, true);
    format.videoFieldOfView = static_cast<float>(fieldOfView);
    reader.number("maxZoom", format.videoMaxZoomFactor, 1, kMaximumZoom, true);
    format.videoZoomFactorUpscaleThreshold = format.videoMaxZoomFactor;
    reader.number("zoomThreshold", format.videoZoomFactorUpscaleThreshold, 1, kMaximumZoom, false);
    if (reader.ok() && format.videoZoomFactorUpscaleThreshold > format.videoMaxZoomFactor) {
        reader.fail("zoomThreshold", "is above maxZoom");
    }
    if (!reader.ok()) return std::nullopt;
    return format;
}

std::optional<CaptureDeviceDescription> readDevice(const Json::Value& json,
                                                   const std::string& path,
                                                   std::optional<Problem>& problem) {
    ObjectReader reader(json, path, problem);
    CaptureDeviceDescription device;
    reader.text("uniqueID", device.uniqueID, true);
    if (reader.ok() && device.uniqueID.empty()) reader.fail("uniqueID", "is empty");
    std::string position;
    reader.text("position", position, true);
    if (reader.ok()) {
        if (position == "back") {
            device.position = kCaptureDevicePositionBack;
        } else if (position == "front") {
            device.position = kCaptureDevicePositionFront;
        } else if (position == "unspecified") {
            device.position = kCaptureDevicePositionUnspecified;
        } else {
            reader.fail("position", "is not \"back\", \"front\" or \"unspecified\"");
        }
    }
    reader.text("localizedName", device.localizedName, true);
    if (const Json::Value* formats = reader.member("formats", true)) {
        if (!formats->isArray() || formats->empty() || formats->size() > kMaximumFormats) {
            reader.fail("formats",
                        "is not a list of 1 to " + std::to_string(kMaximumFormats) + " formats");
        } else {
            for (Json::ArrayIndex i = 0; i < formats->size() && reader.ok(); ++i) {
                auto format =
                    readFormat((*formats)[i], path + ".formats[" + std::to_string(i) + "]", problem);
                if (format) {
                    device.formats.push_back(
                        std::make_shared<const CaptureDeviceFormat>(std::move(*format)));
                }
            }
        }
    }
    long active = 0;
    reader.integer("activeFormat", active, 0, static_cast<long>(kMaximumFormats) - 1, false);
    if (reader.ok() && static_cast<std::size_t>(active) >= device.formats.size()) {
        reader.fail("activeFormat", "names no format of the list");
    }
    device.activeFormatIndex = static_cast<std::size_t>(active);

    if (const Json::Value* focus = reader.member("focus", false)) {
        ObjectReader section(*focus, path + ".focus", problem);
        section.modes("modes", device.focusModes, 2);
        device.focusMode = device.focusModes.empty() ? 0 : device.focusModes.front();
        section.integer("mode", device.focusMode, 0, 2, false);
        section.flag("pointOfInterest", device.focusPointOfInterestSupported);
        section.flag("customLensPosition", device.lockingFocusWithCustomLensPositionSupported);
        section.flag("rangeRestriction", device.autoFocusRangeRestrictionSupported);
        double lens = 0;
        if (section.member("lensPosition", false) != nullptr) {
            section.number("lensPosition", lens, 0, 1, false);
            device.lensPosition = static_cast<float>(lens);
        }
        if (section.ok() && device.focusModes.empty()) section.fail("modes", "is empty");
        if (section.ok() && !contains(device.focusModes, device.focusMode)) {
            section.fail("mode", "is not one of the modes");
        }
        // A new focus point makes the camera focus once when it was locked.
        if (section.ok() && device.focusPointOfInterestSupported && !contains(device.focusModes, 1)) {
            section.fail("pointOfInterest", "needs auto focus (mode 1)");
        }
        if (section.ok() && device.lockingFocusWithCustomLensPositionSupported &&
            !contains(device.focusModes, 0)) {
            section.fail("customLensPosition", "needs locked focus (mode 0)");
        }
    }
    if (const Json::Value* exposure = reader.member("exposure", false)) {
        ObjectReader section(*exposure, path + ".exposure", problem);
        section.modes("modes", device.exposureModes, 3);
        device.exposureMode = device.exposureModes.empty() ? 0 : device.exposureModes.front();
        section.integer("mode", device.exposureMode, 0, 3, false);
        section.flag("pointOfInterest", device.exposurePointOfInterestSupported);
        if (section.ok() && device.exposureModes.empty()) section.fail("modes", "is empty");
        if (section.ok() && !contains(device.exposureModes, device.exposureMode)) {
            section.fail("mode", "is not one of the modes");
        }
        // A new exposure point makes a locked or custom exposure expose once.
        if (section.ok() && device.exposurePointOfInterestSupported &&
            !contains(device.exposureModes, 1)) {
            section.fail("pointOfInterest", "needs auto exposure (mode 1)");
        }
    }
    if (const Json::Value* torch = reader.member("torch", false)) {
        ObjectReader section(*torch, path + ".torch", problem);
        device.hasTorch = true;
        device.torchModes = {0, 1, 2};
        device.torchAvailable = true;
        section.modes("modes", device.torchModes, 2);
        section.flag("available", device.torchAvailable);
        if (section.ok() && !contains(device.torchModes, 0)) {
            section.fail("modes", "lacks mode 0 (off), which a torch starts in");
        }
    }
    std::string refusal;
    reader.text("inputRefusal", refusal, false);
    if (reader.ok() && !refusal.empty()) {
        if (refusal == "creation") {
            device.inputRefusal = CaptureDeviceDescription::InputRefusal::Creation;
        } else if (refusal == "session") {
            device.inputRefusal = CaptureDeviceDescription::InputRefusal::Session;
        } else {
            reader.fail("inputRefusal", "is not \"creation\" or \"session\"");
        }
    }
    if (!reader.ok()) return std::nullopt;
    return device;
}

const char* subtypeName(std::uint32_t subtype) {
    return subtype == kCVPixelFormatType_420YpCbCr8BiPlanarFullRange ? "420f" : "420v";
}

}  // namespace

std::string CaptureDeviceFormat::description() const {
    std::string rates;
    for (const FrameRateRange& range : videoSupportedFrameRateRanges) {
        char text[64];
        std::snprintf(text, sizeof text, "%s{ %g-%g fps}", rates.empty() ? "" : ", ",
                      range.minFrameRate, range.maxFrameRate);
        rates += text;
    }
    char line[256];
    std::snprintf(line, sizeof line,
                  "<CaptureDeviceFormat: 'vide'/'%s' %4dx%4d, %s, fov:%.3f,%s max zoom:%.2f "
                  "(upscales @%.2f)>",
                  subtypeName(mediaSubType), dimensions.width, dimensions.height, rates.c_str(),
                  videoFieldOfView, videoBinned ? " binned," : "", videoMaxZoomFactor,
                  videoZoomFactorUpscaleThreshold);
    return line;
}

sdk::CallValue<CaptureDeviceCatalogue> CaptureDeviceCatalogue::fromJson(const std::string& text) {
    Json::CharReaderBuilder settings;
    settings["collectComments"] = false;
    Json::Value root;
    if (!common_code::parseJsonIgnoringLocale(settings, text, root) || !root.isObject()) {
        return sdk::CallValue<CaptureDeviceCatalogue>::Failure(
            catalogueError(2, "The camera catalogue is not a JSON object"));
    }
    std::optional<Problem> problem;
    CaptureDeviceCatalogue catalogue;
    ObjectReader reader(root, "catalogue", problem);
    if (const Json::Value* devices = reader.member("devices", true)) {
        if (!devices->isArray() || devices->size() > kMaximumDevices) {
            reader.fail("devices",
                        "is not a list of at most " + std::to_string(kMaximumDevices) + " cameras");
        } else {
            std::set<std::string> ids;
            for (Json::ArrayIndex i = 0; i < devices->size() && reader.ok(); ++i) {
                const std::string path = "devices[" + std::to_string(i) + "]";
                auto device = readDevice((*devices)[i], path, problem);
                if (!device) break;
                if (!ids.insert(device->uniqueID).second) {
                    problem = Problem{path + ".uniqueID", "is the id of an earlier camera"};
                    break;
                }
                catalogue.devices_.push_back(std::move(*device));
            }
        }
    }
    if (problem) {
        return sdk::CallValue<CaptureDeviceCatalogue>::Failure(catalogueError(
            3, "The camera catalogue is invalid: " + problem->where + " " + problem->what));
    }
    return sdk::CallValue<CaptureDeviceCatalogue>::SuccessCallValue(std::move(catalogue));
}

sdk::CallValue<CaptureDeviceCatalogue> CaptureDeviceCatalogue::load(const std::string& path) {
    auto unreadable = [&](const std::string& why) {
        return sdk::CallValue<CaptureDeviceCatalogue>::Failure(
            catalogueError(1, "The camera catalogue \"" + path + "\" cannot be read: " + why));
    };
    // Opened without blocking, so a FIFO without a writer is refused instead of waited on.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return unreadable("it cannot be opened");
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return unreadable("it is not a regular file");
    }
    if (static_cast<std::uint64_t>(info.st_size) > kMaximumFileSize) {
        ::close(fd);
        return unreadable("it is larger than " + std::to_string(kMaximumFileSize) + " bytes");
    }
    std::string text;
    char buffer[8192];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            ::close(fd);
            return unreadable("reading failed");
        }
        if (got == 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
        // The file may grow while it is read.
        if (text.size() > kMaximumFileSize) {
            ::close(fd);
            return unreadable("it is larger than " + std::to_string(kMaximumFileSize) + " bytes");
        }
    }
    ::close(fd);
    return fromJson(text);
}

const CaptureDeviceCatalogue& CaptureDeviceCatalogue::defaultCatalogue() {
    static const CaptureDeviceCatalogue catalogue = [] {
        auto read = fromJson(defaultCatalogueText());
        // The text is part of the library; a catalogue that does not read is a build fault.
        if (!read.isSuccess()) std::abort();
        return read.value;
    }();
    return catalogue;
}

}  // namespace norvaso::capture
