#include "sdk/foundation/camera_frame_converter.h"

#include <FreeImage.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "sdk/foundation/free_image_users.h"
#include "sdk/foundation/luma_box_downscale.h"

namespace norvaso::common_code {
namespace {

using sdk::CameraFramePlane;
using sdk::ColorSpace;

struct BitmapDeleter {
    void operator()(FIBITMAP* bitmap) const { FreeImage_Unload(bitmap); }
};
using Bitmap = std::unique_ptr<FIBITMAP, BitmapDeleter>;

// How to step through one plane; checked against the bytes it holds.
struct PlaneView {
    const std::uint8_t* data;
    std::size_t rowStride;
    std::size_t pixelStride;
};

// `rows` rows of which the last needs `rowBytes` bytes; a row stride of 0 or -1 means rows of
// `packedStride` bytes. Nothing when the plane is too short or its strides make no sense.
std::optional<PlaneView> viewPlane(const CameraFramePlane& plane, std::size_t rows,
                                   std::size_t rowBytes, std::size_t packedStride,
                                   std::size_t pixelStride) {
    if (plane.getData() == nullptr) return std::nullopt;
    const int stride = plane.getRowStride();
    std::size_t rowStride = packedStride;
    if (stride > 0) {
        rowStride = static_cast<std::size_t>(stride);
    } else if (stride != 0 && stride != -1) {
        return std::nullopt;
    }
    if (rowStride < rowBytes) return std::nullopt;
    // Both factors come from ints, so the product fits in 64 bits.
    const std::uint64_t needed = static_cast<std::uint64_t>(rows - 1) * rowStride + rowBytes;
    if (needed > plane.getDataSize()) return std::nullopt;
    return PlaneView{static_cast<const std::uint8_t*>(plane.getData()), rowStride, pixelStride};
}

Bitmap allocate(int width, int height, int bitsPerPixel) {
    Bitmap bitmap(FreeImage_Allocate(width, height, bitsPerPixel));
    if (bitmap && bitsPerPixel == 8) {
        // Only a grey ramp makes the encoder write a greyscale JPEG.
        RGBQUAD* palette = FreeImage_GetPalette(bitmap.get());
        if (palette == nullptr) return nullptr;
        for (int i = 0; i < 256; ++i) {
            const auto value = static_cast<BYTE>(i);
            palette[i].rgbRed = palette[i].rgbGreen = palette[i].rgbBlue = value;
            palette[i].rgbReserved = 0;
        }
    }
    return bitmap;
}

// The library keeps the bottom row first; frame row r goes to scan line h - 1 - r so that the
// frame's first row ends up at the top of the picture.
BYTE* scanLineForRow(FIBITMAP* bitmap, int height, int row) {
    return FreeImage_GetScanLine(bitmap, height - 1 - row);
}

// Copies the first plane of a frame with `bytesPerPixel` bytes per pixel (1 luma, 3 RGB,
// 4 RGBA) into a new bitmap: 8-bit grey for luma, 24-bit colour otherwise.
Bitmap copyFirstPlane(const PlaneView& plane, int width, int height, int bytesPerPixel) {
    Bitmap bitmap = allocate(width, height, bytesPerPixel == 1 ? 8 : 24);
    if (!bitmap) return nullptr;
    for (int row = 0; row < height; ++row) {
        const std::uint8_t* source = plane.data + static_cast<std::size_t>(row) * plane.rowStride;
        BYTE* target = scanLineForRow(bitmap.get(), height, row);
        if (bytesPerPixel == 1) {
            std::memcpy(target, source, static_cast<std::size_t>(width));
            continue;
        }
        for (int column = 0; column < width; ++column) {
            target[FI_RGBA_RED] = source[0];
            target[FI_RGBA_GREEN] = source[1];
            target[FI_RGBA_BLUE] = source[2];
            target += 3;
            source += bytesPerPixel;
        }
    }
    return bitmap;
}

BYTE clampToByte(double value) {
    return static_cast<BYTE>(std::clamp(value, 0.0, 255.0));
}

}  // namespace

CameraFrameConverter::CameraFrameConverter() : stream_(nullptr) {
    InitializeFreeImageIfNeeded();
    stream_ = FreeImage_OpenMemory();
}

CameraFrameConverter::~CameraFrameConverter() {
    if (stream_ != nullptr) FreeImage_CloseMemory(stream_);
    DeInitialiseFreeImageIfNeeded();
}

unsigned char* CameraFrameConverter::convertToJPEGData(sdk::ManagedCameraFrame& frame,
                                                       long& size, int height, int width) {
    size = 0;
    const sdk::Size<int> pixelSize = frame.getColorMetadata().getPixelSize();
    const std::vector<CameraFramePlane> planes = frame.getRequestedData();
    const CameraFramePlane& first = planes.at(0);
    const int w = pixelSize.width, h = pixelSize.height;
    if (w <= 0 || h <= 0 || width <= 0 || height <= 0) return nullptr;

    int bytesPerPixel = 0;
    switch (frame.getColorMetadata().getFrameColorSpace()) {
        case ColorSpace::YUV_420_NV21:
        case ColorSpace::Reserved:
        case ColorSpace::YUV_420_888:
        case ColorSpace::YUV_420_YV12: bytesPerPixel = 1; break;
        case ColorSpace::RGB: bytesPerPixel = 3; break;
        case ColorSpace::RGBA: bytesPerPixel = 4; break;
        default: return nullptr;
    }
    const std::size_t rowBytes = static_cast<std::size_t>(w) * static_cast<std::size_t>(bytesPerPixel);
    const auto plane = viewPlane(first, static_cast<std::size_t>(h), rowBytes, rowBytes,
                                 static_cast<std::size_t>(bytesPerPixel));
    if (!plane) return nullptr;
    if (bytesPerPixel == 1 && CanBoxDownscaleLuma(w, h, width, height)) {
        // Whole reduction factors, the usual camera case, go straight from the plane into the
        // small picture; the bytes are the ones the library's rescale would give.
        Bitmap scaled = allocate(width, height, 8);
        if (!scaled) return nullptr;
        const auto pitch = static_cast<std::ptrdiff_t>(FreeImage_GetPitch(scaled.get()));
        BoxDownscaleLuma(plane->data, plane->rowStride, w, h,
                         scanLineForRow(scaled.get(), height, 0), -pitch, width, height);
        return save(scaled.get(), size);
    }
    if (bytesPerPixel > 1 && CanBoxDownscaleLuma(w, h, width, height)) {
        // The same for colour: without it a camera-size frame went through a full-size copy
        // and the general resampler, hundreds of milliseconds on the camera thread.
        Bitmap scaled = allocate(width, height, 24);
        if (!scaled) return nullptr;
        const auto pitch = static_cast<std::ptrdiff_t>(FreeImage_GetPitch(scaled.get()));
        BoxDownscaleColour(plane->data, plane->rowStride, bytesPerPixel, w, h,
                           scanLineForRow(scaled.get(), height, 0), -pitch, FI_RGBA_RED,
                           FI_RGBA_GREEN, FI_RGBA_BLUE, width, height);
        return save(scaled.get(), size);
    }
    Bitmap bitmap = copyFirstPlane(*plane, w, h, bytesPerPixel);
    if (!bitmap) return nullptr;
    return encode(bitmap.get(), size, height, width);
}

unsigned char* CameraFrameConverter::convertYUVToRGBJPEGData(sdk::ManagedCameraFrame& frame,
                                                             long& size, int height,
                                                             int width) {
    size = 0;
    const sdk::Size<int> pixelSize = frame.getColorMetadata().getPixelSize();
    const std::vector<CameraFramePlane> planes = frame.getRequestedData();
    if (planes.size() < 2)
        throw std::out_of_range("a YUV frame needs a luma and at least one chroma plane");
    const int w = pixelSize.width, h = pixelSize.height;
    if (w <= 0 || h <= 0 || width <= 0 || height <= 0) return nullptr;
    const ColorSpace colorSpace = frame.getColorMetadata().getFrameColorSpace();
    if (colorSpace == ColorSpace::RGB || colorSpace == ColorSpace::RGBA) return nullptr;

    const auto rows = static_cast<std::size_t>(h);
    const auto columns = static_cast<std::size_t>(w);
    const std::size_t chromaRows = (rows + 1) / 2, chromaColumns = (columns + 1) / 2;
    const auto luma = viewPlane(planes[0], rows, columns, columns, 1);

    // A chroma plane's pixel stride of 0 or less means its samples are packed.
    const bool interleaved = planes.size() == 2;
    auto viewChroma = [&](const CameraFramePlane& plane, std::size_t sampleBytes,
                          std::size_t packedPixelStride) -> std::optional<PlaneView> {
        const int declared = plane.getPixelStride();
        const std::size_t pixelStride =
            declared > 0 ? static_cast<std::size_t>(declared) : packedPixelStride;
        if (pixelStride < sampleBytes) return std::nullopt;
        return viewPlane(plane, chromaRows, (chromaColumns - 1) * pixelStride + sampleBytes,
                         chromaColumns * pixelStride, pixelStride);
    };
    const auto first = viewChroma(planes[1], interleaved ? 2 : 1, interleaved ? 2 : 1);
    const auto second = interleaved ? first : viewChroma(planes[2], 1, 1);
    if (!luma || !first || !second) return nullptr;

    Bitmap bitmap = allocate(w, h, 24);
    if (!bitmap) return nullptr;
    for (std::size_t i = 0; i < rows; ++i) {
        const std::uint8_t* lumaRow = luma->data + i * luma->rowStride;
        const std::uint8_t* firstRow = first->data + (i / 2) * first->rowStride;
        const std::uint8_t* secondRow = second->data + (i / 2) * second->rowStride;
        BYTE* target = scanLineForRow(bitmap.get(), h, static_cast<int>(i));
        for (std::size_t j = 0; j < columns; ++j) {
            double u = 0, v = 0;
            if (interleaved) {
                const std::uint8_t* pair = firstRow + (j / 2) * first->pixelStride;
                v = pair[0];
                u = pair[1];
            } else {
                u = firstRow[(j / 2) * first->pixelStride];
                v = secondRow[(j / 2) * second->pixelStride];
            }
            const double y = (lumaRow[j] - 16.0) * 1.164;
            target[FI_RGBA_RED] = clampToByte(y + 1.596 * (v - 128.0));
            target[FI_RGBA_GREEN] = clampToByte(y - 0.392 * (u - 128.0) - 0.813 * (v - 128.0));
            target[FI_RGBA_BLUE] = clampToByte(y + 2.017 * (u - 128.0));
            target += 3;
        }
    }
    return encode(bitmap.get(), size, height, width);
}

unsigned char* CameraFrameConverter::encode(FIBITMAP* bitmap, long& size, int height,
                                            int width) {
    const Bitmap scaled(FreeImage_Rescale(bitmap, width, height, FILTER_BOX));
    if (!scaled) return nullptr;
    return save(scaled.get(), size);
}

unsigned char* CameraFrameConverter::save(FIBITMAP* scaled, long& size) {
    if (stream_ == nullptr) return nullptr;
    // A second conversion replaces the first one's bytes instead of following them.
    if (!FreeImage_SeekMemory(stream_, 0, SEEK_SET)) return nullptr;
    if (!FreeImage_SaveToMemory(FIF_JPEG, scaled, stream_, JPEG_DEFAULT)) return nullptr;
    const long written = FreeImage_TellMemory(stream_);
    BYTE* data = nullptr;
    DWORD available = 0;
    if (written <= 0 || !FreeImage_AcquireMemory(stream_, &data, &available) || data == nullptr)
        return nullptr;
    size = written;
    return data;
}

}  // namespace norvaso::common_code
