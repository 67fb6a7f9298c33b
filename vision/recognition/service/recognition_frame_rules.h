#pragma once

#include <cstdint>

#include "sdk/foundation/value_types.h"

namespace ostrel {

// How the recognizer prepares a camera frame: the crop cycle, the integer downscaling of large
// frames and the feature budget. Pure functions of the sizes and modes.

// Crop modes of a run; the same values are the classification's frame pre-processing.
enum RecognitionCropMode : std::int32_t {
    RecognitionCropFullFrame = 0,
    RecognitionCropCentre = 1,     // features only in the centre quarter of the area
    RecognitionCropReduced = 2,    // full frame, always downscaled
};

// The crop mode of the prepared frame numbered `frameCounter` (1 for the first): alternately
// centre and full frame (1, 0, 1, ...), or with `hdForMaps` the three-phase cycle 2, 1, 0.
RecognitionCropMode cropModeForFrame(std::int32_t frameCounter, bool hdForMaps);

// The integer factor by which a width x height frame is reduced before features are computed
// (1: not at all). Low power reduces more strongly.
int recognitionDownscaleFactor(int width, int height, bool lowPower);

// At most this many features are extracted from a level-0 image of width x height.
int recognitionFeatureBudget(int width, int height);

// The region of a width x height level 0 in which features are detected.
norvaso::sdk::Rectangle<int> recognitionCropRectangle(RecognitionCropMode mode, int width, int height);

}  // namespace ostrel
