#include "platform/ios/base/device_info.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <map>

#include "platform/shims/device/device_profile.h"
#include "platform/shims/uikit/uikit.h"

using norvaso::foundation::PlatformError;

namespace {

bool isDigit(char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

const std::map<std::string, std::string>& marketingNames() {
    static const std::map<std::string, std::string> names = {
        {"i386", "iPhone_Simulator"},
        {"iPhone1,1", "iPhone1"},
        {"iPhone1,2", "iPhone3G"},
        {"iPhone2,1", "iPhone3GS"},
        {"iPhone3,1", "iPhone4"},
        {"iPhone3,2", "iPhone4 Verizon"},
        {"iPhone4,1", "iPhone4S"},
        {"iPhone5,1", "iPhone5"},
        {"iPhone5,2", "iPhone5 Verizon"},
        {"iPhone5,3", "iPhone5c GSM"},
        {"iPhone5,4", "iPhone5c Global"},
        {"iPhone6,1", "iPhone5s GSM"},
        {"iPhone6,2", "iPhone5s Global"},
        {"iPhone7,2", "iPhone6"},
        {"iPhone7,1", "iPhone6+"},
        {"iPhone8,1", "iPhone6s"},
        {"iPhone8,2", "iPhone6s+"},
        {"iPhone8,4", "iPhoneSE"},
        {"iPhone9,1", "iPhone7"},
        {"iPhone9,3", "iPhone7"},
        {"iPhone9,2", "iPhone7+"},
        {"iPhone9,4", "iPhone7+"},
        {"iPhone10,1", "iPhone8"},
        {"iPhone10,4", "iPhone8"},
        {"iPhone10,2", "iPhone8+"},
        {"iPhone10,3", "iPhoneX"},
        {"iPhone10,6", "iPhoneX"},
        {"iPod1,1", "iPod1G"},
        {"iPod2,1", "iPod2G"},
        {"iPod3,1", "iPod3G"},
        {"iPod4,1", "iPod4G"},
        {"iPod5,1", "iPod5G"},
        {"iPod7,1", "iPod6G"},
        {"iPad1,1", "iPad1G"},
        {"iPad1,2", "iPad1G UMTS"},
        {"iPad2,1", "iPad2 WiFi"},
        {"iPad2,2", "iPad2 GSM"},
        {"iPad2,3", "iPad2 CDMA"},
        {"iPad3,1", "iPad3 WiFi"},
        {"iPad3,2", "iPad3 GSM"},
        {"iPad3,3", "iPad3 CDMA"},
        {"iPad3,4", "iPad4 WiFi"},
        {"iPad3,5", "iPad4 GSM"},
        {"iPad3,6", "iPad4 CDMA"},
        {"iPad4,1", "iPad Air WiFi"},
        {"iPad4,2", "iPad Air Cellular"},
        {"iPad4,3", "iPad Air Cellular"},
        {"iPad5,3", "iPad Air 2 WiFi"},
        {"iPad5,4", "iPad Air 2 Cellular"},
        {"iPad6,7", "iPad Pro (12.9 inch) WiFi"},
        {"iPad6,8", "iPad Pro (12.9 inch) Cellular"},
        {"iPad6,3", "iPad Pro (9.7 inch) WiFi"},
        {"iPad6,4", "iPad Pro (9.7 inch) Cellular"},
        {"iPad6,11", "iPad (5th Generation) WiFi"},
        {"iPad6,12", "iPad (5th Generation) Cellular"},
        {"iPad7,1", "iPad Pro (12.9 inch) (2nd Gen)"},
        {"iPad7,2", "iPad Pro (12.9 inch) (2nd Gen)"},
        {"iPad7,3", "iPad Pro (10.5.9 inch)"},
        {"iPad7,4", "iPad Pro (10.5 inch)"},
        {"iPad7,5", "iPad (6th Generation) WiFi"},
        {"iPad7,6", "iPad (6th Generation) Cellular"},
        {"iPad2,5", "iPadMini WiFi"},
        {"iPad2,6", "iPadMini GSM"},
        {"iPad2,7", "iPadMini CDMA"},
        {"iPad4,4", "iPadMiniRetina WiFi"},
        {"iPad4,5", "iPadMiniRetina Cellular"},
        {"iPad4,6", "iPadMiniRetina Cellular"},
        {"iPad4,7", "iPadMini 3 Retina WiFi"},
        {"iPad4,8", "iPadMini 3 Retina Cellular"},
        {"iPad4,9", "iPadMini 3 Retina Cellular"},
        {"iPad5,1", "iPadMini 4 Retina WiFi"},
        {"iPad5,2", "iPadMini 4 Retina Cellular"},
    };
    return names;
}

bool beginsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// The integer a text begins with (after blanks, with a sign), 0 when there is none.
long leadingInteger(const std::string& text) {
    return std::strtol(text.c_str(), nullptr, 10);
}

PlatformError publicApiError(long code, const std::string& description) {
    Json::Value userInfo(Json::objectValue);
    userInfo[PlatformError::kLocalizedDescriptionKey] = description;
    return PlatformError("com.norvaso.quorvel.PublicAPIUsage", code, std::move(userInfo));
}

}  // namespace

// ---- class operations ----

std::string NVFiOSDeviceInfo::deviceMachineName() {
    return norvaso::device::deviceFacts()->machineName();
}

std::string NVFiOSDeviceInfo::fullDeviceName() {
    return fullDeviceName(deviceMachineName());
}

std::string NVFiOSDeviceInfo::fullDeviceName(const std::string& machineName) {
    auto found = marketingNames().find(machineName);
    return found == marketingNames().end() ? machineName : found->second;
}

std::string NVFiOSDeviceInfo::iOSVersion() {
    return norvaso::device::deviceFacts()->systemVersion();
}

bool NVFiOSDeviceInfo::isAboveOrEqualToiOSVersion(const std::string& version) {
    return NVFiOSVersionText::compareNumerically(iOSVersion(), version) >= 0;
}

bool NVFiOSDeviceInfo::isIOSupported(const std::string& version) {
    const std::size_t dot = version.find('.');
    if (dot == std::string::npos) return false;
    return leadingInteger(version.substr(0, dot)) > 5;
}

bool NVFiOSDeviceInfo::isiPhone() { return isCurrentDeviceTypeOf(0); }
bool NVFiOSDeviceInfo::isiPad() { return isCurrentDeviceTypeOf(1); }
bool NVFiOSDeviceInfo::isiPod() { return isCurrentDeviceTypeOf(2); }
bool NVFiOSDeviceInfo::isSimulator() { return isCurrentDeviceTypeOf(3); }

bool NVFiOSDeviceInfo::isCurrentDeviceTypeOf(long type) {
    static const char* const texts[] = {"iPhone", "iPad", "iPod", "i386"};
    if (type < 0 || type > 3) return false;
    return fullDeviceName().find(texts[type]) != std::string::npos;
}

long NVFiOSDeviceInfo::deviceTypeFromMachineName(const std::string& machineName) {
    if (beginsWith(machineName, "iPod")) return 2;
    if (beginsWith(machineName, "iPhone")) return 0;
    return 1;
}

bool NVFiOSDeviceInfo::is64BitDevice() {
    const std::int64_t type = norvaso::device::deviceFacts()->cpuType();
    return type == 0x0100000C || type == 7;
}

bool NVFiOSDeviceInfo::isCurrentDeviceNewerThanDeviceGeneration(const std::string& generation) {
    const std::string current = deviceMachineName();
    std::string generationFamily;
    std::string currentFamily;
    if (!NVFDeviceMachineNameScanner::scanDeviceFamilyNameIntoString(generationFamily,
                                                                     generation) ||
        !NVFDeviceMachineNameScanner::scanDeviceFamilyNameIntoString(currentFamily, current) ||
        generationFamily != currentFamily) {
        return false;
    }
    std::string generationMajor;
    std::string currentMajor;
    if (!NVFDeviceMachineNameScanner::scanMajorDeviceFamilyNumberIntoString(generationMajor,
                                                                            generation) ||
        !NVFDeviceMachineNameScanner::scanMajorDeviceFamilyNumberIntoString(currentMajor,
                                                                            current)) {
        return false;
    }
    return leadingInteger(currentMajor) >= leadingInteger(generationMajor);
}

bool NVFiOSDeviceInfo::isDeviceGenerationSupported(const std::vector<std::string>& generations) {
    for (const std::string& generation : generations) {
        if (isCurrentDeviceNewerThanDeviceGeneration(generation)) return true;
    }
    return false;
}

bool NVFiOSDeviceInfo::isDeviceCameraAvailable() {
    return norvaso::device::deviceFacts()->isCameraAvailable();
}

bool NVFiOSDeviceInfo::isDeviceHeadingAvailable() {
    return norvaso::device::deviceFacts()->isHeadingAvailable();
}

bool NVFiOSDeviceInfo::isCurrentDeviceAREnabled() {
    return isDeviceHeadingAvailable() && isDeviceCameraAvailable();
}

bool NVFiOSDeviceInfo::isCurrentDeviceIREnabled() {
    return isDeviceCameraAvailable() &&
           isDeviceGenerationSupported({kNVFiOSDeviceGeneration_iPhone3GS,
                                        kNVFiOSDeviceGeneration_iPod4,
                                        kNVFiOSDeviceGeneration_iPad2});
}

void NVFiOSDeviceInfo::supportedARModesForDevice(SupportedARModes& modes) {
    const bool version = isIOSupported(iOSVersion());
    modes.geo = version && isCurrentDeviceAREnabled();
    modes.imageRecognition = version && isCurrentDeviceIREnabled();
}

bool NVFiOSDeviceInfo::isDeviceSupportedForRequiredFeatures(
    unsigned long requiredFeatures, std::optional<PlatformError>* error) {
    auto fail = [error](long code, const std::string& description) {
        if (error) *error = publicApiError(code, description);
    };
    if (requiredFeatures == 0) {
        fail(983,
             "Device support query is called with no features set. Returning NO as this is an "
             "unexpected parameter value.");
        return false;
    }
    std::string reasons;
    const std::string version = iOSVersion();
    const bool versionSupported = isIOSupported(version);
    if (!versionSupported) {
        reasons += "\n* The iOS version on this device ('" + version +
                   "') is not supported. Norvaso SDK requires iOS 6 or later.";
    }
    const bool generationSupported = isDeviceGenerationSupported(
        {kNVFiOSDeviceGeneration_iPhone3GS, kNVFiOSDeviceGeneration_iPod4,
         kNVFiOSDeviceGeneration_iPad1});
    if (!generationSupported) {
        reasons +=
            "\n* The device Generation is not supported. Norvaso SDK requires an iPhone 4, iPod "
            "Touch 5th generation or an iPad 2 or newer.";
    }
    const bool camera = isDeviceCameraAvailable();
    if (!camera) reasons += "\n* The device is missing a camera.";
    const bool base = versionSupported && generationSupported && camera;

    bool result = false;
    bool failed = false;
    struct Check {
        unsigned long bit;
        long code;
        const char* what;
    };
    static const Check checks[] = {
        {0x01, 980, "image tracking"},
        {0x04, 981, "instant tracking"},
        {0x08, 981, "object tracking"},
    };
    for (const Check& check : checks) {
        if (!(requiredFeatures & check.bit) || failed) continue;
        result = base;
        if (!base) {
            failed = true;
            fail(check.code, std::string("This device does not support the requirements to "
                                         "perform ") +
                                 check.what + ". " + reasons);
        }
    }
    if ((requiredFeatures & 0x40) && !failed) {
        const bool heading = isDeviceHeadingAvailable();
        if (!heading) reasons += "\n* The device is not able to generate heading-related values.";
        result = base && heading;
        if (!result) {
            fail(982,
                 "This device does not support the requirements to perform geo augmented "
                 "reality. " +
                     reasons);
        }
    }
    return result;
}

float NVFiOSDeviceInfo::deviceFieldOfView() {
    return deviceFieldOfView(deviceMachineName());
}

float NVFiOSDeviceInfo::deviceFieldOfView(const std::string& machineName) {
    struct Row {
        const char* prefix;
        float degrees;
    };
    static const Row rows[] = {
        {"iPhone2,1", 49.0f}, {"iPhone3", 53.0f}, {"iPhone4", 55.0f},
        {"iPhone5", 57.58f},  {"iPhone6", 61.37f}, {"iPhone7", 60.9f},
    };
    for (const Row& row : rows) {
        if (beginsWith(machineName, row.prefix)) return row.degrees;
    }
    if (beginsWith(machineName, "iPad2")) {
        return NVFiOSVersionText::compareNumerically(machineName, "iPad2,5") < 0 ? 44.0f : 55.65f;
    }
    if (beginsWith(machineName, "iPad3") || beginsWith(machineName, "iPad4")) return 55.65f;
    return 49.0f;
}

float NVFiOSDeviceInfo::backCameraFieldOfView() {
    // The stand-in's back camera reports the field of view of the device's table row.
    return isDeviceCameraAvailable() ? deviceFieldOfView() : 0.0f;
}

double NVFiOSDeviceInfo::physicalScreenSize() {
    const std::string name = fullDeviceName();
    if (isiPad()) {
        return beginsWith(name, "iPadMini") ? static_cast<double>(7.9f) : static_cast<double>(9.7f);
    }
    if (isiPhone()) {
        // Any positive diagonal serves: it cancels out of the only calculation using it.
        if (isCurrentDeviceNewerThanDeviceGeneration(kNVFiOSDeviceGeneration_iPhone5)) return 3.5;
        return name == "iPhone6" ? 4.7 : 5.5;
    }
    if (isiPod()) {
        return isCurrentDeviceNewerThanDeviceGeneration(kNVFiOSDeviceGeneration_iPod4) ? 3.5 : 4.0;
    }
    return 4.0;
}

double NVFiOSDeviceInfo::deviceSpecificGlobalScalingFactor() {
    const auto bounds = norvaso::uikit::UIScreen::mainScreen().bounds();
    const double width = bounds.size.width;
    const double height = bounds.size.height;
    const double scale = norvaso::uikit::UIScreen::mainScreen().scale();
    const double diagonal = physicalScreenSize();
    const double pixelWidth = width * scale;
    const double pixelHeight = height * scale;
    const double pixelsPerInch =
        std::ceil(std::sqrt(pixelWidth * pixelWidth + pixelHeight * pixelHeight) / diagonal);
    const double inchesWide = pixelWidth / pixelsPerInch;
    return (1.774999976158142 / (height / width)) *
           ((326.0 / pixelsPerInch) * (1.9631901979446411 / inchesWide));
}

std::optional<std::string> NVFiOSDeviceInfo::deviceGenerationDelimiterForDeviceType(
    long type, const std::string& version) {
    if (type == 1) {
        if (version == "3" || version == "4") return std::string("4");
        return std::nullopt;
    }
    return std::string("1");
}

// ---- instance ----

NVFiOSDeviceInfo::NVFiOSDeviceInfo() = default;

void NVFiOSDeviceInfo::setDeviceSpecificValue(const Json::Value& value, const std::string& key) {
    if (value.isNull()) return;
    if (deviceSpecificValueObserver) deviceSpecificValueObserver(key, true);
    deviceSpecificValues_[key] = value;
    if (deviceSpecificValueObserver) deviceSpecificValueObserver(key, false);
}

float NVFiOSDeviceInfo::horizontalCameraFieldOfView() const {
    const Json::Value& value = deviceSpecificValues_["horizontalCameraFieldOfView"];
    if (value.isNumeric()) return value.asFloat();
    return deviceFieldOfView();
}

float NVFiOSDeviceInfo::cameraZoomFactor() const {
    const Json::Value& value = deviceSpecificValues_["cameraZoomFactor"];
    if (value.isNumeric()) return value.asFloat();
    return 1.0f;
}

void NVFiOSDeviceInfo::setDeviceSpecificValues(Json::Value values) {
    deviceSpecificValues_ = values.isObject() ? std::move(values) : Json::Value(Json::objectValue);
}

// ---- machine name scanner ----

bool NVFDeviceMachineNameScanner::scanDeviceFamilyNameIntoString(
    std::string& familyName, const std::string& deviceMachineName) {
    std::size_t end = 0;
    while (end < deviceMachineName.size() && !isDigit(deviceMachineName[end])) ++end;
    if (end == 0) return false;
    familyName = deviceMachineName.substr(0, end);
    return true;
}

bool NVFDeviceMachineNameScanner::scanMajorDeviceFamilyNumberIntoString(
    std::string& majorNumber, const std::string& deviceMachineName) {
    const std::size_t comma = deviceMachineName.rfind(',');
    const std::string head =
        comma == std::string::npos ? deviceMachineName : deviceMachineName.substr(0, comma);
    std::size_t start = 0;
    while (start < head.size() && !isDigit(head[start])) ++start;
    if (start == 0) return false;
    std::size_t end = start;
    while (end < head.size() && isDigit(head[end])) ++end;
    if (end == start) return false;
    majorNumber = head.substr(start, end - start);
    return true;
}

// ---- version texts ----

std::size_t NVFiOSVersionText::indexForMajorVersion(const std::string& text) {
    const std::size_t dot = text.find('.');
    return dot == std::string::npos ? 1 : dot;
}

bool NVFiOSVersionText::isEqualToiOSVersion(const std::string& text, const std::string& version) {
    return beginsWith(text, version);
}

bool NVFiOSVersionText::isOlderThaniOSVersion(const std::string& text,
                                              const std::string& version) {
    return compareNumerically(text.substr(0, indexForMajorVersion(text)), version) < 0;
}

bool NVFiOSVersionText::isNewerThaniOSVersion(const std::string& text,
                                              const std::string& version) {
    return compareNumerically(text.substr(0, indexForMajorVersion(text)), version) > 0;
}

int NVFiOSVersionText::compareNumerically(const std::string& left, const std::string& right) {
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < left.size() && j < right.size()) {
        if (isDigit(left[i]) && isDigit(right[j])) {
            std::size_t iEnd = i;
            std::size_t jEnd = j;
            while (iEnd < left.size() && isDigit(left[iEnd])) ++iEnd;
            while (jEnd < right.size() && isDigit(right[jEnd])) ++jEnd;
            // Leading zeros do not change a number.
            while (i + 1 < iEnd && left[i] == '0') ++i;
            while (j + 1 < jEnd && right[j] == '0') ++j;
            const std::size_t iLength = iEnd - i;
            const std::size_t jLength = jEnd - j;
            if (iLength != jLength) return iLength < jLength ? -1 : 1;
            const int digits = left.compare(i, iLength, right, j, jLength);
            if (digits != 0) return digits < 0 ? -1 : 1;
            i = iEnd;
            j = jEnd;
            continue;
        }
        if (left[i] != right[j]) {
            return static_cast<unsigned char>(left[i]) < static_cast<unsigned char>(right[j]) ? -1
                                                                                              : 1;
        }
        ++i;
        ++j;
    }
    if (i < left.size()) return 1;
    if (j < right.size()) return -1;
    return 0;
}
