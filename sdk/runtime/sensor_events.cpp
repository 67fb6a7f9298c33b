#include "sdk/runtime/sensor_events.h"

#include <algorithm>

namespace norvaso::sdk {

DeviceMotionData DeviceMotionData::copyOf(const float* values) {
    std::shared_ptr<float[]> matrix(new float[16]);
    std::copy(values, values + 16, matrix.get());
    return DeviceMotionData(std::move(matrix));
}

}  // namespace norvaso::sdk
