// Any bytes as a taps file of the headless program: it is read whole or refused with the line
// named, and what is read keeps its times in order.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/host_options.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string problem;
    const auto taps = NVReadTapScript(text, &problem);
    if (!taps) {
        if (problem.rfind("taps line ", 0) != 0) __builtin_trap();
        return 0;
    }
    for (std::size_t i = 1; i < taps->size(); ++i) {
        if ((*taps)[i].time < (*taps)[i - 1].time) __builtin_trap();
    }
    return 0;
}
