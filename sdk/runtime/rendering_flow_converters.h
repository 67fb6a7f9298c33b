#pragma once

#include <memory>
#include <vector>

#include "sdk/runtime/display_types.h"

namespace norvaso::universal_sdk {

class CalibrationManagerInternal;
class RecognizedTarget;

// How the rendering turns tracked poses into pictures for a device: directly on an ordinary
// screen, or through the display calibration of see-through glasses. The hardware
// configuration keeps one; nothing reads it yet.
class DefaultRenderingFlowConverter {
public:
    virtual ~DefaultRenderingFlowConverter() = default;
};

// Glasses that show one picture per eye, placed with the display calibration.
class RenderingFlowConverter2D : public DefaultRenderingFlowConverter {
public:
    void setCalibrationManager(std::shared_ptr<CalibrationManagerInternal>& calibrationManager) {
        calibrationManager_ = calibrationManager;
    }
    std::shared_ptr<CalibrationManagerInternal> getCalibrationManager() const {
        return calibrationManager_;
    }

private:
    std::shared_ptr<CalibrationManagerInternal> calibrationManager_;
};

// Glasses that render each eye in three dimensions from the targets it tracks.
class RenderingFlowConverter3D : public RenderingFlowConverter2D {
public:
    RenderingFlowConverter3D() {
        firstTargets_.reserve(5);
        secondTargets_.reserve(5);
    }

    void updateTracking(EyePosition /*eye*/) {}

private:
    std::vector<std::shared_ptr<RecognizedTarget>> firstTargets_;
    std::vector<std::shared_ptr<RecognizedTarget>> secondTargets_;
};

}  // namespace norvaso::universal_sdk
