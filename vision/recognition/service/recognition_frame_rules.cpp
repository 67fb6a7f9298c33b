#include "vision/recognition/service/recognition_frame_rules.h"

namespace ostrel {

RecognitionCropMode cropModeForFrame(std::int32_t frameCounter, bool hdForMaps) {
    // Unsigned, so that the cycle goes on past a counter that wrapped.
    const auto counter = static_cast<std::uint32_t>(frameCounter);
    if (!hdForMaps) return counter % 2 == 1 ? RecognitionCropCentre : RecognitionCropFullFrame;
    switch (counter % 3) {
        case 1: return RecognitionCropReduced;
        case 2: return RecognitionCropCentre;
        default: return RecognitionCropFullFrame;
    }
}

int recognitionDownscaleFactor(int w, int h, bool lowPower) {
    if (lowPower) {
        if (w > 1280 && h > 960) return 4;
        if (w > 1280 && h > 480) return 2;
        if (w > 640 && h > 480) return 2;
        return 1;
    }
    if (w > 1920) {
        if (h > 1080) return 4;
        if (h > 960) return 3;
        if (h > 480) return 2;
        return 1;
    }
    if (w > 1280) {
        if (h > 960) return 3;
        if (h > 480) return 2;
        return 1;
    }
    if (w > 640 && h > 480) return 2;
    return 1;
}

int recognitionFeatureBudget(int width, int height) {
    if (width > 1280 && height > 720) return 2048;
    if (width > 640 && height > 480) return 1024;
    return 512;
}

norvaso::sdk::Rectangle<int> recognitionCropRectangle(RecognitionCropMode mode, int width, int height) {
    if (mode == RecognitionCropCentre) return {width / 4, height / 4, width / 2, height / 2};
    return {0, 0, width, height};
}

}  // namespace ostrel
