#include "engine3d/graphics/depth_stencil_target.h"

#include <cstring>
#include <vector>

#include "engine3d/graphics/live_list.h"

namespace gameplay {

namespace {

// Live targets for lookup by id; each leaves the list when destroyed.
std::vector<DepthStencilTarget*> depthStencilTargets;

bool hasExtension(const char* name) {
    const auto* extensions = reinterpret_cast<const char*>(gl().glGetString(GL_EXTENSIONS));
    return extensions != nullptr && std::strstr(extensions, name) != nullptr;
}

}  // namespace

DepthStencilTarget::~DepthStencilTarget() {
    if (_depthBuffer != 0) {
        gl().glDeleteRenderbuffers(1, &_depthBuffer);
    }
    if (_stencilBuffer != 0) {
        gl().glDeleteRenderbuffers(1, &_stencilBuffer);
    }
    removeFromList(depthStencilTargets, this);
}

void DepthStencilTarget::reset() {
    depthStencilTargets.clear();
}

DepthStencilTarget* DepthStencilTarget::create(const char* id, Format format, unsigned int width,
                                               unsigned int height) {
    auto* target = new DepthStencilTarget();
    target->_id = id != nullptr ? id : "";
    target->_format = format;
    target->_width = width;
    target->_height = height;

    gl().glGenRenderbuffers(1, &target->_depthBuffer);
    gl().glBindRenderbuffer(GL_RENDERBUFFER, target->_depthBuffer);
    gl().glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8_OES, width, height);
    glErrorCode = gl().glGetError();
    if (glErrorCode == GL_NO_ERROR) {
        target->_packed = true;
    } else if (hasExtension("GL_OES_packed_depth_stencil")) {
        gl().glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8_OES, width, height);
        target->_packed = true;
    } else {
        const GLenum depthFormat =
            hasExtension("GL_OES_depth24") ? GL_DEPTH_COMPONENT24_OES : GL_DEPTH_COMPONENT16;
        gl().glRenderbufferStorage(GL_RENDERBUFFER, depthFormat, width, height);
        if (format == DEPTH_STENCIL) {
            gl().glGenRenderbuffers(1, &target->_stencilBuffer);
            gl().glBindRenderbuffer(GL_RENDERBUFFER, target->_stencilBuffer);
            gl().glRenderbufferStorage(GL_RENDERBUFFER, GL_STENCIL_INDEX8, width, height);
        }
    }
    depthStencilTargets.push_back(target);
    return target;
}

DepthStencilTarget* DepthStencilTarget::getDepthStencilTarget(const char* id) {
    return findById(depthStencilTargets, id);
}

}  // namespace gameplay
