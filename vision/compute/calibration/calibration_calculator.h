#pragma once

// Calibration of a see-through (head-mounted) display for one eye. The calibration manager
// shows a rectangle of known pixel height on the display twice; each time the user moves
// until the real calibration target lines up with it, and the target's tracked matrix is
// stored with the rectangle's height. From the two alignments of an eye the calculator finds
// the transform from the device camera to that eye and the eye's projection onto the display.

#include <cstdint>
#include <memory>

#include "sdk/runtime/calibration_data.h"

namespace ostrel {

class CalibrationCalculcator {
public:
    // deviceFov: diagonal field of view of the display in degrees; deviceWidth, deviceHeight:
    // the display (one eye's half of a side-by-side display) in pixels; a calibration target
    // size of 0 or less is read as 189.
    CalibrationCalculcator(float deviceFov, std::int32_t deviceWidth, std::int32_t deviceHeight,
                           std::int32_t calibrationTargetSize);
    virtual ~CalibrationCalculcator();

    // The eye's pose (device camera to eye) and projection, 16 floats each, column by column.
    // False when the alignments give no calibration: a missing sample, a display without size
    // or with a field of view outside (0, 180) degrees, a rectangle of no height, a target
    // matrix that is not finite, a target that is not in front of the device camera,
    // results that are not finite, or results that do not draw every target point in front of
    // the eye and within a tenth of the smaller rectangle's height of its rectangle point; the
    // outputs are then meaningless. A missing sample or an unusable display leaves them
    // unwritten.
    bool calculateEye(const std::unique_ptr<CalibrationData>& sampleA,
                      const std::unique_ptr<CalibrationData>& sampleB, float* eyePose,
                      float* eyeProjection) const;

    float deviceFov;
    std::int32_t deviceWidth;
    std::int32_t deviceHeight;
    std::int32_t calibrationTargetSize;
};

}  // namespace ostrel
