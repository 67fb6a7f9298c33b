// The plug-in's class operations that turn the page's plain values into what the AR view takes:
// the feature mask, the start-up settings and the world's URL.
#include <json/writer.h>

#include <climits>
#include <cstdlib>
#include <mutex>

#include <sys/stat.h>

#include "app/norvaso_plugin.h"
#include "platform/ios/base/console.h"
#include "platform/shims/foundation/url.h"

namespace {

std::mutex& bundleMutex() {
    static std::mutex mutex;
    return mutex;
}

std::optional<norvaso::foundation::Bundle>& bundleSlot() {
    static std::optional<norvaso::foundation::Bundle> bundle;
    return bundle;
}

// The value's text, when it is one.
const std::string* textOf(const Json::Value& value, std::string& storage) {
    if (!value.isString()) {
        return nullptr;
    }
    storage = value.asString();
    return &storage;
}

// Reduces runs of "/" to one.
std::string singleSeparators(const std::string& path) {
    std::string out;
    for (char c : path) {
        if (c == '/' && !out.empty() && out.back() == '/') {
            continue;
        }
        out += c;
    }
    return out;
}

bool hasParentComponent(const std::string& path) {
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = path.find('/', start);
        const std::string component = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (component == "..") {
            return true;
        }
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return false;
}

}  // namespace

void NVNorvasoPlugin::setMainBundle(std::optional<norvaso::foundation::Bundle> bundle) {
    std::lock_guard<std::mutex> lock(bundleMutex());
    bundleSlot() = std::move(bundle);
}

std::optional<norvaso::foundation::Bundle> NVNorvasoPlugin::mainBundle() {
    std::lock_guard<std::mutex> lock(bundleMutex());
    return bundleSlot();
}

std::uint64_t NVNorvasoPlugin::requiredFeaturesFromArray(const Json::Value& array) {
    static const std::pair<const char*, std::uint64_t> names[] = {
        {kNVNorvasoPlugin_requiredFeature_ImageTracking, 0x01},
        {kNVNorvasoPlugin_requiredFeature_InstantTracking, 0x04},
        {kNVNorvasoPlugin_requiredFeature_ObjectTracking, 0x08},
        {kNVNorvasoPlugin_requiredFeature_Geo, 0x40},
        {kNVNorvasoPlugin_requiredFeature_PhotoLibraryScreenshotImport, 0x80}};
    std::uint64_t mask = 0;
    if (!array.isArray()) {
        return mask;
    }
    for (const auto& element : array) {
        if (!element.isString()) {
            continue;
        }
        for (const auto& [name, bit] : names) {
            if (element.asString() == name) {
                mask |= bit;
                break;
            }
        }
    }
    return mask;
}

namespace {

// A value's 32-bit float reading: numbers and booleans as they are, texts by their leading
// number (0 when there is none); none for values that have no reading (null, arrays, objects).
std::optional<float> floatReading(const Json::Value& value) {
    if (value.isBool()) {
        return value.asBool() ? 1.0f : 0.0f;
    }
    if (value.isNumeric()) {
        return value.asFloat();
    }
    if (value.isString()) {
        const std::string text = value.asString();
        const char* begin = text.c_str();
        char* end = nullptr;
        const float read = std::strtof(begin, &end);
        return end == begin ? 0.0f : read;
    }
    return std::nullopt;
}

// The number of the first accepted text equal to the value, none when no text is equal.
template <std::size_t N>
std::optional<long> lookUp(const Json::Value& value, const std::pair<const char*, long> (&table)[N]) {
    std::string storage;
    const std::string* text = textOf(value, storage);
    if (text == nullptr) {
        return std::nullopt;
    }
    for (const auto& [accepted, number] : table) {
        if (*text == accepted) {
            return number;
        }
    }
    return std::nullopt;
}

}  // namespace

