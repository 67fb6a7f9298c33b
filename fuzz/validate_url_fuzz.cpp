// Server addresses come from world pages. Any text is decided without a crash, and short texts
// are decided exactly as the regular expression the validator stands for.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "sdk/foundation/url_validation.h"
#include "sdk/foundation/url_validation_reference.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    // Half the inputs get a scheme, so the fuzzer spends its time past the first check.
    const std::string withScheme = "http://" + text;
    for (const std::string* candidate : {&text, &withScheme}) {
        const bool valid = norvaso::common_code::validateUrl(*candidate);
        if (valid && candidate->find_first_of(" \t\n\v\f\r") != std::string::npos) std::abort();
        if (candidate->size() <= 40 &&
            valid != norvaso::testing::matchesReferenceExpression(*candidate))
            std::abort();
    }
    return 0;
}
