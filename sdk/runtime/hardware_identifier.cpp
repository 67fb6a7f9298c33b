#include "sdk/runtime/hardware_identifier.h"

namespace norvaso::universal_sdk {

const HardwareIdentifier HardwareIdentifier::UNKNOWN{""};
const HardwareIdentifier HardwareIdentifier::Epson{"epson"};
const HardwareIdentifier HardwareIdentifier::ODG{"odg"};

const HardwareIdentifier& HardwareIdentifier::fromString(const std::string& text) {
    if (text == Epson.toString()) return Epson;
    if (text == ODG.toString()) return ODG;
    return UNKNOWN;
}

}  // namespace norvaso::universal_sdk
