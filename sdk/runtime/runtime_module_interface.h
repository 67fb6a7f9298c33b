#pragma once

#include "sdk/foundation/value_types.h"

namespace norvaso::sdk {

// The per-frame calls of the platform's render loop, passed along from the platform component
// through the runtime interface to the SDK object.
class RuntimeModuleInterface {
public:
    virtual ~RuntimeModuleInterface() = default;

    virtual void update() = 0;
    virtual void draw() = 0;
    virtual void surfaceChanged(Size<int> size) = 0;
    // Degrees.
    virtual void cameraToSurfaceAngleChanged(float angle) = 0;
};

}  // namespace norvaso::sdk
