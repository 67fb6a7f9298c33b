#include "platform/ios/camera/video_camera_system_opengles.h"

#include <cstdio>
#include <cstring>

#include "render/platform/loop/current_eagl_context_handler.h"

namespace {

// A full-target quad: position x, y, z and texture u, v per vertex.
constexpr GLfloat kQuad[20] = {-1, 1, 0, 0, 1, -1, -1, 0, 0, 0, 1, -1, 0, 1, 0, 1, 1, 0, 1, 1};
constexpr GLushort kIndices[6] = {0, 1, 2, 2, 3, 0};
constexpr std::size_t kNumberOfCameraFrames = 5;

// Whether the current context is OpenGL ES 3 or later ("OpenGL ES M.m ..."): separate read and
// draw framebuffers.
bool contextHasReadFramebuffers() {
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    int major = 0;
    return version && std::sscanf(version, "OpenGL ES %d", &major) == 1 && major >= 3;
}

}  // namespace

// ---- NVCameraFrameRendererOpenGLES ----

std::shared_ptr<NVCameraFrameRendererOpenGLES> NVCameraFrameRendererOpenGLES::create(
    std::weak_ptr<NVCameraFrameRendererOpenGLESDelegate> delegate) {
    std::shared_ptr<NVCameraFrameRendererOpenGLES> renderer(new NVCameraFrameRendererOpenGLES(std::move(delegate)));
    renderer->createStorage();
    return renderer;
}

void NVCameraFrameRendererOpenGLES::createStorage() {
    bool oneComponent = false;
    if (auto d = delegate_.lock()) {
        if (auto extensions = d->openGLESExtensionManagerForCameraFrameRenderer(*this)) {
            oneComponent = extensions->isOpenGLESExtensionAvailable(kNVOpenGLESExtension_OneComponentTextureFormat);
        }
    }
    NVCameraFrameStorageOpenGLESOptions options;
    options.useSeperateFramebufferForEachCameraFrame = false;
    options.useOneComponentTextures = oneComponent;
    cameraFrameStorage_ = std::make_shared<NVCameraFrameStorageOpenGLES>(options);
    cameraFrameStorage_->setDelegate(weak_from_this());
}

GLuint NVCameraFrameRendererOpenGLES::compileShader(const char* source, GLenum type) {
    const GLuint shader = glCreateShader(type);
    const GLint length = static_cast<GLint>(std::strlen(source));
    glShaderSource(shader, 1, &source, &length);
    glCompileShader(shader);
    GLint compiled = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    if (!compiled) {
        // Read and kept to itself, as the link's log: a failed link is what callers see.
        char log[256];
        glGetShaderInfoLog(shader, sizeof log, nullptr, log);
    }
    return shader;
}

bool NVCameraFrameRendererOpenGLES::compileShaderAndLinkProgram() {
    rendererVertexShaderHandle_ = compileShader(kVertexShader, GL_VERTEX_SHADER);
    rendererFragmentShaderHandle_ = compileShader(kFragmentShader, GL_FRAGMENT_SHADER);
    rendererProgramHandle_ = glCreateProgram();
    glAttachShader(rendererProgramHandle_, rendererVertexShaderHandle_);
    glAttachShader(rendererProgramHandle_, rendererFragmentShaderHandle_);
    glLinkProgram(rendererProgramHandle_);
    GLint linked = 0;
    glGetProgramiv(rendererProgramHandle_, GL_LINK_STATUS, &linked);
    if (!linked) {
        char log[256];
        glGetProgramInfoLog(rendererProgramHandle_, sizeof log, nullptr, log);
    }
    glUseProgram(rendererProgramHandle_);
    positionSlot_ = static_cast<GLuint>(glGetAttribLocation(rendererProgramHandle_, "Position"));
    texCoordSlot_ = static_cast<GLuint>(glGetAttribLocation(rendererProgramHandle_, "TexCoordIn"));
    textureUniform_ = static_cast<GLuint>(glGetUniformLocation(rendererProgramHandle_, "Texture"));
    return linked != 0;
}

void NVCameraFrameRendererOpenGLES::deleteProgramAndShader() {
    if (rendererVertexShaderHandle_ != 0) {
        glDeleteShader(rendererVertexShaderHandle_);
        rendererVertexShaderHandle_ = 0;
    }
    if (rendererFragmentShaderHandle_ != 0) {
        glDeleteShader(rendererFragmentShaderHandle_);
        rendererFragmentShaderHandle_ = 0;
    }
    if (rendererProgramHandle_ != 0) {
        glDeleteProgram(rendererProgramHandle_);
        rendererProgramHandle_ = 0;
    }
}

