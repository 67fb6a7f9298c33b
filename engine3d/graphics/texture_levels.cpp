#include "engine3d/graphics/texture_levels.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "engine3d/base/stream.h"

namespace gameplay {

namespace {

constexpr std::uint32_t kPvr3Version = 0x03525650;  // "PVR" 3, read little-endian
constexpr std::size_t kPvrHeaderBytes = 52;         // both versions
constexpr std::uint32_t kPvr2CubeMap = 0x1000;
constexpr std::uint32_t kPvr2Volume = 0x4000;
constexpr std::uint32_t kMaxFaces = 6;

constexpr std::size_t kDdsHeaderBytes = 4 + 124;  // magic and header
constexpr std::uint32_t kDdsMipmapCount = 0x20000;
constexpr std::uint32_t kDdsFourCc = 0x4;
constexpr std::uint32_t kDdsRgb = 0x40;
constexpr std::uint32_t kDdsCubeMap = 0x200;
constexpr std::uint32_t kDdsCubeFaceBits = 0x400;  // +X; the next five bits are -X to -Z
constexpr std::uint32_t kDdsVolume = 0x200000;

std::uint32_t le32(const unsigned char* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

std::uint32_t fourCc(const char (&text)[5]) {
    return le32(reinterpret_cast<const unsigned char*>(text));
}

// Sizes from a header can exceed 64 bits; they saturate, and no file holds that many bytes.
std::uint64_t saturated(unsigned __int128 value) {
    return value > UINT64_MAX ? UINT64_MAX : static_cast<std::uint64_t>(value);
}

std::uint64_t saturatedProduct(std::uint64_t a, std::uint64_t b, std::uint64_t c) {
    return saturated(static_cast<unsigned __int128>(a) * b * c);
}

// The face targets in the order of a file's faces: GL_TEXTURE_2D alone for one face.
std::vector<GLenum> standardFaceTargets(std::uint32_t faces) {
    if (faces == 1) {
        return {GL_TEXTURE_2D};
    }
    std::vector<GLenum> targets;
    for (std::uint32_t face = 0; face < faces; ++face) {
        targets.push_back(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face);
    }
    return targets;
}

// Reads `bytes` of level data whose size the file has been checked to hold.
bool readData(Stream& stream, std::uint64_t bytes, TextureLevels& levels) {
    if (bytes > bytesLeft(stream)) {
        return false;
    }
    levels.data.resize(static_cast<std::size_t>(bytes));
    return bytes == 0 ||
           stream.read(levels.data.data(), 1, levels.data.size()) == levels.data.size();
}

// How a file orders its faces' levels: level after level, each level's faces together (PVR), or
// each face's whole chain before the next face (DDS).
enum class PieceOrder { LevelMajor, FaceMajor };

// Lays the pieces out one after another, each `levelBytes(width, height)` long, sides halving
// (not below 1) from level to level; returns the bytes they take (saturated).
template <typename LevelBytes>
std::uint64_t layOutPieces(TextureLevels& levels, const std::vector<GLenum>& faceTargets,
                           PieceOrder order, LevelBytes levelBytes) {
    const std::size_t faces = faceTargets.size();
    const std::size_t chain = levels.levelCount;  // at most 32: capped by maxLevelCount
    std::uint64_t offset = 0;
    for (std::size_t i = 0; i < faces * chain; ++i) {
        const bool levelMajor = order == PieceOrder::LevelMajor;
        const auto level = static_cast<unsigned int>(levelMajor ? i / faces : i % chain);
        const GLenum target = faceTargets[levelMajor ? i % faces : i / chain];
        const unsigned int width = std::max(levels.width >> level, 1u);
        const unsigned int height = std::max(levels.height >> level, 1u);
        const std::uint64_t size = levelBytes(width, height);
        levels.pieces.push_back({target, static_cast<GLint>(level), static_cast<GLsizei>(width),
                                 static_cast<GLsizei>(height), static_cast<std::size_t>(offset),
                                 static_cast<std::size_t>(size)});
        offset = saturated(static_cast<unsigned __int128>(offset) + size);
    }
    return offset;
}

// A header's level count, 0 read as 1 and capped at what the larger side can have.
unsigned int cappedLevels(std::uint64_t count, unsigned int width, unsigned int height) {
    return static_cast<unsigned int>(
        std::clamp<std::uint64_t>(count, 1, maxLevelCount(width, height)));
}

void setPvrLevels(TextureLevels& levels, GLenum format, unsigned int width, unsigned int height,
                  std::uint64_t levelCount) {
    levels.compressed = true;
    levels.internalFormat = format;
    levels.width = width;
    levels.height = height;
    levels.levelCount = cappedLevels(levelCount, width, height);
}

std::uint64_t pvrtcLevelBytes(GLenum format, unsigned int width, unsigned int height) {
    const bool twoBitsPerPixel = format == GL_COMPRESSED_RGB_PVRTC_2BPPV1_IMG ||
                                 format == GL_COMPRESSED_RGBA_PVRTC_2BPPV1_IMG;
    const std::uint64_t blocksAcross = twoBitsPerPixel ? width / 8 : width / 4;
    return saturatedProduct(8, std::max<std::uint64_t>(blocksAcross, 2),
                            std::max<std::uint64_t>(height / 4, 2));
}

// The cube-map order block of version 3 metadata ("PVR" 3, key 2, six letters), if any.
bool readPvr3FaceOrder(const std::vector<unsigned char>& metadata, std::vector<GLenum>& targets) {
    std::size_t at = 0;
    while (metadata.size() - at >= 12) {
        const std::uint32_t code = le32(&metadata[at]);
        const std::uint32_t key = le32(&metadata[at + 4]);
        const std::uint32_t size = le32(&metadata[at + 8]);
        at += 12;
        if (size > metadata.size() - at) {
            return false;
        }
        if (code == kPvr3Version && key == 2 && size == 6) {
            static constexpr std::array<std::pair<char, int>, 6> kLetters = {
                {{'X', 0}, {'x', 1}, {'Y', 2}, {'y', 3}, {'Z', 4}, {'z', 5}}};
            std::vector<GLenum> ordered;
            for (std::size_t face = 0; face < targets.size(); ++face) {
                const auto letter =
                    std::find_if(kLetters.begin(), kLetters.end(), [&](const auto& entry) {
                        return entry.first == static_cast<char>(metadata[at + face]);
                    });
                if (letter == kLetters.end()) {
                    return false;  // an order the engine cannot read keeps the standard one
                }
                ordered.push_back(GL_TEXTURE_CUBE_MAP_POSITIVE_X + letter->second);
            }
            targets = std::move(ordered);
            return true;
        }
        at += size;
    }
    return false;
}

bool readPvr3(Stream& stream, const unsigned char* header, TextureLevels& levels) {
    static constexpr GLenum kFormats[] = {
        GL_COMPRESSED_RGB_PVRTC_2BPPV1_IMG, GL_COMPRESSED_RGBA_PVRTC_2BPPV1_IMG,
        GL_COMPRESSED_RGB_PVRTC_4BPPV1_IMG, GL_COMPRESSED_RGBA_PVRTC_4BPPV1_IMG};
    const std::uint32_t formatLow = le32(header + 8);
    const std::uint32_t formatHigh = le32(header + 12);
    if (formatHigh != 0 || formatLow > 3) {
        return false;
    }
    const std::uint32_t faces = std::min(le32(header + 40), kMaxFaces);
    const std::uint32_t metadataBytes = le32(header + 48);
    if (faces == 0 || metadataBytes > bytesLeft(stream)) {
        return false;
    }
    setPvrLevels(levels, kFormats[formatLow], le32(header + 28), le32(header + 24),
                 le32(header + 44));

    std::vector<unsigned char> metadata(metadataBytes);
    if (metadataBytes != 0 && stream.read(metadata.data(), 1, metadataBytes) != metadataBytes) {
        return false;
    }
    std::vector<GLenum> targets = standardFaceTargets(faces);
    if (faces > 1) {
        readPvr3FaceOrder(metadata, targets);
        levels.type = GL_TEXTURE_CUBE_MAP;
    }
    const GLenum format = levels.internalFormat;
    const std::uint64_t bytes = layOutPieces(
        levels, targets, PieceOrder::LevelMajor,
        [format](unsigned int w, unsigned int h) { return pvrtcLevelBytes(format, w, h); });
    return readData(stream, bytes, levels);
}

bool readPvr2(Stream& stream, const unsigned char* header, TextureLevels& levels) {
    if (std::memcmp(header + 44, "PVR!", 4) != 0) {
        return false;
    }
    const std::uint32_t flags = le32(header + 16);
    const std::uint32_t bitsPerPixel = le32(header + 24);
    const std::uint32_t alphaMask = le32(header + 40);
    GLenum format;
    if (bitsPerPixel == 2) {
        format = GL_COMPRESSED_RGBA_PVRTC_2BPPV1_IMG;
    } else if (bitsPerPixel == 4) {
        format = GL_COMPRESSED_RGBA_PVRTC_4BPPV1_IMG;
    } else {
        return false;
    }
    if (alphaMask == 0) {
        format -= 2;  // the RGB variant
    }
    if (flags & kPvr2Volume) {
        return false;
    }
    const std::uint32_t faces = (flags & kPvr2CubeMap) ? std::min(le32(header + 48), kMaxFaces) : 1;
    if (faces == 0) {
        return false;
    }
    setPvrLevels(levels, format, le32(header + 8), le32(header + 4),
                 static_cast<std::uint64_t>(le32(header + 12)) + 1);
    if (faces > 1) {
        levels.type = GL_TEXTURE_CUBE_MAP;
    }
    const std::uint64_t bytes = layOutPieces(
        levels, standardFaceTargets(faces), PieceOrder::LevelMajor,
        [format](unsigned int w, unsigned int h) { return pvrtcLevelBytes(format, w, h); });
    // The levels must lie within the data the header declares.
    return bytes <= le32(header + 20) && readData(stream, bytes, levels);
}

// The byte a colour mask selects: 0 for 0xFF up to 3 for 0xFF000000; -1 for any other mask.
int maskByte(std::uint32_t mask) {
    for (int byte = 0; byte < 4; ++byte) {
        if (mask == 0xFFu << (8 * byte)) {
            return byte;
        }
    }
    return -1;
}

struct DdsPixels {
    GLenum format = 0;                         // compressed format, or GL_RGB / GL_RGBA
    std::uint32_t blockBytes = 0;              // compressed only
    std::array<int, 4> source = {0, 1, 2, 3};  // byte of each output channel within a pixel
    bool swizzle = false;
};

bool readDdsPixelFormat(const unsigned char* header, DdsPixels& pixels) {
    const std::uint32_t flags = le32(header + 76);
    if (flags & kDdsFourCc) {
        static const struct {
            std::uint32_t code;
            GLenum format;
            std::uint32_t blockBytes;
        } kFormats[] = {{fourCc("DXT1"), GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 8},
                        {fourCc("DXT3"), GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 16},
                        {fourCc("DXT5"), GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 16},
                        {fourCc("ETC1"), GL_ETC1_RGB8_OES, 8},
                        {fourCc("ATC "), GL_ATC_RGB_AMD, 8},
                        {fourCc("ATCA"), GL_ATC_RGBA_EXPLICIT_ALPHA_AMD, 16},
                        {fourCc("ATCI"), GL_ATC_RGBA_INTERPOLATED_ALPHA_AMD, 16}};
        const std::uint32_t code = le32(header + 80);
        for (const auto& known : kFormats) {
            if (known.code == code) {
                pixels.format = known.format;
                pixels.blockBytes = known.blockBytes;
                return true;
            }
        }
        return false;
    }
    if (!(flags & kDdsRgb)) {
        return false;
    }
    const std::uint32_t bitCount = le32(header + 84);
    const int red = maskByte(le32(header + 88));
    const int green = maskByte(le32(header + 92));
    const int blue = maskByte(le32(header + 96));
    if (bitCount == 32) {
        const int alpha = maskByte(le32(header + 100));
        const bool rgb = red == 0 && green == 1 && blue == 2;
        const bool bgr = red == 2 && green == 1 && blue == 0;
        if (alpha != 3 || !(rgb || bgr)) {
            return false;
        }
        pixels.format = GL_RGBA;
        pixels.source = {red, green, blue, alpha};
        pixels.swizzle = bgr;
        return true;
    }
    if (bitCount == 24) {
        if (red < 0 || red > 2 || green < 0 || green > 2 || blue < 0 || blue > 2) {
            return false;
        }
        pixels.format = GL_RGB;
        pixels.source = {red, green, blue, 3};
        pixels.swizzle = !(red == 0 && green == 1 && blue == 2);
        return true;
    }
    return false;
}

void swizzleToRgbOrder(TextureLevels& levels, const DdsPixels& pixels) {
    const std::size_t channels = pixels.format == GL_RGBA ? 4 : 3;
    unsigned char pixel[4];
    for (std::size_t at = 0; at + channels <= levels.data.size(); at += channels) {
        for (std::size_t c = 0; c < channels; ++c) {
            pixel[c] = levels.data[at + pixels.source[c]];
        }
        std::memcpy(&levels.data[at], pixel, channels);
    }
}

}  // namespace

unsigned int maxLevelCount(unsigned int width, unsigned int height) {
    unsigned int side = std::max(width, height);
    unsigned int count = 1;
    while (side > 1) {
        side /= 2;
        ++count;
    }
    return count;
}

std::uint64_t bytesLeft(Stream& stream) {
    const long position = stream.position();
    const std::size_t length = stream.length();
    return position >= 0 && static_cast<std::size_t>(position) <= length ? length - position : 0;
}

bool readPvrLevels(Stream& stream, TextureLevels& levels) {
    unsigned char header[kPvrHeaderBytes];
    if (stream.read(header, 1, sizeof(header)) != sizeof(header)) {
        return false;
    }
    return le32(header) == kPvr3Version ? readPvr3(stream, header, levels)
                                        : readPvr2(stream, header, levels);
}

bool readDdsLevels(Stream& stream, TextureLevels& levels) {
    unsigned char header[kDdsHeaderBytes];
    if (stream.read(header, 1, sizeof(header)) != sizeof(header) ||
        std::memcmp(header, "DDS ", 4) != 0) {
        return false;
    }
    const unsigned char* fields = header + 4;
    const std::uint32_t caps2 = le32(fields + 108);
    if (caps2 & kDdsVolume) {
        return false;
    }
    DdsPixels pixels;
    if (!readDdsPixelFormat(fields, pixels)) {
        return false;
    }
    std::vector<GLenum> targets;
    if (caps2 & kDdsCubeMap) {
        for (std::uint32_t face = 0; face < kMaxFaces; ++face) {
            if (caps2 & (kDdsCubeFaceBits << face)) {
                targets.push_back(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face);
            }
        }
        if (targets.empty()) {
            return false;
        }
        levels.type = GL_TEXTURE_CUBE_MAP;
    } else {
        targets.push_back(GL_TEXTURE_2D);
    }
    levels.dds = true;
    levels.compressed = pixels.blockBytes != 0;
    levels.internalFormat = pixels.format;
    levels.height = le32(fields + 8);
    levels.width = le32(fields + 12);
    const std::uint32_t flags = le32(fields + 4);
    levels.levelCount = cappedLevels((flags & kDdsMipmapCount) ? le32(fields + 24) : 1,
                                     levels.width, levels.height);

    const std::uint64_t bytes = layOutPieces(
        levels, targets, PieceOrder::FaceMajor, [&pixels](unsigned int w, unsigned int h) {
            if (pixels.blockBytes != 0) {
                return saturatedProduct(pixels.blockBytes,
                                        std::max((std::uint64_t{w} + 3) / 4, std::uint64_t{1}),
                                        std::max((std::uint64_t{h} + 3) / 4, std::uint64_t{1}));
            }
            return saturatedProduct(w, h, pixels.format == GL_RGBA ? 4 : 3);
        });
    if (!readData(stream, bytes, levels)) {
        return false;
    }
    if (pixels.swizzle) {
        swizzleToRgbOrder(levels, pixels);
    }
    return true;
}

}  // namespace gameplay
