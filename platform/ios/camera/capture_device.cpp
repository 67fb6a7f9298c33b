#include "platform/ios/camera/capture_device.h"

#include <cctype>
#include <cstdlib>
#include <exception>

#include "platform/ios/base/console.h"
#include "platform/shims/foundation/bundle.h"

using norvaso::capture::CaptureDeviceFormat;
using norvaso::capture::CaptureDeviceStandIn;
using norvaso::capture::CMTime;
using norvaso::foundation::PlatformError;
using norvaso::quartzcore::CGSize;

namespace {

constexpr std::uint32_t kFormat420v = norvaso::capture::kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange;

void giveError(NVErrorOut error, long code, const std::string& message) {
    if (error != nullptr) *error = NVCaptureDeviceError(code, message);
}

// The platform's reading of a text as a flag: blanks, then an optional sign and zeros, then YES
// for one of "YyTt" or a digit 1 to 9.
bool textBoolValue(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    while (i < text.size() && text[i] == '0') ++i;
    if (i == text.size()) return false;
    const char c = text[i];
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

bool shouldLogFormats() {
    const auto value =
        norvaso::foundation::ProcessInfo::environmentValue(NVCaptureDevice::kLogFormatsVariable);
    return value ? textBoolValue(*value) : true;
}

// Holds the camera's configuration lock and gives it back on every way out of the scope, an
// exception from a change included: a lock left behind would refuse every later change of a
// running camera.
class ConfigurationLockGuard {
  public:
    explicit ConfigurationLockGuard(CaptureDeviceStandIn& camera) : camera_(camera) {}
    ~ConfigurationLockGuard() { camera_.unlockForConfiguration(); }
    ConfigurationLockGuard(const ConfigurationLockGuard&) = delete;
    ConfigurationLockGuard& operator=(const ConfigurationLockGuard&) = delete;

  private:
    CaptureDeviceStandIn& camera_;
};

}  // namespace

PlatformError NVCaptureDeviceError(long code, const std::string& message) {
    Json::Value userInfo(Json::objectValue);
    userInfo[PlatformError::kLocalizedDescriptionKey] = message;
    return PlatformError(kNVCaptureDeviceErrorDomain, code, std::move(userInfo));
}

// ---- preset parser ----

CGSize NVAVCaptureSessionPresetParser::presetSizeFromPreset(const std::optional<std::string>& preset) {
    if (!preset) return CGSize{0, 0};
    const std::string& name = *preset;
    std::size_t begin = 0;
    std::size_t end = name.size();
    auto isLetter = [](char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; };
    while (begin < end && isLetter(name[begin])) ++begin;
    while (end > begin && isLetter(name[end - 1])) --end;
    const std::string trimmed = name.substr(begin, end - begin);
    std::size_t x = std::string::npos;
    for (std::size_t i = 0; i < trimmed.size(); ++i) {
        if (trimmed[i] == 'x' || trimmed[i] == 'X') {
            x = i;
            break;
        }
    }
    if (x == std::string::npos) return CGSize{0, 0};
    // An integer read from the front of each part, 0 when there is none.
    auto integerOf = [](const std::string& part) {
        return static_cast<double>(std::strtoll(part.c_str(), nullptr, 10));
    };
    return CGSize{integerOf(trimmed.substr(0, x)), integerOf(trimmed.substr(x + 1))};
}

bool NVAVCaptureSessionPresetParser::isPresetSize(CGSize size,
                                                  norvaso::capture::CMVideoDimensions dimensions) {
    return size.width == dimensions.width && size.height == dimensions.height;
}

// ---- capture device ----

NVCaptureDevice::NVCaptureDevice(std::weak_ptr<NVCaptureDeviceDelegate> delegate)
    : delegate_(std::move(delegate)) {}

bool NVCaptureDevice::lockForRuntimeChanges(NVErrorOut error) {
    if (!lockedForRuntimeChanges_) {
        lockedForRuntimeChanges_ = true;
        return true;
    }
    // Answered YES all the same: callers balance every lock with one unlock.
    giveError(error, 140,
              "A lock was already aquired. Recursive locks are not supported. Balance calls of "
              "`lockForRuntimeChanges:` with `unlockFromRuntimeChanges`.");
    return true;
}

bool NVCaptureDevice::unlockFromRuntimeChanges() {
    if (!lockedForRuntimeChanges_) return false;
    lockedForRuntimeChanges_ = false;
    return true;
}

bool NVCaptureDevice::setCaptureDevicePosition(long position, NVErrorOut error) {
    if (!lockedForRuntimeChanges_) {
        giveError(error, 141,
                  "Changing the capture device position requires a lock. Please call "
                  "`lockForRuntimeChanges:` before calling this method and balance it with a call "
                  "to `unlockFromRuntimeChanges` to finalize capture device position change.");
        return false;
    }
    configuration_.setPosition(position);
    return configureInternalCaptureDevice(error);
}

bool NVCaptureDevice::configureInternalCaptureDevice(NVErrorOut error) {
    if (norvaso::capture::authorizationStatusForVideo() != 3) {
        giveError(error, 113,
                  "Camera authorization status is not determined or denied. Please show an alert "
                  "or make the user aware that he has to grant access to the camera in order to "
                  "use the Norvaso SDK. Camera access can be provided in Settings app.");
        return false;
    }
    captureDevice_ = createConfiguredAVCaptureDevice();
    return true;
}

std::vector<std::shared_ptr<CaptureDeviceStandIn>> NVCaptureDevice::videoCaptureDevices() {
    return norvaso::capture::discoverVideoCaptureDevices(
        norvaso::capture::kCaptureDevicePositionUnspecified);
}

std::shared_ptr<CaptureDeviceStandIn> NVCaptureDevice::createConfiguredAVCaptureDevice() {
    std::shared_ptr<CaptureDeviceStandIn> candidate;
    for (const auto& camera : videoCaptureDevices()) {
        if (camera->position() != configuration_.position()) continue;
        // The last camera of the position wins.
        candidate = camera;
        internalVideoFieldOfView_ = camera->activeFormat()->videoFieldOfView;
        captureDevice_ = camera;
        // The configured focus, each step only where the camera supports it; failures are
        // ignored (the camera keeps what it had), a value the camera refuses included.
        try {
            const long focusMode = configuration_.focusMode();
            if (camera->isFocusModeSupported(focusMode)) {
                setCaptureDeviceFocusMode(focusMode, nullptr);
            }
            if (configuration_.focusDistance() > -1 && camera->isFocusModeSupported(0) &&
                camera->isLockingFocusWithCustomLensPositionSupported()) {
                setCaptureDeviceFocusModeLockedWithLensPosition(configuration_.focusDistance(),
                                                                nullptr);
            }
            if (camera->isAutoFocusRangeRestrictionSupported()) {
                setCaptureDeviceFocusRangeRestriction(configuration_.focusRangeRestriction(),
                                                      nullptr);
            }
        } catch (const std::exception& refused) {
            norvaso::ios::consoleLog(std::string("The camera refused the configured focus: ") +
                                     refused.what());
        }
    }
    return candidate;
}

bool NVCaptureDevice::setFormat(CMTime targetFrameRate, std::int32_t width, std::int32_t height,
                                NVErrorOut error) {
    const double presetWidth =
        NVAVCaptureSessionPresetParser::presetSizeFromPreset(
            std::string(norvaso::capture::kCaptureSessionPreset640x480))
            .width;
    const bool logFormats = shouldLogFormats();
    const bool excludeBinned = configuration_.shouldExcludeBinnedVideoFormats();
    std::shared_ptr<const CaptureDeviceFormat> chosen;
    std::shared_ptr<const CaptureDeviceFormat> candidate;
    const auto camera = captureDevice_.lock();
    const std::vector<std::shared_ptr<const CaptureDeviceFormat>> none;
    for (const auto& format : camera ? camera->formats() : none) {
        if (logFormats) norvaso::ios::consoleLog(format->description());
        if (format->mediaSubType != kFormat420v) continue;
        const auto dimensions = format->dimensions;
        if (dimensions.height != height || dimensions.width != width) continue;
        if (!(format->videoSupportedFrameRateRanges.at(0).maxFrameRate >=
              static_cast<double>(targetFrameRate.timescale))) {
            continue;
        }
        if (!excludeBinned) {
            chosen = format;
            break;
        }
        if (width != presetWidth) {
            if (format->videoBinned) continue;
            chosen = format;
            break;
        }
        // 640 wide: a later binned match replaces the candidate, the first unbinned one wins.
        candidate = format;
        if (!format->videoBinned) break;
    }
    if (!chosen) chosen = candidate;
    if (chosen) {
        configuration_.setConfiguredFormat(chosen);
        configuration_.setTargetFrameRate(targetFrameRate);
        return true;
    }
    if (error != nullptr) {
        *error = NVCaptureDeviceError(
            110,
            "No AVCaptureDeviceFormat found which fulfills the given target frame rate and size "
            "requirements.\n\tRequested target frame rate: " +
                std::to_string(targetFrameRate.timescale) +
                "\n\tRequested capture device preset.\n\nConsider choosing one of these "
                "alternative formats:\nFalling back to a default frame rate and capture device "
                "preset.");
    }
    return false;
}

void NVCaptureDevice::applyRuntimeParameter() { applyTargetFrameRateConfiguration(); }

void NVCaptureDevice::applyTargetFrameRateConfiguration() {
    const auto format = configuration_.configuredFormat();
    if (!format) return;
    const auto camera = captureDevice_.lock();
    if (!camera) return;
    const CMTime duration = configuration_.targetFrameRate();
    try {
        performLockedConfiguration(
            [&] {
                camera->setActiveFormat(format);
                camera->setActiveVideoMinFrameDuration(duration);
                camera->setActiveVideoMaxFrameDuration(duration);
            },
            [](const PlatformError&) { return std::string("Target frame rate"); }, nullptr);
    } catch (const std::exception& refused) {
        // A format or duration the camera refuses (a format chosen for another camera that a
        // failed later choice left in place): the session starts with the camera's current
        // format, as it does when the camera cannot be locked.
        norvaso::ios::consoleLog(std::string("The camera refused the configured format and frame "
                                             "rate; it keeps its current ones: ") +
                                 refused.what());
    }
}

bool NVCaptureDevice::performLockedConfiguration(
    const std::function<void()>& change,
    const std::function<std::string(const PlatformError&)>& name, NVErrorOut error) {
    const auto camera = captureDevice_.lock();
    std::optional<PlatformError> systemError;
    if (camera && camera->lockForConfiguration(&systemError)) {
        ConfigurationLockGuard guard(*camera);
        change();
        return true;
    }
    if (error != nullptr) {
        const PlatformError cause = systemError.value_or(PlatformError());
        *error = NVCaptureDeviceError(
            117, "Error locking capture device for configuration. " + (name ? name(cause) : "") +
                     " changes could not be applied.\nUnderlying error: '" +
                     cause.localizedDescription() + "'");
    }
    return false;
}
