#pragma once

#include <string>

#include "vision/config/image_tracker_configuration.h"

namespace ostrel::second_unit {

// What the static initialisers of static_initialisation_second_unit.cpp read.
struct SeenAtLoad {
    int coarsePoints;
    double poseLossSigma;
    double flatnessScale;
    ImageTrackerConfiguration tracker;
    double planeDetectionOutlierFactor;
    std::string instantTargetName;
    const std::string* instantTargetNameCopy;
};

const SeenAtLoad& seenAtLoad();

}  // namespace ostrel::second_unit
