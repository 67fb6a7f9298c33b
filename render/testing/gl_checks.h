#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "gpu/rgba_image.h"

namespace norvaso::render::testing {

// Reads the rectangle (0, 0, width, height) of the bound read framebuffer of the current context,
// top row first.
gpu::RgbaImage readBoundFramebuffer(int width, int height);

// Per-channel comparison: every channel of every pixel within `tolerance`. On failure the
// picture and a difference image (the absolute differences, alpha opaque) are written as
// <name>.png and <name>_difference.png into the test's output folder ($NORVASO_TEST_ARTIFACT_DIR,
// else the temporary folder's "norvaso-artifacts"), and the message names them.
::testing::AssertionResult imagesMatch(const gpu::RgbaImage& actual, const gpu::RgbaImage& expected,
                                       int tolerance, const std::string& name);

// A picture of one colour.
gpu::RgbaImage flatImage(int width, int height, std::array<std::uint8_t, 4> colour);

// Collects the driver's reports of GL errors on the contexts it is installed on (the driver's
// debug output, delivered on the thread of the failing call). Install it on each context a test
// draws with, while that context is current.
class GlErrorWatch {
  public:
    // Turns on synchronous debug output of the current context and sends it here.
    void installOnCurrentContext();
    std::vector<std::string> errors() const;

  private:
    static void callback(unsigned source, unsigned type, unsigned id, unsigned severity, int length,
                         const char* message, const void* user);
    mutable std::mutex mutex_;
    std::vector<std::string> errors_;
};

}  // namespace norvaso::render::testing
