#include "sdk/runtime/calibration_manager_internal.h"

#include <sys/stat.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>
#include <utility>

#include "sdk/foundation/file_manager.h"
#include "sdk/foundation/logger.h"
#include "sdk/runtime/calibration_file.h"

namespace norvaso::universal_sdk {

namespace {

using common_code::Logger;
namespace category = common_code::category;

constexpr int kStepCount = 4;

bool allFinite(const float* values) {
    for (int i = 0; i < 16; ++i) {
        if (!std::isfinite(values[i])) return false;
    }
    return true;
}

// The target size as the calculator takes it. A size read from a file may be beyond the int
// range; it then counts as not set (-1), for which the calculator uses its default.
int targetSizeAsInt(float size) {
    if (!(size > static_cast<float>(std::numeric_limits<int>::min()) &&
          size < static_cast<float>(std::numeric_limits<int>::max()))) {
        return -1;
    }
    return static_cast<int>(size);
}

sdk::Matrix4 translation(float x, float y, float z) {
    sdk::Matrix4 m;
    m.translate(x, y, z);
    return m;
}

sdk::Matrix4 scaling(float x, float y, float z) {
    sdk::Matrix4 m;
    m.scale(x, y, z);
    return m;
}

sdk::Matrix4 rotationAboutX(float degrees) {
    sdk::Matrix4 m;
    m.rotateX(degrees);
    return m;
}

// Places one eye's projection on its half of the display, flipped to the display's y axis.
sdk::Matrix4 projectionOnHalf(float centreX, const float* eyeProjection) {
    return translation(centreX, 0.0f, 0.0f) * scaling(0.5f, 1.0f, 1.0f) *
           sdk::Matrix4(eyeProjection) * rotationAboutX(180.0f);
}

// The regular file's whole text; false for anything else (a FIFO would block the caller).
bool readRegularFile(const std::string& path, std::string& text) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return !file.bad();
}

bool isBareFileName(const std::string& name) {
    return !name.empty() && name != "." &&
           name.find_first_of(std::string("/\\\0", 3)) == std::string::npos &&
           name.find("..") == std::string::npos;
}

}  // namespace

CalibrationManagerInternal::CalibrationManagerInternal(
    EyeCalibrationCalculatorFactory calculatorFactory)
    : calculatorFactory_(std::move(calculatorFactory)) {}

void CalibrationManagerInternal::calibrate(sdk::CalibrationStep step, int value) {
    const int index = static_cast<int>(step);
    if (index < 0 || index >= kStepCount) {
        Logger::log(common_code::LoggerLevelWarning, category::Runtime,
                    "Calibration step %d ignored: steps are 0 to 3", index);
        return;
    }
    currentStep_ = index;
    stepData_[index] = std::make_unique<ostrel::CalibrationData>();
    stepData_[index]->rectangleHeight = value;
    calibrating_ = true;
    calibrated_ = false;
    calibrationTargetMatrix_.identity();
    calibrationTargetSize_ = -1.0f;
}

void CalibrationManagerInternal::stopCalibration() {
    if (currentStep_ < 0) {
        Logger::log(common_code::LoggerLevelWarning, category::Runtime,
                    "Calibration stop ignored: no calibration step was started");
        return;
    }
    calibrating_ = false;
    double* target = stepData_[currentStep_]->targetMatrix;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) target[4 * r + c] = calibrationTargetMatrix_(r, c);
    }
    calibrationTargetMatrix_.identity();
}

