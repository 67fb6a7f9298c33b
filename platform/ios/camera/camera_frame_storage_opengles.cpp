#include "platform/ios/camera/camera_frame_storage_opengles.h"

#include "gpu/offscreen_target.h"
#include "platform/shims/capture/recorded_video.h"

namespace {

constexpr GLenum kRGB = 0x1907;

// One budget for a camera picture's sides: every picture the camera can deliver is one the GPU
// layer takes.
static_assert(norvaso::capture::RecordedVideoReader::kMaximumDimension <= norvaso::gpu::OffscreenTarget::kDefaultSideBudget,
              "the camera delivers pictures the GPU layer refuses");

}  // namespace

NVCameraFrameOpenGLES::NVCameraFrameOpenGLES(norvaso::quartzcore::CGSize size, bool createOwnFramebuffer,
                                             bool useOneComponentTextures)
    : frameSize_(size),
      shouldCreateOwnFramebuffer_(createOwnFramebuffer),
      shouldUseOneComponentTextures_(useOneComponentTextures) {
    createTextureWithSize(size, createOwnFramebuffer);
}

void NVCameraFrameOpenGLES::createTextureWithSize(norvaso::quartzcore::CGSize size, bool ownFramebuffer) {
    if (ownFramebuffer) glGenFramebuffers(1, &framebuffer_);
    GLuint names[2] = {0, 0};
    glGenTextures(2, names);
    textures_[0].store(names[0]);
    textures_[1].store(names[1]);
    prepareTextureTarget(names[0], size, 0);
    prepareTextureTarget(names[1], size, 1);
    if (ownFramebuffer) glCheckFramebufferStatus(GL_FRAMEBUFFER);
}

void NVCameraFrameOpenGLES::prepareTextureTarget(GLuint texture, norvaso::quartzcore::CGSize size, int type) {
    if (framebuffer_ != 0) glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    if (type != 0 && type != 1) return;
    const GLenum format = shouldUseOneComponentTextures_ ? (type == 0 ? kLumaFormat : kChromaFormat) : kRGB;
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(format), static_cast<GLsizei>(size.width),
                 static_cast<GLsizei>(size.height), 0, format, GL_UNSIGNED_BYTE, nullptr);
}

void NVCameraFrameOpenGLES::bindTexture(int type, bool forActiveRenderOperation) {
    if (framebuffer_ != 0) glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    const GLuint texture = textures_[type == 0 ? 0 : 1].load();
    glBindTexture(GL_TEXTURE_2D, texture);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    wasBound_.store(forActiveRenderOperation);
}

void NVCameraFrameOpenGLES::releaseTexture() {
    wasBound_.store(false);
    GLuint names[2] = {textures_[0].exchange(0), textures_[1].exchange(0)};
    glDeleteTextures(2, names);
    if (shouldCreateOwnFramebuffer_ && framebuffer_ != 0) {
        glDeleteFramebuffers(1, &framebuffer_);
        framebuffer_ = 0;
    }
}

NVCameraFrameStorageOpenGLES::NVCameraFrameStorageOpenGLES(
    const std::optional<NVCameraFrameStorageOpenGLESOptions>& options) {
    if (!options) return;
    if (options->useSeperateFramebufferForEachCameraFrame) {
        shouldCreateFramebufferForEachCameraFrame_ = *options->useSeperateFramebufferForEachCameraFrame;
        if (!shouldCreateFramebufferForEachCameraFrame_) boundCameraFrameStorageFramebuffer_ = false;
    }
    if (options->useOneComponentTextures) shouldUseOneComponenetTextures_ = *options->useOneComponentTextures;
}

bool NVCameraFrameStorageOpenGLES::createCameraFrames(std::size_t count, norvaso::quartzcore::CGSize size,
                                                      const std::shared_ptr<norvaso::eagl::EAGLContext>&) {
    if (!shouldCreateFramebufferForEachCameraFrame_) createFramebufferObject();
    std::vector<Frame> frames;
    frames.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        frames.push_back(std::make_shared<NVCameraFrameOpenGLES>(
            size, shouldCreateFramebufferForEachCameraFrame_, shouldUseOneComponenetTextures_));
    }
    resetRing(std::move(frames));
    bindDrawableCameraFrameWithTextureType(0, false);
    if (!shouldCreateFramebufferForEachCameraFrame_) checkFramebufferStatus();
    initialized_.store(true);
    return true;
}

void NVCameraFrameStorageOpenGLES::removeAllCameraFrames() {
    initialized_.store(false);
    for (const auto& frame : cameraFrames()) {
        static_cast<NVCameraFrameOpenGLES&>(*frame).releaseTexture();
    }
    deleteFramebufferObject();
    resetRing({});
    boundCameraFrameStorageFramebuffer_ = false;
}

void NVCameraFrameStorageOpenGLES::bindDrawableCameraFrameWithTextureType(int type, bool forActiveRenderOperation) {
    if (framebuffer_ != 0 && !boundCameraFrameStorageFramebuffer_) {
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        boundCameraFrameStorageFramebuffer_ = true;
    }
    if (Frame frame = drawableFrame()) {
        static_cast<NVCameraFrameOpenGLES&>(*frame).bindTexture(type, forActiveRenderOperation);
    }
}

GLuint NVCameraFrameStorageOpenGLES::drawableCameraFrameTexture(int type) const {
    const Frame frame = drawableFrame();
    if (!frame) return 0;
    const auto& gles = static_cast<const NVCameraFrameOpenGLES&>(*frame);
    return type == 0 ? gles.lumaTexture() : gles.chromaTexture();
}

void NVCameraFrameStorageOpenGLES::createFramebufferObject() {
    if (framebuffer_ == 0) glGenFramebuffers(1, &framebuffer_);
}

GLenum NVCameraFrameStorageOpenGLES::checkFramebufferStatus() { return glCheckFramebufferStatus(GL_FRAMEBUFFER); }

void NVCameraFrameStorageOpenGLES::deleteFramebufferObject() {
    if (framebuffer_ != 0) {
        glDeleteFramebuffers(1, &framebuffer_);
        framebuffer_ = 0;
    }
}
