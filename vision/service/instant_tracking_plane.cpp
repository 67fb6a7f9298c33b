#include "vision/service/instant_tracking_plane.h"

#include <cmath>

#include "vision/service/row_major_matrix.h"

namespace ostrel {

void calculateInstantTrackingPlaneFromSensors(float* matrix, double degrees) {
    using namespace orientation;
    Matrix4 device = fromColumnMajor(matrix);
    const float height = device[2][3];
    device[2][3] = 0.0f;
    device[3][2] = 0.0f;

    // Held in landscape, the device is turned back to portrait before its angles are read.
    Matrix4 upright = transposed(device);
    if (std::fabs(device[0][2]) > std::fabs(device[1][2])) upright = upright * quarterTurnZ();
    const float roll = std::atan2(upright[2][1], upright[2][2]);
    const float heading = std::atan2(upright[1][0], upright[0][0]);

    const double tilt = radians(degrees);
    Matrix4 plane = (device * rotationZ(static_cast<double>(heading))) * rotationX(tilt);
    plane[2][3] = static_cast<float>(height / std::fabs(std::cos(tilt - static_cast<double>(roll))));
    toRowMajor(plane, matrix);
}

}  // namespace ostrel
