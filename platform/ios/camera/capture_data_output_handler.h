#pragma once

#include <GLES3/gl3.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/shims/eagl/eagl_context.h"
#include "platform/shims/pixelbuffer/gl_texture_cache.h"
#include "platform/shims/pixelbuffer/metal_texture_cache.h"
#include "platform/shims/pixelbuffer/pixel_buffer.h"

// Turns one captured pixel buffer into two GPU textures, luma (plane 0) and chroma (plane 1,
// half size), and hands them with the frame id to the data handler its video camera system
// supplies. The textures are valid only during that call.
class NVCaptureDataOutputHandler {
  public:
    virtual ~NVCaptureDataOutputHandler() = default;
    virtual void setupDataOutputTextureCache() = 0;
    virtual void destroyDataOutputTextureCache() = 0;
    virtual void processImageBuffer(norvaso::pixelbuffer::PixelBuffer& buffer, std::int64_t frameId) = 0;
};

class NVCaptureDataOutputHandlerOpenGLES;

using NVOpenGLESCaptureDataHandler = std::function<void(
    std::int64_t frameId, const norvaso::pixelbuffer::GLTextureCacheTexture& luma,
    const norvaso::pixelbuffer::GLTextureCacheTexture& chroma)>;

class NVCaptureDataOutputHandlerOpenGLESDelegate {
  public:
    virtual ~NVCaptureDataOutputHandlerOpenGLESDelegate() = default;
    virtual std::shared_ptr<norvaso::eagl::EAGLContext> eaglContextForCaptureDataOutputHandler(
        NVCaptureDataOutputHandlerOpenGLES& handler) = 0;
    virtual NVOpenGLESCaptureDataHandler openGLESCaptureDataOutputHandlerForCaptureDataOutputHandler(
        NVCaptureDataOutputHandlerOpenGLES& handler) = 0;
};

// The OpenGL ES form: textures from a texture cache made in the delegate's context, with the
// formats of the context's API (OpenGL ES 2: GL_RED_EXT and GL_RG_EXT; 3: GL_R8/GL_RED and
// GL_RG8/GL_RG). Without a cache every frame is skipped.
//
// Threads: the video camera system calls it with its context current, under its own lock.
class NVCaptureDataOutputHandlerOpenGLES : public NVCaptureDataOutputHandler {
  public:
    explicit NVCaptureDataOutputHandlerOpenGLES(std::weak_ptr<NVCaptureDataOutputHandlerOpenGLESDelegate> delegate)
        : delegate_(std::move(delegate)) {}

    void setupDataOutputTextureCache() override;
    void destroyDataOutputTextureCache() override;
    void processImageBuffer(norvaso::pixelbuffer::PixelBuffer& buffer, std::int64_t frameId) override;
    void releaseOpenGLESResources() { destroyDataOutputTextureCache(); }
    void setupOpenGLESResources() { setupDataOutputTextureCache(); }

    const std::shared_ptr<norvaso::pixelbuffer::GLTextureCache>& videoTextureCache() const { return videoTextureCache_; }
    GLenum internalLumaFormat() const { return internalLumaFormat_; }
    GLenum lumaFormat() const { return lumaFormat_; }
    GLenum internalChromaFormat() const { return internalChromaFormat_; }
    GLenum chromaFormat() const { return chromaFormat_; }

  private:
    std::shared_ptr<norvaso::pixelbuffer::GLTextureCache> videoTextureCache_;
    GLenum internalLumaFormat_ = 0;
    GLenum lumaFormat_ = 0;
    GLenum internalChromaFormat_ = 0;
    GLenum chromaFormat_ = 0;
    std::weak_ptr<NVCaptureDataOutputHandlerOpenGLESDelegate> delegate_;
    std::weak_ptr<norvaso::eagl::EAGLContext> eaglCameraContext_;
    NVOpenGLESCaptureDataHandler dataHandler_;
};

class NVCaptureDataOutputHandlerMetal;

using NVMetalCaptureDataHandler = std::function<void(std::int64_t frameId,
                                                     const std::shared_ptr<norvaso::metal::MTLTexture>& luma,
                                                     const std::shared_ptr<norvaso::metal::MTLTexture>& chroma)>;

class NVCaptureDataOutputHandlerMetalDelegate {
  public:
    virtual ~NVCaptureDataOutputHandlerMetalDelegate() = default;
    virtual std::shared_ptr<norvaso::metal::MTLDevice> metalDeviceForCaptureDataOutputHandler(
        NVCaptureDataOutputHandlerMetal& handler) = 0;
    virtual NVMetalCaptureDataHandler metalCaptureDataOutputHandlerForCaptureDataOutputHandler(
        NVCaptureDataOutputHandlerMetal& handler) = 0;
};

// The Metal form: R8Unorm luma and RG8Unorm chroma (half size) from a texture cache made for
// the delegate's device. Frames reach it only between set-up and destruction, as the video
// camera drops buffers from the moment a stop is requested; without a cache it skips the frame
// all the same.
//
// Threads: the video camera system calls it on the life-cycle queue.
class NVCaptureDataOutputHandlerMetal : public NVCaptureDataOutputHandler {
  public:
    explicit NVCaptureDataOutputHandlerMetal(std::weak_ptr<NVCaptureDataOutputHandlerMetalDelegate> delegate)
        : delegate_(std::move(delegate)) {}

    void setupDataOutputTextureCache() override;
    void destroyDataOutputTextureCache() override;
    void processImageBuffer(norvaso::pixelbuffer::PixelBuffer& buffer, std::int64_t frameId) override;

    const std::shared_ptr<norvaso::pixelbuffer::MetalTextureCache>& videoTextureCache() const {
        return videoTextureCache_;
    }
    const std::shared_ptr<norvaso::metal::MTLDevice>& device() const { return device_; }

  private:
    std::shared_ptr<norvaso::pixelbuffer::MetalTextureCache> videoTextureCache_;
    std::weak_ptr<NVCaptureDataOutputHandlerMetalDelegate> delegate_;
    std::shared_ptr<norvaso::metal::MTLDevice> device_;
    NVMetalCaptureDataHandler dataHandler_;
};
