#include "render/platform/camera/opengles_renderable_camera_frame.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>

#include "engine3d/testing/gl_recorder.h"
#include "gpu/context.h"
#include "gpu/context_bracket.h"
#include "render/platform/camera/camera_frame_storage.h"
#include "render/platform/camera/camera_test_support.h"
#include "render/platform/camera/managed_camera_frame_converter.h"
#include "testsupport/material.h"

namespace {

using namespace norvaso::universal_sdk;
using namespace norvaso::camera_testing;
using gameplay::testkit::GlRecorder;
using norvaso::gpu::RgbaImage;
using norvaso::render::testing::imagesMatch;
using norvaso::sdk::CameraFramePlane;
using norvaso::sdk::ColorSpace;
using norvaso::sdk::Size;

norvaso::sdk::ManagedCameraFrame managedFrame(ColorSpace space, Size<int> size,
                                              const std::vector<CameraFramePlane>& planes) {
    const norvaso::sdk::ColorCameraFrameMetadata metadata(60.0f, size,
                                                          norvaso::sdk::CameraPosition::Back,
                                                          space, 1000);
    norvaso::sdk::ManagedCameraFrame frame(norvaso::sdk::CameraFrame(1, 0, metadata, planes));
    frame.addRequestor();
    frame.lockForCopy();
    frame.copyIfNeeded();
    frame.unlockAfterCopy();
    return frame;
}

std::shared_ptr<norvaso::common_code::RenderableCameraFrame> convert(
    ColorSpace space, Size<int> size, const std::vector<CameraFramePlane>& planes,
    OpenGLESRenderingAPI api = OpenGLESRenderingAPI::OpenGLES3) {
    OpenGLESManagedCameraFrameConverter converter(api);
    auto frame = managedFrame(space, size, planes);
    return converter.createRenderableCameraFrame(frame);
}

CameraFramePlane plane(const Bytes& bytes, int pixelStride, int rowStride) {
    return CameraFramePlane(bytes.data(), static_cast<unsigned>(bytes.size()), pixelStride,
                            rowStride);
}

Bytes nv21Chroma(const YuvPlanes& yuv) {
    Bytes pairs(yuv.u.size() * 2);
    for (std::size_t i = 0; i < yuv.u.size(); ++i) {
        pairs[2 * i] = yuv.v[i];
        pairs[2 * i + 1] = yuv.u[i];
    }
    return pairs;
}

Bytes concat(std::initializer_list<const Bytes*> parts) {
    Bytes out;
    for (const Bytes* part : parts) out.insert(out.end(), part->begin(), part->end());
    return out;
}

TEST(RenderableCameraFrames, ConverterPicksTheTextureFormatsOfItsApi) {
    struct Case {
        OpenGLESRenderingAPI api;
        GLenum lumaInternal, lumaFormat, chromaInternal, chromaFormat;
    };
    const Bytes bytes(64 * 3, 0);
    for (const Case& c : {Case{OpenGLESRenderingAPI::OpenGLES3, GL_R8, GL_RED, GL_RG8, GL_RG},
                          Case{OpenGLESRenderingAPI::OpenGLES2, 0x1903, 0x1903, 0x8227, 0x8227}}) {
        SCOPED_TRACE(static_cast<int>(c.api));
        // OpenGL ES 2's unsized formats are drawn on a context made for OpenGL ES 2.
        auto context = norvaso::gpu::Context::create(c.api == OpenGLESRenderingAPI::OpenGLES2
                                                         ? norvaso::gpu::GlesVersion::Gles2
                                                         : norvaso::gpu::GlesVersion::Gles3);
        ASSERT_TRUE(context.isSuccess());
        norvaso::gpu::ContextBracket bracket(context.value);
        ASSERT_TRUE(bracket.entered());
        GlRecorder recorder;
        auto nv21 = convert(ColorSpace::YUV_420_NV21, {8, 4}, {plane(bytes, 1, 8)}, c.api);
        auto yv12 = convert(ColorSpace::YUV_420_YV12, {8, 4}, {plane(bytes, 1, 8)}, c.api);
        ASSERT_NE(nv21, nullptr);
        ASSERT_NE(yv12, nullptr);
        std::vector<std::vector<double>> expected{
            {GL_TEXTURE_2D, 0, double(c.lumaInternal), 8, 4, 0, double(c.lumaFormat), GL_UNSIGNED_BYTE},
            {GL_TEXTURE_2D, 0, double(c.chromaInternal), 4, 2, 0, double(c.chromaFormat), GL_UNSIGNED_BYTE}};
        for (int i = 0; i < 3; ++i) {
            expected.push_back({GL_TEXTURE_2D, 0, double(c.lumaInternal), i == 0 ? 8.0 : 4.0,
                                i == 0 ? 4.0 : 2.0, 0, double(c.lumaFormat), GL_UNSIGNED_BYTE});
        }
        std::vector<std::vector<double>> allocations;
        for (const auto& call : recorder.callsNamed("glTexImage2D")) {
            allocations.emplace_back(call.args.begin(), call.args.end() - 1);
            EXPECT_EQ(call.args.back(), 0) << "storage is allocated without data";
        }
        EXPECT_EQ(allocations, expected);
        EXPECT_EQ(recorder.count("glTexSubImage2D"), 5u);
        // And the frames draw on that context.
        const YuvPlanes yuv = toYuv420(testPicture(64, 48));
        const Bytes chroma = nv21Chroma(yuv);
        auto drawn = convert(ColorSpace::YUV_420_NV21, {64, 48}, {plane(yuv.y, 1, 64), plane(chroma, 2, 64)}, c.api);
        EXPECT_TRUE(imagesMatch(drawFrame(drawn, 64, 48), referenceOf(yuv), 2, "nv21_on_api_context"));
        EXPECT_EQ(gameplay::realGlFunctions().glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
    EXPECT_THROW(OpenGLESManagedCameraFrameConverter::getYuvYv12CameraFrameFormat(
                     static_cast<OpenGLESRenderingAPI>(7)),
                 std::invalid_argument);
}

TEST(RenderableCameraFrames, RgbAndRgbaFramesKeepTheirFormatAtOneSize) {
    const Bytes bytes(5 * 3 * 4, 7);
    for (auto [space, format] : {std::pair{ColorSpace::RGB, GL_RGB}, std::pair{ColorSpace::RGBA, GL_RGBA}}) {
        GlRecorder recorder;
        auto frame = convert(space, {5, 3}, {plane(bytes, 1, 0)});
        auto* rgb = dynamic_cast<OpenGLESRgbRenderableCameraFrame*>(frame.get());
        ASSERT_NE(rgb, nullptr);
        EXPECT_EQ(rgb->getFormat(), static_cast<GLenum>(format));
        const auto allocation = recorder.callsNamed("glTexImage2D").at(0).args;
        EXPECT_EQ(std::vector<double>(allocation.begin() + 2, allocation.begin() + 7),
                  (std::vector<double>{double(format), 5, 3, 0, double(format)}));
    }
}

// Refused before any texture is made: a frame that claims a large picture but carries a few
// bytes would otherwise cost full-size textures (seconds and up to a gigabyte) every frame.
TEST(RenderableCameraFrames, ConverterRefusesWhatItCannotShowBeforeMakingAnyTexture) {
    const Bytes bytes(16 * 16 * 4, 0);
    const Bytes hundred(100, 0);
    struct Case {
        const char* name;
        ColorSpace space;
        Size<int> size;
        std::vector<CameraFramePlane> planes;
    };
    const Case cases[] = {
        {"YUV 4:2:0 with strides is not converted", ColorSpace::YUV_420_888, {4, 4},
         {plane(bytes, 1, 4), plane(bytes, 1, 2), plane(bytes, 1, 2)}},
        {"reserved colour space", ColorSpace::Reserved, {4, 4}, {plane(bytes, 1, 4)}},
        {"no planes", ColorSpace::RGB, {4, 4}, {}},
        {"NV21 with three planes", ColorSpace::YUV_420_NV21, {4, 4},
         {plane(bytes, 1, 4), plane(bytes, 1, 4), plane(bytes, 1, 4)}},
        {"plane smaller than the frame", ColorSpace::RGB, {16, 16},
         {CameraFramePlane(bytes.data(), 16 * 16 * 3 - 1, 3, 48)}},
        {"luma fits but chroma does not", ColorSpace::YUV_420_NV21, {16, 16},
         {CameraFramePlane(bytes.data(), 16 * 16 + 10, 1, 16)}},
        {"larger than the texture limit", ColorSpace::RGB, {1 << 20, 1}, {plane(bytes, 3, 0)}},
        {"negative size", ColorSpace::RGB, {-4, 4}, {plane(bytes, 3, 0)}},
        // 4096 x 4096 claimed, 100 bytes carried, in every layout the converter takes.
        {"RGB claiming more", ColorSpace::RGB, {4096, 4096}, {plane(hundred, 3, 4096 * 3)}},
        {"RGBA claiming more", ColorSpace::RGBA, {4096, 4096}, {plane(hundred, 4, 0)}},
        {"NV21 in one plane claiming more", ColorSpace::YUV_420_NV21, {4096, 4096},
         {plane(hundred, 1, 4096)}},
        {"NV21 luma fits, chroma claims more", ColorSpace::YUV_420_NV21, {10, 10},
         {plane(hundred, 1, 10), plane(hundred, 2, 4096)}},
        {"YV12 claiming more", ColorSpace::YUV_420_YV12, {4096, 4096}, {plane(hundred, 1, 0)}},
    };
    for (const Case& c : cases) {
        GlRecorder recorder;
        EXPECT_EQ(convert(c.space, c.size, c.planes), nullptr) << c.name;
        EXPECT_EQ(recorder.count("glGenTextures") + recorder.count("glTexImage2D") +
                      recorder.count("glTexSubImage2D"),
                  0u)
            << c.name;
    }
}

TEST(RenderableCameraFrames, UploadsWithTooFewPlanesThrowAndProxiesRefuseUploads) {
    const std::vector<CameraFramePlane> none;
    const Bytes bytes(64, 0);
    const std::vector<CameraFramePlane> two{plane(bytes, 1, 4), plane(bytes, 1, 4)};
    OpenGLESRgbRenderableCameraFrame rgb({4, 4}, false);
    EXPECT_THROW(rgb.updateFrameData(none), std::out_of_range);
    OpenGLESYuvYv12RenderableCameraFrame yv12(
        {4, 4}, OpenGLESManagedCameraFrameConverter::getYuvYv12CameraFrameFormat(
                    OpenGLESRenderingAPI::OpenGLES3));
    EXPECT_THROW(yv12.updateFrameData(none), std::out_of_range);
    OpenGLESYuv888RenderableCameraFrame yuv888({4, 4}, {GL_R8, GL_RED, GL_R8, GL_RED, GL_R8, GL_RED});
    EXPECT_THROW(yuv888.updateFrameData(two), std::out_of_range);
    OpenGLESYuvNv21RenderableCameraFrameProxy proxy({4, 4});
    try {
        proxy.updateFrameData(two);
        ADD_FAILURE() << "no exception";
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(), "This method should not be called for YUVCameraFrameProxies.");
    }
}

// The platform camera's frame in the tests: textures the test filled.
class TextureCameraFrame : public NVCameraFrameOpenGLES {
public:
    TextureCameraFrame(bool data, double width, double height, GLuint luma, GLuint chroma)
        : data_(data), width_(width), height_(height), luma_(luma), chroma_(chroma) {}
    bool hasData() const override { return data_; }
    norvaso::quartzcore::CGSize frameSize() const override { return {width_, height_}; }
    GLuint lumaTexture() const override { return luma_; }
    GLuint chromaTexture() const override { return chroma_; }

private:
    bool data_;
    double width_, height_;
    GLuint luma_, chroma_;
};

TEST(RenderableCameraFrames, ProxiesWrapThePlatformTexturesOnlyWhenTheFrameHasData) {
    EXPECT_EQ(TextureCameraFrame(false, 4, 4, 1, 2).convertToRenderableCameraFrame(), nullptr);

    // The platform's textures hold chroma pairs Cb first; drawn through the proxy they give the
    // picture, and the proxy deletes none of them.
    const RgbPicture picture = testPicture(64, 48);
    const YuvPlanes yuv = toYuv420(picture);
    OpenGLESYuvNv21RenderableCameraFrame owner(
        {64, 48}, OpenGLESManagedCameraFrameConverter::getYuvNv21CameraFrameFormat(
                      OpenGLESRenderingAPI::OpenGLES3));
    Bytes cbFirst(yuv.u.size() * 2);
    for (std::size_t i = 0; i < yuv.u.size(); ++i) {
        cbFirst[2 * i] = yuv.u[i];
        cbFirst[2 * i + 1] = yuv.v[i];
    }
    owner.updateFrameData({plane(yuv.y, 1, 64), plane(cbFirst, 2, 64)});
    auto proxy = TextureCameraFrame(true, 64.9, 48.2, owner.lumaTexture(), owner.chromaTexture())
                     .convertToRenderableCameraFrame();
    ASSERT_NE(proxy, nullptr);
    EXPECT_TRUE(proxy->readyForUse());
    EXPECT_EQ(proxy->getFrameSize(), (Size<int>{64, 48}));
    EXPECT_NE(&proxy->getFrameShaderSourceObject(), &owner.getFrameShaderSourceObject());
    EXPECT_TRUE(imagesMatch(drawFrame(proxy, 64, 48), referenceOf(yuv), 2, "proxy_cb_first"));
    proxy.reset();
    EXPECT_TRUE(gameplay::gl().glIsTexture(owner.lumaTexture()));
}

TEST(RenderableCameraFrames, Nv21FramesTakeOneOrTwoPlanesAndKeepTheirPictureOtherwise) {
    const RgbPicture first = testPicture(64, 48);
    const YuvPlanes yuv = toYuv420(first);
    const Bytes chroma = nv21Chroma(yuv);
    const Bytes oneBuffer = concat({&yuv.y, &chroma});
    const RgbaImage expected = referenceOf(yuv);
    OpenGLESYuvNv21RenderableCameraFrame frame(
        {64, 48}, OpenGLESManagedCameraFrameConverter::getYuvNv21CameraFrameFormat(
                      OpenGLESRenderingAPI::OpenGLES3));
    auto shared = std::shared_ptr<OpenGLESYuvNv21RenderableCameraFrame>(
        &frame, [](OpenGLESYuvNv21RenderableCameraFrame*) {});

    frame.updateFrameData({plane(oneBuffer, 1, 64)});
    EXPECT_TRUE(imagesMatch(drawFrame(shared, 64, 48), expected, 2, "nv21_one_plane"));

    const Bytes grey(64 * 48 * 2, 128);
    frame.updateFrameData({plane(grey, 1, 64), plane(grey, 1, 64), plane(grey, 1, 64)});
    EXPECT_TRUE(imagesMatch(drawFrame(shared, 64, 48), expected, 2, "nv21_three_planes_ignored"));

    frame.updateFrameData({plane(grey, 1, 64), plane(grey, 2, 64)});
    EXPECT_TRUE(imagesMatch(drawFrame(shared, 64, 48), norvaso::render::testing::flatImage(64, 48, {128, 128, 128, 255}), 2,
                            "nv21_two_planes"));
}

TEST(RenderableCameraFrames, Yv12BufferOfAFourByTwoFrameIsLumaThenCrThenCb) {
    // Luma bytes 0-7, Cr bytes 8-9, Cb bytes 10-11.
    const Bytes buffer{60, 90, 120, 150, 180, 210, 240, 30, 200, 80, 40, 170};
    YuvPlanes yuv{4, 2, 2, 1, Bytes(buffer.begin(), buffer.begin() + 8),
                  Bytes(buffer.begin() + 10, buffer.end()), Bytes(buffer.begin() + 8, buffer.begin() + 10)};
    auto frame = convert(ColorSpace::YUV_420_YV12, {4, 2}, {plane(buffer, 1, 4)});
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(imagesMatch(drawFrame(frame, 4, 2), referenceOf(yuv), 2, "yv12_4x2"));
}

// Every format against the CPU reference, at even and odd sizes and with padded rows.
TEST(RenderableCameraFrames, ColoursMatchTheReferenceWithoutSkew) {
    for (auto [width, height, padding] : {std::tuple{64, 48, 0}, std::tuple{641, 481, 0},
                                          std::tuple{641, 481, 96}}) {
        SCOPED_TRACE(::testing::Message() << width << " x " << height << " padding " << padding);
        const RgbPicture picture = testPicture(width, height);
        const YuvPlanes yuv = toYuv420(picture);
        const RgbaImage expected = referenceOf(yuv);
        const int cw = yuv.chromaWidth, ch = yuv.chromaHeight;

        const Bytes rgb = padRows(picture.rgb.data(), height, width * 3, width * 3 + padding);
        auto rgbFrame = convert(ColorSpace::RGB, {width, height}, {plane(rgb, 3, width * 3 + padding)});
        ASSERT_NE(rgbFrame, nullptr);
        EXPECT_TRUE(imagesMatch(drawFrame(rgbFrame, width, height), rgbaOf(picture), 0, "rgb"));

        const Bytes luma = padRows(yuv.y.data(), height, width, width + padding);
        const Bytes pairs = nv21Chroma(yuv);
        const Bytes chroma = padRows(pairs.data(), ch, cw * 2, cw * 2 + padding);
        auto nv21 = convert(ColorSpace::YUV_420_NV21, {width, height},
                            {plane(luma, 1, width + padding), plane(chroma, 2, cw * 2 + padding)});
        ASSERT_NE(nv21, nullptr);
        EXPECT_TRUE(imagesMatch(drawFrame(nv21, width, height), expected, 2, "nv21"));

        if (padding == 0) {
            const Bytes yv12 = concat({&yuv.y, &yuv.v, &yuv.u});
            auto frame = convert(ColorSpace::YUV_420_YV12, {width, height}, {plane(yv12, 1, width)});
            ASSERT_NE(frame, nullptr);
            EXPECT_TRUE(imagesMatch(drawFrame(frame, width, height), expected, 2, "yv12"));
        }
    }
}

// Chroma planes as camera readers hand them out: U and V samples interleaved in one buffer
// (pixel stride 2, V one byte into U), rows `stride` bytes apart, ending with the last V sample
// (no padding after the last row). Answers the buffer; U is its first byte, V its second, and
// each plane is one byte shorter than the buffer.
Bytes interleavedChroma(const Bytes& u, const Bytes& v, int columns, int rows, int stride) {
    Bytes out(static_cast<std::size_t>(stride) * (rows - 1) + 2 * columns, 0xEE);
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < columns; ++x) {
            out[y * stride + 2 * x] = u[y * columns + x];
            out[y * stride + 2 * x + 1] = v[y * columns + x];
        }
    }
    return out;
}

