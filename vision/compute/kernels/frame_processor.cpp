#include "vision/compute/kernels/frame_processor.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

#include "vision/base/layer_views.h"
#include "vision/compute/engine/compute_engine.h"

namespace ostrel {

namespace {

using norvaso::sdk::CameraFramePlane;
using norvaso::sdk::ColorSpace;

// Rows of a plane as packed rows: the plane's own bytes when its rows are packed, else a copy.
class PackedRows {
public:
    const unsigned char* data() const { return copy_.empty() ? data_ : copy_.data(); }

    // `rows` rows of `rowBytes` bytes starting `offset` bytes into the plane, of which the last
    // needs only `lastRowBytes`. The plane's row stride applies when it exceeds `rowBytes`;
    // otherwise the rows are packed. Nothing when the plane is too short.
    static std::optional<PackedRows> of(const CameraFramePlane& plane, std::size_t rowBytes, std::size_t rows,
                                        std::size_t lastRowBytes, std::uint64_t offset = 0) {
        const auto* bytes = static_cast<const unsigned char*>(plane.getData());
        if (bytes == nullptr || rows == 0) return std::nullopt;
        const std::size_t stride = rowStride(plane, rowBytes);
        const std::uint64_t needed = offset + static_cast<std::uint64_t>(rows - 1) * stride + lastRowBytes;
        if (needed > plane.getDataSize()) return std::nullopt;
        PackedRows packed;
        packed.data_ = bytes + offset;
        if (stride == rowBytes) return packed;
        packed.copy_.assign(rowBytes * rows, 0);
        for (std::size_t row = 0; row < rows; ++row)
            std::memcpy(packed.copy_.data() + row * rowBytes, packed.data_ + row * stride,
                        row + 1 == rows ? lastRowBytes : rowBytes);
        return packed;
    }

