#include "platform/shims/pixelbuffer/gl_texture_cache.h"

#include <GLES2/gl2ext.h>

#include <cstring>
#include <string>

namespace norvaso::pixelbuffer {

struct GLTextureCacheTexture::Entry {
    GLuint name = 0;
    GLint internalFormat = 0;
    GLsizei width = 0;
    GLsizei height = 0;
    GLenum format = 0;
    enum class State { Free, InUse, Released } state = State::Free;
};

GLTextureCacheTexture::GLTextureCacheTexture(GLTextureCacheTexture&& other) noexcept
    : cache_(other.cache_), entry_(other.entry_) {
    other.cache_ = nullptr;
    other.entry_ = nullptr;
}

GLTextureCacheTexture& GLTextureCacheTexture::operator=(GLTextureCacheTexture&& other) noexcept {
    if (this != &other) {
        release();
        cache_ = other.cache_;
        entry_ = other.entry_;
        other.cache_ = nullptr;
        other.entry_ = nullptr;
    }
    return *this;
}

GLTextureCacheTexture::~GLTextureCacheTexture() { release(); }

GLenum GLTextureCacheTexture::target() const { return GL_TEXTURE_2D; }

GLuint GLTextureCacheTexture::name() const { return entry_ ? entry_->name : 0; }

GLsizei GLTextureCacheTexture::width() const { return entry_ ? entry_->width : 0; }

GLsizei GLTextureCacheTexture::height() const { return entry_ ? entry_->height : 0; }

void GLTextureCacheTexture::release() {
    if (entry_ && cache_) cache_->giveBack(entry_);
    entry_ = nullptr;
    cache_ = nullptr;
}

namespace {

bool hasExtension(const char* name) {
    const char* list = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    if (!list) return false;
    const std::size_t length = std::strlen(name);
    for (const char* at = std::strstr(list, name); at; at = std::strstr(at + 1, name)) {
        const bool starts = at == list || at[-1] == ' ';
        const bool ends = at[length] == '\0' || at[length] == ' ';
        if (starts && ends) return true;
    }
    return false;
}

// Whether uploads can take a row length: OpenGL ES 3, or 2 with the unpack-subimage extension.
// Asked in the context the cache is made in when it is current, else assumed from the API.
bool rowLengthAvailable(const std::shared_ptr<eagl::EAGLContext>& context) {
    if (context->API() != eagl::EAGLRenderingAPI::OpenGLES2) return true;
    if (eagl::EAGLContext::currentContext() == context) return hasExtension("GL_EXT_unpack_subimage");
    return false;
}

}  // namespace

std::shared_ptr<GLTextureCache> GLTextureCache::create(std::shared_ptr<eagl::EAGLContext> context) {
    if (!context) return nullptr;
    return std::shared_ptr<GLTextureCache>(new GLTextureCache(std::move(context)));
}

GLTextureCache::GLTextureCache(std::shared_ptr<eagl::EAGLContext> context)
    : context_(std::move(context)), rowLength_(rowLengthAvailable(context_)) {}

GLTextureCache::~GLTextureCache() {
    // Textures are deleted in the cache's context; when it cannot be made current here, the
    // names go with the context.
    auto previous = eagl::EAGLContext::currentContext();
    const bool switched = previous != context_ && !contextIsCurrent();
    if (switched && !eagl::EAGLContext::setCurrentContext(context_)) return;
    for (auto& entry : entries_) {
        if (entry->name != 0) glDeleteTextures(1, &entry->name);
    }
    if (switched) eagl::EAGLContext::setCurrentContext(previous);
}

bool GLTextureCache::contextIsCurrent() const {
    auto current = eagl::EAGLContext::currentContext();
    return current && (current == context_ || current->sharegroup() == context_->sharegroup());
}

CVReturn GLTextureCache::createTextureFromImage(const PixelBuffer& buffer, GLenum target,
                                                GLint internalFormat, GLsizei width,
                                                GLsizei height, GLenum format, GLenum type,
                                                std::size_t planeIndex,
                                                GLTextureCacheTexture* texture) {
    if (texture) texture->release();
    if (!texture || target != GL_TEXTURE_2D || type != GL_UNSIGNED_BYTE ||
        planeIndex >= buffer.planeCount() || width <= 0 || height <= 0 ||
        static_cast<std::size_t>(width) > buffer.widthOfPlane(planeIndex) ||
        static_cast<std::size_t>(height) > buffer.heightOfPlane(planeIndex)) {
        return kCVReturnInvalidArgument;
    }
    const std::size_t bytesPerPixel = buffer.bytesPerPixelOfPlane(planeIndex);
    // The texture's components must cover the plane's bytes per pixel one to one.
    const std::size_t components = format == GL_RED_EXT || format == GL_LUMINANCE ? 1
                                   : format == GL_RG_EXT || format == GL_LUMINANCE_ALPHA ? 2
                                   : format == GL_BGRA_EXT || format == GL_RGBA          ? 4
                                                                                       : 0;
    if (components != bytesPerPixel) return kCVReturnInvalidArgument;
    if (!contextIsCurrent()) return kCVReturnPixelBufferNotOpenGLCompatible;

    GLTextureCacheTexture::Entry* entry = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto& candidate : entries_) {
            if (candidate->state == GLTextureCacheTexture::Entry::State::Free &&
                candidate->internalFormat == internalFormat && candidate->width == width &&
                candidate->height == height && candidate->format == format) {
                entry = candidate.get();
                break;
            }
        }
        if (!entry) {
            entries_.push_back(std::make_unique<GLTextureCacheTexture::Entry>());
            entry = entries_.back().get();
            entry->internalFormat = internalFormat;
            entry->width = width;
            entry->height = height;
            entry->format = format;
        }
        entry->state = GLTextureCacheTexture::Entry::State::InUse;
    }

    GLint previousTexture = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previousTexture);
    while (glGetError() != GL_NO_ERROR) {
    }
    if (entry->name == 0) {
        glGenTextures(1, &entry->name);
        glBindTexture(GL_TEXTURE_2D, entry->name);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexImage2D(GL_TEXTURE_2D, 0, internalFormat, width, height, 0, format, type, nullptr);
        ++created_;
    } else {
        glBindTexture(GL_TEXTURE_2D, entry->name);
    }
    const std::uint8_t* base = buffer.baseAddressOfPlane(planeIndex);
    const std::size_t stride = buffer.bytesPerRowOfPlane(planeIndex);
    GLint previousAlignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &previousAlignment);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (rowLength_) {
        glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(stride / bytesPerPixel));
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, format, type, base);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    } else {
        for (GLsizei row = 0; row < height; ++row) {
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, row, width, 1, format, type, base + row * stride);
        }
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, previousAlignment);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previousTexture));
    if (glGetError() != GL_NO_ERROR) {
        // GL refused the formats: the texture is of no use for these; forget it.
        std::lock_guard<std::mutex> lock(mutex_);
        glDeleteTextures(1, &entry->name);
        entry->name = 0;
        entry->state = GLTextureCacheTexture::Entry::State::Free;
        entry->width = 0;
        return kCVReturnPixelBufferNotOpenGLCompatible;
    }
    *texture = GLTextureCacheTexture(this, entry);
    return kCVReturnSuccess;
}

void GLTextureCache::giveBack(GLTextureCacheTexture::Entry* entry) {
    std::lock_guard<std::mutex> lock(mutex_);
    entry->state = GLTextureCacheTexture::Entry::State::Released;
}

void GLTextureCache::flush() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& entry : entries_) {
        if (entry->state == GLTextureCacheTexture::Entry::State::Released) {
            entry->state = GLTextureCacheTexture::Entry::State::Free;
        }
    }
}

}  // namespace norvaso::pixelbuffer
