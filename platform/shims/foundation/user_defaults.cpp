#include "platform/shims/foundation/user_defaults.h"

#include <json/writer.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "sdk/foundation/json_reading.h"

namespace norvaso::foundation {

namespace {
constexpr const char* kDomain = "com.norvaso.platform.user_defaults";
}

UserDefaults::UserDefaults(std::string path) : path_(std::move(path)) {
    std::lock_guard<std::mutex> lock(mutex_);
    loadLocked();
}

std::string UserDefaults::standardPath() {
    std::string base;
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && config[0] == '/') {
        base = config;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
        base = std::string(home) + "/.config";
    } else {
        base = "/tmp";
    }
    return base + "/cellomar/UserDefaults.json";
}

UserDefaults& UserDefaults::standardUserDefaults() {
    static UserDefaults* const defaults = new UserDefaults(standardPath());
    return *defaults;
}

void UserDefaults::loadLocked() {
    values_ = Json::Value(Json::objectValue);
    loadError_.reset();
    unreadableFile_ = false;
    std::ifstream file(path_, std::ios::binary);
    if (!file) return;  // no settings yet
    std::ostringstream text;
    text << file.rdbuf();
    Json::CharReaderBuilder settings;
    Json::Value root;
    if (!common_code::parseJsonIgnoringLocale(settings, text.str(), root) || !root.isObject()) {
        loadError_ = sdk::Error(1, kDomain,
                                "The settings file \"" + path_ + "\" is not a JSON object",
                                nullptr, false);
        unreadableFile_ = true;
        return;
    }
    values_ = root;
}

void UserDefaults::reload() {
    std::lock_guard<std::mutex> lock(mutex_);
    loadLocked();
}

std::optional<sdk::Error> UserDefaults::loadError() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return loadError_;
}

Json::Value UserDefaults::objectForKey(const std::string& key) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return values_.isMember(key) ? values_[key] : Json::Value();
}

std::optional<std::string> UserDefaults::stringForKey(const std::string& key) const {
    const Json::Value value = objectForKey(key);
    if (value.isString()) return value.asString();
    return std::nullopt;
}

bool UserDefaults::boolForKey(const std::string& key) const {
    const Json::Value value = objectForKey(key);
    if (value.isBool()) return value.asBool();
    if (value.isNumeric()) return value.asDouble() != 0;
    return false;
}

long long UserDefaults::integerForKey(const std::string& key) const {
    const Json::Value value = objectForKey(key);
    if (value.isInt64()) return value.asInt64();
    if (value.isBool()) return value.asBool() ? 1 : 0;
    if (value.isDouble() && value.asDouble() >= -9.2e18 && value.asDouble() <= 9.2e18) {
        return static_cast<long long>(value.asDouble());
    }
    return 0;
}

double UserDefaults::doubleForKey(const std::string& key) const {
    const Json::Value value = objectForKey(key);
    return value.isNumeric() ? value.asDouble() : 0.0;
}

bool UserDefaults::setObject(const Json::Value& value, const std::string& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (value.isNull()) {
        values_.removeMember(key);
    } else {
        values_[key] = value;
    }
    return writeLocked();
}

bool UserDefaults::removeObjectForKey(const std::string& key) {
    return setObject(Json::Value(), key);
}

bool UserDefaults::writeLocked() {
    std::error_code failure;
    const std::filesystem::path file(path_);
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), failure);
    if (unreadableFile_) {
        // Kept beside, not overwritten: it may hold settings a person wants back.
        if (std::rename(path_.c_str(), (path_ + ".unreadable").c_str()) != 0 && errno != ENOENT) {
            return false;
        }
        unreadableFile_ = false;
    }
    const std::string temporary = path_ + ".saving";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        Json::StreamWriterBuilder writer;
        out << Json::writeString(writer, values_) << '\n';
        out.flush();
        if (!out) {
            std::remove(temporary.c_str());
            return false;
        }
    }
    if (std::rename(temporary.c_str(), path_.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace norvaso::foundation
