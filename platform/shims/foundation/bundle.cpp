#include "platform/shims/foundation/bundle.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "sdk/foundation/json_reading.h"

namespace norvaso::foundation {

sdk::CallValue<Bundle> Bundle::bundleWithPath(const std::string& folder) {
    struct stat info {};
    if (folder.empty() || ::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        return sdk::CallValue<Bundle>::Failure(sdk::Error(
            1, "com.norvaso.platform.bundle", "The bundle folder \"" + folder + "\" does not exist",
            nullptr, false));
    }
    Bundle bundle;
    bundle.path_ = folder;
    while (bundle.path_.size() > 1 && bundle.path_.back() == '/') bundle.path_.pop_back();
    std::ifstream file(bundle.path_ + "/Info.json", std::ios::binary);
    if (file) {
        std::ostringstream text;
        text << file.rdbuf();
        Json::CharReaderBuilder settings;
        Json::Value root;
        if (!common_code::parseJsonIgnoringLocale(settings, text.str(), root) || !root.isObject()) {
            return sdk::CallValue<Bundle>::Failure(
                sdk::Error(2, "com.norvaso.platform.bundle",
                           "\"" + bundle.path_ + "/Info.json\" is not a JSON object", nullptr,
                           false));
        }
        bundle.info_ = root;
    }
    return sdk::CallValue<Bundle>::SuccessCallValue(bundle);
}

Json::Value Bundle::objectForInfoDictionaryKey(const std::string& key) const {
    return info_.isMember(key) ? info_[key] : Json::Value();
}

std::optional<std::string> Bundle::pathForResource(const std::string& name,
                                                   const std::string& extension) const {
    auto leaves = [](const std::string& part) {
        return part.find('/') != std::string::npos || part.find("..") != std::string::npos ||
               part.find('\0') != std::string::npos;
    };
    if (name.empty() || leaves(name) || leaves(extension)) return std::nullopt;
    const std::string path = path_ + "/" + name + (extension.empty() ? "" : "." + extension);
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return path;
}

std::optional<std::string> ProcessInfo::environmentValue(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

}  // namespace norvaso::foundation
