#include "engine3d/graphics/texture.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "engine3d/base/file_system.h"
#include "engine3d/base/stream.h"
#include "engine3d/graphics/image.h"
#include "engine3d/graphics/texture_levels.h"

namespace gameplay {

namespace {

// Textures made from files, for sharing by path. Entries are weak: a texture leaves the list
// when it is destroyed.
std::vector<Texture*> textureCache;

// The texture the engine believes is bound.
GLuint currentTextureId = 0;
GLenum currentTextureType = GL_TEXTURE_2D;

bool isPowerOfTwoSide(unsigned int value) {
    return value != 0 && (value & (value - 1)) == 0;
}

void bindBelievedCurrent() {
    gl().glBindTexture(currentTextureType, currentTextureId);
}

unsigned int bytesPerPixel(Texture::Format format) {
    switch (format) {
        case Texture::RGBA:
            return 4;
        case Texture::RGB:
            return 3;
        default:
            return 1;
    }
}

// The three letters after the last '.' of the name, or nothing.
bool extensionIs(const char* path, const char* extension) {
    const char* dot = std::strrchr(path, '.');
    return dot != nullptr && std::strlen(dot + 1) == 3 && strcasecmp(dot + 1, extension) == 0;
}

Texture* createFromFile(const char* path, bool generateMipmaps) {
    const char* resolved = FileSystem::resolvePath(path);
    if (extensionIs(resolved, "png")) {
        Image* image = Image::create(path);
        if (image == nullptr) {
            return nullptr;
        }
        Texture* texture = Texture::create(image, generateMipmaps);
        image->release();
        return texture;
    }
    if (extensionIs(resolved, "pvr")) {
        return Texture::createCompressedPVRTC(path);
    }
    if (extensionIs(resolved, "dds")) {
        return Texture::createCompressedDDS(path);
    }
    return nullptr;
}

}  // namespace

void setCurrentTextureId(GLuint id) {
    currentTextureId = id;
    currentTextureType = GL_TEXTURE_2D;
}

Texture::~Texture() {
    if (_handle != 0) {
        gl().glDeleteTextures(1, &_handle);
        // The driver may hand the name to the next texture made; a record still naming it
        // would then skip that texture's first bind.
        if (currentTextureId == _handle) {
            setCurrentTextureId(0);
        }
    }
    if (_cached) {
        textureCache.erase(std::find(textureCache.begin(), textureCache.end(), this));
    }
}

void Texture::reset() {
    for (Texture* texture : textureCache) {
        texture->_cached = false;
    }
    textureCache.clear();
    setCurrentTextureId(0);
}

void Texture::setSizes(unsigned int width, unsigned int height) {
    _width = width;
    _height = height;
    _powerOfTwo = isPowerOfTwoSide(width) && isPowerOfTwoSide(height);
}

Texture* Texture::create(const char* path, bool generateMipmaps) {
    if (path == nullptr) {
        return nullptr;
    }
    std::string key = FileSystem::getResourcePath();
    key += '/';
    key += path;
    for (Texture* texture : textureCache) {
        if (texture->_path == key) {
            if (generateMipmaps && texture->_powerOfTwo) {
                texture->generateMipmaps();
            }
            texture->addRef();
            return texture;
        }
    }
    Texture* texture = createFromFile(path, generateMipmaps);
    if (texture != nullptr) {
        texture->_path = std::move(key);
        texture->_cached = true;
        textureCache.push_back(texture);
    }
    return texture;
}

Texture* Texture::create(Image* image, bool generateMipmaps) {
    if (image == nullptr) {
        return nullptr;
    }
    switch (image->getFormat()) {
        case Image::RGB:
            return create(RGB, image->getWidth(), image->getHeight(), image->getData(),
                          generateMipmaps);
        case Image::RGBA:
            return create(RGBA, image->getWidth(), image->getHeight(), image->getData(),
                          generateMipmaps);
    }
    return nullptr;
}

Texture* Texture::create(Format format, unsigned int width, unsigned int height,
                         const unsigned char* data, bool generateMipmaps, Type type) {
    GLuint handle = 0;
    gl().glGenTextures(1, &handle);
    gl().glBindTexture(type, handle);
    gl().glPixelStorei(GL_UNPACK_ALIGNMENT, 1);

    if (type == TEXTURE_2D) {
        gl().glTexImage2D(GL_TEXTURE_2D, 0, format, width, height, 0, format, GL_UNSIGNED_BYTE,
                          data);
    } else {
        if (format == NONE && data != nullptr) {
            gl().glDeleteTextures(1, &handle);
            bindBelievedCurrent();
            return nullptr;
        }
        const std::size_t faceBytes =
            static_cast<std::size_t>(width) * height * bytesPerPixel(format);
        for (unsigned int face = 0; face < 6; ++face) {
            const unsigned char* faceData = data != nullptr ? data + face * faceBytes : nullptr;
            gl().glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, 0, format, width, height, 0,
                              format, GL_UNSIGNED_BYTE, faceData);
        }
    }

