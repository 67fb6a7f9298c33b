#pragma once

// What the renderers of the object mesh share when they upload it: the mesh textures as RGBA
// GL textures and the mesh's scale, each checked the same way for a stored (untrusted) mesh.

#include <cstdint>
#include <utility>
#include <vector>

#include "gpu/gl_object.h"
#include "vision/base/layer.h"
#include "vision/objecttracking/mesh.h"

namespace ostrel::meshupload {

// Side of the texture that stands in for a texture without pixels: its diffuse colour.
inline constexpr int kColourTextureSide = 8;

// An RGBA8 texture of width x height from tightly packed rows (first row at t = 0), `filter`
// for both filters, clamped to the edge; the 2-D texture binding is 0 on return. Needs a
// current layer context (see GlObject::generate).
norvaso::gpu::GlObject makeTexture(int width, int height, bool rgba, const std::uint8_t* pixels, int filter);

// The image as RGBA rows, whatever its channels (a stored mesh may carry grey, grey with alpha or
// RGB layers); empty when it has no pixels, an unknown layout or a side beyond maxSide.
std::vector<std::uint8_t> diffuseRgba(const Layer<unsigned char>& image, int maxSide);

// kColourTextureSide^2 RGBA texels of the colour (floor(255 c) per channel, clamped; alpha 255).
std::vector<std::uint8_t> colourTexels(const Vec3f& colour);

// Mesh::getTexture's choice (the key, else key 0) without inserting into the shared mesh; null
// when neither exists.
const Texture* textureOf(const Mesh& mesh, int textureId);

// The GL texture (linear filtering) of the mesh texture `textureId` as textureOf chooses it: its
// diffuse image as RGBA, or, without a usable image, a colour texture of its diffuse colour (black
// when the mesh has no such texture).
norvaso::gpu::GlObject diffuseTexture(const Mesh& mesh, int textureId, int maxSide);

// The image's width and height without the padding the mesh's processing appends
// (Mesh::ensureMultipleOf4Textures: up to 3 columns on the right and rows at the end, all bytes
// zero, alpha included, so that each side is a multiple of 4). Texture coordinates in [0, 1] of
// the image as read span [0, unpadded / padded] of the padded one. Padding is looked for only in
// images with alpha (the reader's are RGBA; a zero byte of a grey or RGB image is black) and on
// sides that are multiples of 4; an image whose own last columns or rows are fully transparent
// black loses up to three of them, which changes nothing visible.
std::pair<int, int> unpaddedSize(const Layer<unsigned char>& image);

// A texture that repeats in the texture coordinates of the stored mesh: the GL texture of the
// unpadded image and the span of the coordinates that covers it once (1 x 1 for a colour texture).
struct UnpaddedTexture {
    norvaso::gpu::GlObject texture;
    float spanU = 1.0f, spanV = 1.0f;
};
// diffuseTexture's choice, with the image cropped to unpaddedSize: coordinates divided by the
// span address the texture, the image once over [0, 1].
UnpaddedTexture unpaddedDiffuseTexture(const Mesh& mesh, int textureId, int maxSide);

// The copies of a texture that texture coordinates reach, in spans of the image: tiles u0 .. u1 - 1
// across and v0 .. v1 - 1 down, tile (0, 0) the image itself. Coordinates within [0, 1] of the
// span (up to the rounding of the padding's rescaling) reach that tile alone, and the texture does
// not repeat. A side is limited to tiles -kTileLimit .. kTileLimit - 1: a stored mesh may carry
// coordinates of any size.
struct TextureTiles {
    static constexpr int kTileLimit = 8;
    int u0 = 0, u1 = 1, v0 = 0, v1 = 1;
    bool repeats() const { return u0 != 0 || u1 != 1 || v0 != 0 || v1 != 1; }
};
// The tiles of a list of u v pairs (a sub-mesh's render list); a coordinate that is not finite
// makes the texture repeat over the limit.
TextureTiles textureTiles(const std::vector<float>& texCoords, float spanU, float spanV);

// One sub-mesh's draw: its texture id, vertex count and static vertex buffers of positions (3
// floats a vertex) and texture coordinates (2 floats a vertex).
struct SubMeshBuffers {
    int textureId = -1;
    int vertexCount = 0;
    norvaso::gpu::GlObject positions, texCoords;
};

// Uploads the sub-mesh's render lists; texture coordinates that run short (a stored mesh may
// carry them so) read (0, 0), never past the list. false, making nothing, for a sub-mesh without
// vertices or with more than one draw takes. The array-buffer binding is 0 on return.
bool uploadSubMesh(const SubMeshData& subMesh, SubMeshBuffers& buffers);

// The depth range that holds a bounding sphere of `radius` whose centre lies `distance` ahead:
// distance -+ 1.05 radii, its near end kept at 0.001 radii at least (far grows by as much).
std::pair<float, float> depthRangeAround(float distance, float radius);

}  // namespace ostrel::meshupload
