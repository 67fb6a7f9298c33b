#include "vision/objecttracking/gpu/mesh_upload.h"

#include <GLES3/gl3.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cmath>
#include <limits>

namespace ostrel::meshupload {

namespace gpu = norvaso::gpu;

namespace {

std::uint8_t colourByte(float c) {
    if (!(c > 0.0f)) return 0;
    return static_cast<std::uint8_t>(std::min(255.0f, std::floor(255.0f * c)));
}

}  // namespace

gpu::GlObject makeTexture(int width, int height, bool rgba, const std::uint8_t* pixels, int filter) {
    gpu::GlObject texture = gpu::GlObject::generate(gpu::ObjectKind::Texture);
    glBindTexture(GL_TEXTURE_2D, texture.name());
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, rgba ? GL_RGBA8 : GL_R8, width, height, 0, rgba ? GL_RGBA : GL_RED,
                 GL_UNSIGNED_BYTE, pixels);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);
    return texture;
}

std::vector<std::uint8_t> diffuseRgba(const Layer<unsigned char>& image, int maxSide) {
    std::vector<std::uint8_t> rgba;
    if (image.width < 1 || image.height < 1 || image.width > maxSide || image.height > maxSide ||
        image.data == nullptr || image.stride < image.width || image.channels < 1 || image.channels > 4)
        return rgba;
    rgba.resize(4u * static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height));
    std::uint8_t* out = rgba.data();
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x, out += 4) {
            const unsigned char* in = image.ptr(x, y);
            switch (image.channels) {
                case 1: out[0] = out[1] = out[2] = in[0]; out[3] = 255; break;
                case 2: out[0] = out[1] = out[2] = in[0]; out[3] = in[1]; break;
                case 3: out[0] = in[0]; out[1] = in[1]; out[2] = in[2]; out[3] = 255; break;
                default: std::copy(in, in + 4, out); break;
            }
        }
    }
    return rgba;
}

std::vector<std::uint8_t> colourTexels(const Vec3f& colour) {
    const std::array<std::uint8_t, 4> texel = {colourByte(colour[0]), colourByte(colour[1]), colourByte(colour[2]),
                                               255};
    std::vector<std::uint8_t> texels(4 * kColourTextureSide * kColourTextureSide);
    for (std::size_t i = 0; i < texels.size(); i += 4) std::copy(texel.begin(), texel.end(), texels.begin() + i);
    return texels;
}

const Texture* textureOf(const Mesh& mesh, int textureId) {
    auto found = mesh.textures.find(textureId);
    if (found == mesh.textures.end()) found = mesh.textures.find(0);
    return found == mesh.textures.end() ? nullptr : &found->second;
}

gpu::GlObject diffuseTexture(const Mesh& mesh, int textureId, int maxSide) {
    const Texture* texture = textureOf(mesh, textureId);
    std::vector<std::uint8_t> rgba;
    if (texture) rgba = diffuseRgba(texture->diffuseTexImage, maxSide);
    if (!rgba.empty())
        return makeTexture(texture->diffuseTexImage.width, texture->diffuseTexImage.height, true, rgba.data(),
                           GL_LINEAR);
    const Vec3f colour = texture ? texture->diffuseReflectivity : TooN::Zeros;
    return makeTexture(kColourTextureSide, kColourTextureSide, true, colourTexels(colour).data(), GL_LINEAR);
}

std::pair<int, int> unpaddedSize(const Layer<unsigned char>& image) {
    const int width = std::max(0, image.width), height = std::max(0, image.height);
    // Without alpha, zero bytes are black texels like any other.
    const bool hasAlpha = image.channels == 2 || image.channels == 4;
    if (image.data == nullptr || !hasAlpha || image.stride < width) return {width, height};
    const auto zeroBytes = [&](int x0, int x1, int y0, int y1) {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const unsigned char* pixel = image.ptr(x, y);
                if (std::any_of(pixel, pixel + image.channels, [](unsigned char b) { return b != 0; })) return false;
            }
        return true;
    };
    int keptWidth = width, keptHeight = height;
    if (width % 4 == 0)
        while (keptWidth > 1 && width - keptWidth < 3 && zeroBytes(keptWidth - 1, keptWidth, 0, height)) --keptWidth;
    if (height % 4 == 0)
        while (keptHeight > 1 && height - keptHeight < 3 && zeroBytes(0, keptWidth, keptHeight - 1, keptHeight))
            --keptHeight;
    return {keptWidth, keptHeight};
}

