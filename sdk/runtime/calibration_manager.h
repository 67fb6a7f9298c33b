#pragma once

#include <string>

#include "sdk/foundation/matrix4.h"
#include "sdk/runtime/display_types.h"

namespace norvaso::sdk {

// Where a single-picture glasses display shows the scene: the eye's transformation from the
// tracking camera, and its projection.
struct MonoscopicCalibration {
    Matrix4 transformation;
    Matrix4 projection;
};

// The same for both eyes of a stereo display.
struct StereoscopicCalibration {
    Matrix4 leftTransformation;
    Matrix4 rightTransformation;
    Matrix4 leftProjection;
    Matrix4 rightProjection;
};

// The calibration of see-through glasses against a tracked target: four alignments (each eye
// near and far), from which the eyes' transformations and projections are computed, stored in
// a calibration file and read back.
class CalibrationManager {
public:
    virtual ~CalibrationManager() = default;

    // Reads the calibration stored at `path` and remembers the path for exitCalibration. Only
    // for paths chosen by the application itself; a name that may come from a world goes
    // through checkForCalibrationFile.
    virtual void checkForCalibration(const std::string& path) = 0;
    // Starts the alignment of one step with a rectangle `value` pixels high.
    virtual void calibrate(CalibrationStep step, int value) = 0;
    virtual bool isCalibrating() = 0;
    // Stores the target's current matrix as the step's alignment.
    virtual void stopCalibration() = 0;
    // Computes both eyes from the four stored steps.
    virtual void finishCalibration(StereoscopicDisplayType displayType) = 0;
    virtual bool isCalibrated() = 0;
    // Writes the calibration file when calibrated.
    virtual void exitCalibration() = 0;
    virtual const MonoscopicCalibration* getMonoscopicCalibration() = 0;
    virtual const StereoscopicCalibration* getStereoscopicCalibration() = 0;
    // checkForCalibration for a bare file name (no separators, no ".."), resolved in the
    // application's calibration folder.
    virtual void checkForCalibrationFile(const std::string& fileName) = 0;
};

}  // namespace norvaso::sdk
