#include "sdk/foundation/vector3.h"

#include <cmath>
#include <iomanip>

namespace norvaso::sdk {

float Vector3::getMagnitude() const { return std::sqrt(x * x + y * y + z * z); }

Vector3& Vector3::normalize() {
    const float magnitude = getMagnitude();
    if (magnitude < 0.00001f) {
        x = y = z = 0.0f;
    } else {
        x /= magnitude;
        y /= magnitude;
        z /= magnitude;
    }
    return *this;
}

Vector3& Vector3::apply(const Matrix4& m) {
    const float w = m[3] * x + m[7] * y + m[11] * z + m[15];
    const float nx = (m[0] * x + m[4] * y + m[8] * z + m[12]) / w;
    const float ny = (m[1] * x + m[5] * y + m[9] * z + m[13]) / w;
    const float nz = (m[2] * x + m[6] * y + m[10] * z + m[14]) / w;
    set(nx, ny, nz);
    return *this;
}

std::ostream& operator<<(std::ostream& stream, const Vector3& v) {
    stream << std::fixed << std::setprecision(5) << "[" << std::setw(10) << v.x << " "
           << std::setw(10) << v.y << " " << std::setw(10) << v.z << "]";
    stream.unsetf(std::ios_base::floatfield);
    return stream;
}

}  // namespace norvaso::sdk
