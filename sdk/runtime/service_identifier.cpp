#include "sdk/runtime/service_identifier.h"

namespace norvaso::universal_sdk {

const ServiceIdentifier ServiceIdentifier::UNKNOWN("");
const ServiceIdentifier ServiceIdentifier::Camera("camera");
const ServiceIdentifier ServiceIdentifier::HtmlRenderer("html");
const ServiceIdentifier ServiceIdentifier::ComputerVision("computer_vision");
const ServiceIdentifier ServiceIdentifier::Location("location");
const ServiceIdentifier ServiceIdentifier::DeviceMotion("device_motion");
const ServiceIdentifier ServiceIdentifier::Scheduling("scheduling");

const ServiceIdentifier& ServiceIdentifier::fromString(const std::string& identifier) {
    for (const ServiceIdentifier* known :
         {&Camera, &HtmlRenderer, &ComputerVision, &Location, &DeviceMotion, &Scheduling}) {
        if (known->toString() == identifier) return *known;
    }
    return UNKNOWN;
}

}  // namespace norvaso::universal_sdk
