#pragma once

#include "vision/recognition/model2d.h"
#include "vision/recognition/target_records.h"

namespace ostrel {

// The training entry of one prepared target model (its training image in `image`): ORB
// keypoints and 32-byte descriptors of the image (HE: the high-efficiency extraction with a
// budget of 1024, 1792 for a cylinder; plain: 256), the entry's own HE forest over them, and the
// model's corner points and points, detected anew in normalised target coordinates. For a
// cylinder (`targetType` 1) the keypoints' and the model's points are put on the cylinder of
// circumference `baseCircumference` whose axis is the third coordinate, the target's lower edge
// at 0. The entry shares the model's record, whose points it rewrites.
NVCEntry buildTargetEntry(const Model2d& model, bool highEfficiency);

}  // namespace ostrel
