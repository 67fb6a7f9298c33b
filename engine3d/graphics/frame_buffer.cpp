#include "engine3d/graphics/frame_buffer.h"

#include <vector>

#include "engine3d/graphics/depth_stencil_target.h"
#include "engine3d/graphics/live_list.h"
#include "engine3d/graphics/render_target.h"
#include "engine3d/graphics/texture.h"

namespace gameplay {

namespace {

constexpr const char* kDefaultFrameBufferId = "default_framebuffer";

// OpenGL ES 2 has one colour attachment.
unsigned int maxRenderTargets = 1;
FrameBuffer* defaultFrameBuffer = nullptr;
FrameBuffer* currentFrameBuffer = nullptr;
// Framebuffers made by create, for lookup by id; each leaves the list when destroyed.
std::vector<FrameBuffer*> frameBuffers;

// What the engine believes is bound: 0 before initialize and after finalize.
GLuint currentHandle() {
    return currentFrameBuffer != nullptr ? currentFrameBuffer->getHandle() : 0;
}

}  // namespace

FrameBuffer::FrameBuffer(const char* id, GLuint handle)
    : _id(id != nullptr ? id : ""), _handle(handle) {}

FrameBuffer::~FrameBuffer() {
    if (_renderTargets != nullptr) {
        for (unsigned int i = 0; i < maxRenderTargets; ++i) {
            if (_renderTargets[i] != nullptr) {
                _renderTargets[i]->release();
            }
        }
        delete[] _renderTargets;
    }
    if (_depthStencilTarget != nullptr) {
        _depthStencilTarget->release();
    }
    if (_handle != 0) {
        gl().glDeleteFramebuffers(1, &_handle);
    }
    removeFromList(frameBuffers, this);
    // GL falls back to framebuffer 0 when a bound framebuffer is deleted; the record must not
    // keep naming a dead object, which bind() would hand back to its caller.
    if (currentFrameBuffer == this) {
        currentFrameBuffer = defaultFrameBuffer != this ? defaultFrameBuffer : nullptr;
    }
}

void FrameBuffer::initialize() {
    GLint handle = 0;
    gl().glGetIntegerv(GL_FRAMEBUFFER_BINDING, &handle);
    defaultFrameBuffer = new FrameBuffer(kDefaultFrameBufferId, static_cast<GLuint>(handle));
    currentFrameBuffer = defaultFrameBuffer;
    maxRenderTargets = 1;
}

void FrameBuffer::finalize() {
    if (defaultFrameBuffer != nullptr) {
        FrameBuffer* wrapper = defaultFrameBuffer;
        // The platform's framebuffer is not the engine's to delete.
        wrapper->_handle = 0;
        defaultFrameBuffer = nullptr;
        wrapper->release();
    }
}

void FrameBuffer::reset() {
    finalize();
    frameBuffers.clear();
    defaultFrameBuffer = nullptr;
    currentFrameBuffer = nullptr;
    maxRenderTargets = 1;
}

FrameBuffer* FrameBuffer::create(const char* id) {
    return create(id, 0, 0);
}

FrameBuffer* FrameBuffer::create(const char* id, unsigned int width, unsigned int height) {
    RenderTarget* renderTarget = nullptr;
    if (width > 0 && height > 0) {
        renderTarget = RenderTarget::create(id, width, height);
        if (renderTarget == nullptr) {
            return nullptr;
        }
    }
    GLuint handle = 0;
    gl().glGenFramebuffers(1, &handle);
    auto* frameBuffer = new FrameBuffer(id, handle);
    frameBuffer->_renderTargets = new RenderTarget*[maxRenderTargets]();
    if (renderTarget != nullptr) {
        frameBuffer->setRenderTarget(renderTarget, 0);
        renderTarget->release();
    }
    frameBuffers.push_back(frameBuffer);
    return frameBuffer;
}

FrameBuffer* FrameBuffer::getFrameBuffer(const char* id) {
    return findById(frameBuffers, id);
}

unsigned int FrameBuffer::getWidth() const {
    return _renderTargetCount > 0 && _renderTargets[0] != nullptr ? _renderTargets[0]->getWidth()
                                                                  : 0;
}

unsigned int FrameBuffer::getHeight() const {
    return _renderTargetCount > 0 && _renderTargets[0] != nullptr ? _renderTargets[0]->getHeight()
                                                                  : 0;
}

unsigned int FrameBuffer::getMaxRenderTargets() {
    return maxRenderTargets;
}

void FrameBuffer::setRenderTarget(RenderTarget* target, unsigned int index) {
    attachRenderTarget(target, index, GL_TEXTURE_2D);
}

void FrameBuffer::setRenderTarget(RenderTarget* target, int face, unsigned int index) {
    attachRenderTarget(target, index, GL_TEXTURE_CUBE_MAP_POSITIVE_X + face);
}

void FrameBuffer::attachRenderTarget(RenderTarget* target, unsigned int index,
                                     GLenum textureTarget) {
    // There are only getMaxRenderTargets() slots.
    if (_renderTargets == nullptr || index >= maxRenderTargets || _renderTargets[index] == target) {
        return;
    }
    if (_renderTargets[index] != nullptr) {
        _renderTargets[index]->release();
        _renderTargets[index] = nullptr;
        --_renderTargetCount;
    }
    if (target == nullptr) {
        return;
    }
    _renderTargets[index] = target;
    ++_renderTargetCount;
    target->addRef();

    gl().glBindFramebuffer(GL_FRAMEBUFFER, _handle);
    gl().glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + index, textureTarget,
                                target->getTexture()->getHandle(), 0);
    gl().glCheckFramebufferStatus(GL_FRAMEBUFFER);
    gl().glBindFramebuffer(GL_FRAMEBUFFER, currentHandle());
}

