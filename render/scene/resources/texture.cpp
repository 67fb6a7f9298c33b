#include "render/scene/resources/texture.h"

#include <cstring>
#include <limits>
#include <random>

#include "render/scene/resources/random_names.h"

namespace norvaso::sdk_render_core {

using gameplay::gl;

std::atomic<std::int64_t> Texture::TEXTURE_MEM_USED{0};
std::atomic<std::int64_t> Texture::MAX_TEXTURE_MEM{std::numeric_limits<std::int64_t>::max()};
std::int32_t Texture::_lastBindTextureId = 0;
std::atomic<int> Texture::_maxTextureSide{16384};
std::mutex Texture::_textureIdsLock;
std::vector<std::uint32_t> Texture::_textureIdsToDelete;

std::uint32_t TextureUtil::roundUpToNextPowerOfTwo(std::uint32_t v) {
    if (v == 0 || (v & (v - 1)) == 0) {
        return v;
    }
    --v;
    v |= v >> 1;
    v |= v >> 2;
    v |= v >> 4;
    v |= v >> 8;
    v |= v >> 16;
    return v + 1;
}

namespace {

// (c x 255 / a) & 0xFF for every alpha a and colour byte c: a division per colour byte made
// un-premultiplying three times slower than a lookup with the same result.
struct UnpremultiplyTable {
    std::uint8_t values[256][256];
    UnpremultiplyTable() {
        for (unsigned a = 0; a < 256; ++a) {
            for (unsigned c = 0; c < 256; ++c) {
                values[a][c] = a == 0 ? static_cast<std::uint8_t>(c) : static_cast<std::uint8_t>(c * 255u / a);
            }
        }
    }
};

const UnpremultiplyTable& unpremultiplyTable() {
    static const UnpremultiplyTable table;
    return table;
}

}  // namespace

void TextureUtil::alignAndReduceAlpha(int srcW, int srcH, const void* src, int dstW, int dstH, void* dst,
                                      bool unpremultiply) {
    const auto* in = static_cast<const std::uint8_t*>(src);
    auto* out = static_cast<std::uint8_t*>(dst);
    const std::size_t srcRow = static_cast<std::size_t>(srcW) * 4;
    const std::size_t dstRow = static_cast<std::size_t>(dstW) * 4;
    for (int y = 0; y < srcH; ++y) {
        const std::uint8_t* s = in + y * srcRow;
        std::uint8_t* d = out + y * dstRow;
        if (!unpremultiply) {
            std::memcpy(d, s, srcRow);
        } else {
            const auto& table = unpremultiplyTable().values;
            for (int x = 0; x < srcW; ++x, s += 4, d += 4) {
                const unsigned a = s[3];
                if (a == 0 || a == 255) {
                    std::memcpy(d, s, 4);
                } else {
                    const std::uint8_t* row = table[a];
                    d[0] = row[s[0]];
                    d[1] = row[s[1]];
                    d[2] = row[s[2]];
                    d[3] = static_cast<std::uint8_t>(a);
                }
            }
        }
        std::memset(out + y * dstRow + srcRow, 0, dstRow - srcRow);
    }
    if (dstH > srcH) {
        std::memset(out + srcH * dstRow, 0, dstRow * static_cast<std::size_t>(dstH - srcH));
    }
}

Texture::Texture() = default;

Texture::~Texture() {
    TEXTURE_MEM_USED -= _usedMem + _reservedMem;
    if (_textureId != 0 && _textureId != INVALID_TEXTURE_ID && !_external) {
        std::lock_guard<std::mutex> lock(_textureIdsLock);
        _textureIdsToDelete.push_back(static_cast<std::uint32_t>(_textureId));
    }
}

bool Texture::importImageData(int w, int h, const void* rgba, bool unpremultiply) {
    // Sizes come from decoded web images, labels and page snapshots: refuse what cannot be a
    // texture before touching anything, and reckon bytes in 64 bits.
    if (w <= 0 || h <= 0 || rgba == nullptr) {
        return false;
    }
    const std::uint32_t paddedW = TextureUtil::roundUpToNextPowerOfTwo(static_cast<std::uint32_t>(w));
    const std::uint32_t paddedH = TextureUtil::roundUpToNextPowerOfTwo(static_cast<std::uint32_t>(h));
    const auto limit = static_cast<std::uint32_t>(std::max(maxTextureSide(), 0));
    if (paddedW == 0 || paddedH == 0 || paddedW > limit || paddedH > limit) {
        return false;
    }
    _width = static_cast<std::int32_t>(paddedW);
    _height = static_cast<std::int32_t>(paddedH);
    const std::int64_t pixels = static_cast<std::int64_t>(paddedW) * paddedH;
    if (_data == nullptr || _dataPixels != pixels) {
        freeData();
        TEXTURE_MEM_USED -= _reservedMem;
        _reservedMem = 0;
        const std::int64_t bytes = pixels * 4;
        if (TEXTURE_MEM_USED.load() + bytes >= MAX_TEXTURE_MEM.load()) {
            return false;
        }
        TEXTURE_MEM_USED += bytes;
        _reservedMem = bytes;
        _data.reset(new std::uint32_t[static_cast<std::size_t>(pixels)]);
        _dataPixels = pixels;
    }
    TextureUtil::alignAndReduceAlpha(w, h, rgba, _width, _height, _data.get(), unpremultiply);
    return true;
}

void Texture::uploadAndBind() {
    if (_textureId == INVALID_TEXTURE_ID) {
        return;
    }
    if (_textureId == 0) {
        generateImgID();
    }
    if (_data != nullptr && _textureId != 0) {
        TEXTURE_MEM_USED -= _usedMem;
        _usedMem = static_cast<std::int64_t>(_width) * _height * 4;
        _reservedMem = 0;
        gl().glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(_textureId));
        gl().glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        gl().glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        gl().glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, _width, _height, 0, GL_RGBA, GL_UNSIGNED_BYTE, _data.get());
        freeData();
    }
    if (_textureId != 0 && _lastBindTextureId != _textureId) {
        gl().glBindTexture(_target, static_cast<GLuint>(_textureId));
        _lastBindTextureId = _textureId;
    }
}

