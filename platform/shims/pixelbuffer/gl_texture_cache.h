#pragma once

#include <GLES3/gl3.h>

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/shims/eagl/eagl_context.h"
#include "platform/shims/pixelbuffer/pixel_buffer.h"

namespace norvaso::pixelbuffer {

class GLTextureCache;

// A texture the cache made from one plane of a pixel buffer. Move-only; letting it go hands
// the texture back to its cache, which uses it again after the next flush.
class GLTextureCacheTexture {
  public:
    GLTextureCacheTexture() = default;
    GLTextureCacheTexture(GLTextureCacheTexture&& other) noexcept;
    GLTextureCacheTexture& operator=(GLTextureCacheTexture&& other) noexcept;
    ~GLTextureCacheTexture();

    explicit operator bool() const { return entry_ != nullptr; }
    GLenum target() const;
    GLuint name() const;
    // The texture's size in texels (0 when empty).
    GLsizei width() const;
    GLsizei height() const;
    void release();

  private:
    friend class GLTextureCache;
    struct Entry;
    GLTextureCacheTexture(GLTextureCache* cache, Entry* entry) : cache_(cache), entry_(entry) {}
    GLTextureCache* cache_ = nullptr;
    Entry* entry_ = nullptr;
};

// Makes OpenGL ES textures from the planes of pixel buffers in one EAGL context (and the
// contexts sharing with it). On a device the texture shares the buffer's memory; here each
// texture is one upload of the plane (row length taken from the buffer's stride) into a
// texture that the cache recycles: a texture let go returns to the cache, and a flush makes
// it available to later uploads of the same format and size.
//
// Threads: one thread at a time, with the cache's context (or one of its share group) current
// for texture creation, flush and destruction.
class GLTextureCache {
  public:
    // Null when the context is null.
    static std::shared_ptr<GLTextureCache> create(std::shared_ptr<eagl::EAGLContext> context);
    ~GLTextureCache();
    GLTextureCache(const GLTextureCache&) = delete;
    GLTextureCache& operator=(const GLTextureCache&) = delete;

    // Uploads `width` x `height` pixels of plane `planeIndex` into a texture of `target`
    // (GL_TEXTURE_2D only) with the given formats and type (GL_UNSIGNED_BYTE only). The size
    // may not exceed the plane's. Errors: kCVReturnInvalidArgument for a wrong target, type,
    // plane or size, kCVReturnPixelBufferNotOpenGLCompatible without the cache's context (or
    // one of its share group) current or when GL refuses the formats.
    CVReturn createTextureFromImage(const PixelBuffer& buffer, GLenum target, GLint internalFormat,
                                    GLsizei width, GLsizei height, GLenum format, GLenum type,
                                    std::size_t planeIndex, GLTextureCacheTexture* texture);
    // Textures let go since the last flush become available again.
    void flush();

    const std::shared_ptr<eagl::EAGLContext>& context() const { return context_; }
    // Textures made so far (a measure of recycling for tests).
    std::size_t texturesCreated() const { return created_; }

  private:
    friend class GLTextureCacheTexture;
    explicit GLTextureCache(std::shared_ptr<eagl::EAGLContext> context);
    void giveBack(GLTextureCacheTexture::Entry* entry);
    bool contextIsCurrent() const;

    const std::shared_ptr<eagl::EAGLContext> context_;
    const bool rowLength_;  // GL_UNPACK_ROW_LENGTH is available
    std::mutex mutex_;
    std::vector<std::unique_ptr<GLTextureCacheTexture::Entry>> entries_;
    std::size_t created_ = 0;
};

}  // namespace norvaso::pixelbuffer
