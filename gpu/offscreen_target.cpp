#include "gpu/offscreen_target.h"

#include <GLES3/gl3.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>

#include "gpu/context_core.h"
#include "gpu/gpu_error.h"
#include "gpu/read_back.h"

namespace norvaso::gpu {
namespace {

using detail::ContextCore;

std::atomic<int> sideBudgetSetting{OffscreenTarget::kDefaultSideBudget};

std::string sizeText(int width, int height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

GLint integer(GLenum name) {
    GLint value = 0;
    glGetIntegerv(name, &value);
    return value;
}

// The bindings target creation changes, put back when it ends.
class CreationBindings {
  public:
    explicit CreationBindings(bool gles3)
        : gles3_(gles3),
          texture_(integer(GL_TEXTURE_BINDING_2D)),
          renderbuffer_(integer(GL_RENDERBUFFER_BINDING)),
          drawFramebuffer_(integer(GL_FRAMEBUFFER_BINDING)),
          readFramebuffer_(gles3 ? integer(GL_READ_FRAMEBUFFER_BINDING) : 0) {}
    ~CreationBindings() {
        glBindTexture(GL_TEXTURE_2D, texture_);
        glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer_);
        if (gles3_) {
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, drawFramebuffer_);
            glBindFramebuffer(GL_READ_FRAMEBUFFER, readFramebuffer_);
        } else {
            glBindFramebuffer(GL_FRAMEBUFFER, drawFramebuffer_);
        }
    }

  private:
    bool gles3_;
    GLint texture_, renderbuffer_, drawFramebuffer_, readFramebuffer_;
};

// The read framebuffer and pixel-pack state a read back needs, each piece set only where the
// caller's differs and set back when the read ends. A context left at GL's pack defaults (as
// every user of the layer leaves it) costs the queries alone: a read per projection of an
// optimiser's trial is frequent enough for the calls around it to count.
class ReadBackState {
  public:
    ReadBackState(bool gles3, bool reverseRowsKnown, GLuint framebuffer)
        : gles3_(gles3), reverseRowsKnown_(reverseRowsKnown) {
        const GLenum binding = gles3 ? GL_READ_FRAMEBUFFER_BINDING : GL_FRAMEBUFFER_BINDING;
        framebuffer_ = integer(binding);
        if (static_cast<GLuint>(framebuffer_) != framebuffer) {
            glBindFramebuffer(gles3 ? GL_READ_FRAMEBUFFER : GL_FRAMEBUFFER, framebuffer);
            rebound_ = true;
        }
        if (gles3) {
            packBuffer_ = integer(GL_PIXEL_PACK_BUFFER_BINDING);
            if (packBuffer_ != 0) glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
        }
    }
    ReadBackState(const ReadBackState&) = delete;
    ReadBackState& operator=(const ReadBackState&) = delete;
    ~ReadBackState() {
        for (int i = changed_ - 1; i >= 0; --i) glPixelStorei(changes_[i].name, changes_[i].was);
        if (packBuffer_ != 0) glBindBuffer(GL_PIXEL_PACK_BUFFER, static_cast<GLuint>(packBuffer_));
        if (rebound_) {
            glBindFramebuffer(gles3_ ? GL_READ_FRAMEBUFFER : GL_FRAMEBUFFER,
                              static_cast<GLuint>(framebuffer_));
        }
    }

    // Rows `pixelsPerRow` pixels apart from the first pixel of the rectangle on: row length
    // (OpenGL ES 3; 0 means the rectangle's width), no skipped rows or pixels, and an alignment
    // under which 4 x pixelsPerRow bytes need no padding (the caller's if it has one).
    void packRows(GLint rowLength, std::size_t pixelsPerRow) {
        const GLint alignment = integer(GL_PACK_ALIGNMENT);
        if ((pixelsPerRow * 4) % static_cast<std::size_t>(alignment) != 0) {
            change(GL_PACK_ALIGNMENT, alignment, 4);
        }
        if (!gles3_) return;
        set(GL_PACK_ROW_LENGTH, rowLength);
        set(GL_PACK_SKIP_ROWS, 0);
        set(GL_PACK_SKIP_PIXELS, 0);
    }
    // The driver's reverse row order off where it has one: rows come bottom-up as GL holds them
    // (the top-down read turns it on around its own read and off again).
    void noReverseRows() {
        if (reverseRowsKnown_) set(kPackReverseRowOrder, GL_FALSE);
    }

  private:
    // The pixel-store parameter of GL_ANGLE_pack_reverse_row_order (from gl2ext.h, which needs
    // the OpenGL ES 2 platform header before it).
    static constexpr GLenum kPackReverseRowOrder = 0x93A4;

    void set(GLenum name, GLint wanted) { change(name, integer(name), wanted); }
    void change(GLenum name, GLint was, GLint wanted) {
        if (was == wanted) return;
        glPixelStorei(name, wanted);
        changes_[changed_++] = {name, was};
    }