    auto* texture = new Texture();
    texture->_handle = handle;
    texture->_format = format;
    texture->_type = type;
    texture->setSizes(width, height);
    const bool mipmapped = generateMipmaps && texture->_powerOfTwo;
    const Wrap wrap = mipmapped ? REPEAT : CLAMP;
    if (mipmapped) {
        texture->generateMipmaps();
        gl().glBindTexture(type, handle);
    }
    gl().glTexParameteri(type, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl().glTexParameteri(type, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl().glTexParameteri(type, GL_TEXTURE_WRAP_S, wrap);
    gl().glTexParameteri(type, GL_TEXTURE_WRAP_T, wrap);
    texture->_minFilter = LINEAR;
    texture->_magFilter = LINEAR;
    texture->_wrapS = texture->_wrapT = texture->_wrapR = wrap;
    bindBelievedCurrent();
    return texture;
}

Texture* Texture::create(GLuint handle, int width, int height, Format format) {
    auto* texture = new Texture();
    texture->_handle = handle;
    texture->_format = format;
    texture->setSizes(static_cast<unsigned int>(width), static_cast<unsigned int>(height));
    if (gl().glIsTexture(handle)) {
        // Errors left by others must not decide the type.
        while (gl().glGetError() != GL_NO_ERROR) {
        }
        gl().glBindTexture(GL_TEXTURE_CUBE_MAP, handle);
        if (gl().glGetError() == GL_NO_ERROR) {
            texture->_type = TEXTURE_CUBE;
        } else {
            texture->_type = TEXTURE_2D;
        }
        bindBelievedCurrent();
    } else {
        texture->_type = static_cast<Type>(0);
    }
    return texture;
}

Texture* Texture::createCompressedPVRTC(const char* path) {
    const std::unique_ptr<Stream> stream(FileSystem::open(path));
    TextureLevels levels;
    if (!stream || !readPvrLevels(*stream, levels)) {
        return nullptr;
    }
    return uploadTextureLevels(levels);
}

Texture* Texture::createCompressedDDS(const char* path) {
    const std::unique_ptr<Stream> stream(FileSystem::open(path));
    TextureLevels levels;
    if (!stream || !readDdsLevels(*stream, levels)) {
        return nullptr;
    }
    return uploadTextureLevels(levels);
}

Texture* uploadTextureLevels(const TextureLevels& levels) {
    GLuint handle = 0;
    gl().glGenTextures(1, &handle);
    gl().glBindTexture(levels.type, handle);

    auto* texture = new Texture();
    texture->_handle = handle;
    texture->_format =
        levels.compressed ? Texture::NONE : static_cast<Texture::Format>(levels.internalFormat);
    texture->_type = static_cast<Texture::Type>(levels.type);
    texture->_compressed = levels.compressed;
    texture->setSizes(levels.width, levels.height);
    texture->_mipmapped = levels.levelCount > 1 && (texture->_powerOfTwo || levels.dds);
    const Texture::Filter minFilter =
        texture->_mipmapped ? Texture::NEAREST_MIPMAP_LINEAR : Texture::LINEAR;
    const Texture::Wrap wrap =
        texture->_powerOfTwo && !levels.dds ? Texture::REPEAT : Texture::CLAMP;
    gl().glTexParameteri(levels.type, GL_TEXTURE_MIN_FILTER, minFilter);
    gl().glTexParameteri(levels.type, GL_TEXTURE_WRAP_S, wrap);
    gl().glTexParameteri(levels.type, GL_TEXTURE_WRAP_T, wrap);
    texture->_minFilter = minFilter;
    texture->_magFilter = Texture::LINEAR;
    texture->_wrapS = texture->_wrapT = texture->_wrapR = wrap;

    if (!levels.compressed) {
        // Rows of 24-bit levels are tightly packed in the file.
        gl().glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    }
    for (const TextureLevelPiece& piece : levels.pieces) {
        const unsigned char* bytes = levels.data.data() + piece.offset;
        if (levels.compressed) {
            gl().glCompressedTexImage2D(piece.target, piece.level, levels.internalFormat,
                                        piece.width, piece.height, 0,
                                        static_cast<GLsizei>(piece.size), bytes);
        } else {
            gl().glTexImage2D(piece.target, piece.level, static_cast<GLint>(levels.internalFormat),
                              piece.width, piece.height, 0, levels.internalFormat, GL_UNSIGNED_BYTE,
                              bytes);
        }
    }
    bindBelievedCurrent();
    return texture;
}

void Texture::setData(const unsigned char* data) {
    gl().glBindTexture(_type, _handle);
    if (_type == TEXTURE_2D) {
        gl().glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, _width, _height, _format, GL_UNSIGNED_BYTE,
                             data);
    } else {
        const std::size_t faceBytes =
            static_cast<std::size_t>(_width) * _height * bytesPerPixel(_format);
        for (unsigned int face = 0; face < 6; ++face) {
            gl().glTexSubImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, 0, 0, 0, _width, _height,
                                 _format, GL_UNSIGNED_BYTE, data + face * faceBytes);
        }
    }
    if (_mipmapped && _powerOfTwo) {
        gl().glGenerateMipmap(_type);
    }
    bindBelievedCurrent();
}