void NVCameraFrameRendererOpenGLES::createVertexArrayObject() { glGenVertexArrays(1, &toTextureArrayBuffer_); }
void NVCameraFrameRendererOpenGLES::bindVertexArrayObject() { glBindVertexArray(toTextureArrayBuffer_); }
void NVCameraFrameRendererOpenGLES::unBindVertexArrayObject() { glBindVertexArray(0); }

void NVCameraFrameRendererOpenGLES::deleteVertexArrayObject() {
    if (toTextureArrayBuffer_ != 0) {
        glDeleteVertexArrays(1, &toTextureArrayBuffer_);
        toTextureArrayBuffer_ = 0;
    }
}

void NVCameraFrameRendererOpenGLES::createVertexBufferObjects() {
    glGenBuffers(1, &toTextureVertexBuffer_);
    glBindBuffer(GL_ARRAY_BUFFER, toTextureVertexBuffer_);
    glBufferData(GL_ARRAY_BUFFER, sizeof kQuad, kQuad, GL_STATIC_DRAW);
    bindVertexArrayPointer();
    glGenBuffers(1, &toTextureIndexBuffer_);
    bindIndexBufferObject();
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof kIndices, kIndices, GL_STATIC_DRAW);
}

void NVCameraFrameRendererOpenGLES::bindVertexArrayPointer() {
    glEnableVertexAttribArray(positionSlot_);
    glVertexAttribPointer(positionSlot_, 3, GL_FLOAT, GL_FALSE, 20, nullptr);
    glEnableVertexAttribArray(texCoordSlot_);
    glVertexAttribPointer(texCoordSlot_, 2, GL_FLOAT, GL_FALSE, 20, reinterpret_cast<const void*>(12));
}

void NVCameraFrameRendererOpenGLES::bindIndexBufferObject() {
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, toTextureIndexBuffer_);
}

void NVCameraFrameRendererOpenGLES::deleteVertexBufferObjects() {
    if (toTextureVertexBuffer_ != 0) {
        glDeleteBuffers(1, &toTextureVertexBuffer_);
        toTextureVertexBuffer_ = 0;
    }
    if (toTextureIndexBuffer_ != 0) {
        glDeleteBuffers(1, &toTextureIndexBuffer_);
        toTextureIndexBuffer_ = 0;
    }
}

bool NVCameraFrameRendererOpenGLES::setupRenderingForSize(norvaso::quartzcore::CGSize size) {
    isCameraFrameRenderingSetup_.store(false);
    rendererSize_ = size;
    std::shared_ptr<norvaso::eagl::EAGLContext> context;
    if (auto d = delegate_.lock()) context = d->eaglContextForCameraFrameRenderer(*this);
    eaglCameraContext_ = context;
    if (!compileShaderAndLinkProgram()) return false;
    createVertexArrayObject();
    bindVertexArrayObject();
    createVertexBufferObjects();
    unBindVertexArrayObject();
    if (contextHasReadFramebuffers()) glGenFramebuffers(1, &lumaReadFramebuffer_);
    cameraFrameStorage_->createCameraFrames(kNumberOfCameraFrames, size, context);
    bindVertexArrayObject();
    isCameraFrameRenderingSetup_.store(true);
    return true;
}

void NVCameraFrameRendererOpenGLES::startCameraFrameRendering() {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glViewport(0, 0, static_cast<GLsizei>(rendererSize_.width), static_cast<GLsizei>(rendererSize_.height));
}

void NVCameraFrameRendererOpenGLES::takeDownRendering() {
    isCameraFrameRenderingSetup_.store(false);
    cameraFrameStorage_->removeAllCameraFrames();
    deleteLumaReadFramebuffer();
    deleteVertexBufferObjects();
    deleteVertexArrayObject();
    deleteProgramAndShader();
}

void NVCameraFrameRendererOpenGLES::deleteLumaReadFramebuffer() {
    if (lumaReadFramebuffer_ != 0) {
        glDeleteFramebuffers(1, &lumaReadFramebuffer_);
        lumaReadFramebuffer_ = 0;
    }
}

