// Motion replay files: any bytes either give a clear error naming a line, or rows whose every
// number is finite, whose times never run backwards and whose text form reads back the same.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/shims/motion/motion.h"

using norvaso::motion::MotionReplay;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto parsed = MotionReplay::parse(text);
    if (!parsed.isSuccess()) {
        if (parsed.status.error.getMessage().find("line ") == std::string::npos) std::abort();
        return 0;
    }
    double last = -INFINITY;
    for (const MotionReplay::Row& row : parsed.value.rows) {
        const double values[] = {row.time, row.attitude.m11, row.attitude.m12, row.attitude.m13, row.attitude.m21,
                                 row.attitude.m22, row.attitude.m23, row.attitude.m31, row.attitude.m32,
                                 row.attitude.m33, row.heading, row.acceleration.x, row.acceleration.y,
                                 row.acceleration.z};
        for (const double v : values)
            if (!std::isfinite(v)) std::abort();
        if (row.time < last) std::abort();
        last = row.time;
    }
    const auto again = MotionReplay::parse(parsed.value.toText());
    if (!again.isSuccess() || again.value.rows.size() != parsed.value.rows.size()) std::abort();
    return 0;
}