// The first `size` bytes of `padded`: a plane whose last row is not padded, in a buffer that
// ends there (so that reading past it shows under AddressSanitizer).
Bytes cut(const Bytes& padded, std::size_t size) {
    return Bytes(padded.begin(), padded.begin() + static_cast<std::ptrdiff_t>(size));
}

// Padded rows, spread, interleaved and planar chroma, last rows with and without their padding.
TEST(RenderableCameraFrames, Yuv888FramesTakeTheLayoutsCameraReadersHandOut) {
    const int width = 64, height = 48, padding = 96;
    const RgbPicture picture = testPicture(width, height);
    const YuvPlanes yuv = toYuv420(picture);
    const int cw = yuv.chromaWidth, ch = yuv.chromaHeight;
    const int lumaStride = width + padding;
    const Bytes luma = padRows(yuv.y.data(), height, width, lumaStride);
    const Bytes shortLuma = cut(luma, std::size_t(lumaStride) * (height - 1) + width);

    // Spread: separate planes with every other byte a sample.
    const int spreadStride = 2 * cw + padding;
    Bytes spreadU(static_cast<std::size_t>(spreadStride) * ch, 0xEE), spreadV = spreadU;
    for (int y = 0; y < ch; ++y) {
        for (int x = 0; x < cw; ++x) {
            spreadU[y * spreadStride + 2 * x] = yuv.u[y * cw + x];
            spreadV[y * spreadStride + 2 * x] = yuv.v[y * cw + x];
        }
    }
    const Bytes interleaved = interleavedChroma(yuv.u, yuv.v, cw, ch, spreadStride);
    const Bytes tight = interleavedChroma(yuv.u, yuv.v, cw, ch, 2 * cw);
    const int planarStride = cw + padding;
    const Bytes planarU = padRows(yuv.u.data(), ch, cw, planarStride);
    const Bytes planarV = padRows(yuv.v.data(), ch, cw, planarStride);
    const std::size_t shortPlanar = std::size_t(planarStride) * (ch - 1) + cw;
    const Bytes shortU = cut(planarU, shortPlanar), shortV = cut(planarV, shortPlanar);
    auto within = [](const Bytes& buffer, std::size_t offset, int pixelStride, int rowStride) {
        return CameraFramePlane(buffer.data() + offset, static_cast<unsigned>(buffer.size() - 1),
                                pixelStride, rowStride);
    };

    struct Case {
        const char* name;
        std::vector<CameraFramePlane> planes;
    };
    const Case cases[] = {
        {"spread, padded rows",
         {plane(luma, 1, lumaStride), plane(spreadU, 2, spreadStride), plane(spreadV, 2, spreadStride)}},
        {"interleaved, padded rows, last rows short",
         {plane(shortLuma, 1, lumaStride), within(interleaved, 0, 2, spreadStride),
          within(interleaved, 1, 2, spreadStride)}},
        {"interleaved, rows unpadded",
         {plane(yuv.y, 1, width), within(tight, 0, 2, 2 * cw), within(tight, 1, 2, 2 * cw)}},
        {"planar, padded rows, last rows short",
         {plane(shortLuma, 1, lumaStride), plane(shortU, 1, planarStride), plane(shortV, 1, planarStride)}},
    };
    // The shader takes the chroma sample left of each position across, linearly down.
    RgbaImage expected = referenceOf(yuv);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double t = (y + 0.5) / height;
            auto column = [&](const Bytes& chromaPlane) {
                return [&chromaPlane, x, cw](int, int row) { return chromaPlane[row * cw + x / 2] / 255.0; };
            };
            const auto rgb = yuvToRgb(yuv.y[y * width + x] / 255.0, sampleLinear(column(yuv.u), 1, ch, 0.5, t),
                                      sampleLinear(column(yuv.v), 1, ch, 0.5, t));
            std::copy(rgb.begin(), rgb.end(), expected.pixels.begin() + (y * width + x) * 4);
        }
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto frame = std::make_shared<OpenGLESYuv888RenderableCameraFrame>(
            Size<int>{width, height}, OpenGLESYuv888CameraFrameFormat{GL_R8, GL_RED, GL_R8, GL_RED, GL_R8, GL_RED});
        frame->updateFrameData(c.planes);
        ASSERT_TRUE(frame->readyForUse());
        EXPECT_EQ(frame->getLuminanceRowStride(), c.planes[0].getRowStride());
        EXPECT_EQ(frame->getChromaRowStride(), c.planes[1].getRowStride());
        EXPECT_EQ(frame->getChromaPixelStride(), c.planes[1].getPixelStride());
        EXPECT_TRUE(imagesMatch(drawFrame(frame, width, height), expected, 2, "yuv888_layout"));
        EXPECT_EQ(gameplay::realGlFunctions().glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
}