    struct Change {
        GLenum name;
        GLint was;
    };
    bool gles3_;
    bool reverseRowsKnown_;
    bool rebound_ = false;
    GLint framebuffer_ = 0;
    GLint packBuffer_ = 0;
    std::array<Change, 5> changes_{};
    int changed_ = 0;
};

}  // namespace

sdk::CallValue<OffscreenTarget> OffscreenTarget::create(int width, int height, DepthBuffer depth) {
    using Result = sdk::CallValue<OffscreenTarget>;
    ContextCore* core = ContextCore::current();
    if (core == nullptr) {
        return Result::Failure(gpuError(GpuErrorCode::NoCurrentContext,
                                        "Off-screen target of " + sizeText(width, height) +
                                            " made without a current OpenGL ES context"));
    }
    const ContextInfo& info = core->info();
    const int driverLimit = std::min(info.maxTextureSize, info.maxRenderbufferSize);
    const int budget = sideBudget();
    const int limit = std::min(driverLimit, budget);
    if (width < 1 || height < 1 || width > limit || height > limit) {
        return Result::Failure(gpuError(
            GpuErrorCode::TargetSize,
            "Off-screen target of " + sizeText(width, height) + " refused: sides from 1 to " +
                std::to_string(limit) +
                (budget < driverLimit ? " (the layer's side budget; the driver's maximum is " +
                                            std::to_string(driverLimit) + ")"
                                      : std::string(" (the driver's maximum)"))));
    }
    const bool gles3 = info.majorVersion >= 3;
    if (depth == DepthBuffer::Depth32F && !gles3) {
        return Result::Failure(gpuError(GpuErrorCode::TargetIncomplete,
                                        "Off-screen target of " + sizeText(width, height) +
                                            ": a float depth buffer needs OpenGL ES 3"));
    }

    OffscreenTarget target;
    target.width_ = width;
    target.height_ = height;
    target.depth_ = depth;
    target.gles3_ = gles3;
    target.reverseRowReadBack_ = info.reverseRowReadBack;
    GLenum status;
    GLenum memory = GL_NO_ERROR;
    {
        CreationBindings keep(gles3);
        target.color_ = GlObject::generate(ObjectKind::Texture);
        glBindTexture(GL_TEXTURE_2D, target.color_.name());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        // OpenGL ES 2 takes only the unsized format, which is RGBA8 for unsigned bytes.
        glTexImage2D(GL_TEXTURE_2D, 0, gles3 ? GL_RGBA8 : GL_RGBA, width, height, 0, GL_RGBA,
                     GL_UNSIGNED_BYTE, nullptr);
        target.framebuffer_ = GlObject::generate(ObjectKind::Framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer_.name());
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                               target.color_.name(), 0);
        if (depth != DepthBuffer::None) {
            target.depthBuffer_ = GlObject::generate(ObjectKind::Renderbuffer);
            glBindRenderbuffer(GL_RENDERBUFFER, target.depthBuffer_.name());
            const bool packed = depth == DepthBuffer::DepthStencil24_8;
            // The packed format has the same value under OES_packed_depth_stencil on OpenGL ES 2.
            glRenderbufferStorage(GL_RENDERBUFFER,
                                  packed ? GL_DEPTH24_STENCIL8 : GL_DEPTH_COMPONENT32F, width,
                                  height);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER,
                                      target.depthBuffer_.name());
            if (packed) {
                glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                                          target.depthBuffer_.name());
            }
        }
        status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
        for (GLenum error = glGetError(); error != GL_NO_ERROR; error = glGetError()) {
            if (error == GL_OUT_OF_MEMORY) memory = error;
        }
    }
    if (memory == GL_OUT_OF_MEMORY || status != GL_FRAMEBUFFER_COMPLETE) {
        char code[16];
        std::snprintf(code, sizeof code, "0x%04X", status);
        return Result::Failure(
            gpuError(GpuErrorCode::TargetIncomplete,
                     "Off-screen target of " + sizeText(width, height) +
                         (memory == GL_OUT_OF_MEMORY
                              ? std::string(" does not fit in the driver's memory")
                              : " is incomplete (status " + std::string(code) + ")")));
    }
    return Result::SuccessCallValue(std::move(target));
}

int OffscreenTarget::sideBudget() {
    return sideBudgetSetting.load(std::memory_order_relaxed);
}

sdk::CallStatus OffscreenTarget::setSideBudget(int side) {
    if (side < 1) {
        return {false, gpuError(GpuErrorCode::TargetSize,
                                "Off-screen target side budget of " + std::to_string(side) +
                                    " refused: at least 1")};
    }
    sideBudgetSetting.store(side, std::memory_order_relaxed);
    return sdk::CallStatus::Success();
}