void NVNorvasoPlugin::readStartupConfigurationFrom(const Json::Value& dictionary,
                                                   NVQuorvelStartupConfiguration* configuration) {
    if (configuration == nullptr || !dictionary.isObject() ||
        !dictionary.isMember(kNVNorvasoPlugin_ArgumentFeatureConfiguration)) {
        return;
    }
    const Json::Value& settings = dictionary[kNVNorvasoPlugin_ArgumentFeatureConfiguration];
    if (!settings.isObject()) {
        return;
    }
    static const std::pair<const char*, long> resolutions[] = {
        {kNVNorvasoPlugin_captureDeviceResolution_SD_640x480, 1},
        {kNVNorvasoPlugin_captureDeviceResolution_HD_1280x720, 2},
        {kNVNorvasoPlugin_captureDeviceResolution_FULL_HD_1920x1080, 3},
        {kNVNorvasoPlugin_captureDeviceResolution_AUTO, 4}};
    static const std::pair<const char*, long> positions[] = {{kNVNorvasoPlugin_cameraPosition_Front, 2},
                                                             {kNVNorvasoPlugin_cameraPosition_Back, 1}};
    static const std::pair<const char*, long> focusModes[] = {{kNVNorvasoPlugin_cameraFocusMode_Locked, 0},
                                                              {kNVNorvasoPlugin_cameraFocusMode_AutoFocus, 1},
                                                              {kNVNorvasoPlugin_cameraFocusMode_ContinuousAutoFocus, 2}};
    static const std::pair<const char*, long> ranges[] = {{kNVNorvasoPlugin_cameraFocusRange_None, 0},
                                                          {kNVNorvasoPlugin_cameraFocusRange_Near, 1},
                                                          {kNVNorvasoPlugin_cameraFocusRange_Far, 2}};
    static const std::pair<const char*, long> calibrationDisplay[] = {
        {kNVNorvasoPlugin_useSystemDeviceSensorCalibrationDispaly_NO, 0},
        {kNVNorvasoPlugin_useSystemDeviceSensorCalibrationDispaly_YES, 1}};

    if (settings.isMember(kNVNorvasoPlugin_ArgumentCaptureDeviceResolution)) {
        if (auto number = lookUp(settings[kNVNorvasoPlugin_ArgumentCaptureDeviceResolution], resolutions)) {
            configuration->setCaptureDeviceResolution(static_cast<NVCaptureDeviceResolution>(*number));
        }
    }
    if (settings.isMember(kNVNorvasoPlugin_ArgumentCameraPosition)) {
        // Any present value other than the two names leaves the position unspecified.
        configuration->setCaptureDevicePosition(
            lookUp(settings[kNVNorvasoPlugin_ArgumentCameraPosition], positions).value_or(0));
    }
    if (settings.isMember(kNVNorvasoPlugin_ArgumentCameraFocusMode)) {
        if (auto number = lookUp(settings[kNVNorvasoPlugin_ArgumentCameraFocusMode], focusModes)) {
            configuration->setCaptureDeviceFocusMode(*number);
        }
    }
    if (settings.isMember(kNVNorvasoPlugin_ArgumentCaptureDeviceFocusDistance)) {
        if (auto distance = floatReading(settings[kNVNorvasoPlugin_ArgumentCaptureDeviceFocusDistance])) {
            configuration->setCaptureDeviceFocusDistance(*distance);
        }
    }
    if (settings.isMember(kNVNorvasoPlugin_ArgumentIOSConfiguration) &&
        settings[kNVNorvasoPlugin_ArgumentIOSConfiguration].isObject()) {
        const Json::Value& platform = settings[kNVNorvasoPlugin_ArgumentIOSConfiguration];
        if (platform.isMember(kNVNorvasoPlugin_ArgumentCaptureDeviceFocusRangeRestriction)) {
            if (auto number = lookUp(platform[kNVNorvasoPlugin_ArgumentCaptureDeviceFocusRangeRestriction], ranges)) {
                configuration->setCaptureDeviceFocusRangeRestriction(*number);
            }
        }
        if (platform.isMember(kNVNorvasoPlugin_ArgumentSystemDeviceSensorCalibrationDisplay)) {
            if (auto number =
                    lookUp(platform[kNVNorvasoPlugin_ArgumentSystemDeviceSensorCalibrationDisplay], calibrationDisplay)) {
                configuration->setShouldUseSystemDeviceSensorCalibrationDisplay(*number == 1);
            }
        }
    }
}

