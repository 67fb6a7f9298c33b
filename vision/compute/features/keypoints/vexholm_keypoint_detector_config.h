#pragma once

#include <cstdint>
#include <vector>

namespace ostrel {

// How one pyramid level of the keypoint detector finds and selects its keypoints. The values
// given are those of the built-in base configuration.
struct VexholmKeypointDetectorLayerConfig {
    double refineThreshold = 100.0;  // maxima at or below it are re-examined for edges
    double minResponse = 50.0;       // smallest response kept
    std::int32_t radius = 3;         // disc radius of the response and of the re-examination
    double minDistance = 0.0;        // thinning distance in pixels; 0 or less: no thinning
    std::int32_t gridSize = 8;       // grid cells per side of the selection
    std::int32_t firstPassPerCell = 0;
    std::int32_t secondPassPerCell = 2147483647;
    std::int32_t maxKeypoints = 2147483647;  // most keypoints selected on this level
};

struct VexholmKeypointDetectorConfig {
    std::int32_t levels = 0;
    std::int32_t maxKeypoints = 0;  // over all levels
    // Level 0 first; a detection needs at least `levels` of them.
    std::vector<VexholmKeypointDetectorLayerConfig> layerConfigs;

    // One configuration per level derived from `base`: the keypoint budget is shared out by
    // level weights 1, 2, 4, 12, 24, 48, ... counted from the last level, the grid shrinks to
    // round(G / (i + 1)) cells per side, the two pass quotas follow from the level's budget and
    // grid, and the last two levels thin with 0.75 of the base distance. Level 0 takes what the
    // other levels leave of the budget. `levels` of 0 or less gives level 0 alone.
    void updateLayerConfigsFromBaseConfig(const VexholmKeypointDetectorLayerConfig& base);
};

}  // namespace ostrel