UnpaddedTexture unpaddedDiffuseTexture(const Mesh& mesh, int textureId, int maxSide) {
    const Texture* texture = textureOf(mesh, textureId);
    UnpaddedTexture made;
    std::vector<std::uint8_t> rgba;
    if (texture) rgba = diffuseRgba(texture->diffuseTexImage, maxSide);
    if (rgba.empty()) {
        made.texture = diffuseTexture(mesh, textureId, maxSide);
        return made;
    }
    const int width = texture->diffuseTexImage.width, height = texture->diffuseTexImage.height;
    const auto [keptWidth, keptHeight] = unpaddedSize(texture->diffuseTexImage);
    // Rows shortened in place: each kept row moves to or before where it was.
    for (int y = 0; y < keptHeight; ++y)
        std::copy_n(rgba.begin() + 4 * static_cast<std::ptrdiff_t>(y) * width, 4 * keptWidth,
                    rgba.begin() + 4 * static_cast<std::ptrdiff_t>(y) * keptWidth);
    made.texture = makeTexture(keptWidth, keptHeight, true, rgba.data(), GL_LINEAR);
    made.spanU = static_cast<float>(keptWidth) / static_cast<float>(width);
    made.spanV = static_cast<float>(keptHeight) / static_cast<float>(height);
    return made;
}

TextureTiles textureTiles(const std::vector<float>& texCoords, float spanU, float spanV) {
    // Coordinates of 0 and 1 come back from the padding's rescaling a rounding away.
    constexpr float kSlack = 1e-4f;
    constexpr int kLimit = TextureTiles::kTileLimit;
    double lowU = 0.0, highU = 1.0, lowV = 0.0, highV = 1.0;
    for (std::size_t i = 0; i + 1 < texCoords.size(); i += 2) {
        const double u = texCoords[i] / static_cast<double>(spanU), v = texCoords[i + 1] / static_cast<double>(spanV);
        lowU = std::isfinite(u) ? std::min(lowU, u) : -kLimit;
        highU = std::isfinite(u) ? std::max(highU, u) : kLimit;
        lowV = std::isfinite(v) ? std::min(lowV, v) : -kLimit;
        highV = std::isfinite(v) ? std::max(highV, v) : kLimit;
    }
    const auto first = [](double low) { return static_cast<int>(std::clamp(std::floor(low + kSlack), -1.0 * kLimit, 0.0)); };
    const auto end = [](double high) { return static_cast<int>(std::clamp(std::ceil(high - kSlack), 1.0, 1.0 * kLimit)); };
    TextureTiles tiles;
    tiles.u0 = first(lowU);
    tiles.u1 = end(highU);
    tiles.v0 = first(lowV);
    tiles.v1 = end(highV);
    return tiles;
}

bool uploadSubMesh(const SubMeshData& subMesh, SubMeshBuffers& buffers) {
    const std::size_t vertexCount = subMesh.renderPositions.size() / 3;
    if (vertexCount == 0 || vertexCount > static_cast<std::size_t>(std::numeric_limits<GLsizei>::max() / 3))
        return false;
    buffers.textureId = subMesh.textureId;
    buffers.vertexCount = static_cast<int>(vertexCount);
    std::vector<float> texCoords = subMesh.renderTexCoords;
    texCoords.resize(2 * vertexCount, 0.0f);
    buffers.positions = gpu::GlObject::generate(gpu::ObjectKind::Buffer);
    glBindBuffer(GL_ARRAY_BUFFER, buffers.positions.name());
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(3 * vertexCount * sizeof(float)),
                 subMesh.renderPositions.data(), GL_STATIC_DRAW);
    buffers.texCoords = gpu::GlObject::generate(gpu::ObjectKind::Buffer);
    glBindBuffer(GL_ARRAY_BUFFER, buffers.texCoords.name());
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(texCoords.size() * sizeof(float)), texCoords.data(),
                 GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return true;
}

std::pair<float, float> depthRangeAround(float distance, float radius) {
    float near = distance - 1.05f * radius;
    float far = distance + 1.05f * radius;
    if (near < 0.001f * radius) {
        far += 0.001f * radius - near;
        near = 0.001f * radius;
    }
    return {near, far};
}

}  // namespace ostrel::meshupload