std::optional<std::string> NVNorvasoPlugin::quorvelWorldURLFromString(const Json::Value& value) {
    const auto bundle = mainBundle();
    if (!bundle || !value.isString()) {
        return std::nullopt;
    }
    std::string path = value.asString();
    while (!path.empty() && path.back() == '/') {
        path.pop_back();
    }
    // Every lookup stays inside the bundle: a page's value never names a file elsewhere.
    if (path.empty() || path.find('\0') != std::string::npos || hasParentComponent(path)) {
        return std::nullopt;
    }
    const std::size_t slash = path.rfind('/');
    const std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string subdirectory = slash == std::string::npos ? std::string() : path.substr(0, slash);
    const std::size_t dot = last.rfind('.');
    const bool hasExtension = dot != std::string::npos && dot > 0 && dot + 1 < last.size();
    const std::string name = hasExtension ? last.substr(0, dot) : last;
    const std::string extension = hasExtension ? last.substr(dot + 1) : std::string();
    if (name.empty()) {
        return std::nullopt;
    }
    std::string candidate = bundle->bundlePath() + "/";
    if (!subdirectory.empty()) {
        candidate += subdirectory + "/";
    }
    candidate += extension.empty() ? name : name + "." + extension;
    char rootBuffer[PATH_MAX];
    char fileBuffer[PATH_MAX];
    if (realpath(bundle->bundlePath().c_str(), rootBuffer) == nullptr ||
        realpath(singleSeparators(candidate).c_str(), fileBuffer) == nullptr) {
        return std::nullopt;
    }
    const std::string root = std::string(rootBuffer) + "/";
    const std::string file(fileBuffer);
    struct stat info {};
    if (file.compare(0, root.size(), root) != 0 || ::stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    const auto url = norvaso::foundation::Url::fileURLWithPath(file);
    return url ? std::optional<std::string>(url->absoluteString()) : std::nullopt;
}

std::optional<std::string> NVNorvasoPlugin::readOptionalPathPrefixFromApplicationPlist() {
    const auto bundle = mainBundle();
    if (!bundle) {
        return std::nullopt;
    }
    const Json::Value prefix = bundle->objectForInfoDictionaryKey(kNVNorvasoPlugin_localPathPrefix);
    return prefix.isString() ? std::optional<std::string>(prefix.asString()) : std::nullopt;
}

std::optional<std::string> NVNorvasoPlugin::addPathPrefix(const std::optional<std::string>& prefix,
                                                          const std::optional<std::string>& url) {
    if (!prefix || !url) {
        return url;
    }
    const auto parsed = norvaso::foundation::Url::fromString(*url);
    if (!parsed) {
        return url;
    }
    // The prefix names a folder of the application's bundle: only file URLs can point there.
    // Applied to a web URL it would rewrite the host ("https://www.x.com/w" into
    // "https:/mydir/www.x.com/w").
    if (parsed->scheme() != "file") {
        norvaso::ios::consoleLog("NVNorvasoPlugin: the local path prefix applies to file URLs only; " + *url +
                                 " is loaded unchanged");
        return url;
    }
    const std::string path = parsed->path();
    // The bundle's web-content folder: the first path component named www.
    std::size_t at = std::string::npos;
    for (std::size_t i = path.find("www"); i != std::string::npos; i = path.find("www", i + 1)) {
        const bool startsComponent = i == 0 || path[i - 1] == '/';
        const bool endsComponent = i + 3 == path.size() || path[i + 3] == '/';
        if (startsComponent && endsComponent) {
            at = i;
            break;
        }
    }
    if (at == std::string::npos) {
        return url;
    }
    const std::string joined = singleSeparators(path.substr(0, at) + "/" + *prefix + "/" + path.substr(at));
    auto result = norvaso::foundation::Url::fileURLWithPath(joined);
    if (!result) {
        return std::nullopt;
    }
    std::string text = result->absoluteString();
    if (parsed->query()) {
        text += "?" + *parsed->query();
    }
    if (parsed->fragment()) {
        text += "#" + *parsed->fragment();
    }
    return text;
}

std::optional<std::string> NVNorvasoPlugin::resolveWorldURL(const Json::Value& value) {
    std::optional<std::string> url;
    if (value.isString()) {
        if (auto parsed = norvaso::foundation::Url::fromString(value.asString()); parsed && !parsed->scheme().empty()) {
            url = value.asString();
        }
    }
    if (!url) {
        url = quorvelWorldURLFromString(value);
    }
    if (url) {
        if (auto prefix = readOptionalPathPrefixFromApplicationPlist()) {
            url = addPathPrefix(prefix, url);
        }
    }
    return url;
}

std::pair<std::string, std::string> NVNorvasoPlugin::refusalTexts(const norvaso::foundation::PlatformError& error) {
    std::string developer = "The following authorization states do not meet the requirements:";
    std::string user = "In order to use the Norvaso SDK, please grant access to the following:";
    const Json::Value& info = error.userInfo();
    const Json::Value states = info.isObject() ? info[kNVUnauthorizedAppleiOSSDKAPIsKey] : Json::Value();
    if (states.isObject()) {
        // The platform's dictionary yields its keys in no fixed order; sorted keys make the
        // texts the same on every run.
        for (const auto& key : states.getMemberNames()) {
            const long status = states[key].isNumeric() ? static_cast<long>(states[key].asInt64()) : 0;
            user += "\n* " + ErrorMessageFormatting::humanReadableDescriptionForUnauthorizedAppleiOSSDKAPI(key);
            developer += "\n" + key + " = " + ErrorMessageFormatting::stringFromAuthorizationStatus(status, key);
        }
    }
    return {user, developer};
}

std::string NVNorvasoPlugin::composeFailingAPIAuthorizationMessageFromError(
    const norvaso::foundation::PlatformError& error) {
    auto [user, developer] = refusalTexts(error);
    norvaso::ios::consoleLog(developer);
    return user;
}
