#pragma once

// Test material for the camera background: pictures, their YUV layouts, a CPU reference of the
// shaders' colour conversion and drawing through the renderer into an off-screen target.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "gpu/offscreen_target.h"
#include "gpu/rgba_image.h"
#include "render/platform/camera/camera_frame_renderer.h"
#include "render/platform/camera/opengles_camera_frame_renderer.h"
#include "render/testing/gl_checks.h"

namespace norvaso::camera_testing {

using Bytes = std::vector<std::uint8_t>;

// Three-channel picture, rows top-down.
struct RgbPicture {
    int width = 0;
    int height = 0;
    Bytes rgb;
    const std::uint8_t* at(int x, int y) const { return rgb.data() + (y * width + x) * 3; }
};

// Smooth colour ramps crossed with saturated bars: red and blue differ strongly everywhere, so a
// chroma order mistake or a skewed row shows at once.
inline RgbPicture testPicture(int width, int height) {
    RgbPicture picture{width, height, Bytes(static_cast<std::size_t>(width) * height * 3)};
    const std::array<std::array<int, 3>, 6> bars{
        {{235, 30, 30}, {30, 200, 40}, {40, 50, 230}, {230, 220, 40}, {200, 40, 210}, {30, 210, 220}}};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = picture.rgb.data() + (y * width + x) * 3;
            if (y < height / 2) {
                const auto& bar = bars[static_cast<std::size_t>(x * 6 / width)];
                for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>(bar[c]);
            } else {
                p[0] = static_cast<std::uint8_t>(40 + 170 * x / std::max(1, width - 1));
                p[1] = static_cast<std::uint8_t>(60 + 120 * (y - height / 2) / std::max(1, height / 2));
                p[2] = static_cast<std::uint8_t>(210 - 170 * x / std::max(1, width - 1));
            }
        }
    }
    return picture;
}

inline std::uint8_t clampByte(double v) {
    return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

// Full-range BT.709, the inverse of the shaders' matrix.
inline std::array<std::uint8_t, 3> rgbToYuv(const std::uint8_t* rgb) {
    const double r = rgb[0], g = rgb[1], b = rgb[2];
    const double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    return {clampByte(y), clampByte((b - y) / 1.8556 + 128), clampByte((r - y) / 1.5748 + 128)};
}

// Planar 4:2:0 of a picture: chroma of each 2 × 2 block (the last row or column of an odd size
// has its own samples), so its planes are (width + 1) / 2 × (height + 1) / 2.
struct YuvPlanes {
    int width, height, chromaWidth, chromaHeight;
    Bytes y, u, v;
};

inline YuvPlanes toYuv420(const RgbPicture& picture) {
    YuvPlanes out{picture.width, picture.height, (picture.width + 1) / 2, (picture.height + 1) / 2,
                  {}, {}, {}};
    out.y.resize(static_cast<std::size_t>(picture.width) * picture.height);
    out.u.resize(static_cast<std::size_t>(out.chromaWidth) * out.chromaHeight);
    out.v.resize(out.u.size());
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) out.y[y * picture.width + x] = rgbToYuv(picture.at(x, y))[0];
    for (int cy = 0; cy < out.chromaHeight; ++cy) {
        for (int cx = 0; cx < out.chromaWidth; ++cx) {
            int su = 0, sv = 0, n = 0;
            for (int dy = 0; dy < 2; ++dy) {
                for (int dx = 0; dx < 2; ++dx) {
                    const int x = std::min(cx * 2 + dx, picture.width - 1);
                    const int y = std::min(cy * 2 + dy, picture.height - 1);
                    const auto yuv = rgbToYuv(picture.at(x, y));
                    su += yuv[1];
                    sv += yuv[2];
                    ++n;
                }
            }
            out.u[cy * out.chromaWidth + cx] = static_cast<std::uint8_t>((su + n / 2) / n);
            out.v[cy * out.chromaWidth + cx] = static_cast<std::uint8_t>((sv + n / 2) / n);
        }
    }
    return out;
}

// A one-channel texture of `width` × `height` sampled as GL does with linear filtering and
// clamped edges, at texture coordinate (s, t).
inline double sampleLinear(const std::function<double(int, int)>& texel, int width, int height,
                           double s, double t) {
    const double x = s * width - 0.5, y = t * height - 0.5;
    const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
    const double fx = x - x0, fy = y - y0;
    auto at = [&](int xi, int yi) {
        return texel(std::clamp(xi, 0, width - 1), std::clamp(yi, 0, height - 1));
    };
    return (1 - fy) * ((1 - fx) * at(x0, y0) + fx * at(x0 + 1, y0)) +
           fy * ((1 - fx) * at(x0, y0 + 1) + fx * at(x0 + 1, y0 + 1));
}

