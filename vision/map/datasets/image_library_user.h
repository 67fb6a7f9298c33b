#pragma once

#include "sdk/foundation/free_image_users.h"

namespace ostrel {

// Counts its scope as a user of the image library: key frames read and write their images
// through it, and a load or save may run before or after the engine that otherwise holds it.
using ImageLibraryUser = norvaso::common_code::FreeImageScope;

}  // namespace ostrel