RenderTarget* FrameBuffer::getRenderTarget(unsigned int index) const {
    return _renderTargets != nullptr && index < maxRenderTargets ? _renderTargets[index] : nullptr;
}

void FrameBuffer::setDepthStencilTarget(DepthStencilTarget* target) {
    if (_depthStencilTarget == target) {
        return;
    }
    if (_depthStencilTarget != nullptr) {
        _depthStencilTarget->release();
    }
    _depthStencilTarget = target;
    if (target == nullptr) {
        return;
    }
    target->addRef();

    gl().glBindFramebuffer(GL_FRAMEBUFFER, _handle);
    gl().glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER,
                                   target->getDepthBuffer());
    if (target->isPacked()) {
        gl().glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                                       target->getDepthBuffer());
    } else if (target->getFormat() == DepthStencilTarget::DEPTH_STENCIL) {
        gl().glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                                       target->getStencilBuffer());
    }
    gl().glCheckFramebufferStatus(GL_FRAMEBUFFER);
    gl().glBindFramebuffer(GL_FRAMEBUFFER, currentHandle());
}

bool FrameBuffer::isDefault() const {
    return this == defaultFrameBuffer;
}

FrameBuffer* FrameBuffer::bind() {
    gl().glBindFramebuffer(GL_FRAMEBUFFER, _handle);
    FrameBuffer* previous = currentFrameBuffer;
    currentFrameBuffer = this;
    return previous;
}

FrameBuffer* FrameBuffer::bindDefault() {
    if (defaultFrameBuffer == nullptr) {
        return nullptr;  // the engine has not started
    }
    gl().glBindFramebuffer(GL_FRAMEBUFFER, defaultFrameBuffer->_handle);
    currentFrameBuffer = defaultFrameBuffer;
    return defaultFrameBuffer;
}

FrameBuffer* FrameBuffer::getCurrent() {
    return currentFrameBuffer;
}

void FrameBuffer::getScreenshot(Image* image) {
    if (image == nullptr || currentFrameBuffer == nullptr) {
        return;
    }
    const unsigned int width = currentFrameBuffer->getWidth();
    const unsigned int height = currentFrameBuffer->getHeight();
    if (image->getWidth() == width && image->getHeight() == height) {
        const GLenum format = image->getFormat() == Image::RGBA ? GL_RGBA : GL_RGB;
        // Image rows are tightly packed; at the default alignment of 4 an RGB row of a width
        // that is no multiple of 4 would be written past its end.
        gl().glPixelStorei(GL_PACK_ALIGNMENT, 1);
        gl().glReadPixels(0, 0, width, height, format, GL_UNSIGNED_BYTE, image->getData());
    }
}

Image* FrameBuffer::createScreenshot(Image::Format format) {
    if (currentFrameBuffer == nullptr) {
        return nullptr;
    }
    Image* image =
        Image::create(currentFrameBuffer->getWidth(), currentFrameBuffer->getHeight(), format);
    getScreenshot(image);
    return image;
}

}  // namespace gameplay