inline std::array<std::uint8_t, 3> yuvToRgb(double y, double u, double v) {
    u -= 0.5;
    v -= 0.5;
    return {clampByte(255 * (y + 1.57481 * v)), clampByte(255 * (y - 0.18732 * u - 0.46813 * v)),
            clampByte(255 * (y + 1.8556 * u))};
}

// What the 4:2:0 shaders draw for a frame of the planes' size into a target of the same size:
// luma at each pixel centre, chroma sampled linearly from textures of the chroma planes' size.
inline gpu::RgbaImage referenceOf(const YuvPlanes& planes) {
    gpu::RgbaImage image{planes.width, planes.height,
                         Bytes(static_cast<std::size_t>(planes.width) * planes.height * 4)};
    const int cw = planes.chromaWidth, ch = planes.chromaHeight;
    auto chroma = [&](const Bytes& plane) {
        return [&plane, &planes](int x, int y) { return plane[y * planes.chromaWidth + x] / 255.0; };
    };
    const auto uTexel = chroma(planes.u), vTexel = chroma(planes.v);
    for (int y = 0; y < planes.height; ++y) {
        for (int x = 0; x < planes.width; ++x) {
            const double s = (x + 0.5) / planes.width, t = (y + 0.5) / planes.height;
            const auto rgb = yuvToRgb(planes.y[y * planes.width + x] / 255.0,
                                      sampleLinear(uTexel, cw, ch, s, t),
                                      sampleLinear(vTexel, cw, ch, s, t));
            std::uint8_t* p = image.pixels.data() + (y * planes.width + x) * 4;
            p[0] = rgb[0];
            p[1] = rgb[1];
            p[2] = rgb[2];
            p[3] = 255;
        }
    }
    return image;
}

inline gpu::RgbaImage rgbaOf(const RgbPicture& picture) {
    gpu::RgbaImage image{picture.width, picture.height,
                         Bytes(static_cast<std::size_t>(picture.width) * picture.height * 4)};
    for (int i = 0; i < picture.width * picture.height; ++i) {
        for (int c = 0; c < 3; ++c) image.pixels[i * 4 + c] = picture.rgb[i * 3 + c];
        image.pixels[i * 4 + 3] = 255;
    }
    return image;
}

// Rows of `rowBytes` laid out `stride` apart (the padding filled with a loud value).
inline Bytes padRows(const std::uint8_t* rows, int count, int rowBytes, int stride) {
    Bytes out(static_cast<std::size_t>(stride) * count, 0xEE);
    for (int r = 0; r < count; ++r) std::copy_n(rows + r * rowBytes, rowBytes, out.data() + r * stride);
    return out;
}

// A data source that answers what a test function gives and counts the requests.
class ScriptedDataSource : public universal_sdk::CameraFrameRendererDataSource {
public:
    using Supplier = std::function<std::shared_ptr<common_code::RenderableCameraFrame>(long)>;
    explicit ScriptedDataSource(Supplier supplier, int* requests = nullptr, int* disconnects = nullptr)
        : supplier_(std::move(supplier)), requests_(requests), disconnects_(disconnects) {}
    void disconnect() override {
        if (disconnects_) ++*disconnects_;
    }
    std::shared_ptr<common_code::RenderableCameraFrame> getRenderableCameraFrameForId(long id) override {
        if (requests_) ++*requests_;
        // The quad fills the target, upright.
        if (handler_ && !laidOut_) {
            handler_(0, {1, 1}, {1, 0, 0, 0, 0, 1, 1, 1});
            laidOut_ = true;
        }
        return supplier_(id);
    }
    void setGeometryUpdateRequiredHandler(universal_sdk::GeometryUpdateHandler handler) override {
        handler_ = std::move(handler);
    }

private:
    Supplier supplier_;
    int* requests_;
    int* disconnects_;
    universal_sdk::GeometryUpdateHandler handler_;
    bool laidOut_ = false;
};

// Draws `frame` full-target, upright, into a fresh target of the frame's size and reads it back.
inline gpu::RgbaImage drawFrame(std::shared_ptr<common_code::RenderableCameraFrame> frame, int width,
                                int height) {
    auto target = gpu::OffscreenTarget::create(width, height, gpu::DepthBuffer::None);
    if (!target.isSuccess()) return {};
    target.value.bind();
    universal_sdk::OpenGLESCameraFrameRenderer renderer;
    renderer.setDataSource(std::make_unique<ScriptedDataSource>([frame](long) { return frame; }));
    renderer.render(1, false);
    gpu::RgbaImage image = render::testing::readBoundFramebuffer(width, height);
    renderer.destroy();
    return image;
}

}  // namespace norvaso::camera_testing
