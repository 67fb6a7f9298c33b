// The flat renderer's texture import on untrusted sizes (decoded web images, labels and page
// snapshots): the input is a sequence of imports with any 32-bit sizes and pixel bytes from the
// input, uses and destroys, on the no-op GL table. The side limit is 1024, so every accepted
// size has a real source buffer; a refused size gets a 16-byte one, which it must never read.
// At the end the memory count must be back where it started.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "engine3d/testing/gl_no_op.h"
#include "render/scene/resources/texture.h"

namespace {

using norvaso::sdk_render_core::Texture;
using norvaso::sdk_render_core::TextureUtil;

struct Reader {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
    bool more() const { return at < size; }
    std::uint8_t byte() { return at < size ? data[at++] : 0; }
    std::int32_t int32() {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            v |= static_cast<std::uint32_t>(byte()) << (8 * i);
        }
        return static_cast<std::int32_t>(v);
    }
};

bool accepted(std::int32_t w, std::int32_t h) {
    if (w <= 0 || h <= 0) {
        return false;
    }
    return TextureUtil::roundUpToNextPowerOfTwo(static_cast<std::uint32_t>(w)) <= 1024 &&
           TextureUtil::roundUpToNextPowerOfTwo(static_cast<std::uint32_t>(h)) <= 1024;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    gameplay::testkit::NoOpGl noOp;
    Texture::setMaxTextureSide(1024);
    const std::int64_t start = Texture::getTextureMemUsed();
    {
        std::array<std::unique_ptr<Texture>, 3> textures;
        for (auto& t : textures) {
            t = std::make_unique<Texture>();
        }
        Reader in{data, size};
        int steps = 0;
        while (in.more() && steps++ < 64) {
            const std::uint8_t op = in.byte();
            Texture& texture = *textures[(op >> 2) % textures.size()];
            switch (op & 3) {
                case 0: {
                    const std::int32_t w = in.int32();
                    const std::int32_t h = in.int32();
                    const bool unpremultiply = (in.byte() & 1) != 0;
                    std::vector<std::uint8_t> source(
                        accepted(w, h) ? static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4 : 16);
                    for (std::size_t i = 0; i < source.size(); ++i) {
                        source[i] = in.more() ? in.byte() : static_cast<std::uint8_t>(i * 31);
                    }
                    const bool ok = texture.importImageData(w, h, source.data(), unpremultiply);
                    if (ok != accepted(w, h)) {
                        std::abort();
                    }
                    break;
                }
                case 1:
                    texture.use();
                    break;
                case 2:
                    textures[(op >> 2) % textures.size()] = std::make_unique<Texture>();
                    break;
                default:
                    texture.deleteTexture();
                    break;
            }
        }
    }
    Texture::deleteFreedTextureIds();
    Texture::setMaxTextureSide(16384);
    if (Texture::getTextureMemUsed() != start) {
        std::abort();
    }
    return 0;
}
