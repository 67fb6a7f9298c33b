#pragma once

// Evaluates a draw the Metal stand-in recorded on the CPU, from the arithmetic the camera
// library's fragment functions are specified with: the quad's two triangles rasterised at pixel
// centres, texture coordinates interpolated, each texture sampled with the recorded sampler
// (linear when magnified or 1:1, the minification filter otherwise; repeat or clamp), and the
// function chosen by its name. It checks the renderer's indices, vertex data, texture slots and
// sampler, not the shading-language text.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "gpu/rgba_image.h"
#include "platform/shims/metal/metal.h"

namespace norvaso::metal_testing {

inline double sampleChannel(const metal::MTLTexture& texture, const metal::MTLSamplerDescriptor& sampler,
                            int channel, double s, double t, int targetWidth) {
    const int w = static_cast<int>(texture.width()), h = static_cast<int>(texture.height());
    const std::size_t bpp = metal::bytesPerPixel(texture.pixelFormat());
    const bool repeat = sampler.sAddressMode == metal::MTLSamplerAddressMode::Repeat;
    const auto wrap = [repeat](int i, int n) { return repeat ? ((i % n) + n) % n : std::clamp(i, 0, n - 1); };
    const auto texel = [&](int x, int y) {
        return texture.contents()[(static_cast<std::size_t>(wrap(y, h)) * w + wrap(x, w)) * bpp + channel] / 255.0;
    };
    const bool minified = w > targetWidth;
    const metal::MTLSamplerMinMagFilter filter = minified ? sampler.minFilter : sampler.magFilter;
    if (filter == metal::MTLSamplerMinMagFilter::Nearest) {
        return texel(static_cast<int>(std::floor(s * w)), static_cast<int>(std::floor(t * h)));
    }
    const double x = s * w - 0.5, y = t * h - 0.5;
    const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
    const double fx = x - x0, fy = y - y0;
    return (1 - fy) * ((1 - fx) * texel(x0, y0) + fx * texel(x0 + 1, y0)) +
           fy * ((1 - fx) * texel(x0, y0 + 1) + fx * texel(x0 + 1, y0 + 1));
}

inline std::array<double, 3> fragment(const metal::MTLDrawRecord& draw, double s, double t, int targetWidth) {
    const std::string& name = draw.pipeline->fragmentFunctionName();
    const metal::MTLSamplerDescriptor& sampler = draw.fragmentSampler->descriptor();
    const auto sample = [&](int slot, int channel) {
        return sampleChannel(*draw.fragmentTextures[slot], sampler, channel, s, t, targetWidth);
    };
    const auto yuv = [](double y, double u, double v) {
        return std::array<double, 3>{y + 1.57481 * v, y - 0.18732 * u - 0.46813 * v, y + 1.8556 * u};
    };
    if (name == "NVFragmentCameraRendererRgb") return {sample(0, 0), sample(0, 1), sample(0, 2)};
    if (name == "NVFragmentCameraRendererYuvNV21") return yuv(sample(0, 0), sample(1, 0) - 0.5, sample(1, 1) - 0.5);
    if (name == "NVFragmentCameraRendererYuvNV21CrFirst") {
        return yuv(sample(0, 0), sample(1, 1) - 0.5, sample(1, 0) - 0.5);
    }
    if (name == "NVFragmentCameraRendererYuvYV12") return yuv(sample(0, 0), sample(1, 0) - 0.5, sample(2, 0) - 0.5);
    return {1, 0, 0};  // "NVFragmentCameraRendererSimple"
}

// The draw into a target of `width` x `height`, rows top first; uncovered pixels stay (0, 0, 0, 0).
inline gpu::RgbaImage evaluateDraw(const metal::MTLDrawRecord& draw, int width, int height) {
    gpu::RgbaImage image{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4, 0)};
    if (!draw.pipeline || !draw.vertexBuffer || !draw.indexBuffer || !draw.fragmentSampler) return image;
    std::vector<float> vertices(draw.vertexBuffer->length() / sizeof(float));
    std::memcpy(vertices.data(), draw.vertexBuffer->contents(), vertices.size() * sizeof(float));
    std::vector<std::uint16_t> indices(draw.indexCount);
    std::memcpy(indices.data(), draw.indexBuffer->contents(), indices.size() * sizeof(std::uint16_t));
    std::vector<bool> covered(static_cast<std::size_t>(width) * height, false);
    for (std::size_t triangle = 0; triangle + 2 < indices.size(); triangle += 3) {
        const float* v[3];
        for (int k = 0; k < 3; ++k) v[k] = &vertices.at(indices[triangle + k] * 4u);
        const double area = (v[1][0] - v[0][0]) * (v[2][1] - v[0][1]) - (v[2][0] - v[0][0]) * (v[1][1] - v[0][1]);
        if (area == 0) continue;
        for (int py = 0; py < height; ++py) {
            for (int px = 0; px < width; ++px) {
                // Pixel centres in normalised device coordinates; the first row is the top (y = 1).
                const double x = (px + 0.5) / width * 2 - 1, y = 1 - (py + 0.5) / height * 2;
                const auto edge = [&](const float* a, const float* b) {
                    return ((b[0] - a[0]) * (y - a[1]) - (x - a[0]) * (b[1] - a[1])) / area;
                };
                const double w0 = edge(v[1], v[2]), w1 = edge(v[2], v[0]), w2 = edge(v[0], v[1]);
                const std::size_t at = static_cast<std::size_t>(py) * width + px;
                if (w0 < 0 || w1 < 0 || w2 < 0 || covered[at]) continue;
                covered[at] = true;
                const double s = w0 * v[0][2] + w1 * v[1][2] + w2 * v[2][2];
                const double t = w0 * v[0][3] + w1 * v[1][3] + w2 * v[2][3];
                const std::array<double, 3> rgb = fragment(draw, s, t, width);
                for (int c = 0; c < 3; ++c) {
                    image.pixels[at * 4 + c] =
                        static_cast<std::uint8_t>(std::lround(std::clamp(rgb[c], 0.0, 1.0) * 255));
                }
                image.pixels[at * 4 + 3] = 255;
            }
        }
    }
    return image;
}

}  // namespace norvaso::metal_testing