void Texture::generateMipmaps() {
    if (_mipmapped) {
        return;
    }
    gl().glBindTexture(_type, _handle);
    gl().glHint(GL_GENERATE_MIPMAP_HINT, GL_NICEST);
    gl().glGenerateMipmap(_type);
    _mipmapped = true;
    bindBelievedCurrent();
}

Texture::Sampler::Sampler(Texture* texture)
    : _texture(texture),
      _wrapS(texture->_wrapS),
      _wrapT(texture->_wrapT),
      _wrapR(texture->_wrapR),
      _minFilter(texture->_minFilter),
      _magFilter(texture->_magFilter) {}

Texture::Sampler::~Sampler() {
    _texture->release();
}

Texture::Sampler* Texture::Sampler::create(Texture* texture) {
    if (texture == nullptr) {
        return nullptr;
    }
    texture->addRef();
    return new Sampler(texture);
}

Texture::Sampler* Texture::Sampler::create(const char* path, bool generateMipmaps) {
    Texture* texture = Texture::create(path, generateMipmaps);
    return texture != nullptr ? new Sampler(texture) : nullptr;
}

void Texture::Sampler::setWrapMode(Wrap wrapS, Wrap wrapT, Wrap wrapR) {
    if (!_texture->_powerOfTwo) {
        wrapS = wrapT = wrapR = CLAMP;
    }
    _wrapS = wrapS;
    _wrapT = wrapT;
    _wrapR = wrapR;
}

void Texture::Sampler::setFilterMode(Filter minificationFilter, Filter magnificationFilter) {
    _minFilter = _texture->_powerOfTwo ? minificationFilter : LINEAR;
    _magFilter = magnificationFilter;
}

void Texture::Sampler::bind() {
    Texture& texture = *_texture;
    if (currentTextureId != texture._handle) {
        gl().glBindTexture(texture._type, texture._handle);
        currentTextureId = texture._handle;
        currentTextureType = texture._type;
    }
    const GLenum type = texture._type;
    if (texture._minFilter != _minFilter) {
        texture._minFilter = _minFilter;
        gl().glTexParameteri(type, GL_TEXTURE_MIN_FILTER, _minFilter);
    }
    if (texture._magFilter != _magFilter) {
        texture._magFilter = _magFilter;
        gl().glTexParameteri(type, GL_TEXTURE_MAG_FILTER, _magFilter);
    }
    if (texture._wrapS != _wrapS) {
        texture._wrapS = _wrapS;
        gl().glTexParameteri(type, GL_TEXTURE_WRAP_S, _wrapS);
    }
    if (texture._wrapT != _wrapT) {
        texture._wrapT = _wrapT;
        gl().glTexParameteri(type, GL_TEXTURE_WRAP_T, _wrapT);
    }
}

}  // namespace gameplay
