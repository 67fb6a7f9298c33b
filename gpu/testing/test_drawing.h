#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "gpu/gl_object.h"

namespace norvaso::gpu::testing {

// Fills triangles with one colour. Corners are given in picture pixels of the bound target (x
// to the right, y downwards from the top row), so a test's expected pixels are those whose
// centres lie inside the triangle as drawn on paper. Made and used where a layer context is
// current.
class FlatTrianglePainter {
  public:
    FlatTrianglePainter();
    // False when the program did not build (the failure is in the log).
    bool ready() const { return static_cast<bool>(program_); }

    // `corners`: x, y pairs, three per triangle. `depth` in -1 (near) to 1 (far).
    void draw(int targetWidth, int targetHeight, std::span<const float> corners,
              std::array<std::uint8_t, 4> colour, float depth = 0.0f) const;

  private:
    GlObject program_;
};

// Covers the bound target's viewport with one triangle whose fragments are (x, y, 128, 255)
// bytes, x and y the fragment's window column and row (GL rows, counted from the bottom, modulo
// 256). Every pixel tells where it was drawn, so read-back order and rectangles show exactly.
// Returns false when the program did not build.
bool drawCoordinatePattern();

// Covers the viewport with a fragment shader that loops `iterations` times per pixel: work that
// llvmpipe takes a while to finish. The pixels become (255, 0, 0, 255) once it has.
bool drawSlowPattern(int iterations);

}  // namespace norvaso::gpu::testing
