#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "sdk/foundation/matrix4.h"
#include "sdk/runtime/calibration_data.h"
#include "sdk/runtime/calibration_manager.h"
#include "sdk/runtime/eye_calibration_calculator.h"

namespace norvaso::universal_sdk {

// Runs the calibration of see-through glasses: idle, calibrate(step) while the target matrix
// follows the tracked target, stopCalibration() stores the step, four times; then
// finishCalibration() computes the eyes and exitCalibration() writes the calibration file,
// which checkForCalibration() reads back in a later session.
//
// The steps arrive from worlds in any order, so operations that need data not there yet (a
// stop without a started step, a finish without all four steps, a step outside 0..3) are
// ignored with a warning and the manager stays uncalibrated.
//
// Takes no lock: the scene engine serialises the calibration operations. The device size
// arrives on the render thread and is kept in atomics.
class CalibrationManagerInternal : public sdk::CalibrationManager {
public:
    // Without a factory no calibration can be finished.
    explicit CalibrationManagerInternal(EyeCalibrationCalculatorFactory calculatorFactory = {});

    void checkForCalibration(const std::string& path) override;
    void calibrate(sdk::CalibrationStep step, int value) override;
    bool isCalibrating() override { return calibrating_; }
    void stopCalibration() override;
    void finishCalibration(sdk::StereoscopicDisplayType displayType) override;
    bool isCalibrated() override { return calibrated_; }
    void exitCalibration() override;
    const sdk::MonoscopicCalibration* getMonoscopicCalibration() override {
        return &monoscopicCalibration_;
    }
    const sdk::StereoscopicCalibration* getStereoscopicCalibration() override {
        return &stereoscopicCalibration_;
    }
    // Refused with a warning (and no calibration) without a calibration folder or for a name
    // with a path separator, "..", or a NUL.
    void checkForCalibrationFile(const std::string& fileName) override;

    // The folder checkForCalibrationFile resolves names in; set by the application.
    void setCalibrationDirectory(const std::string& directory) {
        calibrationDirectory_ = directory;
    }
    void setCalibrationTargetMatrix(const sdk::Matrix4& matrix) {
        calibrationTargetMatrix_ = matrix;
    }
    void setCalibrationTargetSize(int size) { calibrationTargetSize_ = static_cast<float>(size); }
    // The size the running calibration was last given; -1 before any.
    float getCalibrationTargetSize() const { return calibrationTargetSize_; }
    // Degrees.
    void setDeviceFov(float fieldOfView) { deviceFov_.store(fieldOfView); }
    void setDeviceWidth(int width) { givenDeviceWidth_.store(width); }
    void setDeviceHeight(int height) { deviceHeight_.store(height); }
    // The width of the display (or of one eye's half) the last finish calibrated for.
    int getDeviceWidth() const { return deviceWidth_; }

private:
    bool validateCalibration(const std::string& text);
    void writeCalibrationFile() const;

    EyeCalibrationCalculatorFactory calculatorFactory_;
    std::unique_ptr<ostrel::CalibrationData> stepData_[4];
    int currentStep_ = -1;
    sdk::MonoscopicCalibration monoscopicCalibration_;
    sdk::StereoscopicCalibration stereoscopicCalibration_;
    sdk::Matrix4 calibrationTargetMatrix_;
    std::string calibrationFilePath_;
    std::string calibrationDirectory_;
    std::atomic<float> deviceFov_{0.0f};
    // The surface width as last given. A side-by-side finish calibrates each eye's half of it;
    // keeping the given width apart means a second finish halves it only once.
    std::atomic<int> givenDeviceWidth_{0};
    int deviceWidth_ = 0;
    std::atomic<int> deviceHeight_{0};
    float calibrationTargetSize_ = -1.0f;
    bool calibrating_ = false;
    bool calibrated_ = false;
};

}  // namespace norvaso::universal_sdk
