#pragma once

#include <string>
#include <utility>

#include "sdk/runtime/identifier.h"

namespace norvaso::universal_sdk {

// The name under which a service is registered with a service manager.
class ServiceIdentifier : public Identifier {
public:
    explicit ServiceIdentifier(std::string identifier) : Identifier(std::move(identifier)) {}

    static const ServiceIdentifier UNKNOWN;
    static const ServiceIdentifier Camera;
    static const ServiceIdentifier HtmlRenderer;
    static const ServiceIdentifier ComputerVision;
    static const ServiceIdentifier Location;
    static const ServiceIdentifier DeviceMotion;
    static const ServiceIdentifier Scheduling;

    // The static identifier with this string, or UNKNOWN when there is none.
    static const ServiceIdentifier& fromString(const std::string& identifier);
};

}  // namespace norvaso::universal_sdk