    // Distance between row starts: the plane's stride when it exceeds a packed row, else packed.
    static std::size_t rowStride(const CameraFramePlane& plane, std::size_t rowBytes) {
        const int stride = plane.getRowStride();
        return stride > 0 && static_cast<std::size_t>(stride) > rowBytes ? static_cast<std::size_t>(stride)
                                                                          : rowBytes;
    }

private:
    const unsigned char* data_ = nullptr;
    std::vector<unsigned char> copy_;
};

Image<unsigned char> emptyImage() { return Image<unsigned char>(0, 0, nullptr, FrameColorSpaceGreyscale); }

struct FrameView {
    ColorSpace colorSpace;
    std::size_t width, height;
    std::vector<CameraFramePlane> planes;
};

std::optional<FrameView> view(norvaso::sdk::ManagedCameraFrame& frame) {
    const auto& metadata = frame.getColorMetadata();
    const auto size = metadata.getPixelSize();
    if (size.width < 1 || size.height < 1) return std::nullopt;
    FrameView v{metadata.getFrameColorSpace(), static_cast<std::size_t>(size.width),
                static_cast<std::size_t>(size.height), frame.getRequestedData()};
    if (v.planes.empty()) return std::nullopt;
    return v;
}

std::optional<PackedRows> luma(const FrameView& v) {
    return PackedRows::of(v.planes[0], v.width, v.height, v.width);
}

}  // namespace

Image<unsigned char> FrameProcessor::extractGreyscaleImageFromSDKFrame(norvaso::sdk::ManagedCameraFrame& frame) {
    Image<unsigned char> result = emptyImage();
    const auto v = view(frame);
    if (!v) return result;
    const int w = static_cast<int>(v->width), h = static_cast<int>(v->height);
    if (v->colorSpace == ColorSpace::RGB || v->colorSpace == ColorSpace::RGBA) {
        const bool alpha = v->colorSpace == ColorSpace::RGBA;
        const std::size_t rowBytes = v->width * (alpha ? 4 : 3);
        const auto rows = PackedRows::of(v->planes[0], rowBytes, v->height, rowBytes);
        if (!rows) return result;
        WrappedLayer<unsigned char> layer;
        layer.width = w;
        layer.height = h;
        layer.stride = w;
        layer.colorSpace = alpha ? FrameColorSpaceRGBA : FrameColorSpaceRGB;
        layer.channels = channelsOf(layer.colorSpace);
        layer.data = const_cast<unsigned char*>(rows->data());
        Image<unsigned char>::convertToGreyscale(layer, result);
        return result;
    }
    // Every other layout starts with its luma plane.
    const auto rows = luma(*v);
    if (rows) result.resize(w, h, rows->data(), 0, FrameColorSpaceGreyscale);
    return result;
}

Image<unsigned char> FrameProcessor::extractColorImageFromSDKFrame(norvaso::sdk::ManagedCameraFrame& frame) {
    Image<unsigned char> result = emptyImage();
    const auto v = view(frame);
    if (!v) return result;
    const int w = static_cast<int>(v->width), h = static_cast<int>(v->height);
    const std::size_t chromaRows = (v->height + 1) / 2;
    // The conversions read the chroma of the even columns only.
    const std::size_t evenWidth = v->width & ~std::size_t{1};
    cmp::ComputeEngine* engine = cmp::ComputeEngine::get_instance();

    switch (v->colorSpace) {
        case ColorSpace::YUV_420_NV21: {
            const auto y = luma(*v);
            if (!y) return result;
            // A single plane carries the chroma rows right after the luma rows.
            const bool onePlane = v->planes.size() == 1;
            const CameraFramePlane& plane = onePlane ? v->planes[0] : v->planes[1];
            const std::uint64_t offset = onePlane ? PackedRows::rowStride(plane, v->width) * v->height : 0;
            const auto chroma =
                evenWidth == 0 ? y : PackedRows::of(plane, v->width, chromaRows, evenWidth, offset);
            if (!chroma) return result;
            result.resize(w, h, nullptr, 0, FrameColorSpaceRGB);
            engine->yuv_nv21_to_rgb(result.data, y->data(), chroma->data(), w, h);
            return result;
        }
        case ColorSpace::YUV_420_888: {
            if (v->planes.size() < 3) return result;
            const auto y = luma(*v);
            if (!y) return result;
            const auto cb = evenWidth == 0 ? y : PackedRows::of(v->planes[1], evenWidth, chromaRows, evenWidth - 1);
            const auto cr = evenWidth == 0 ? y : PackedRows::of(v->planes[2], evenWidth, chromaRows, evenWidth - 1);
            if (!cb || !cr) return result;
            result.resize(w, h, nullptr, 0, FrameColorSpaceRGB);
            engine->yuv_420_to_rgb(result.data, y->data(), cb->data(), cr->data(), w, h);
            return result;
        }
        case ColorSpace::RGB: {
            const std::size_t rowBytes = v->width * 3;
            const auto rows = PackedRows::of(v->planes[0], rowBytes, v->height, rowBytes);
            if (rows) result.resize(w, h, rows->data(), 0, FrameColorSpaceRGB);
            return result;
        }
        default: return result;
    }
}

namespace {

// A vertex coordinate truncated to an integer, held within the 32-bit range.
std::int64_t truncated(float value) {
    const float t = std::trunc(value);
    if (t <= -2147483648.0f) return INT32_MIN;
    if (t >= 2147483647.0f) return INT32_MAX;
    return static_cast<std::int64_t>(t);
}

// One side of the polygon walking from the top vertex through the vertex list in one
// direction. Its current edge runs from (startX, startY) to vertex `end`; its x on a row is
// stepped with the integer error term: starting at 2|dx| - |dy|, before each further row x moves
// by the sign of dx while the error is not negative (subtracting 2|dy| each time), and after the
// row the error grows by 2|dx|. The x after k rows is therefore found directly.
struct Chain {
    int direction = 1;
    int end = 0;
    std::int64_t startX = 0, startY = 0, endX = 0, endY = 0;