// Strides that cannot hold their rows, or that would make a texture wider than the driver
// takes, are refused: nothing is uploaded, no GL error, and the frame is not ready to draw.
TEST(RenderableCameraFrames, Yuv888FramesRefuseStridesThatCannotHoldTheirRows) {
    GLint largest = 0;
    gameplay::gl().glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
    ASSERT_GT(largest, 0);
    const int beyond = largest + 1;
    // Room for two rows at the widest stride, so only the stride can be at fault.
    const Bytes bytes(static_cast<std::size_t>(beyond) * 2, 100);
    struct Case {
        const char* name;
        int lumaStride, chromaStride, pixelStride;
    };
    const Case cases[] = {
        {"luma row stride beyond the texture limit", beyond, 8, 1},
        {"chroma row stride beyond the texture limit", 16, beyond, 2},
        {"luma row stride shorter than a row", 15, 8, 1},
        {"interleaved chroma row stride shorter than its samples", 16, 14, 2},
        {"no pixel stride", 16, 8, 0},
    };
    while (gameplay::realGlFunctions().glGetError() != GL_NO_ERROR) {
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenGLESYuv888RenderableCameraFrame frame({16, 2}, {GL_R8, GL_RED, GL_R8, GL_RED, GL_R8, GL_RED});
        GlRecorder recorder;
        frame.updateFrameData({plane(bytes, 1, c.lumaStride), plane(bytes, c.pixelStride, c.chromaStride),
                               plane(bytes, c.pixelStride, c.chromaStride)});
        EXPECT_FALSE(frame.readyForUse());
        EXPECT_EQ(recorder.count("glTexImage2D") + recorder.count("glTexSubImage2D"), 0u);
        EXPECT_EQ(gameplay::realGlFunctions().glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
}

// A plane that ends where readable memory ends: an upload reading one byte too many faults.
TEST(RenderableCameraFrames, UploadsReadNoFurtherThanThePlane) {
    const long page = sysconf(_SC_PAGESIZE);
    const int width = 641, height = 481;
    const std::size_t bytes = static_cast<std::size_t>(width) * height * 3;
    const std::size_t mapped = (bytes + page - 1) / page * page + page;
    auto* base = static_cast<std::uint8_t*>(
        mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(base, MAP_FAILED);
    std::uint8_t* guard = base + mapped - page;
    ASSERT_EQ(mprotect(guard, page, PROT_NONE), 0);
    const RgbPicture picture = testPicture(width, height);
    std::uint8_t* start = guard - bytes;
    std::memcpy(start, picture.rgb.data(), bytes);

    OpenGLESRgbRenderableCameraFrame frame({width, height}, false);
    frame.updateFrameData({CameraFramePlane(start, static_cast<unsigned>(bytes), 3, width * 3)});
    ASSERT_TRUE(frame.readyForUse());
    auto shared = std::shared_ptr<OpenGLESRgbRenderableCameraFrame>(&frame, [](auto*) {});
    EXPECT_TRUE(imagesMatch(drawFrame(shared, width, height), rgbaOf(picture), 0, "rgb_at_page_end"));
    GLint alignment = 0;
    gameplay::gl().glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    EXPECT_EQ(alignment, 4) << "the unpack alignment is set back";
    munmap(base, mapped);
}



// Frames ffmpeg made of a photograph (testdata/camera_background/frames.sh), made once per build.
namespace photo {

constexpr int kWidth = 641, kHeight = 481;
constexpr int kChromaWidth = (kWidth + 1) / 2, kChromaHeight = (kHeight + 1) / 2;

std::optional<std::filesystem::path> material() {
    static const std::optional<std::filesystem::path> folder = [] {
        const auto picture = norvaso::testing::skimageImage("astronaut.png");
        if (!picture || !norvaso::testing::haveProgram("ffmpeg")) {
            return std::optional<std::filesystem::path>();
        }
        const auto script = norvaso::testing::testData("camera_background/frames.sh");
        return norvaso::testing::sharedMaterial(
            "camera_background_frames", {script}, [&](const std::filesystem::path& out) {
                return norvaso::testing::runCommand(
                           "sh " + norvaso::testing::shellQuoted(script) + " " +
                           norvaso::testing::shellQuoted(*picture) + " 641x481 " +
                           norvaso::testing::shellQuoted(out)) == 0;
            });
    }();
    return folder;
}

Bytes read(const std::string& name) {
    std::ifstream in(*material() / name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Mean and 99th percentile of the absolute channel differences (red, green, blue).
std::pair<double, int> errors(const RgbaImage& drawn, const Bytes& rgb) {
    std::vector<int> differences;
    double sum = 0;
    for (std::size_t i = 0; i < rgb.size() / 3; ++i) {
        for (int c = 0; c < 3; ++c) {
            const int d = std::abs(int(drawn.pixels.at(i * 4 + c)) - int(rgb[i * 3 + c]));
            differences.push_back(d);
            sum += d;
        }
    }
    std::sort(differences.begin(), differences.end());
    return {sum / differences.size(), differences[differences.size() * 99 / 100]};
}

}  // namespace photo

TEST(RenderableCameraFrames, PhotographFramesMatchFfmpegsConversion) {
    ASSERT_TRUE(photo::material()) << "needs ffmpeg and python3-skimage (scripts/install-deps)";
    using photo::kWidth, photo::kHeight, photo::kChromaWidth, photo::kChromaHeight;
    const Bytes oracle = photo::read("oracle.rgb");
    const Bytes rgb24 = photo::read("rgb24.raw"), rgba = photo::read("rgba.raw");
    const Bytes nv21 = photo::read("nv21.raw"), yv12 = photo::read("yv12.raw");
    const Bytes yuv420p = photo::read("yuv420p.raw");
    const std::size_t lumaBytes = std::size_t(kWidth) * kHeight;
    const std::size_t chromaBytes = std::size_t(kChromaWidth) * kChromaHeight;
    ASSERT_EQ(nv21.size(), lumaBytes + 2 * chromaBytes);

    // Padded rows: each row 96 bytes longer than it needs.
    const Bytes paddedLuma = padRows(nv21.data(), kHeight, kWidth, kWidth + 96);
    const Bytes paddedPairs = padRows(nv21.data() + lumaBytes, kChromaHeight, 2 * kChromaWidth,
                                      2 * kChromaWidth + 96);
    const Bytes paddedU = padRows(yuv420p.data() + lumaBytes, kChromaHeight, kChromaWidth, kChromaWidth + 96);
    const Bytes paddedV = padRows(yuv420p.data() + lumaBytes + chromaBytes, kChromaHeight, kChromaWidth,
                                  kChromaWidth + 96);

    struct Case {
        const char* name;
        std::shared_ptr<norvaso::common_code::RenderableCameraFrame> frame;
        const Bytes& expected;
        double meanLimit;
        int percentileLimit;
    };
    auto yuv888 = [](const std::vector<CameraFramePlane>& planes) {
        auto frame = std::make_shared<OpenGLESYuv888RenderableCameraFrame>(
            Size<int>{kWidth, kHeight}, OpenGLESYuv888CameraFrameFormat{GL_R8, GL_RED, GL_R8, GL_RED, GL_R8, GL_RED});
        frame->updateFrameData(planes);
        return frame;
    };
    // As camera readers hand them out: the last row of each plane without its padding, chroma
    // planar or interleaved (pixel stride 2, V one byte into U).
    const Bytes shortLuma = cut(paddedLuma, std::size_t(kWidth + 96) * (kHeight - 1) + kWidth);
    const std::size_t shortChroma = std::size_t(kChromaWidth + 96) * (kChromaHeight - 1) + kChromaWidth;
    const Bytes shortU = cut(paddedU, shortChroma), shortV = cut(paddedV, shortChroma);
    const Bytes interleaved = interleavedChroma(
        Bytes(yuv420p.begin() + lumaBytes, yuv420p.begin() + lumaBytes + chromaBytes),
        Bytes(yuv420p.begin() + lumaBytes + chromaBytes, yuv420p.end()), kChromaWidth, kChromaHeight,
        2 * kChromaWidth + 96);
    const unsigned interleavedPlane = static_cast<unsigned>(interleaved.size() - 1);
    const Case cases[] = {
        {"rgb24", convert(ColorSpace::RGB, {kWidth, kHeight}, {plane(rgb24, 3, kWidth * 3)}), rgb24, 0, 0},
        {"rgba", convert(ColorSpace::RGBA, {kWidth, kHeight}, {plane(rgba, 4, kWidth * 4)}), rgb24, 0, 0},
        {"nv21", convert(ColorSpace::YUV_420_NV21, {kWidth, kHeight}, {plane(nv21, 1, kWidth)}), oracle, 1.5, 6},
        {"nv21_padded",
         convert(ColorSpace::YUV_420_NV21, {kWidth, kHeight},
                 {plane(paddedLuma, 1, kWidth + 96), plane(paddedPairs, 2, 2 * kChromaWidth + 96)}),
         oracle, 1.5, 6},
        {"yv12", convert(ColorSpace::YUV_420_YV12, {kWidth, kHeight}, {plane(yv12, 1, kWidth)}), oracle, 1.5, 6},
        // This shader takes the chroma sample left of a position across instead of blending two:
        // sharper chroma edges sit half a pixel off ffmpeg's.
        {"yuv888_padded",
         yuv888({plane(paddedLuma, 1, kWidth + 96), plane(paddedU, 1, kChromaWidth + 96),
                 plane(paddedV, 1, kChromaWidth + 96)}),
         oracle, 1.5, 8},
        {"yuv888_last_rows_unpadded",
         yuv888({plane(shortLuma, 1, kWidth + 96), plane(shortU, 1, kChromaWidth + 96),
                 plane(shortV, 1, kChromaWidth + 96)}),
         oracle, 1.5, 8},
        {"yuv888_interleaved",
         yuv888({plane(shortLuma, 1, kWidth + 96),
                 CameraFramePlane(interleaved.data(), interleavedPlane, 2, 2 * kChromaWidth + 96),
                 CameraFramePlane(interleaved.data() + 1, interleavedPlane, 2, 2 * kChromaWidth + 96)}),
         oracle, 1.5, 8},
    };
    for (const Case& c : cases) {
        ASSERT_NE(c.frame, nullptr) << c.name;
        ASSERT_TRUE(c.frame->readyForUse()) << c.name;
        const auto [mean, percentile] = photo::errors(drawFrame(c.frame, kWidth, kHeight), c.expected);
        EXPECT_LE(mean, c.meanLimit) << c.name;
        EXPECT_LE(percentile, c.percentileLimit) << c.name;
        std::printf("%s: mean %.3f, 99th percentile %d\n", c.name, mean, percentile);
    }
}

}  // namespace
