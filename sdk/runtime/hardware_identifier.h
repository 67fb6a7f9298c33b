#pragma once

#include <string>

#include "sdk/runtime/identifier.h"

namespace norvaso::universal_sdk {

// The see-through glasses the framework knows by name.
class HardwareIdentifier : public Identifier {
public:
    using Identifier::Identifier;

    static const HardwareIdentifier UNKNOWN;  // ""
    static const HardwareIdentifier Epson;    // "epson"
    static const HardwareIdentifier ODG;      // "odg"

    // Exact and case-sensitive; any other text is UNKNOWN.
    static const HardwareIdentifier& fromString(const std::string& text);
};

}  // namespace norvaso::universal_sdk
