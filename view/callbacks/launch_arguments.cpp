#include "view/callbacks/launch_arguments.h"

#include "platform/ios/base/console.h"

namespace norvaso::ios_sdk {

namespace {

void logIgnored(const std::string& key, const std::string& why) {
    ios::consoleLog("Norvaso SDK: the setting '" + key + "' is ignored: " + why);
}

}  // namespace

bool NVLaunchArgumentParser::boolValue(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r' ||
                               text[i] == '\v' || text[i] == '\f')) {
        ++i;
    }
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    while (i < text.size() && text[i] == '0') ++i;
    if (i >= text.size()) return false;
    const char c = text[i];
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

std::optional<std::string> NVLaunchArgumentParser::environmentVariableValueForKey(
    const std::optional<std::string>& name) {
    if (!name || name->empty() || name->find('=') != std::string::npos) return std::nullopt;
    return foundation::ProcessInfo::environmentValue(*name);
}

bool NVLaunchArgumentParser::environmentVariableAsBOOL(const std::optional<std::string>& name) {
    const auto value = environmentVariableValueForKey(name);
    return value && boolValue(*value);
}

std::optional<std::string> NVLaunchArgumentParser::bundleResourcePath(const foundation::Bundle& bundle,
                                                                      const std::string& file) {
    const std::size_t dot = file.rfind('.');
    const std::string name = dot == std::string::npos ? file : file.substr(0, dot);
    const std::string extension = dot == std::string::npos ? std::string() : file.substr(dot + 1);
    if (name.empty()) return std::nullopt;
    return bundle.pathForResource(name, extension);
}

void NVLaunchArgumentParser::processInfoDictionary(const std::optional<foundation::Bundle>& bundle, Target& target) {
    if (!bundle) return;
    const Json::Value baseURL = bundle->objectForInfoDictionaryKey(kCloudRecognitionBaseURLKey);
    if (baseURL.isString() && !baseURL.asString().empty()) {
        target.setCloudRecognitionBaseURL(baseURL.asString());
    } else if (!baseURL.isNull()) {
        logIgnored(kCloudRecognitionBaseURLKey, "not a text");
    }
    const Json::Value support = bundle->objectForInfoDictionaryKey(kSimulatorSupportKey);
    if (support.isNull()) return;
    if (!support.isObject()) {
        logIgnored(kSimulatorSupportKey, "not a dictionary");
        return;
    }
    const Json::Value video = support[kSimulatorVideoInputURLKey];
    if (video.isNull()) return;
    if (!video.isString()) {
        logIgnored(kSimulatorVideoInputURLKey, "not a text");
        return;
    }
    const auto path = bundleResourcePath(*bundle, video.asString());
    if (!path) logIgnored(kSimulatorVideoInputURLKey, "no such resource in the bundle");
    target.setSimulatorVideoInputPluginAssetURL(path);
}

std::optional<std::string> NVSimulatorSettings::cameraReplacementVideoURL(
    const std::optional<foundation::Bundle>& bundle) {
    if (!bundle) return std::nullopt;
    const Json::Value settings = bundle->objectForInfoDictionaryKey(kSettingsKey);
    if (settings.isNull()) return std::nullopt;
    if (!settings.isObject()) {
        logIgnored(kSettingsKey, "not a dictionary");
        return std::nullopt;
    }
    const Json::Value path = settings[kCameraReplacementVideoPathKey];
    if (path.isNull()) return std::nullopt;
    if (!path.isString()) {
        logIgnored(kCameraReplacementVideoPathKey, "not a text");
        return std::nullopt;
    }
    return NVLaunchArgumentParser::bundleResourcePath(*bundle, path.asString());
}

}  // namespace norvaso::ios_sdk
