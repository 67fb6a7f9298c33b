#pragma once

// An SDK object (not started) whose calibration manager has read a see-through display
// calibration of the test's choosing, for the engine of a tracking scene. Tests only.

#include <filesystem>
#include <fstream>
#include <memory>

#include "sdk/runtime/calibration_file.h"
#include "sdk/runtime/calibration_manager_internal.h"
#include "sdk/runtime/norvaso_universal_sdk.h"
#include "sdk/runtime/universal_component.h"
#include "testsupport/temp_dir.h"

namespace norvaso::sdk_core::testing {

class CalibratedSdk {
public:
    CalibratedSdk() : sdk(std::make_shared<sdk::UniversalComponent>(folder_.str(), folder_.str(), "Linux")) {}

    // Reads `calibration` back from a calibration file, as a later session does: calibrated
    // from then on, the monoscopic calibration derived from it by the manager.
    bool load(const sdk::StereoscopicCalibration& calibration) {
        const std::filesystem::path path = folder_ / "glasses.json";
        std::ofstream(path) << universal_sdk::CalibrationFile::toText(calibration, 120.0f);
        manager().checkForCalibration(path.string());
        return manager().isCalibrated();
    }
    universal_sdk::CalibrationManagerInternal& manager() {
        return dynamic_cast<universal_sdk::CalibrationManagerInternal&>(sdk.getCalibrationManager());
    }

private:
    norvaso::testing::TempDir folder_;

public:
    sdk::NorvasoUniversalSDK sdk;
};

}  // namespace norvaso::sdk_core::testing