void Texture::deleteTexture() {
    if (_textureId != 0 && _textureId != INVALID_TEXTURE_ID && !_external) {
        const auto name = static_cast<GLuint>(_textureId);
        gl().glDeleteTextures(1, &name);
        // GL hands a deleted name out again: a cache still naming it would skip binding the
        // next texture that gets it.
        if (_lastBindTextureId == _textureId) {
            _lastBindTextureId = 0;
        }
    }
    TEXTURE_MEM_USED -= _usedMem + _reservedMem;
    _usedMem = 0;
    _reservedMem = 0;
    _textureId = 0;
    freeData();
}

void Texture::generateImgID() {
    GLuint name = 0;
    gl().glGenTextures(1, &name);
    _textureId = static_cast<std::int32_t>(name);
}

bool Texture::setImageData(int w, int h, const void* data) {
    if (w <= 0 || h <= 0 || data == nullptr || w > maxTextureSide() || h > maxTextureSide()) {
        return false;
    }
    const std::int64_t pixels = static_cast<std::int64_t>(w) * h;
    const std::int64_t bytes = pixels * 4;
    freeData();
    TEXTURE_MEM_USED -= _reservedMem;
    _reservedMem = 0;
    if (TEXTURE_MEM_USED.load() + bytes >= MAX_TEXTURE_MEM.load()) {
        return false;
    }
    reserveTextureMem(bytes);
    _width = w;
    _height = h;
    _data.reset(new std::uint32_t[static_cast<std::size_t>(pixels)]);
    _dataPixels = pixels;
    std::memcpy(_data.get(), data, static_cast<std::size_t>(bytes));
    return true;
}

void Texture::reserveTextureMem(std::int64_t bytes) {
    TEXTURE_MEM_USED += bytes;
    _reservedMem += bytes;
}

void Texture::consumeTextureMem(std::int64_t bytes) {
    _usedMem = bytes;
    _reservedMem = 0;
}

void Texture::initTexture(int w, int h, const void* data) {
    if (_textureId == 0 || _textureId == INVALID_TEXTURE_ID) {
        return;
    }
    gl().glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(_textureId));
    _lastBindTextureId = _textureId;
    gl().glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl().glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl().glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, data);
}

void Texture::freeReservedTextureMem() {
    TEXTURE_MEM_USED -= _reservedMem;
    _reservedMem = 0;
}

void Texture::freeUsedTextureMem() {
    TEXTURE_MEM_USED -= _usedMem;
    _usedMem = 0;
}

void Texture::deleteFreedTextureIds() {
    std::vector<std::uint32_t> names;
    {
        std::lock_guard<std::mutex> lock(_textureIdsLock);
        names.swap(_textureIdsToDelete);
    }
    for (std::uint32_t name : names) {
        gl().glDeleteTextures(1, &name);
        if (static_cast<std::uint32_t>(_lastBindTextureId) == name) {
            _lastBindTextureId = 0;
        }
    }
}

void TextureRandomId::generateImgID() {
    const RandomDraw device = openRandomDevice();
    if (!device) {
        return;
    }
    std::mt19937 twister(device());
    std::uniform_int_distribution<std::uint32_t> names(1000u, 0xFFFFFFFFu);
    // A bounded search: a driver that calls every name a texture must not hang the frame; the
    // texture then stays on name 0 and tries again on its next use.
    constexpr int kAttempts = 1000;
    GLuint name = 0;
    for (int attempt = 0; attempt < kAttempts && name == 0; ++attempt) {
        const GLuint drawn = names(twister);
        // 0xFFFFFFFF would read back as INVALID_TEXTURE_ID and never bind.
        if (static_cast<std::int32_t>(drawn) != INVALID_TEXTURE_ID && gl().glIsTexture(drawn) != GL_TRUE) {
            name = drawn;
        }
    }
    if (name == 0) {
        return;
    }
    gl().glBindTexture(GL_TEXTURE_2D, name);
    gl().glBindTexture(GL_TEXTURE_2D, 0);
    _lastBindTextureId = 0;
    _textureId = static_cast<std::int32_t>(name);
}

}  // namespace norvaso::sdk_render_core
