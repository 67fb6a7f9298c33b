// Touch sequences on views of any size, zero included: no inf or NaN ever reaches the engine,
// and every set handed on is ordered by identity.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "view/touch_normalization.h"

namespace {

double takeDouble(const uint8_t*& data, size_t& size) {
    double value = 0;
    if (size >= sizeof value) {
        std::memcpy(&value, data, sizeof value);
        data += sizeof value;
        size -= sizeof value;
    } else {
        size = 0;
    }
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const int identities[8] = {};
    norvaso::quartzcore::CGSize view{takeDouble(data, size), takeDouble(data, size)};
    std::vector<NVNormalizedTouch> out;
    while (size > 0) {
        // One event: its phase and how many touches (phases do not change the arithmetic), a
        // touch's identity and place; a byte may also resize the view.
        const uint8_t head = *data++;
        --size;
        if (head == 0xff) {
            view = {takeDouble(data, size), takeDouble(data, size)};
            continue;
        }
        std::vector<NVViewTouch> touches;
        for (int i = 0; i < (head & 7) && size > 0; ++i) {
            const int identity = *data++ % 8;
            --size;
            const double x = takeDouble(data, size);
            const double y = takeDouble(data, size);
            touches.push_back({&identities[identity], {x, y}});
        }
        if (!NVNormalizeTouches(view, touches, out)) {
            if (!out.empty() || (view.width > 0 && view.height > 0)) std::abort();
            continue;
        }
        if (!(view.width > 0 && view.height > 0) || out.size() > touches.size()) std::abort();
        for (std::size_t i = 0; i < out.size(); ++i) {
            if (!std::isfinite(out[i].x) || !std::isfinite(out[i].y)) std::abort();
            if (i > 0 && std::less<const void*>()(out[i].identity, out[i - 1].identity)) std::abort();
        }
    }
    return 0;
}
