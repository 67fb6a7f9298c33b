#include "render/platform/metal/metal_camera_frames.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "render/platform/metal/metal_rgb_expansion.h"
#include "sdk/foundation/logger.h"

namespace norvaso::apple {

const MetalFrameShaderSourceObject MetalYuvNv21RenderableCameraFrameProxy::SOURCE_OBJECT{
    "NVVertexCameraRenderer", "NVFragmentCameraRendererYuvNV21"};
const MetalFrameShaderSourceObject MetalYuvNv21RenderableCameraFrame::SOURCE_OBJECT{
    "NVVertexCameraRenderer", "NVFragmentCameraRendererYuvNV21CrFirst"};
const MetalFrameShaderSourceObject MetalYuvYv12RenderableCameraFrame::SOURCE_OBJECT{
    "NVVertexCameraRenderer", "NVFragmentCameraRendererYuvYV12"};
const MetalFrameShaderSourceObject MetalRgbRenderableCameraFrame::SOURCE_OBJECT{
    "NVVertexCameraRenderer", "NVFragmentCameraRendererRgb"};

namespace {

// One texture's upload from a plane: the whole texture (`width` x `height` pixels of
// `bytesPerPixel`), its rows `stride` bytes apart from `offset` bytes into the plane. The texture
// is null while the planes are checked before any texture is made.
struct MetalUpload {
    metal::MTLTexture* texture;
    std::size_t width;
    std::size_t height;
    std::size_t bytesPerPixel;
    const sdk::CameraFramePlane* plane;
    std::size_t offset;
    std::size_t stride;

