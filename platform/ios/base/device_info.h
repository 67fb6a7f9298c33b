#pragma once

#include <json/value.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/shims/foundation/platform_error.h"

// Hardware generations, by machine identifier prefix.
inline constexpr const char* kNVFiOSDeviceGeneration_iPod1 = "iPod1";
inline constexpr const char* kNVFiOSDeviceGeneration_iPod2 = "iPod2";
inline constexpr const char* kNVFiOSDeviceGeneration_iPod3 = "iPod3";
inline constexpr const char* kNVFiOSDeviceGeneration_iPod4 = "iPod4";
inline constexpr const char* kNVFiOSDeviceGeneration_iPod5 = "iPod5";
inline constexpr const char* kNVFiOSDeviceGeneration_iPod6 = "iPod7";
inline constexpr const char* kNVFiOSDeviceGeneration_iPhone3GS = "iPhone2";
inline constexpr const char* kNVFiOSDeviceGeneration_iPhone4 = "iPhone3";
inline constexpr const char* kNVFiOSDeviceGeneration_iPhone4s = "iPhone4";
inline constexpr const char* kNVFiOSDeviceGeneration_iPhone5 = "iPhone5";
inline constexpr const char* kNVFiOSDeviceGeneration_iPhone5c = "iPhone5,3";
inline constexpr const char* kNVFiOSDeviceGeneration_iPhone5s = "iPhone6";
inline constexpr const char* kNVFiOSDeviceGeneration_iPhone6 = "iPhone7,2";
inline constexpr const char* kNVFiOSDeviceGeneration_iPhone6Plus = "iPhone7,1";
inline constexpr const char* kNVFiOSDeviceGeneration_iPhone6s = "iPhone8,1";
inline constexpr const char* kNVFiOSDeviceGeneration_iPhone6sPlus = "iPhone8,2";
inline constexpr const char* kNVFiOSDeviceGeneration_iPhoneSE = "iPhone8,4";
inline constexpr const char* kNVFiOSDeviceGeneration_iPad1 = "iPad1";
inline constexpr const char* kNVFiOSDeviceGeneration_iPad2 = "iPad2";
inline constexpr const char* kNVFiOSDeviceGeneration_iPad3 = "iPad3";
inline constexpr const char* kNVFiOSDeviceGeneration_iPad4 = "iPad3,4";
inline constexpr const char* kNVFiOSDeviceGeneration_iPad5 = "iPad4,1";
inline constexpr const char* kNVFiOSDeviceGeneration_iPad6 = "iPad5";
inline constexpr const char* kNVFiOSDeviceGeneration_iPadPro = "iPad6";
inline constexpr const char* kNVFiOSDeviceGeneration_iPadMini1 = "iPad2,5";
inline constexpr const char* kNVFiOSDeviceGeneration_iPadMini2 = "iPad4,4";
inline constexpr const char* kNVFiOSDeviceGeneration_iPadMini4 = "iPad5";

// What augmented reality the device can do.
struct SupportedARModes {
    bool geo = false;
    bool imageRecognition = false;
};

// Facts about the device the process runs on, read through the device stand-in's facts. The
// instance carries overrides of the camera's field of view and zoom.
//
// Threads: class operations from any thread; an instance from one thread at a time.
class NVFiOSDeviceInfo {
  public:
    static std::string deviceMachineName();
    static std::string fullDeviceName();
    static std::string fullDeviceName(const std::string& machineName);
    static std::string iOSVersion();
    static bool isAboveOrEqualToiOSVersion(const std::string& version);
    static bool isIOSupported(const std::string& version);
    static bool isiPhone();
    static bool isiPad();
    static bool isiPod();
    static bool isSimulator();
    // 0 iPhone, 1 iPad, 2 iPod, 3 simulator: whether the marketing name contains that text.
    static bool isCurrentDeviceTypeOf(long type);
    static long deviceTypeFromMachineName(const std::string& machineName);
    static bool is64BitDevice();
    static bool isCurrentDeviceNewerThanDeviceGeneration(const std::string& generation);
    static bool isDeviceGenerationSupported(const std::vector<std::string>& generations);
    static bool isDeviceCameraAvailable();
    static bool isDeviceHeadingAvailable();
    static bool isCurrentDeviceAREnabled();
    static bool isCurrentDeviceIREnabled();
    static void supportedARModesForDevice(SupportedARModes& modes);
    // Whether features of the mask (0x01 image, 0x04 instant, 0x08 object tracking, 0x40 geo)
    // can run. `error` (may be null) receives at most one error, codes 980 to 983.
    static bool isDeviceSupportedForRequiredFeatures(
        unsigned long requiredFeatures, std::optional<norvaso::foundation::PlatformError>* error);
    static float deviceFieldOfView();
    static float deviceFieldOfView(const std::string& machineName);
    static float backCameraFieldOfView();
    static double physicalScreenSize();
    static double deviceSpecificGlobalScalingFactor();
    // Type 1 (iPad) with version "3" or "4": "4"; type 1 otherwise: none; other types: "1".
    static std::optional<std::string> deviceGenerationDelimiterForDeviceType(
        long type, const std::string& version);

    NVFiOSDeviceInfo();
    // A null value is ignored. The observer hears the key before and after the change.
    void setDeviceSpecificValue(const Json::Value& value, const std::string& key);
    float horizontalCameraFieldOfView() const;
    float cameraZoomFactor() const;
    const Json::Value& deviceSpecificValues() const { return deviceSpecificValues_; }
    void setDeviceSpecificValues(Json::Value values);
    std::function<void(const std::string& key, bool prior)> deviceSpecificValueObserver;

  private:
    Json::Value deviceSpecificValues_{Json::objectValue};
};

// Splits machine identifiers ("iPhone10,3") into family name and major number.
struct NVFDeviceMachineNameScanner {
    static bool scanDeviceFamilyNameIntoString(std::string& familyName,
                                               const std::string& deviceMachineName);
    static bool scanMajorDeviceFamilyNumberIntoString(std::string& majorNumber,
                                                      const std::string& deviceMachineName);
};

// Comparisons of version texts ("16.0").
struct NVFiOSVersionText {
    // Position of the first full stop, or 1 when there is none.
    static std::size_t indexForMajorVersion(const std::string& text);
    static bool isEqualToiOSVersion(const std::string& text, const std::string& version);
    static bool isOlderThaniOSVersion(const std::string& text, const std::string& version);
    static bool isNewerThaniOSVersion(const std::string& text, const std::string& version);
    // Texts compared with runs of digits taken as numbers: -1, 0 or 1.
    static int compareNumerically(const std::string& left, const std::string& right);
};
