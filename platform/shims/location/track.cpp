#include "platform/shims/location/track.h"

#include <glib.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace norvaso::location {
namespace {

constexpr const char* kDomain = "com.norvaso.location.track";
// A track longer than this is not a track a test or a host replays.
constexpr std::size_t kMaximumTrackBytes = 16u << 20;

sdk::CallValue<std::vector<CLLocation>> failure(long line, const std::string& message) {
    return {{}, sdk::CallStatus(false, sdk::Error(1, kDomain, "line " + std::to_string(line) + ": " + message,
                                                  nullptr, true))};
}

// A whole decimal number; false for anything else (empty, trailing text, inf, nan).
bool parseNumber(const std::string& text, double& value) {
    std::string trimmed = text;
    const auto first = trimmed.find_first_not_of(" \t\r");
    const auto last = trimmed.find_last_not_of(" \t\r");
    if (first == std::string::npos) return false;
    trimmed = trimmed.substr(first, last - first + 1);
    char* end = nullptr;
    errno = 0;
    value = std::strtod(trimmed.c_str(), &end);
    return end != nullptr && *end == '\0' && errno == 0 && std::isfinite(value);
}

bool validCoordinate(double latitude, double longitude) {
    return latitude >= -90 && latitude <= 90 && longitude >= -180 && longitude <= 180;
}

struct GpxState {
    std::vector<CLLocation> fixes;
    bool inPoint = false;
    bool inElevation = false;
    std::string elevation;
    std::string error;
    int errorLine = 0;
};

void fail(GMarkupParseContext* context, GpxState& state, const std::string& message, GError** error) {
    int line = 0, column = 0;
    g_markup_parse_context_get_position(context, &line, &column);
    state.error = message;
    state.errorLine = line;
    g_set_error_literal(error, G_MARKUP_ERROR, G_MARKUP_ERROR_INVALID_CONTENT, message.c_str());
}

bool isPoint(const char* name) {
    return std::strcmp(name, "trkpt") == 0 || std::strcmp(name, "rtept") == 0 || std::strcmp(name, "wpt") == 0;
}

void startElement(GMarkupParseContext* context, const char* name, const char** attributeNames,
                  const char** attributeValues, gpointer data, GError** error) {
    auto& state = *static_cast<GpxState*>(data);
    if (isPoint(name)) {
        if (state.inPoint) return fail(context, state, "a point inside a point", error);
        const char* latitude = nullptr;
        const char* longitude = nullptr;
        for (int i = 0; attributeNames[i] != nullptr; ++i) {
            if (std::strcmp(attributeNames[i], "lat") == 0) latitude = attributeValues[i];
            if (std::strcmp(attributeNames[i], "lon") == 0) longitude = attributeValues[i];
        }
        CLLocation fix;
        if (latitude == nullptr || longitude == nullptr || !parseNumber(latitude, fix.latitude) ||
            !parseNumber(longitude, fix.longitude) || !validCoordinate(fix.latitude, fix.longitude)) {
            return fail(context, state, std::string("a ") + name + " without a valid lat and lon", error);
        }
        state.fixes.push_back(fix);
        state.inPoint = true;
    } else if (state.inPoint && std::strcmp(name, "ele") == 0) {
        state.inElevation = true;
        state.elevation.clear();
    }
}

void endElement(GMarkupParseContext* context, const char* name, gpointer data, GError** error) {
    auto& state = *static_cast<GpxState*>(data);
    if (isPoint(name)) {
        state.inPoint = false;
    } else if (state.inElevation && std::strcmp(name, "ele") == 0) {
        state.inElevation = false;
        double altitude = 0;
        if (!parseNumber(state.elevation, altitude)) return fail(context, state, "an ele that is not a number", error);
        state.fixes.back().altitude = altitude;
    }
}

void text(GMarkupParseContext*, const char* content, gsize length, gpointer data, GError**) {
    auto& state = *static_cast<GpxState*>(data);
    if (state.inElevation && state.elevation.size() < 64) state.elevation.append(content, std::min<gsize>(length, 64));
}

}  // namespace

sdk::CallValue<std::vector<CLLocation>> readGpxTrack(const std::string& input) {
    if (input.size() > kMaximumTrackBytes) return failure(1, "the track is too large");
    GMarkupParser parser{};
    parser.start_element = startElement;
    parser.end_element = endElement;
    parser.text = text;
    GpxState state;
    GMarkupParseContext* context =
        g_markup_parse_context_new(&parser, G_MARKUP_PREFIX_ERROR_POSITION, &state, nullptr);
    GError* error = nullptr;
    const bool parsed = g_markup_parse_context_parse(context, input.data(), static_cast<gssize>(input.size()), &error) &&
                        g_markup_parse_context_end_parse(context, &error);
    int line = 0, column = 0;
    g_markup_parse_context_get_position(context, &line, &column);
    g_markup_parse_context_free(context);
    if (!parsed) {
        std::string message = state.error.empty() ? (error != nullptr ? error->message : "malformed") : state.error;
        if (error != nullptr) g_error_free(error);
        return failure(state.errorLine > 0 ? state.errorLine : std::max(line, 1), message);
    }
    if (state.fixes.empty()) return failure(std::max(line, 1), "no point in the track");
    return {std::move(state.fixes), sdk::CallStatus::Success()};
}

sdk::CallValue<std::vector<CLLocation>> readCsvTrack(const std::string& input) {
    if (input.size() > kMaximumTrackBytes) return failure(1, "the track is too large");
    std::vector<CLLocation> fixes;
    std::istringstream lines(input);
    std::string line;
    long number = 0;
    bool firstContent = true;
    while (std::getline(lines, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#') continue;
        const bool header = firstContent && std::isalpha(static_cast<unsigned char>(line[start]));
        firstContent = false;
        if (header) continue;
        std::vector<std::string> fields;
        std::string field;
        std::istringstream columns(line);
        while (std::getline(columns, field, ',')) fields.push_back(field);
        if (!line.empty() && line.back() == ',') fields.push_back("");
        if (fields.size() < 2 || fields.size() > 4) return failure(number, "expected 2 to 4 fields");
        CLLocation fix;
        double* targets[] = {&fix.latitude, &fix.longitude, &fix.altitude, &fix.horizontalAccuracy};
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (!parseNumber(fields[i], *targets[i])) return failure(number, "field " + std::to_string(i + 1) + " is not a number");
        }
        if (!validCoordinate(fix.latitude, fix.longitude)) return failure(number, "latitude or longitude out of range");
        fix.verticalAccuracy = fix.horizontalAccuracy;
        fixes.push_back(fix);
    }
    if (fixes.empty()) return failure(std::max<long>(number, 1), "no fix in the track");
    return {std::move(fixes), sdk::CallStatus::Success()};
}

sdk::CallValue<std::vector<CLLocation>> readTrackFile(const std::string& path) {
    std::error_code code;
    if (!std::filesystem::is_regular_file(path, code)) return failure(0, "not a regular file: " + path);
    if (std::filesystem::file_size(path, code) > kMaximumTrackBytes) return failure(0, "the track is too large");
    std::ifstream file(path, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    const std::string extension = std::filesystem::path(path).extension().string();
    if (extension == ".gpx") return readGpxTrack(content.str());
    if (extension == ".csv") return readCsvTrack(content.str());
    return failure(0, "neither a .gpx nor a .csv file: " + path);
}

void replayTrack(const std::vector<CLLocation>& fixes) {
    for (const CLLocation& fix : fixes) CLLocationManager::deliver({fix});
}

}  // namespace norvaso::location
