#include "sdk/runtime/universal_component_internal.h"

namespace norvaso::universal_sdk {

UniversalComponentInternal::UniversalComponentInternal(sdk::NorvasoPlatformComponent& component,
                                                       const std::string& temporaryDirectory,
                                                       const std::string& documentDirectory,
                                                       const std::string& osName)
    : metadataModule_(temporaryDirectory, documentDirectory, osName, "0.0.0", "unknown", "unknown",
                      "", false),
      runtimeModule_(component),
      cameraModule_(component),
      deviceMotionModule_(component),
      renderingModule_(component) {}

}  // namespace norvaso::universal_sdk
