#pragma once

#include <optional>
#include <string>

#include "platform/shims/foundation/bundle.h"

namespace norvaso::ios_sdk {

// Settings of the AR view that come from outside the code: keys of the application bundle's
// information dictionary and variables of the process environment.
//
// A key of the wrong type or a value that names nothing leaves the default and logs one line.
class NVLaunchArgumentParser {
  public:
    static constexpr const char* kCloudRecognitionBaseURLKey = "NVSDKCloudRecognitionBaseURL";
    static constexpr const char* kSimulatorSupportKey = "NVSDK_SimulatorSupport";
    static constexpr const char* kSimulatorVideoInputURLKey = "NVSDKSimulatorSupport_VideoInputURL";

    // Where the read settings go: the scene engine and the manager's configuration.
    class Target {
      public:
        virtual ~Target() = default;
        virtual void setCloudRecognitionBaseURL(const std::string& url) = 0;
        virtual void setSimulatorVideoInputPluginAssetURL(const std::optional<std::string>& url) = 0;
    };

    // The base URL, when present, goes to the engine; the simulator's video input, when named,
    // is resolved in the bundle and stored (none when the bundle has no such resource).
    static void processInfoDictionary(const std::optional<foundation::Bundle>& bundle, Target& target);

    // The variable's value, or none (also for no name).
    static std::optional<std::string> environmentVariableValueForKey(const std::optional<std::string>& name);
    // False for no name or a missing variable; else boolValue of its text.
    static bool environmentVariableAsBOOL(const std::optional<std::string>& name);

    // The platform's text-to-boolean reading: leading white space, an optional sign and leading
    // zeros are skipped; true when the next character is Y, y, T, t or a digit 1 to 9.
    static bool boolValue(const std::string& text);

    // A resource of the bundle named "<name>.<extension>": its path, or none when missing.
    static std::optional<std::string> bundleResourcePath(const foundation::Bundle& bundle, const std::string& file);
};

// The camera-replacement video the bundle names under "NVSimulatorSettings".
class NVSimulatorSettings {
  public:
    static constexpr const char* kSettingsKey = "NVSimulatorSettings";
    static constexpr const char* kCameraReplacementVideoPathKey = "NVCameraReplacementVideoPath";

    // The resolved path of the video; none when the key, the dictionary or the file is missing.
    static std::optional<std::string> cameraReplacementVideoURL(const std::optional<foundation::Bundle>& bundle);
};

}  // namespace norvaso::ios_sdk
