#include "platform/shims/device/device_profile.h"

#include <json/reader.h>
#include <json/writer.h>

#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>

#include "platform/shims/uikit/uikit.h"
#include "sdk/foundation/json_reading.h"
#include "sdk/foundation/utf8_text.h"

namespace norvaso::device {

namespace {

constexpr const char* kDomain = "com.norvaso.platform.device_profile";

sdk::Error profileError(int code, const std::string& message) {
    return sdk::Error(code, kDomain, message, nullptr, false);
}

// Reads member `name` of `object` into `target` when present; false (with `problem` set) when
// it has the wrong type.
template <typename T, typename Check, typename Get>
bool readMember(const Json::Value& object, const char* name, T& target, Check check, Get get,
                std::string& problem) {
    if (!object.isMember(name)) return true;
    const Json::Value& value = object[name];
    if (!check(value)) {
        problem = std::string("member \"") + name + "\" has the wrong type";
        return false;
    }
    target = get(value);
    return true;
}

std::mutex profileMutex;
DeviceProfile& profileSlot() {
    static DeviceProfile profile;
    return profile;
}
std::shared_ptr<DeviceFacts>& factsSlot() {
    static std::shared_ptr<DeviceFacts> facts = std::make_shared<ProfileDeviceFacts>();
    return facts;
}

}  // namespace

sdk::CallValue<DeviceProfile> DeviceProfile::fromJson(const std::string& text) {
    Json::CharReaderBuilder settings;
    settings["collectComments"] = false;
    Json::Value root;
    if (!common_code::parseJsonIgnoringLocale(settings, text, root) || !root.isObject()) {
        return sdk::CallValue<DeviceProfile>::Failure(
            profileError(2, "The device profile is not a JSON object"));
    }
    DeviceProfile profile;
    std::string problem;
    auto isText = [](const Json::Value& v) { return v.isString(); };
    auto text_ = [](const Json::Value& v) { return v.asString(); };
    auto isBool = [](const Json::Value& v) { return v.isBool(); };
    auto boolean = [](const Json::Value& v) { return v.asBool(); };
    auto isNumber = [](const Json::Value& v) { return v.isNumeric() && !v.isBool(); };
    auto number = [](const Json::Value& v) { return v.asDouble(); };
    auto isInt = [](const Json::Value& v) { return v.isInt64(); };
    auto integer = [](const Json::Value& v) { return v.asInt64(); };
    auto isUInt = [](const Json::Value& v) { return v.isUInt64(); };
    auto uinteger = [](const Json::Value& v) { return v.asUInt64(); };
    bool ok = readMember(root, "machine", profile.machine, isText, text_, problem) &&
              readMember(root, "cputype", profile.cputype, isInt, integer, problem) &&
              readMember(root, "osName", profile.osName, isText, text_, problem) &&
              readMember(root, "osVersion", profile.osVersion, isText, text_, problem) &&
              readMember(root, "camera", profile.camera, isBool, boolean, problem) &&
              readMember(root, "heading", profile.heading, isBool, boolean, problem) &&
              readMember(root, "worldTracking", profile.worldTracking, isBool, boolean, problem) &&
              readMember(root, "memory", profile.memory, isUInt, uinteger, problem) &&
              readMember(root, "cameraCatalogue", profile.cameraCatalogue, isText, text_, problem);
    if (ok && root.isMember("screen")) {
        const Json::Value& screen = root["screen"];
        if (!screen.isObject()) {
            ok = false;
            problem = "member \"screen\" has the wrong type";
        } else {
            ok = readMember(screen, "width", profile.screenWidth, isNumber, number, problem) &&
                 readMember(screen, "height", profile.screenHeight, isNumber, number, problem) &&
                 readMember(screen, "scale", profile.screenScale, isNumber, number, problem);
        }
    }
    using norvaso::common_code::isWellFormedUtf8;
    if (ok && !(isWellFormedUtf8(profile.machine) && isWellFormedUtf8(profile.osName) &&
                isWellFormedUtf8(profile.osVersion) && isWellFormedUtf8(profile.cameraCatalogue))) {
        ok = false;
        problem = "a text is not UTF-8";
    }
    if (ok && !(profile.screenWidth > 0 && profile.screenHeight > 0 && profile.screenScale > 0)) {
        ok = false;
        problem = "the screen's size and scale must be above zero";
    }
    if (!ok) {
        return sdk::CallValue<DeviceProfile>::Failure(
            profileError(3, "The device profile is invalid: " + problem));
    }
    return sdk::CallValue<DeviceProfile>::SuccessCallValue(profile);
}

sdk::CallValue<DeviceProfile> DeviceProfile::load(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return sdk::CallValue<DeviceProfile>::Failure(
            profileError(1, "The device profile \"" + path + "\" cannot be read"));
    }
    std::ostringstream text;
    text << file.rdbuf();
    return fromJson(text.str());
}