void NVCameraFrameRendererOpenGLES::releaseOpenGLESResources() {
    cameraFrameStorage_->removeAllCameraFrames();
    stopCameraFrameRendering();
    takeDownRendering();
}

void NVCameraFrameRendererOpenGLES::setupOpenGLESResources() {
    setupRenderingForSize(rendererSize_);
    startCameraFrameRendering();
}

void NVCameraFrameRendererOpenGLES::drawSource(GLuint texture, GLint filter) {
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glUniform1i(static_cast<GLint>(textureUniform_), 0);
    glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, nullptr);
}

bool NVCameraFrameRendererOpenGLES::copyLuma(GLuint luma) {
    // Into an RGB frame the copy would have to convert: that stays a draw.
    if (lumaReadFramebuffer_ == 0 || !cameraFrameStorage_->shouldUseOneComponenetTextures()) {
        return false;
    }
    const GLuint target = cameraFrameStorage_->drawableCameraFrameTexture(0);
    if (target == 0) return false;
    // Same format, same size, no filtering: the copy moves the texels as they are (Mesa makes
    // it a plain memory copy). Only the read framebuffer changes, and it is put back: the
    // storage's stays the draw target.
    GLint previousReadFramebuffer = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previousReadFramebuffer);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, lumaReadFramebuffer_);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, luma, 0);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, target);
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, static_cast<GLsizei>(rendererSize_.width),
                        static_cast<GLsizei>(rendererSize_.height));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previousReadFramebuffer));
    if (glGetError() == GL_NO_ERROR) return true;
    // GL refused the copy (its formats or its framebuffer): draw from now on.
    deleteLumaReadFramebuffer();
    return false;
}

void NVCameraFrameRendererOpenGLES::renderCameraFrameForLumaTexture(GLuint luma, GLuint chroma,
                                                                   std::int64_t frameId,
                                                                   norvaso::quartzcore::CGSize lumaSize) {
    const bool lumaOneToOne = lumaSize.width == rendererSize_.width && lumaSize.height == rendererSize_.height;
    glUseProgram(rendererProgramHandle_);
    cameraFrameStorage_->bindDrawableCameraFrameWithTextureType(0, true);
    bindIndexBufferObject();
    if (!lumaOneToOne || !copyLuma(luma)) drawSource(luma, lumaOneToOne ? GL_NEAREST : GL_LINEAR);
    cameraFrameStorage_->bindDrawableCameraFrameWithTextureType(1, true);
    drawSource(chroma, GL_LINEAR);
    glFlush();
    // One step per write. A read before the first write asks for the step the first write
    // takes anyway; stepping twice would register this frame with a slot never written, and the
    // background would draw black until a later write.
    const bool read = didGenerateOffscreenTexture_.exchange(false);
    const bool first = !hasCameraFrame_.exchange(true);
    if (read || first) cameraFrameStorage_->advanceTextureIndex();
    cameraFrameStorage_->registerPresentableTextureForFrameId(frameId);
}

// ---- NVVideoCameraSystemOpenGLES ----

std::shared_ptr<NVVideoCameraSystemOpenGLES> NVVideoCameraSystemOpenGLES::create(
    std::weak_ptr<NVVideoCameraSystemOpenGLESDelegate> delegate) {
    std::shared_ptr<NVVideoCameraSystemOpenGLES> system(new NVVideoCameraSystemOpenGLES(std::move(delegate)));
    system->cameraFrameRenderer_ = NVCameraFrameRendererOpenGLES::create(system);
    system->captureDataOutputHandler_ = std::make_shared<NVCaptureDataOutputHandlerOpenGLES>(system);
    return system;
}

std::shared_ptr<norvaso::eagl::EAGLContext> NVVideoCameraSystemOpenGLES::videoCameraSystemContext() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return videoCameraSystemContext_;
}

void NVVideoCameraSystemOpenGLES::videoCameraWillStartCapturing(NVVideoCamera& camera) {
    std::shared_ptr<norvaso::eagl::EAGLContext> context;
    if (auto d = delegate_.lock()) context = d->eaglContextForVideoCameraSystem(*this);
    std::lock_guard<std::mutex> lock(mutex_);
    videoCamera_ = camera.shared_from_this();
    videoCameraSystemContext_ = std::move(context);
    initialized_.store(true);
}

