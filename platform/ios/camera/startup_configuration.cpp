#include "platform/ios/camera/startup_configuration.h"

#include "platform/ios/camera/capture_device.h"
#include "platform/shims/capture/capture_session.h"

using norvaso::capture::CMTime;
using norvaso::capture::CMTimeMake;

std::shared_ptr<NVStartupConfiguration> NVStartupConfiguration::copy() const {
    auto result = std::make_shared<NVStartupConfiguration>();
    copyPropertiesTo(*result);
    return result;
}

void NVStartupConfiguration::copyPropertiesTo(NVStartupConfiguration& target) const {
    const auto keep = target.externalCMMotionManagerDataAccessMode_;
    target = *this;
    target.externalCMMotionManagerDataAccessMode_ = keep;
}

void NVStartupConfiguration::transferStartupConfiguration(const NVStartupConfiguration* source,
                                                          NVStartupConfiguration& target) {
    if (source == nullptr) {
        target.captureDeviceResolution_ = 0;
        target.captureDevicePosition_ = 0;
        target.captureDeviceFocusMode_ = 0;
        target.captureDeviceFocusDistance_ = 0;
        target.captureDeviceFocusRangeRestriction_ = 0;
        target.targetFrameRate_ = CMTime();
        target.shouldExcludeBinnedVideoFormats_ = false;
        target.shouldUseSystemDeviceSensorCalibrationDisplay_ = false;
        return;
    }
    target.captureDeviceResolution_ = source->captureDeviceResolution_;
    target.captureDevicePosition_ = source->captureDevicePosition_;
    target.captureDeviceFocusMode_ = source->captureDeviceFocusMode_;
    target.captureDeviceFocusDistance_ = source->captureDeviceFocusDistance_;
    target.captureDeviceFocusRangeRestriction_ = source->captureDeviceFocusRangeRestriction_;
    target.targetFrameRate_ = source->targetFrameRate_;
    target.shouldExcludeBinnedVideoFormats_ = source->shouldExcludeBinnedVideoFormats_;
    target.shouldUseSystemDeviceSensorCalibrationDisplay_ =
        source->shouldUseSystemDeviceSensorCalibrationDisplay_;
}

std::string NVStartupConfiguration::convertCaptureDeviceResolutionToCaptureDevicePreset(
    NVCaptureDeviceResolution resolution) {
    switch (resolution) {
        case NVCaptureDeviceResolution_HD_1280x720:
            return norvaso::capture::kCaptureSessionPreset1280x720;
        case NVCaptureDeviceResolution_FULL_HD_1920x1080:
            return norvaso::capture::kCaptureSessionPreset1920x1080;
        default:
            return norvaso::capture::kCaptureSessionPreset640x480;
    }
}

NVCaptureDeviceResolution NVStartupConfiguration::convertCaptureDevicePresetToCaptureDeviceResolution(
    const std::string& preset) {
    if (preset == norvaso::capture::kCaptureSessionPreset1280x720) {
        return NVCaptureDeviceResolution_HD_1280x720;
    }
    if (preset == norvaso::capture::kCaptureSessionPreset1920x1080) {
        return NVCaptureDeviceResolution_FULL_HD_1920x1080;
    }
    return NVCaptureDeviceResolution_SD_640x480;
}

std::string NVStartupConfiguration::convertedCaptureDevicePreset() const {
    return convertCaptureDeviceResolutionToCaptureDevicePreset(captureDeviceResolution_);
}

std::string NVStartupConfiguration::maxBackCaptureDevicePreset() const {
    return convertCaptureDeviceResolutionToCaptureDevicePreset(backCaptureDeviceResolution_);
}

std::string NVStartupConfiguration::maxFrontCaptureDevicePreset() const {
    return convertCaptureDeviceResolutionToCaptureDevicePreset(frontCaptureDeviceResolution_);
}

std::string NVStartupConfiguration::preferredCaptureDevicePreset(const std::string& candidate) const {
    if (captureDeviceResolution_ == NVCaptureDeviceResolution_AUTO) return candidate;
    return convertedCaptureDevicePreset();
}

CMTime NVStartupConfiguration::preferredTargetFrameRate(CMTime candidate) const {
    return norvaso::capture::CMTimeIsPositiveInfinity(targetFrameRate_) ? candidate
                                                                         : targetFrameRate_;
}

