#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "engine3d/graphics/gl.h"

namespace norvaso::sdk_render_core {

// Power-of-two sizes and the fill of a padded texture.
class TextureUtil {
  public:
    // v itself when 0 or a power of two, else the next power of two above it (0 above 2^31).
    static std::uint32_t roundUpToNextPowerOfTwo(std::uint32_t v);
    // Copies the srcW x srcH RGBA pixels into the top-left of the dstW x dstH destination and
    // clears the rest to transparent black. With `unpremultiply`, colour bytes of pixels whose
    // alpha lies strictly between 0 and 255 become c x 255 / alpha (low 8 bits kept).
    // Needs srcW <= dstW and srcH <= dstH.
    static void alignAndReduceAlpha(int srcW, int srcH, const void* src, int dstW, int dstH, void* dst,
                                    bool unpremultiply);
};

// A texture of the flat renderables: pixels imported on any thread (resource threads of the scene
// engine), uploaded and bound on the render thread by `use`, its GL name deleted at the start
// of the next frame once the texture is destroyed. A process-wide count keeps the bytes that
// textures reserve and use.
//
// Threads: one texture is used by one thread at a time. The memory count and the queue of names
// to delete are safe from any thread; the bind cache is the render thread's.
class Texture {
  public:
    static constexpr std::int32_t INVALID_TEXTURE_ID = -1;

    Texture();
    virtual ~Texture();
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;

    // Takes w x h RGBA pixels (32-bit words, alpha in the top byte) into a buffer of the next
    // power-of-two size, waiting for the next `use` to upload. False, the texture as it was,
    // for a side of 0 or below, no pixels, or a padded side above `maxTextureSide()`. False with
    // no pixels when the memory count would reach `MAX_TEXTURE_MEM`.
    bool importImageData(int w, int h, const void* rgba, bool unpremultiply);
    // Uploads pending pixels and binds the texture (render thread). Pixels stay pending until
    // a GL name exists to take them. A texture already bound with nothing to upload (every draw
    // after the first of a frame) returns here, without a call.
    void use() {
        if (isBoundWithNothingToUpload()) {
            return;
        }
        uploadAndBind();
    }
    // `use` would send nothing.
    bool isBoundWithNothingToUpload() const {
        return _textureId != 0 && _textureId == _lastBindTextureId && _data == nullptr;
    }
    // Deletes the GL name now and frees the pixels; the next `use` makes a new name.
    void deleteTexture();
    virtual void generateImgID();

    // Without callers in the renderer; kept for owners that manage memory themselves.
    bool setImageData(int w, int h, const void* data);
    void reserveTextureMem(std::int64_t bytes);
    void consumeTextureMem(std::int64_t bytes);
    void initTexture(int w, int h, const void* data);
    void freeReservedTextureMem();
    void freeUsedTextureMem();

    std::int32_t getTextureId() const { return _textureId; }
    void setTextureId(std::int32_t id) { _textureId = id; }
    std::int32_t getWidth() const { return _width; }
    std::int32_t getHeight() const { return _height; }
    GLenum getTarget() const { return _target; }
    void setTarget(GLenum target) { _target = target; }
    bool isExternal() const { return _external; }
    void setExternal(bool external) { _external = external; }
    bool hasPendingData() const { return _data != nullptr; }
    const std::uint32_t* pendingData() const { return _data.get(); }
    std::int64_t usedMemory() const { return _usedMem; }
    std::int64_t reservedMemory() const { return _reservedMem; }

    static std::int64_t getTextureMemUsed() { return TEXTURE_MEM_USED.load(); }
    // Deletes the GL names of destroyed textures (render thread, at the start of a frame).
    static void deleteFreedTextureIds();

    // The largest padded side an import accepts (16384 unless set). Imports run on resource
    // threads without a GL context, so this is a setting, not the driver's limit.
    static int maxTextureSide() { return _maxTextureSide.load(); }
    static void setMaxTextureSide(int side) { _maxTextureSide.store(side); }

    static std::atomic<std::int64_t> TEXTURE_MEM_USED;
    static std::atomic<std::int64_t> MAX_TEXTURE_MEM;
    // The name last bound by `use` (render thread; reset to 0 at each frame start).
    static std::int32_t _lastBindTextureId;

  protected:
    std::int32_t _textureId = 0;

  private:
    void uploadAndBind();
    void freeData() { _data.reset(); _dataPixels = 0; }

    std::unique_ptr<std::uint32_t[]> _data;
    std::int64_t _dataPixels = 0;
    std::int32_t _width = 0;
    std::int32_t _height = 0;
    std::int64_t _usedMem = 0;
    std::int64_t _reservedMem = 0;
    GLenum _target = GL_TEXTURE_2D;
    bool _external = false;

    static std::atomic<int> _maxTextureSide;
    static std::mutex _textureIdsLock;
    static std::vector<std::uint32_t> _textureIdsToDelete;
};

// A texture whose GL name is drawn at random among names that are no texture yet.
class TextureRandomId : public Texture {
  public:
    void generateImgID() override;
};

}  // namespace norvaso::sdk_render_core