void OffscreenTarget::bind() const {
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_.name());
    glViewport(0, 0, width_, height_);
}

sdk::CallStatus OffscreenTarget::readRgba(RgbaImage& image) const {
    if (!framebuffer_.contextIsCurrent()) {
        return {false, gpuError(GpuErrorCode::NoCurrentContext,
                                "Off-screen target read without its OpenGL ES context current")};
    }
    const std::size_t rowBytes = static_cast<std::size_t>(width_) * 4;
    const std::size_t bytes = rowBytes * static_cast<std::size_t>(height_);
    if (!detail::resizePixels(image.pixels, bytes)) {
        return {false, gpuError(GpuErrorCode::ReadBack,
                                "Read back of a target of " + sizeText(width_, height_) +
                                    " refused: " + std::to_string(bytes) +
                                    " bytes for its pixels could not be allocated")};
    }
    image.width = width_;
    image.height = height_;
    return readRgba(PixelRect{0, 0, width_, height_}, image.pixels.data(), image.rowBytes());
}

sdk::CallStatus OffscreenTarget::readRgba(const PixelRect& rect, std::uint8_t* destination,
                                          std::size_t rowStride) const {
    if (!framebuffer_.contextIsCurrent()) {
        return {false, gpuError(GpuErrorCode::NoCurrentContext,
                                "Off-screen target read without its OpenGL ES context current")};
    }
    const bool inside = rect.x >= 0 && rect.y >= 0 && rect.width >= 1 && rect.height >= 1 &&
                        rect.width <= width_ - rect.x && rect.height <= height_ - rect.y;
    const std::size_t rowBytes = static_cast<std::size_t>(std::max(rect.width, 0)) * 4;
    // The stride reaches GL as a row length in pixels, a GLint.
    const bool strideFits =
        rowStride >= rowBytes && rowStride % 4 == 0 &&
        rowStride / 4 <= static_cast<std::size_t>(std::numeric_limits<GLint>::max());
    if (!inside || destination == nullptr || !strideFits) {
        return {false, gpuError(GpuErrorCode::ReadBack,
                                "Read back of " + sizeText(rect.width, rect.height) + " at (" +
                                    std::to_string(rect.x) + ", " + std::to_string(rect.y) +
                                    ") from a target of " + sizeText(width_, height_) + " with " +
                                    std::to_string(rowStride) + " bytes per row refused")};
    }
    // Rows other than tight ones need GL_PACK_ROW_LENGTH (OpenGL ES 3); without it the bands,
    // which copy row by row anyway, take any stride.
    const bool reverseRows = reverseRowReadBack_ && (gles3_ || rowStride == rowBytes);
    ReadBackState keep(gles3_, reverseRowReadBack_, framebuffer_.name());
    if (reverseRows) {
        keep.packRows(rowStride != rowBytes ? static_cast<GLint>(rowStride / 4) : 0, rowStride / 4);
    } else {
        keep.packRows(0, static_cast<std::size_t>(rect.width));
    }
    keep.noReverseRows();
    if (!detail::readRowsTopDown(rect.x, height_ - rect.y - rect.height, rect.width,
                                 rect.height, destination, rowStride, reverseRows)) {
        return {false, gpuError(GpuErrorCode::ReadBack,
                                "Read back of " + sizeText(rect.width, rect.height) +
                                    ": the memory for a band of its rows could not be allocated")};
    }
    return sdk::CallStatus::Success();
}

sdk::CallStatus OffscreenTarget::readRgbaBottomUp(const PixelRect& rect,
                                                  std::uint8_t* destination) const {
    if (!framebuffer_.contextIsCurrent()) {
        return {false, gpuError(GpuErrorCode::NoCurrentContext,
                                "Off-screen target read without its OpenGL ES context current")};
    }
    const bool inside = rect.x >= 0 && rect.y >= 0 && rect.width >= 1 && rect.height >= 1 &&
                        rect.width <= width_ - rect.x && rect.height <= height_ - rect.y;
    if (!inside || destination == nullptr) {
        return {false, gpuError(GpuErrorCode::ReadBack,
                                "Read back of " + sizeText(rect.width, rect.height) + " at (" +
                                    std::to_string(rect.x) + ", " + std::to_string(rect.y) +
                                    ") from a target of " + sizeText(width_, height_) +
                                    " refused")};
    }
    ReadBackState keep(gles3_, reverseRowReadBack_, framebuffer_.name());
    keep.packRows(0, static_cast<std::size_t>(rect.width));
    keep.noReverseRows();
    glReadPixels(rect.x, height_ - rect.y - rect.height, rect.width, rect.height, GL_RGBA,
                 GL_UNSIGNED_BYTE, destination);
    return sdk::CallStatus::Success();
}

}  // namespace norvaso::gpu