bool NVStartupConfiguration::captureDeviceAtPositionSupportsCaptureSessionPreset(
    long position, const std::string& preset, CMTime frameRate) const {
    const double width = NVAVCaptureSessionPresetParser::presetSizeFromPreset(preset).width;
    // The cameras are looked at through a session of their own, as the platform wants a camera
    // attached before its formats are trusted; nothing of it outlives the probe.
    auto session = norvaso::capture::CaptureSession::create();
    for (const auto& camera : NVCaptureDevice::videoCaptureDevices()) {
        if (camera->position() != position) continue;
        if (auto input = norvaso::capture::CaptureDeviceInput::deviceInputWithDevice(camera, nullptr)) {
            if (session->canAddInput(input)) session->addInput(input);
        }
        for (const auto& format : camera->formats()) {
            if (format->mediaSubType !=
                norvaso::capture::kCVPixelFormatType_420YpCbCr8BiPlanarFullRange) {
                continue;
            }
            if (format->dimensions.width != width) continue;
            // The timescale stands for the frames per second of a 1/N duration.
            if (!(format->videoSupportedFrameRateRanges.at(0).maxFrameRate >=
                  static_cast<double>(frameRate.timescale))) {
                continue;
            }
            if (shouldExcludeBinnedVideoFormats_ && format->videoBinned) continue;
            return true;
        }
    }
    return false;
}

bool NVStartupConfiguration::resolveAutomaticCaptureDeviceSettingsForCaptureDevicePosition(
    long position, NVCaptureDeviceResolution& resolution, CMTime& frameRate) const {
    const std::string a = preferredCaptureDevicePreset(norvaso::capture::kCaptureSessionPreset1920x1080);
    const std::string b = preferredCaptureDevicePreset(norvaso::capture::kCaptureSessionPreset1280x720);
    const std::string c = preferredCaptureDevicePreset(norvaso::capture::kCaptureSessionPreset640x480);
    const CMTime r60 = preferredTargetFrameRate(CMTimeMake(1, 60));
    const CMTime r30 = preferredTargetFrameRate(CMTimeMake(1, 30));
    const std::pair<const std::string*, CMTime> probes[] = {{&a, r60}, {&b, r60}, {&a, r30},
                                                            {&b, r30}, {&c, r60}, {&c, r30}};
    for (const auto& [preset, rate] : probes) {
        if (captureDeviceAtPositionSupportsCaptureSessionPreset(position, *preset, rate)) {
            resolution = convertCaptureDevicePresetToCaptureDeviceResolution(*preset);
            frameRate = rate;
            return true;
        }
    }
    return false;
}

void NVStartupConfiguration::resolveCaptureDeviceSettings() {
    if (captureDeviceResolution_ != NVCaptureDeviceResolution_AUTO &&
        !norvaso::capture::CMTimeIsPositiveInfinity(targetFrameRate_)) {
        backCaptureDeviceResolution_ = captureDeviceResolution_;
        frontCaptureDeviceResolution_ = captureDeviceResolution_;
        backCaptureDeviceTargetFrameRate_ = targetFrameRate_;
        frontCaptureDeviceTargetFrameRate_ = targetFrameRate_;
        return;
    }
    NVCaptureDeviceResolution resolution = 0;
    CMTime frameRate;
    if (resolveAutomaticCaptureDeviceSettingsForCaptureDevicePosition(1, resolution, frameRate)) {
        backCaptureDeviceResolution_ = resolution;
        backCaptureDeviceTargetFrameRate_ = frameRate;
    }
    if (resolveAutomaticCaptureDeviceSettingsForCaptureDevicePosition(2, resolution, frameRate)) {
        frontCaptureDeviceResolution_ = resolution;
        frontCaptureDeviceTargetFrameRate_ = frameRate;
    }
    if (resolveAutomaticCaptureDeviceSettingsForCaptureDevicePosition(captureDevicePosition_,
                                                                      resolution, frameRate)) {
        captureDeviceResolution_ = resolution;
        targetFrameRate_ = frameRate;
    } else {
        captureDeviceResolution_ = NVCaptureDeviceResolution_SD_640x480;
        targetFrameRate_ = CMTimeMake(1, 30);
    }
}
