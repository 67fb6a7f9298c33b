#include "platform/shims/pixelbuffer/pixel_buffer.h"

#include <gtest/gtest.h>

int placeholderForTheCacheTests = 0;
