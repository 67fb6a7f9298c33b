#include "sdk/plugins/falvin_ir_error.h"

#include <utility>

namespace norvaso::universal_sdk {

sdk::Error createFalvinIrError(FalvinIrError code, const std::string& message,
                               std::unique_ptr<sdk::Error> underlying) {
    return sdk::Error(static_cast<int>(code), kFalvinIrErrorDomain, message, std::move(underlying),
                      false);
}

}  // namespace norvaso::universal_sdk
