#include "gpu/read_back.h"

#include <GLES3/gl3.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace norvaso::gpu::detail {
namespace {

// The pixel-store parameter of GL_ANGLE_pack_reverse_row_order (from gl2ext.h, which needs the
// OpenGL ES 2 platform header before it).
constexpr GLenum kPackReverseRowOrder = 0x93A4;

}  // namespace

bool readRowsTopDown(int x, int glY, int width, int height, std::uint8_t* destination,
                     std::size_t rowStride, bool reverseRows) {
    if (reverseRows) {
        glPixelStorei(kPackReverseRowOrder, GL_TRUE);
        glReadPixels(x, glY, width, height, GL_RGBA, GL_UNSIGNED_BYTE, destination);
        glPixelStorei(kPackReverseRowOrder, GL_FALSE);
        return true;
    }
    // Bands small enough to stay in cache between the read and the turned-over copy.
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
    const int bandRows =
        static_cast<int>(std::max<std::size_t>(1, (std::size_t{64} << 10) / rowBytes));
    std::vector<std::uint8_t> band;
    if (!resizePixels(band, rowBytes * static_cast<std::size_t>(std::min(bandRows, height)))) {
        return false;
    }
    for (int first = 0; first < height; first += bandRows) {
        const int rows = std::min(bandRows, height - first);
        glReadPixels(x, glY + first, width, rows, GL_RGBA, GL_UNSIGNED_BYTE, band.data());
        for (int row = 0; row < rows; ++row) {
            // GL row `first + row` from the bottom is picture row height - 1 - (first + row).
            std::memcpy(
                destination + static_cast<std::size_t>(height - 1 - first - row) * rowStride,
                band.data() + static_cast<std::size_t>(row) * rowBytes, rowBytes);
        }
    }
    return true;
}

}  // namespace norvaso::gpu::detail