void CalibrationManagerInternal::finishCalibration(sdk::StereoscopicDisplayType displayType) {
    for (int step = 0; step < kStepCount; ++step) {
        if (!stepData_[step]) {
            Logger::log(common_code::LoggerLevelWarning, category::Runtime,
                        "Calibration finish ignored: step %d was never calibrated", step);
            return;
        }
    }
    int width = givenDeviceWidth_.load();
    if (displayType == sdk::StereoscopicDisplaySideBySide) width /= 2;
    deviceWidth_ = width;
    if (!calculatorFactory_) {
        Logger::log(common_code::LoggerLevelWarning, category::Runtime,
                    "Calibration finish ignored: no display calibration is available");
        return;
    }

    const std::unique_ptr<EyeCalibrationCalculator> calculator = calculatorFactory_(
        deviceFov_.load(), width, deviceHeight_.load(), targetSizeAsInt(calibrationTargetSize_));
    float leftTransformation[16], leftProjection[16], rightTransformation[16], rightProjection[16];
    const bool computed =
        calculator != nullptr &&
        calculator->calculateEye(stepData_[0], stepData_[2], leftTransformation, leftProjection) &&
        calculator->calculateEye(stepData_[1], stepData_[3], rightTransformation,
                                 rightProjection) &&
        allFinite(leftTransformation) && allFinite(leftProjection) &&
        allFinite(rightTransformation) && allFinite(rightProjection);
    if (!computed) {
        Logger::log(common_code::LoggerLevelWarning, category::Runtime,
                    "Calibration failed: the alignments give no display calibration");
        return;
    }

    stereoscopicCalibration_.leftProjection = projectionOnHalf(-0.5f, leftProjection);
    stereoscopicCalibration_.rightProjection = projectionOnHalf(0.5f, rightProjection);
    monoscopicCalibration_.projection =
        stereoscopicCalibration_.rightProjection * scaling(2.0f, 1.0f, 1.0f);
    stereoscopicCalibration_.leftTransformation.set(leftTransformation);
    stereoscopicCalibration_.rightTransformation.set(rightTransformation);
    monoscopicCalibration_.transformation = stereoscopicCalibration_.rightTransformation;
    calibrated_ = true;
}

void CalibrationManagerInternal::exitCalibration() {
    if (calibrated_) writeCalibrationFile();
}

void CalibrationManagerInternal::writeCalibrationFile() const {
    const std::string text =
        CalibrationFile::toText(stereoscopicCalibration_, calibrationTargetSize_);
    std::ofstream file(calibrationFilePath_, std::ios::binary | std::ios::trunc);
    if (file) {
        file.write(text.data(), static_cast<std::streamsize>(text.size()));
        file.close();
    }
    if (!file) {
        Logger::log(common_code::LoggerLevelError, category::FileSystem,
                    "Could not write the calibration file '%s'", calibrationFilePath_.c_str());
    }
}

void CalibrationManagerInternal::checkForCalibration(const std::string& path) {
    calibrationFilePath_ = path;
    if (common_code::FileManager::directoryExists(path) != 1) {
        calibrated_ = false;
        return;
    }
    std::string text;
    calibrated_ = readRegularFile(path, text) && validateCalibration(text);
}

void CalibrationManagerInternal::checkForCalibrationFile(const std::string& fileName) {
    if (calibrationDirectory_.empty() || !isBareFileName(fileName)) {
        Logger::log(common_code::LoggerLevelWarning, category::Runtime,
                    "Calibration file name refused: a bare name in the calibration folder is "
                    "required");
        calibrated_ = false;
        return;
    }
    checkForCalibration(calibrationDirectory_ + "/" + fileName);
}

bool CalibrationManagerInternal::validateCalibration(const std::string& text) {
    sdk::StereoscopicCalibration stereoscopic;
    float size = -1.0f;
    if (!CalibrationFile::fromText(text, stereoscopic, size)) return false;
    stereoscopicCalibration_ = stereoscopic;
    calibrationTargetSize_ = size;
    monoscopicCalibration_.projection =
        stereoscopicCalibration_.rightProjection * scaling(2.0f, 1.0f, 1.0f);
    monoscopicCalibration_.transformation = stereoscopicCalibration_.rightTransformation;
    return true;
}

}  // namespace norvaso::universal_sdk
