#pragma once

#include "vision/base/free_image_test_user.h"

namespace ostrel::testing {

// Including this keeps the image library initialised for the whole test program: one user
// however many test files include it (several files share a translation unit in unity builds).
inline const FreeImageUser kFreeImageForTheRun;

}  // namespace ostrel::testing
