#pragma once

#include <GLES3/gl3.h>

#include <atomic>
#include <memory>
#include <optional>

#include "platform/ios/camera/camera_frame_storage.h"
#include "platform/shims/eagl/eagl_context.h"
#include "platform/shims/quartzcore/geometry.h"

// Option keys of the OpenGL ES storage (boolean values). The texts keep their historic
// spellings; the second constant's name is spelled right.
inline constexpr const char* kNVCameraFrameStoragePropertyUseSeperateFramebufferForEachCameraFrame =
    "kNVCameraFrameStoragePropertyUseSeperateFramebufferForEachCameraFrame";
inline constexpr const char* kNVCameraFrameStoragePropertyUseOneComponentTextures =
    "kNVCameraFrameStoragePropertyUseOneComponenetTextures";

// One camera picture as two OpenGL ES textures of the full frame size, luma and chroma, which
// the camera-frame renderer draws into. One-component (GL_RED / GL_RG) textures when the
// context offers them, RGB otherwise.
//
// Threads: made, drawn into and released with its context current on the life-cycle queue;
// hasData, the size and the names are read from the render thread.
class NVCameraFrameOpenGLES : public norvaso::universal_sdk::NVCameraFrameOpenGLES {
  public:
    static constexpr GLenum kLumaFormat = 0x1903;    // GL_RED
    static constexpr GLenum kChromaFormat = 0x8227;  // GL_RG

    // In the current context.
    NVCameraFrameOpenGLES(norvaso::quartzcore::CGSize size, bool createOwnFramebuffer,
                          bool useOneComponentTextures);
    ~NVCameraFrameOpenGLES() override = default;

    bool hasData() const override { return wasBound_.load(); }
    norvaso::quartzcore::CGSize frameSize() const override { return frameSize_; }
    GLuint lumaTexture() const override { return textures_[0].load(); }
    GLuint chromaTexture() const override { return textures_[1].load(); }

    // type 0 luma, 1 chroma.
    void bindTexture(int type, bool forActiveRenderOperation);
    void releaseTexture();
    void deleteFramebufferAndTargetTexture() { releaseTexture(); }
    GLuint framebuffer() const { return framebuffer_; }
    bool shouldCreateOwnFramebuffer() const { return shouldCreateOwnFramebuffer_; }
    bool shouldUseOneComponentTextures() const { return shouldUseOneComponentTextures_; }
    GLenum lumaFormat() const { return kLumaFormat; }
    GLenum chromaFormat() const { return kChromaFormat; }

  private:
    void createTextureWithSize(norvaso::quartzcore::CGSize size, bool ownFramebuffer);
    void prepareTextureTarget(GLuint texture, norvaso::quartzcore::CGSize size, int type);

    GLuint framebuffer_ = 0;
    std::atomic<GLuint> textures_[2] = {0, 0};
    const norvaso::quartzcore::CGSize frameSize_;
    const bool shouldCreateOwnFramebuffer_;
    const bool shouldUseOneComponentTextures_;
    std::atomic<bool> wasBound_{false};
};

struct NVCameraFrameStorageOpenGLESOptions {
    std::optional<bool> useSeperateFramebufferForEachCameraFrame;
    std::optional<bool> useOneComponentTextures;
};

// The OpenGL ES ring: five frames made in the current context, drawn through one shared
// framebuffer unless each frame gets its own.
class NVCameraFrameStorageOpenGLES : public NVCameraFrameStorage {
  public:
    explicit NVCameraFrameStorageOpenGLES(
        const std::optional<NVCameraFrameStorageOpenGLESOptions>& options = std::nullopt);
    ~NVCameraFrameStorageOpenGLES() override = default;

    bool hasCameraFrames() const override { return initialized_.load(); }
    // In the current context (the given one is kept only as the platform's API has it).
    bool createCameraFrames(std::size_t count, norvaso::quartzcore::CGSize size,
                            const std::shared_ptr<norvaso::eagl::EAGLContext>& context);
    void removeAllCameraFrames();
    // type 0 luma, 1 chroma: binds the drawable frame's texture as colour attachment 0.
    void bindDrawableCameraFrameWithTextureType(int type, bool forActiveRenderOperation);
    // The drawable frame's texture of a type (0 luma, 1 chroma), or 0 without a drawable frame.
    GLuint drawableCameraFrameTexture(int type) const;
    void createFramebufferObject();
    GLenum checkFramebufferStatus();
    void deleteFramebufferObject();

    GLuint framebuffer() const { return framebuffer_; }
    bool shouldCreateFramebufferForEachCameraFrame() const { return shouldCreateFramebufferForEachCameraFrame_; }
    bool shouldUseOneComponenetTextures() const { return shouldUseOneComponenetTextures_; }
    bool boundCameraFrameStorageFramebuffer() const { return boundCameraFrameStorageFramebuffer_; }

  private:
    GLuint framebuffer_ = 0;
    std::atomic<bool> initialized_{false};
    bool shouldCreateFramebufferForEachCameraFrame_ = false;
    bool shouldUseOneComponenetTextures_ = false;
    bool boundCameraFrameStorageFramebuffer_ = false;
};
