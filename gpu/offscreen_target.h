#pragma once

#include <cstddef>
#include <cstdint>

#include "gpu/gl_object.h"
#include "gpu/rgba_image.h"
#include "sdk/foundation/error.h"

namespace norvaso::gpu {

// The depth (and stencil) buffer of an off-screen target.
enum class DepthBuffer : int {
    None,
    DepthStencil24_8,  // 24-bit depth with 8-bit stencil, what a scene renderer draws with
    Depth32F,          // 32-bit float depth (OpenGL ES 3), for renderers that test depth closely
};

// A rectangle of a target in picture coordinates: x to the right, y downwards from the top row.
struct PixelRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// A framebuffer object to draw into without a window: an RGBA8 colour texture (nearest
// filtering, clamped, so later passes can sample it) and the depth buffer asked for. Its pixels
// are read back with rows top-down (readRgba: the one place where GL's bottom-up rows are turned
// over) or, for callers that index rows themselves, bottom-up as GL holds them (readRgbaBottomUp,
// which neither turns over nor copies).
//
// GL state of a read back: the read framebuffer binding, the pixel-pack buffer binding and the
// pixel-pack parameters (alignment, row length, skipped rows and pixels, and the driver's reverse
// row order where it has one) are as they were on return, whatever they were on entry. Only the
// pieces that differ from what the read needs are set and set back, so a context at GL's pack
// defaults pays a few queries and the read itself.
//
// Threads: made, drawn into and read on a thread where its context is current; destroyed
// anywhere (its GL objects are GlObjects).
class OffscreenTarget {
  public:
    OffscreenTarget() = default;
    // Makes a target of width x height on the thread's current layer context; the texture,
    // renderbuffer and framebuffer bindings are as they were on return. Fails with
    // NoCurrentContext; TargetSize for a side below 1 or beyond the side budget or the driver's
    // maximum (GL_MAX_TEXTURE_SIZE, GL_MAX_RENDERBUFFER_SIZE), naming the size asked and the
    // largest side allowed; TargetIncomplete when the driver cannot hold or complete it (out of
    // memory, a float depth buffer on OpenGL ES 2).
    static sdk::CallValue<OffscreenTarget> create(
        int width, int height, DepthBuffer depth = DepthBuffer::DepthStencil24_8);

    // The largest side of a target the layer makes, whatever the driver allows: a software
    // driver takes 16,384 x 16,384 with depth and one read back as 3 GB and minutes of the
    // calling thread. The default is the largest target a real use needs (a camera picture or a
    // rendered page of 8,192 pixels on a side). A process-wide setting, read by every create().
    static constexpr int kDefaultSideBudget = 8192;
    static int sideBudget();
    // Fails with TargetSize for a side below 1, keeping the budget it had.
    static sdk::CallStatus setSideBudget(int side);

    bool valid() const { return static_cast<bool>(framebuffer_); }
    int width() const { return width_; }
    int height() const { return height_; }
    DepthBuffer depth() const { return depth_; }
    unsigned framebuffer() const { return framebuffer_.name(); }
    unsigned colorTexture() const { return color_.name(); }

    // Binds the framebuffer for drawing and reading and sets the viewport to the whole target.
    void bind() const;

    // The whole colour picture into `image` (resized to the target). Fails as the rectangle read
    // does, and with ReadBack when the memory for the picture cannot be had (`image` untouched).
    sdk::CallStatus readRgba(RgbaImage& image) const;
    // `rect` of the colour picture into `destination`, its first row the rectangle's top row and
    // `rowStride` bytes (a multiple of 4, at least 4 x rect.width) from one row to the next.
    // Fails with NoCurrentContext when the target's context is not current here, and with
    // ReadBack for a rectangle outside the target or a bad stride; `destination` is untouched then.
    sdk::CallStatus readRgba(const PixelRect& rect, std::uint8_t* destination,
                             std::size_t rowStride) const;
    // `rect` of the colour picture into `destination` (4 x rect.width x rect.height bytes) with
    // rows as GL holds them: the rectangle's bottom row first, rows 4 x rect.width bytes apart.
    // Fails as readRgba does (a rectangle outside the target, no destination, or the context not
    // current here), leaving `destination` untouched.
    sdk::CallStatus readRgbaBottomUp(const PixelRect& rect, std::uint8_t* destination) const;

  private:
    int width_ = 0;
    int height_ = 0;
    DepthBuffer depth_ = DepthBuffer::None;
    bool gles3_ = false;
    bool reverseRowReadBack_ = false;
    GlObject color_;
    GlObject depthBuffer_;
    GlObject framebuffer_;
};

}  // namespace norvaso::gpu
