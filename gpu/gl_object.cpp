#include "gpu/gl_object.h"

#include <GLES3/gl3.h>

#include <stdexcept>
#include <utility>

#include "gpu/context_core.h"

namespace norvaso::gpu {

using detail::ContextCore;

GlObject::GlObject(ObjectKind kind, unsigned name) : kind_(kind), name_(name) {
    if (name == 0) return;
    ContextCore* core = ContextCore::current();
    if (core == nullptr) {
        throw std::logic_error(
            "GL object adopted without a current OpenGL ES context of the GPU layer");
    }
    context_ = core->shared_from_this();
}

GlObject GlObject::generate(ObjectKind kind) {
    if (ContextCore::current() == nullptr) {
        throw std::logic_error(
            "GL object generated without a current OpenGL ES context of the GPU layer");
    }
    GLuint name = 0;
    switch (kind) {
        case ObjectKind::Texture:
            glGenTextures(1, &name);
            break;
        case ObjectKind::Buffer:
            glGenBuffers(1, &name);
            break;
        case ObjectKind::Framebuffer:
            glGenFramebuffers(1, &name);
            break;
        case ObjectKind::Renderbuffer:
            glGenRenderbuffers(1, &name);
            break;
        case ObjectKind::VertexArray:
            glGenVertexArrays(1, &name);
            break;
        case ObjectKind::Shader:
        case ObjectKind::Program:
            throw std::logic_error(
                "Shaders and programs are made by the shader helpers, not generated");
    }
    return GlObject(kind, name);
}

GlObject::~GlObject() {
    reset();
}

GlObject::GlObject(GlObject&& other) noexcept
    : context_(std::move(other.context_)),
      kind_(other.kind_),
      name_(std::exchange(other.name_, 0)) {}

GlObject& GlObject::operator=(GlObject&& other) noexcept {
    if (this != &other) {
        reset();
        context_ = std::move(other.context_);
        kind_ = other.kind_;
        name_ = std::exchange(other.name_, 0);
    }
    return *this;
}

bool GlObject::contextIsCurrent() const {
    return context_ && context_->isCurrentHere();
}

void GlObject::reset() {
    if (name_ != 0 && context_) context_->dispose(kind_, name_);
    context_.reset();
    name_ = 0;
}

}  // namespace norvaso::gpu
