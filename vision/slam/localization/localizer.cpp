#include "vision/slam/localization/localizer.h"

namespace ostrel {

Result3D Localizer::localize(const KeyFrame&, const std::shared_ptr<MapCollection>&,
                             const ScaledSubImage<unsigned char>&, bool, const std::optional<TooN::SE3<float>>&) {
    return Result3D();
}

}  // namespace ostrel