    std::int64_t xAt(std::int64_t y) const {
        const std::int64_t k = y - startY;
        const std::int64_t dx = endX - startX, dy = endY - startY;
        if (k <= 0 || dy == 0) return startX;
        const std::int64_t a = 2 * std::abs(dx), b = 2 * std::abs(dy);
        const std::int64_t error = a - std::abs(dy) + (k - 1) * a;
        const std::int64_t steps = error >= 0 ? error / b + 1 : 0;
        return startX + (dx < 0 ? -steps : steps);
    }
};

}  // namespace

template <typename T>
void FrameProcessor::drawFilledConvexPolygon(BaseLayer<T>& layer, const std::vector<TooN::Vector<2, float>>& vertices,
                                             T value) {
    const int n = static_cast<int>(vertices.size());
    if (n < 2) return;
    std::vector<std::int64_t> xs(n), ys(n);
    for (int i = 0; i < n; ++i) {
        if (std::isnan(vertices[i][0]) || std::isnan(vertices[i][1])) return;
        xs[i] = truncated(vertices[i][0]);
        ys[i] = truncated(vertices[i][1]);
    }
    int top = 0, bottom = 0;
    for (int i = 1; i < n; ++i) {
        if (ys[i] < ys[top]) top = i;
        if (ys[i] > ys[bottom]) bottom = i;
    }
    if (top == bottom) return;
    const std::int64_t bottomY = ys[bottom];
    const auto next = [n](int index, int direction) { return (index + direction + n) % n; };

    // Moves a chain at row y on to its next edge: the next vertex in its direction below the
    // row, passing vertices on the row. False when the walk turns upwards (or goes round), which
    // for a convex polygon means both sides have met at the bottom.
    const auto advance = [&](Chain& chain, std::int64_t y, std::int64_t x) {
        int index = chain.end;
        for (int walked = 0; walked < n; ++walked) {
            index = next(index, chain.direction);
            if (ys[index] < y) return false;
            if (ys[index] > y) {
                chain.startX = x;
                chain.startY = y;
                chain.end = index;
                chain.endX = xs[index];
                chain.endY = ys[index];
                return true;
            }
        }
        return false;
    };

    // Both chains first pass the vertices on the top row; their x is the last one's.
    Chain chains[2];
    for (int c = 0; c < 2; ++c) {
        Chain& chain = chains[c];
        chain.direction = c == 0 ? -1 : 1;
        chain.end = top;
        int last = top;
        for (int walked = 0; walked < n && ys[next(last, chain.direction)] == ys[top]; ++walked)
            last = next(last, chain.direction);
        chain.end = last;
        if (!advance(chain, ys[top], xs[last])) return;
    }
    Chain& backward = chains[0];
    Chain& forward = chains[1];

    const std::int64_t width = layer.width, height = layer.height;
    std::int64_t y = ys[top];
    while (true) {
        const std::int64_t xa = backward.xAt(y), xb = forward.xAt(y);
        if (y >= 0 && y < height) {
            // From xa towards xb, xb itself excluded.
            std::int64_t first = xa < xb ? xa : xb + 1, last = xa < xb ? xb - 1 : xa;
            if (xa == xb) last = first - 1;
            first = std::max<std::int64_t>(first, 0);
            last = std::min<std::int64_t>(last, width - 1);
            for (std::int64_t x = first; x <= last; ++x) *layer.ptr(static_cast<int>(x), static_cast<int>(y)) = value;
        }
        if (y >= bottomY) break;
        bool done = false;
        for (Chain* chain : {&backward, &forward}) {
            if (chain->endY <= y && !advance(*chain, y, chain->xAt(y))) done = true;
        }
        if (done) break;
        // Rows above the layer are passed in one step up to the next vertex row.
        std::int64_t nextY = y + 1;
        if (nextY < 0) nextY = std::min<std::int64_t>(0, std::min(backward.endY, forward.endY));
        if (nextY >= height) break;
        y = nextY;
    }
}

template void FrameProcessor::drawFilledConvexPolygon<unsigned char>(BaseLayer<unsigned char>&,
                                                                     const std::vector<TooN::Vector<2, float>>&,
                                                                     unsigned char);
template void FrameProcessor::drawFilledConvexPolygon<bool>(BaseLayer<bool>&,
                                                            const std::vector<TooN::Vector<2, float>>&, bool);

void FrameProcessor::drawPoint(BaseLayer<unsigned char>& layer, int x, int y, unsigned char value, int size) {
    if (x < 0 || y < 0 || x >= layer.width || y >= layer.height) return;
    const int half = size / 2;
    const int top = std::max(y - half, 0), left = std::max(x - half, 0);
    const int rows = std::min(size, layer.height - 1 - top);
    const int span = std::min(size, layer.width - 1 - left);
    if (rows < 1 || span < 1) return;
    for (int row = top; row < top + rows; ++row) std::memset(layer.ptr(left, row), value, static_cast<std::size_t>(span));
}

}  // namespace ostrel