void NVVideoCameraSystemOpenGLES::videoCameraDidPrepareCapturing(NVVideoCamera& camera) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!initialized_.load()) return;
    norvaso::apple::CurrentEAGLContextHandler current(videoCameraSystemContext_, false);
    captureDataOutputHandler_->setupDataOutputTextureCache();
    if (cameraFrameRenderer_->setupRenderingForSize(camera.videoSize())) {
        cameraFrameRenderer_->startCameraFrameRendering();
    }
}

void NVVideoCameraSystemOpenGLES::videoCameraDidOutputNextCameraImageBuffer(
    norvaso::pixelbuffer::PixelBuffer& buffer, std::int64_t frameId, norvaso::capture::CMTime) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!initialized_.load()) return;
    norvaso::apple::CurrentEAGLContextHandler current(videoCameraSystemContext_, false);
    captureDataOutputHandler_->processImageBuffer(buffer, frameId);
}

void NVVideoCameraSystemOpenGLES::videoCameraWillStopCapturing(NVVideoCamera&) {
    std::shared_ptr<NVVideoCamera> camera;
    std::shared_ptr<norvaso::eagl::EAGLContext> context;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (initialized_.load()) {
            norvaso::apple::CurrentEAGLContextHandler current(videoCameraSystemContext_, false);
            cameraFrameRenderer_->stopCameraFrameRendering();
            captureDataOutputHandler_->destroyDataOutputTextureCache();
            cameraFrameRenderer_->takeDownRendering();
        }
        initialized_.store(false);
        // Let go outside the lock: the camera may end with them.
        context = std::move(videoCameraSystemContext_);
        camera = std::move(videoCamera_);
    }
}

void NVVideoCameraSystemOpenGLES::setupOpenGLESResources() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!videoCameraSystemContext_) return;
    norvaso::apple::CurrentEAGLContextHandler current(videoCameraSystemContext_, false);
    cameraFrameRenderer_->setupOpenGLESResources();
    captureDataOutputHandler_->setupOpenGLESResources();
}

void NVVideoCameraSystemOpenGLES::releaseOpenGLESResources() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!videoCameraSystemContext_) return;
    norvaso::apple::CurrentEAGLContextHandler current(videoCameraSystemContext_, false);
    cameraFrameRenderer_->releaseOpenGLESResources();
    captureDataOutputHandler_->releaseOpenGLESResources();
}

std::shared_ptr<norvaso::eagl::EAGLContext> NVVideoCameraSystemOpenGLES::eaglContextForCaptureDataOutputHandler(
    NVCaptureDataOutputHandlerOpenGLES&) {
    // Asked while the lock is held by the notification that sets the handler up.
    return videoCameraSystemContext_;
}

std::shared_ptr<norvaso::eagl::EAGLContext> NVVideoCameraSystemOpenGLES::eaglContextForCameraFrameRenderer(
    NVCameraFrameRendererOpenGLES&) {
    return videoCameraSystemContext_;
}

std::shared_ptr<NVOpenGLESExtensionManager> NVVideoCameraSystemOpenGLES::openGLESExtensionManagerForCameraFrameRenderer(
    NVCameraFrameRendererOpenGLES&) {
    auto d = delegate_.lock();
    return d ? d->openGLESExtensionManagerForVideoCameraSystem(*this) : nullptr;
}

NVOpenGLESCaptureDataHandler NVVideoCameraSystemOpenGLES::openGLESCaptureDataOutputHandlerForCaptureDataOutputHandler(
    NVCaptureDataOutputHandlerOpenGLES&) {
    std::weak_ptr<NVVideoCameraSystemOpenGLES> weak = weak_from_this();
    return [weak](std::int64_t frameId, const norvaso::pixelbuffer::GLTextureCacheTexture& luma,
                  const norvaso::pixelbuffer::GLTextureCacheTexture& chroma) {
        auto self = weak.lock();
        if (!self) return;
        // Called inside a notification, which holds the system's lock.
        if (!self->cameraFrameRenderer_->isCameraFrameRenderingSetup()) return;
        if (!self->videoCamera_ || !self->videoCamera_->captureManager()->isCaptureSessionRunning()) return;
        self->cameraFrameRenderer_->renderCameraFrameForLumaTexture(
            luma.name(), chroma.name(), frameId,
            {static_cast<double>(luma.width()), static_cast<double>(luma.height())});
    };
}
