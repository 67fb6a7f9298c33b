#include "vision/recognition/model2d.h"

#include <algorithm>

namespace ostrel {

void Model2d::deleteCornerPoints() { record_->cornerPoints.clear(); }

TooN::Vector<2, float> normalisedTargetPosition(const TooN::Vector<2, float>& pixel, int width, int height) {
    const double longer = std::max(width, height);
    const float offsetX =
        height < width ? 0.5f : 0.5f * static_cast<float>(static_cast<double>(width) / height);
    const float offsetY =
        height < width ? 0.5f * static_cast<float>(static_cast<double>(height) / width) : 0.5f;
    return TooN::makeVector(static_cast<float>(pixel[0] / longer) - offsetX,
                            static_cast<float>(pixel[1] / longer) - offsetY);
}

}  // namespace ostrel
