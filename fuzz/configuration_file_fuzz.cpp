// Hostile configuration texts applied to the vision engine's parameters. A failed text must
// leave every default in force, a successful one every parameter in force; objects built
// afterwards and the store written as JSON must not fail whatever values the text set.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "sdk/foundation/logger.h"
#include "vision/base/json_output_stream.h"
#include "vision/config/configuration_file_loader.h"
#include "vision/config/cv_config.h"
#include "vision/config/image_recognition_configuration.h"
#include "vision/config/image_tracker_configuration.h"
#include "vision/config/localizer_configuration.h"
#include "vision/config/model_based_tracker_configuration.h"
#include "vision/config/reconstruction_configuration.h"
#include "vision/config/slam_descriptor_tracker_configuration.h"
#include "vision/config/tracking_point_manager_parameters.h"
#include "vision/config/travimo_configuration.h"

namespace {

using namespace ostrel;

// Parameters in force (overridden) and all parameters.
template <typename... X>
void countOverridden(int& overridden, int& total) {
    (ConfigurationStore::Defaults<X>::forEachParameter([&](const auto& parameter) {
         overridden += parameter.isOverridden() ? 1 : 0;
         ++total;
     }),
     ...);
}

const bool quietErrors = [] {
    // Every failed text logs its error; thousands of lines per second say nothing here.
    norvaso::common_code::Logger::setParams(0);
    return true;
}();

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    (void)quietErrors;
    std::istringstream text(std::string(reinterpret_cast<const char*>(data), size));
    const norvaso::sdk::CallStatus status = loadConfigurationFile(text);

    int overridden = 0, total = 0;
    countOverridden<ImageRecognitionConfiguration, CVConfig, ImageTrackerConfiguration, LocalizerConfiguration,
                    SlamDescriptorTrackerConfiguration, ModelBasedTrackerConfiguration, TravimoConfiguration,
                    ReconstructionConfiguration, TrackingPointManager>(overridden, total);
    if (status.success ? overridden != total : overridden != 0) std::abort();
    if (!status.success && (status.error.getCode() < 1 || status.error.getCode() > 3)) std::abort();

    long sink = CVConfig().MASKING_SCALE_EXP;
    sink += ImageTrackerConfiguration(false, true).COARSEPOINTS;
    sink += LocalizerConfiguration(false).NUMBER_OF_COVISIBLE_KFS;
    sink += SlamDescriptorTrackerConfiguration(false).KLT_RADIUS;
    sink += ModelBasedTrackerConfiguration().MATCHING_RADIUS;
    sink += TravimoConfiguration().MEAS_MATCHING_RANGE;
    sink += ReconstructionConfiguration(false).planePointsInliersMin;
    sink += ImageRecognitionConfiguration().NUM_POINTS;
    std::ostringstream written;
    JsonOutputStream(written) << ConfigurationStore::currentConfig();
    (void)sink;
    return 0;
}
