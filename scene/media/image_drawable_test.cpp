#include <gtest/gtest.h>

#include "scene/media/image_test_support.h"

namespace norvaso::sdk_core {
namespace {
}  // namespace
}  // namespace norvaso::sdk_core
