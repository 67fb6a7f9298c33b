#pragma once

// Private to engine3d/graphics: the levels of a PVR or DDS file, read and checked before any
// GL call, and their upload.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine3d/graphics/gl.h"

namespace gameplay {

class Stream;
class Texture;

// One level of one face, in the order it is uploaded.
struct TextureLevelPiece {
    GLenum target = GL_TEXTURE_2D;  // GL_TEXTURE_2D or a cube-map face target
    GLint level = 0;
    GLsizei width = 0;
    GLsizei height = 0;
    std::size_t offset = 0;  // into TextureLevels::data
    std::size_t size = 0;
};

struct TextureLevels {
    GLenum type = GL_TEXTURE_2D;  // GL_TEXTURE_2D or GL_TEXTURE_CUBE_MAP
    bool compressed = true;
    // A compressed format, or GL_RGB / GL_RGBA for unsigned-byte pixels.
    GLenum internalFormat = 0;
    unsigned int width = 0;  // of level 0
    unsigned int height = 0;
    unsigned int levelCount = 0;
    // DDS rules: always clamped, mipmapped whenever there are several levels (PVR: repeat and
    // mipmaps only with sides that are powers of two).
    bool dds = false;
    std::vector<unsigned char> data;
    std::vector<TextureLevelPiece> pieces;
};

// The most levels a chain of the larger side can have: floor(log2(side)) + 1 (1 for 0).
unsigned int maxLevelCount(unsigned int width, unsigned int height);

// The bytes from the stream's position to its end (0 when unknown).
std::uint64_t bytesLeft(Stream& stream);

// Reads a PVR (version 3 or legacy) or DDS file from the stream's start. False for a format the
// engine does not take or a header whose counts and sizes the file does not hold; nothing is
// allocated beyond what the file holds.
bool readPvrLevels(Stream& stream, TextureLevels& levels);
bool readDdsLevels(Stream& stream, TextureLevels& levels);

// Uploads the levels as a new texture (with the sampling set-up of compressed files); the
// believed-current texture is bound again afterwards.
Texture* uploadTextureLevels(const TextureLevels& levels);

}  // namespace gameplay
