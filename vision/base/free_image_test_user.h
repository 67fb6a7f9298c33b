#pragma once

#include "sdk/foundation/free_image_users.h"

namespace ostrel::testing {

// Holds the image library's initialisation for as long as it lives, as the vision engine's
// service does; tests of the image codecs keep one for the whole program.
struct FreeImageUser {
    FreeImageUser() { norvaso::common_code::InitializeFreeImageIfNeeded(); }
    ~FreeImageUser() { norvaso::common_code::DeInitialiseFreeImageIfNeeded(); }
    FreeImageUser(const FreeImageUser&) = delete;
    FreeImageUser& operator=(const FreeImageUser&) = delete;
};

}  // namespace ostrel::testing
