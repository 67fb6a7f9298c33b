#pragma once

namespace norvaso::sdk {

// The logger's threshold as the start-up configuration names it: Debug, Info, Warning or Error
// lines and above.
enum class LoggingLevel : int {
    Debug = 0,
    Info = 1,
    Warning = 2,
    Error = 3,
};

// The options the SDK object's start hands its caller to adjust before it starts.
class StartupConfiguration {
public:
    virtual ~StartupConfiguration() = default;
    // Register the camera service at start and keep it alive.
    virtual void setEnsureRunningCameraOnStartup(bool ensure) = 0;
    // Add the platform-assisted tracking plug-in at start when the platform supports it.
    virtual void setArBridgeEnabled(bool enabled) = 0;
    virtual void setLoggingEnabled(bool enabled) = 0;
    virtual void setLoggingLevel(LoggingLevel level) = 0;
};

}  // namespace norvaso::sdk

namespace norvaso::universal_sdk {

class StartupConfigurationInternal : public sdk::StartupConfiguration {
public:
    // The defaults are those the SDK object starts with: no camera at start, no platform
    // tracking, error lines only.
    explicit StartupConfigurationInternal(bool ensureRunningCameraOnStartup = false,
                                          bool arBridgeEnabled = false, bool loggingEnabled = true,
                                          sdk::LoggingLevel loggingLevel = sdk::LoggingLevel::Error)
        : ensureRunningCameraOnStartup_(ensureRunningCameraOnStartup),
          arBridgeEnabled_(arBridgeEnabled),
          loggingEnabled_(loggingEnabled),
          loggingLevel_(loggingLevel) {}

    void setEnsureRunningCameraOnStartup(bool ensure) override {
        ensureRunningCameraOnStartup_ = ensure;
    }
    void setArBridgeEnabled(bool enabled) override { arBridgeEnabled_ = enabled; }
    void setLoggingEnabled(bool enabled) override { loggingEnabled_ = enabled; }
    void setLoggingLevel(sdk::LoggingLevel level) override { loggingLevel_ = level; }

    bool getEnsureRunningCameraOnStartup() const { return ensureRunningCameraOnStartup_; }
    bool getArBridgeEnabled() const { return arBridgeEnabled_; }
    bool getLoggingEnabled() const { return loggingEnabled_; }
    sdk::LoggingLevel getLoggingLevel() const { return loggingLevel_; }

private:
    bool ensureRunningCameraOnStartup_;
    bool arBridgeEnabled_;
    bool loggingEnabled_;
    sdk::LoggingLevel loggingLevel_;
};

}  // namespace norvaso::universal_sdk