Json::Value DeviceProfile::toJson() const {
    Json::Value root(Json::objectValue);
    root["machine"] = machine;
    root["cputype"] = Json::Int64(cputype);
    root["osName"] = osName;
    root["osVersion"] = osVersion;
    root["screen"]["width"] = screenWidth;
    root["screen"]["height"] = screenHeight;
    root["screen"]["scale"] = screenScale;
    root["camera"] = camera;
    root["heading"] = heading;
    root["worldTracking"] = worldTracking;
    root["memory"] = Json::UInt64(memory);
    if (!cameraCatalogue.empty()) root["cameraCatalogue"] = cameraCatalogue;
    return root;
}

sdk::CallStatus DeviceProfile::save(const std::string& path) const {
    const std::string temporary = path + ".saving";
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        Json::StreamWriterBuilder writer;
        file << Json::writeString(writer, toJson()) << '\n';
        file.flush();
        if (!file) {
            std::remove(temporary.c_str());
            return sdk::CallStatus(false,
                                   profileError(4, "The device profile \"" + path +
                                                       "\" cannot be written"));
        }
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return sdk::CallStatus(
            false, profileError(4, "The device profile \"" + path + "\" cannot be written"));
    }
    return sdk::CallStatus::Success();
}

bool DeviceProfile::operator==(const DeviceProfile& other) const {
    return toJson() == other.toJson();
}

DeviceProfile currentProfile() {
    std::lock_guard<std::mutex> lock(profileMutex);
    return profileSlot();
}

void setCurrentProfile(const DeviceProfile& profile) {
    {
        std::lock_guard<std::mutex> lock(profileMutex);
        profileSlot() = profile;
    }
    uikit::UIScreen::setMainScreenScale(profile.screenScale);
    uikit::UIScreen::setMainScreenBounds(uikit::CGSize{profile.screenWidth, profile.screenHeight});
}

std::shared_ptr<DeviceFacts> deviceFacts() {
    std::lock_guard<std::mutex> lock(profileMutex);
    return factsSlot();
}

void setDeviceFacts(std::shared_ptr<DeviceFacts> facts) {
    std::lock_guard<std::mutex> lock(profileMutex);
    factsSlot() = facts ? std::move(facts) : std::make_shared<ProfileDeviceFacts>();
}

std::string ProfileDeviceFacts::machineName() { return currentProfile().machine; }
std::int64_t ProfileDeviceFacts::cpuType() { return currentProfile().cputype; }
std::string ProfileDeviceFacts::systemName() { return currentProfile().osName; }
std::string ProfileDeviceFacts::systemVersion() { return currentProfile().osVersion; }
bool ProfileDeviceFacts::isCameraAvailable() { return currentProfile().camera; }
bool ProfileDeviceFacts::isHeadingAvailable() { return currentProfile().heading; }
bool ProfileDeviceFacts::isWorldTrackingSupported() { return currentProfile().worldTracking; }
std::uint64_t ProfileDeviceFacts::physicalMemory() { return currentProfile().memory; }

}  // namespace norvaso::device