    std::size_t rowBytes() const { return width * bytesPerPixel; }
    // The bytes of the plane the upload reads, counted from its start.
    std::size_t end() const { return offset + stride * (height - 1) + rowBytes(); }
    bool fits() const {
        return plane->getData() != nullptr && stride >= rowBytes() && end() <= plane->getDataSize();
    }
    void run() const {
        texture->replaceRegion(metal::MTLRegionMake2D(0, 0, width, height), 0,
                               static_cast<const std::uint8_t*>(plane->getData()) + offset, stride);
    }
};

// A row stride longer than the row is the distance between rows; any other means rows that
// follow each other.
std::size_t metalStrideOf(int rowStride, std::size_t rowBytes) {
    return rowStride > 0 && static_cast<std::size_t>(rowStride) > rowBytes
               ? static_cast<std::size_t>(rowStride)
               : rowBytes;
}

bool allUploadsFit(std::initializer_list<MetalUpload> uploads, const char* frameKind) {
    for (const MetalUpload& upload : uploads) {
        if (!upload.fits()) {
            common_code::Logger::log(common_code::LoggerLevelError, common_code::category::Rendering,
                                     "%s camera frame not uploaded: a plane of %u bytes is "
                                     "smaller than the %zu bytes the frame needs",
                                     frameKind, upload.plane->getDataSize(), upload.end());
            return false;
        }
    }
    return true;
}

// What each format reads of its planes, for a frame of `width` x `height` (both at least 1).
// The same plan checks the planes before any texture is made and uploads them.

MetalUpload rgbaUpload(metal::MTLTexture* texture, std::size_t width, std::size_t height,
                       const sdk::CameraFramePlane& plane) {
    return {texture, width, height, 4, &plane, 0, metalStrideOf(plane.getRowStride(), width * 4)};
}

// The rows of an RGB plane, read as a three-byte-a-pixel texture would be.
MetalUpload rgbRows(std::size_t width, std::size_t height, const sdk::CameraFramePlane& plane) {
    return {nullptr, width, height, 3, &plane, 0, metalStrideOf(plane.getRowStride(), width * 3)};
}

// Luma and chroma (a chroma row holds the pairs of two luma rows: as long as a luma row).
std::pair<MetalUpload, MetalUpload> nv21MetalUploads(
    metal::MTLTexture* lumaTexture, metal::MTLTexture* chromaTexture, std::size_t width,
    std::size_t height, const std::vector<sdk::CameraFramePlane>& planes) {
    const MetalUpload luma{lumaTexture,
                           width,
                           height,
                           1,
                           &planes[0],
                           0,
                           metalStrideOf(planes[0].getRowStride(), width)};
    MetalUpload chroma{chromaTexture,        width / 2,  height / 2, 2, &planes[0],
                       luma.stride * height, luma.stride};
    if (planes.size() == 2) {
        chroma.plane = &planes[1];
        chroma.offset = 0;
        chroma.stride = metalStrideOf(planes[1].getRowStride(), width);
    }
    return {luma, chroma};
}

}  // namespace

void MetalRenderableCameraFrame::bind() {
    throw std::logic_error("This method should not be called for MetalCameraFrames.");
}

std::shared_ptr<metal::MTLTexture> MetalRenderableCameraFrame::makeTexture(metal::MTLDevice* device,
                                                                           metal::MTLPixelFormat format,
                                                                           int width, int height) {
    if (device == nullptr || width <= 0 || height <= 0) return nullptr;
    return device->newTextureWithDescriptor(metal::MTLTextureDescriptor::texture2DDescriptorWithPixelFormat(
        format, static_cast<std::size_t>(width), static_cast<std::size_t>(height), false));
}

// RGB ---------------------------------------------------------------------------------------

MetalRgbRenderableCameraFrame::MetalRgbRenderableCameraFrame(
    sdk::Size<int> frameSize, bool rgba, const std::shared_ptr<metal::MTLDevice>& device)
    : MetalRenderableCameraFrame(frameSize), rgba_(rgba) {
    texture_ = makeTexture(device.get(), metal::MTLPixelFormatRGBA8Unorm, frameSize.width,
                           frameSize.height);
    if (texture_ && !rgba_) conversion_.resize(texture_->width() * texture_->height() * 4);
}

MetalRgbRenderableCameraFrame::~MetalRgbRenderableCameraFrame() = default;

void MetalRgbRenderableCameraFrame::updateFrameData(const std::vector<sdk::CameraFramePlane>& planes) {
    const sdk::CameraFramePlane& plane = planes.at(0);
    if (!texture_) return;
    const std::size_t width = texture_->width(), height = texture_->height();
    if (rgba_) {
        const MetalUpload upload = rgbaUpload(texture_.get(), width, height, plane);
        if (!allUploadsFit({upload}, "RGBA")) return;
        upload.run();
    } else {
        const MetalUpload rows = rgbRows(width, height, plane);
        if (!allUploadsFit({rows}, "RGB")) return;
        const auto* from = static_cast<const std::uint8_t*>(plane.getData());
        for (std::size_t row = 0; row < height; ++row) {
            rgb_expansion::expandRow(from + row * rows.stride, conversion_.data() + row * width * 4,
                                     width);
        }
        texture_->replaceRegion(metal::MTLRegionMake2D(0, 0, width, height), 0, conversion_.data(),
                                width * 4);
    }
    setUpdated(true);
}

bool MetalRgbRenderableCameraFrame::planesCarry(sdk::Size<int> frameSize, bool rgba,
                                                const std::vector<sdk::CameraFramePlane>& planes) {
    // A frame with no pixels gets no texture, and so is never ready.
    if (planes.empty() || frameSize.width < 1 || frameSize.height < 1) return false;
    const std::size_t width = static_cast<std::size_t>(frameSize.width);
    const std::size_t height = static_cast<std::size_t>(frameSize.height);
    return rgba ? allUploadsFit({rgbaUpload(nullptr, width, height, planes[0])}, "RGBA")
                : allUploadsFit({rgbRows(width, height, planes[0])}, "RGB");
}

void MetalRgbRenderableCameraFrame::bind(const std::shared_ptr<metal::MTLRenderCommandEncoder>& encoder) {
    encoder->setFragmentTexture(texture_, 0);
}

// NV21 --------------------------------------------------------------------------------------

MetalYuvNv21RenderableCameraFrame::MetalYuvNv21RenderableCameraFrame(
    sdk::Size<int> frameSize, const std::shared_ptr<metal::MTLDevice>& device)
    : MetalRenderableCameraFrame(frameSize) {
    luma_ = makeTexture(device.get(), metal::MTLPixelFormatR8Unorm, frameSize.width, frameSize.height);
    chroma_ = makeTexture(device.get(), metal::MTLPixelFormatRG8Unorm, frameSize.width / 2,
                          frameSize.height / 2);
}

MetalYuvNv21RenderableCameraFrame::~MetalYuvNv21RenderableCameraFrame() = default;

void MetalYuvNv21RenderableCameraFrame::updateFrameData(
    const std::vector<sdk::CameraFramePlane>& planes) {
    if (planes.size() != 1 && planes.size() != 2) return;
    if (!luma_ || !chroma_) return;
    const auto [luma, chroma] =
        nv21MetalUploads(luma_.get(), chroma_.get(), luma_->width(), luma_->height(), planes);
    if (!allUploadsFit({luma, chroma}, "NV21")) return;
    luma.run();
    chroma.run();
    setUpdated(true);
}

bool MetalYuvNv21RenderableCameraFrame::planesCarry(
    sdk::Size<int> frameSize, const std::vector<sdk::CameraFramePlane>& planes) {
    // A frame without a whole chroma pair gets no chroma texture, and so is never ready.
    if ((planes.size() != 1 && planes.size() != 2) || frameSize.width < 2 || frameSize.height < 2) {
        return false;
    }
    const auto [luma, chroma] =
        nv21MetalUploads(nullptr, nullptr, static_cast<std::size_t>(frameSize.width),
                         static_cast<std::size_t>(frameSize.height), planes);
    return allUploadsFit({luma, chroma}, "NV21");
}

void MetalYuvNv21RenderableCameraFrame::bind(
    const std::shared_ptr<metal::MTLRenderCommandEncoder>& encoder) {
    encoder->setFragmentTexture(luma_, 0);
    encoder->setFragmentTexture(chroma_, 1);
}

// YV12 --------------------------------------------------------------------------------------

MetalYuvYv12RenderableCameraFrame::MetalYuvYv12RenderableCameraFrame(
    sdk::Size<int> frameSize, const std::shared_ptr<metal::MTLDevice>& device)
    : MetalRenderableCameraFrame(frameSize) {
    luma_ = makeTexture(device.get(), metal::MTLPixelFormatR8Unorm, frameSize.width, frameSize.height);
    u_ = makeTexture(device.get(), metal::MTLPixelFormatR8Unorm, frameSize.width / 2, frameSize.height / 2);
    v_ = makeTexture(device.get(), metal::MTLPixelFormatR8Unorm, frameSize.width / 2, frameSize.height / 2);
}

MetalYuvYv12RenderableCameraFrame::~MetalYuvYv12RenderableCameraFrame() = default;

void MetalYuvYv12RenderableCameraFrame::updateFrameData(
    const std::vector<sdk::CameraFramePlane>& planes) {
    const sdk::CameraFramePlane& plane = planes.at(0);
    if (!luma_ || !u_ || !v_) return;
    const std::size_t width = luma_->width(), height = luma_->height();
    const MetalUpload luma{
        luma_.get(), width, height, 1, &plane, 0, metalStrideOf(plane.getRowStride(), width)};
    // Cr follows the luma rows, Cb a quarter of the luma bytes later; chroma rows are half as
    // long as luma rows.
    const std::size_t lumaBytes = luma.stride * height;
    const MetalUpload v{v_.get(), v_->width(), v_->height(), 1, &plane, lumaBytes, luma.stride / 2};
    const MetalUpload u{
        u_.get(), u_->width(), u_->height(), 1, &plane, lumaBytes + lumaBytes / 4, luma.stride / 2};
    if (!allUploadsFit({luma, u, v}, "YV12")) return;
    luma.run();
    u.run();
    v.run();
    setUpdated(true);
}

void MetalYuvYv12RenderableCameraFrame::bind(
    const std::shared_ptr<metal::MTLRenderCommandEncoder>& encoder) {
    encoder->setFragmentTexture(luma_, 0);
    encoder->setFragmentTexture(u_, 1);
    encoder->setFragmentTexture(v_, 2);
}

// Proxy -------------------------------------------------------------------------------------

MetalYuvNv21RenderableCameraFrameProxy::MetalYuvNv21RenderableCameraFrameProxy(
    sdk::Size<int> frameSize, std::shared_ptr<metal::MTLTexture> lumaTexture,
    std::shared_ptr<metal::MTLTexture> chromaTexture)
    : MetalRenderableCameraFrame(frameSize),
      luma_(std::move(lumaTexture)),
      chroma_(std::move(chromaTexture)) {}

void MetalYuvNv21RenderableCameraFrameProxy::updateFrameData(
    const std::vector<sdk::CameraFramePlane>&) {
    throw std::logic_error("This method should not be called for YUVCameraFrameProxies.");
}

void MetalYuvNv21RenderableCameraFrameProxy::bind(
    const std::shared_ptr<metal::MTLRenderCommandEncoder>& encoder) {
    encoder->setFragmentTexture(luma_, 0);
    encoder->setFragmentTexture(chroma_, 1);
}

// Converter ---------------------------------------------------------------------------------

std::shared_ptr<common_code::RenderableCameraFrame>
MetalManagedCameraFrameConverter::createRenderableCameraFrame(sdk::ManagedCameraFrame& frame) {
    const sdk::ColorCameraFrameMetadata& metadata = frame.getColorMetadata();
    const sdk::Size<int> size = metadata.getPixelSize();
    const sdk::ColorSpace space = metadata.getFrameColorSpace();
    if (space != sdk::ColorSpace::YUV_420_NV21 && space != sdk::ColorSpace::RGB &&
        space != sdk::ColorSpace::RGBA) {
        return nullptr;
    }
    if (size.width < 0 || size.height < 0) {
        common_code::Logger::log(common_code::LoggerLevelError, common_code::category::Rendering,
                                 "camera frame of %d x %d not shown: a negative size", size.width,
                                 size.height);
        return nullptr;
    }
    // A frame without planes has nothing to show (the RGB upload would throw).
    const std::vector<sdk::CameraFramePlane> planes = frame.getRequestedData();
    if (planes.empty()) return nullptr;
    // The planes are checked against the size the frame claims before any texture is made: a
    // frame that claims a large picture but carries a few bytes would otherwise cost full-size
    // textures before its refusal.
    const bool rgba = space == sdk::ColorSpace::RGBA;
    if (space == sdk::ColorSpace::YUV_420_NV21
            ? !MetalYuvNv21RenderableCameraFrame::planesCarry(size, planes)
            : !MetalRgbRenderableCameraFrame::planesCarry(size, rgba, planes)) {
        return nullptr;
    }
    std::shared_ptr<MetalRenderableCameraFrame> renderable;
    if (space == sdk::ColorSpace::YUV_420_NV21) {
        renderable = std::make_shared<MetalYuvNv21RenderableCameraFrame>(size, device_);
    } else {
        renderable = std::make_shared<MetalRgbRenderableCameraFrame>(size, rgba, device_);
    }
    renderable->updateFrameData(planes);
    if (!renderable->readyForUse()) return nullptr;
    return renderable;
}

}  // namespace norvaso::apple

namespace norvaso::universal_sdk {

std::shared_ptr<apple::MetalYuvNv21RenderableCameraFrameProxy>
NVCameraFrameMetal::convertToRenderableCameraFrame() const {
    const quartzcore::CGSize size = frameSize();
    auto proxy = std::make_shared<apple::MetalYuvNv21RenderableCameraFrameProxy>(
        sdk::Size<int>(static_cast<int>(size.width), static_cast<int>(size.height)), lumaTexture(),
        chromaTexture());
    proxy->setUpdated(ready());
    return proxy;
}

}  // namespace norvaso::universal_sdk
