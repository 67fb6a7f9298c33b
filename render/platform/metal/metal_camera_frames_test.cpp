#include "render/platform/metal/metal_camera_frames.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>

#include "render/platform/camera/camera_test_support.h"
#include "render/platform/metal/metal_camera_frame_renderer.h"
#include "render/platform/metal/metal_fragment_evaluation.h"
#include "render/platform/metal/metal_rgb_expansion.h"
#include "render/platform/metal/metal_test_support.h"
#include "sdk/runtime/camera_parameters_internal.h"
#include "sdk/runtime/runtime_parameters_internal.h"
#include "testsupport/material.h"

namespace {

using namespace norvaso;
using namespace norvaso::metal_testing;
using apple::MetalFrameShaderSourceObject;
using metal::MTLDevice;
using sdk::CameraFramePlane;
using sdk::ColorSpace;
using sdk::Size;

// The text of a function of the library: from its declaration to its closing brace.
std::string functionText(const std::string& library, const std::string& name) {
    const std::size_t at = library.find(" " + name + "(");
    if (at == std::string::npos) return "";
    const std::size_t start = library.rfind('\n', at);
    const std::size_t end = library.find("\n}\n", at);
    return library.substr(start == std::string::npos ? 0 : start, end - start);
}

bool hasAll(const std::string& text, std::initializer_list<const char*> parts) {
    bool all = true;
    for (const char* part : parts) {
        if (text.find(part) == std::string::npos) {
            ADD_FAILURE() << "missing \"" << part << "\" in:\n" << text;
            all = false;
        }
    }
    return all;
}

TEST(MetalCameraLibrary, DeclaresTheStructuresFunctionsAndArithmeticTheBackgroundUses) {
    const std::string& library = apple::metalCameraLibrarySource();
    hasAll(library, {"struct VertexInput {\n    float2 position;\n    float2 texCoord;\n};",
                     "float4 position [[position]];", "float2 texCoord [[user(textureCoor)]];",
                     // The colour matrix, column by column.
                     "half3x3(half3(1.0h, 1.0h, 1.0h)", "half3(0.0h, -0.18732h, 1.8556h)",
                     "half3(1.57481h, -0.46813h, 0.0h)"});
    struct Function {
        const char* name;
        metal::MTLFunctionType type;
        std::initializer_list<const char*> parts;
    };
    const Function functions[] = {
        {"NVVertexCameraRenderer", metal::MTLFunctionType::Vertex,
         {"[[vertex_id]]", "[[buffer(0)]]", "float4(vertices[vid].position, 0.0, 1.0)",
          "out.texCoord = vertices[vid].texCoord;"}},
        {"NVFragmentCameraRendererYuvNV21", metal::MTLFunctionType::Fragment,
         {"half4 ", "[[stage_in]]", "[[texture(0)]]", "[[texture(1)]]", "[[sampler(0)]]",
          "lumaTexture.sample(textureSampler, in.texCoord).r",
          "chromaTexture.sample(textureSampler, in.texCoord).rg - half2(0.5h, 0.5h)",
          "kColorConversion * half3(y, uv.x, uv.y), 1.0h"}},
        // Plug-ins' NV21: V first in each pair.
        {"NVFragmentCameraRendererYuvNV21CrFirst", metal::MTLFunctionType::Fragment,
         {"[[texture(0)]]", "[[texture(1)]]", "[[sampler(0)]]", "- half2(0.5h, 0.5h)",
          "kColorConversion * half3(y, vu.y, vu.x), 1.0h"}},
        {"NVFragmentCameraRendererYuvYV12", metal::MTLFunctionType::Fragment,
         {"[[texture(0)]]", "[[texture(1)]]", "[[texture(2)]]", "[[sampler(0)]]",
          "chromaUTexture.sample(textureSampler, in.texCoord).r - 0.5h",
          "chromaVTexture.sample(textureSampler, in.texCoord).r - 0.5h",
          "kColorConversion * half3(y, u, v), 1.0h"}},
        {"NVFragmentCameraRendererRgb", metal::MTLFunctionType::Fragment,
         {"[[texture(0)]]", "[[sampler(0)]]", "half4(color.r, color.g, color.b, 1.0h)"}},
        {"NVFragmentCameraRendererSimple", metal::MTLFunctionType::Fragment,
         {"half4(1.0h, 0.0h, 0.0h, 1.0h)"}},
    };
    const metal::MTLLibrary compiled(library);
    for (const Function& f : functions) {
        const auto function = compiled.newFunctionWithName(f.name);
        ASSERT_TRUE(function) << f.name;
        EXPECT_EQ(function->functionType(), f.type) << f.name;
        hasAll(functionText(library, f.name), f.parts);
    }
}

TEST(MetalFrameShaderSourceObjects, EachFrameClassHasItsOwnInstance) {
    struct Case {
        const MetalFrameShaderSourceObject& source;
        const char* fragment;
    };
    const Case cases[] = {
        {apple::MetalYuvNv21RenderableCameraFrameProxy::SOURCE_OBJECT, "NVFragmentCameraRendererYuvNV21"},
        {apple::MetalYuvNv21RenderableCameraFrame::SOURCE_OBJECT, "NVFragmentCameraRendererYuvNV21CrFirst"},
        {apple::MetalYuvYv12RenderableCameraFrame::SOURCE_OBJECT, "NVFragmentCameraRendererYuvYV12"},
        {apple::MetalRgbRenderableCameraFrame::SOURCE_OBJECT, "NVFragmentCameraRendererRgb"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.source.getVertexFunctionName(), "NVVertexCameraRenderer");
        EXPECT_EQ(c.source.getFragmentFunctionName(), c.fragment);
        EXPECT_EQ(&c.source.getLibraryShaderSource(), &apple::metalCameraLibrarySource());
    }
    EXPECT_NE(&cases[0].source, &cases[1].source);
}

TEST(MetalRenderableCameraFrames, Rgb640x480ReadsEachPixelOnceAndUploadsFourByteRows) {
    auto device = std::make_shared<MTLDevice>();
    // Exactly the bytes of the frame: a read past them is a heap overflow under ASan.
    const Bytes rgb = numbered(640 * 480 * 3);
    ASSERT_EQ(rgb.size(), 921600u);
    apple::MetalRgbRenderableCameraFrame frame({640, 480}, false, device);
    EXPECT_EQ(frame.conversionBuffer().size(), 640u * 480 * 4) << "allocated when made";
    frame.updateFrameData({planeOf(rgb, 3, 640 * 3)});
    ASSERT_TRUE(frame.readyForUse());
    const metal::MTLTexture& texture = *frame.texture();
    EXPECT_EQ(texture.pixelFormat(), metal::MTLPixelFormatRGBA8Unorm);
    EXPECT_EQ(texture.replaceCount(), 1u);
    EXPECT_EQ(texture.bytesUploaded(), 1228800u);
    EXPECT_EQ(texture.lastBytesPerRow(), 2560u);
    for (std::size_t pixel = 0; pixel < 640 * 480; ++pixel) {
        if (std::memcmp(&texture.contents()[pixel * 4], &rgb[pixel * 3], 3) != 0) {
            FAIL() << "pixel " << pixel;
        }
    }
}

TEST(MetalRenderableCameraFrames, YuvTexturesTakeTheirPlanesAtTheirOffsets) {
    auto device = std::make_shared<MTLDevice>();
    constexpr int w = 6, h = 4;
    const Bytes nv21 = numbered(w * h * 3 / 2);
    const Bytes luma(nv21.begin(), nv21.begin() + w * h), pairs(nv21.begin() + w * h, nv21.end());
    const Bytes chromaAt = Bytes(nv21.begin() + w * h, nv21.end());

    apple::MetalYuvNv21RenderableCameraFrame one({w, h}, device), two({w, h}, device);
    one.updateFrameData({planeOf(nv21, 1, w)});
    two.updateFrameData({planeOf(luma, 1, w), planeOf(pairs, 2, w)});
    for (auto* frame : {&one, &two}) {
        ASSERT_TRUE(frame->readyForUse());
        EXPECT_EQ(frame->lumaTexture()->contents(), luma);
        EXPECT_EQ(frame->chromaTexture()->pixelFormat(), metal::MTLPixelFormatRG8Unorm);
        EXPECT_EQ(frame->chromaTexture()->width(), 3u);
        EXPECT_EQ(frame->chromaTexture()->height(), 2u);
        EXPECT_EQ(frame->chromaTexture()->contents(), chromaAt);
        EXPECT_EQ(frame->chromaTexture()->lastBytesPerRow(), static_cast<std::size_t>(w));
    }
    apple::MetalYuvNv21RenderableCameraFrame three({w, h}, device);
    three.updateFrameData({planeOf(luma, 1, w), planeOf(pairs, 2, w), planeOf(pairs, 2, w)});
    EXPECT_FALSE(three.readyForUse()) << "three planes change nothing";

    // YV12: luma, then Cr, then Cb; texture 1 holds Cb and texture 2 Cr.
    const Bytes yv12 = numbered(w * h * 3 / 2, 3);
    apple::MetalYuvYv12RenderableCameraFrame planar({w, h}, device);
    planar.updateFrameData({planeOf(yv12, 1, w)});
    ASSERT_TRUE(planar.readyForUse());
    const auto cr = Bytes(yv12.begin() + w * h, yv12.begin() + w * h + w * h / 4);
    const auto cb = Bytes(yv12.begin() + w * h + w * h / 4, yv12.end());
    EXPECT_EQ(planar.uTexture()->contents(), cb);
    EXPECT_EQ(planar.vTexture()->contents(), cr);
    EXPECT_EQ(planar.uTexture()->lastBytesPerRow(), static_cast<std::size_t>(w / 2));

    // Binding sets each texture at its index.
    metal::MTLRenderCommandEncoder encoder({});
    planar.bind(std::shared_ptr<metal::MTLRenderCommandEncoder>(&encoder, [](auto*) {}));
    ASSERT_EQ(encoder.calls().size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(encoder.calls()[i].kind, metal::MTLEncoderCall::Kind::SetFragmentTexture);
        EXPECT_EQ(encoder.calls()[i].value, i);
    }
    EXPECT_EQ(encoder.calls()[1].object, planar.uTexture());
}

// The AVX2 form and the portable one give the same texels (the fourth byte 0) for every row
// length, reading only the row: each row sits at the end of its own allocation.
TEST(MetalRgbExpansion, VectorAndPortableFormsAgree) {
    namespace expansion = apple::rgb_expansion;
    if (!expansion::avx2Available()) GTEST_SKIP() << "no AVX2 on this machine";
    std::vector<std::size_t> widths;
    for (std::size_t w = 1; w <= 70; ++w) widths.push_back(w);
    widths.push_back(640);
    widths.push_back(1920);
    for (const std::size_t width : widths) {
        const Bytes row = numbered(width * 3, static_cast<std::uint8_t>(width));
        Bytes portable(width * 4, 0xEE), vector(width * 4, 0xEE);
        expansion::expandRowPortable(row.data(), portable.data(), width);
        const std::size_t done = expansion::expandRowAvx2(row.data(), vector.data(), width);
        EXPECT_EQ(done, width >= 10 ? (width - 2) / 8 * 8 : 0) << width;
        expansion::expandRowPortable(row.data() + done * 3, vector.data() + done * 4, width - done);
        ASSERT_EQ(vector, portable) << width;
        for (std::size_t x = 0; x < width; ++x) {
            ASSERT_EQ(std::memcmp(&portable[x * 4], &row[x * 3], 3), 0) << width << " " << x;
            ASSERT_EQ(portable[x * 4 + 3], 0) << width << " " << x;
        }
    }
}

// Plug-ins' planes are trusted for nothing: a plane smaller than what its upload reads gives no
// frame, and a row stride longer than the row is the texture's bytes per row.
TEST(MetalManagedCameraFrameConverter, PlaneSizesAndRowStridesAreHonoured) {
    auto device = std::make_shared<MTLDevice>();
    apple::MetalManagedCameraFrameConverter converter(device);
    constexpr int w = 8, h = 4, pad = 5;
    const Bytes rgb = numbered(w * h * 3), rgba = numbered(w * h * 4), nv21 = numbered(w * h * 3 / 2);
    const Bytes shortRgb(rgb.begin(), rgb.end() - 1), shortRgba(rgba.begin(), rgba.end() - 1);
    const Bytes shortNv21(nv21.begin(), nv21.end() - 1);
    const Bytes luma(nv21.begin(), nv21.begin() + w * h), shortPairs(nv21.begin() + w * h, nv21.end() - 1);
    const Bytes hundred(100, 1);
    struct Refused {
        const char* name;
        ColorSpace space;
        std::vector<CameraFramePlane> planes;
        Size<int> size = {w, h};
    };
    const Refused refused[] = {
        // A claim of 4096 x 4096 with 100 bytes carried: refused before any texture is made.
        {"rgb claiming more", ColorSpace::RGB, {planeOf(hundred, 3, 0)}, {4096, 4096}},
        {"rgba claiming more", ColorSpace::RGBA, {planeOf(hundred, 4, 0)}, {4096, 4096}},
        {"nv21 claiming more", ColorSpace::YUV_420_NV21, {planeOf(hundred, 1, 0)}, {4096, 4096}},
        {"rgb", ColorSpace::RGB, {planeOf(shortRgb, 3, w * 3)}},
        {"rgba", ColorSpace::RGBA, {planeOf(shortRgba, 4, w * 4)}},
        {"nv21 one plane", ColorSpace::YUV_420_NV21, {planeOf(shortNv21, 1, w)}},
        {"nv21 two planes", ColorSpace::YUV_420_NV21, {planeOf(luma, 1, w), planeOf(shortPairs, 2, w)}},
        {"rgb rows longer than the plane", ColorSpace::RGB, {planeOf(rgb, 3, w * 3 + 1)}},
        {"no planes", ColorSpace::RGB, {}},
        {"yv12", ColorSpace::YUV_420_YV12, {planeOf(nv21, 1, w)}},
        {"yuv 888", ColorSpace::YUV_420_888, {planeOf(nv21, 1, w)}},
        {"reserved", ColorSpace::Reserved, {planeOf(nv21, 1, w)}},
    };
    for (const Refused& c : refused) {
        auto frame = managedFrame(c.space, c.size, c.planes);
        const std::size_t textures = device->texturesMade();
        EXPECT_EQ(converter.createRenderableCameraFrame(frame), nullptr) << c.name;
        EXPECT_EQ(device->texturesMade(), textures) << c.name;
    }
    auto negative = managedFrame(ColorSpace::RGB, {-2, h}, {planeOf(rgb, 3, w * 3)});
    EXPECT_EQ(converter.createRenderableCameraFrame(negative), nullptr);

    // Padded rows: each row `pad` bytes longer than it needs.
    const auto padRows = [](const Bytes& rows, int count, int rowBytes, int stride) {
        Bytes out(static_cast<std::size_t>(stride) * count, 0xEE);
        for (int r = 0; r < count; ++r) std::copy_n(rows.data() + r * rowBytes, rowBytes, out.data() + r * stride);
        return out;
    };
    const Bytes paddedRgba = padRows(rgba, h, w * 4, w * 4 + pad);
    auto rgbaFrame = managedFrame(ColorSpace::RGBA, {w, h}, {planeOf(paddedRgba, 4, w * 4 + pad)});
    auto shownRgba = std::dynamic_pointer_cast<apple::MetalRgbRenderableCameraFrame>(
        converter.createRenderableCameraFrame(rgbaFrame));
    ASSERT_TRUE(shownRgba);
    EXPECT_EQ(shownRgba->texture()->lastBytesPerRow(), static_cast<std::size_t>(w * 4 + pad));
    EXPECT_EQ(shownRgba->texture()->contents(), rgba);

    const Bytes paddedRgb = padRows(rgb, h, w * 3, w * 3 + pad);
    auto rgbFrame = managedFrame(ColorSpace::RGB, {w, h}, {planeOf(paddedRgb, 3, w * 3 + pad)});
    auto shownRgb = std::dynamic_pointer_cast<apple::MetalRgbRenderableCameraFrame>(
        converter.createRenderableCameraFrame(rgbFrame));
    ASSERT_TRUE(shownRgb);
    EXPECT_EQ(shownRgb->texture()->lastBytesPerRow(), static_cast<std::size_t>(w * 4));
    for (int p = 0; p < w * h; ++p) {
        EXPECT_EQ(std::memcmp(&shownRgb->texture()->contents()[p * 4], &rgb[p * 3], 3), 0) << p;
    }

    const Bytes paddedLuma = padRows(luma, h, w, w + pad);
    const Bytes pairs(nv21.begin() + w * h, nv21.end());
    const Bytes paddedPairs = padRows(pairs, h / 2, w, w + pad);
    auto nv21Frame = managedFrame(ColorSpace::YUV_420_NV21, {w, h},
                                  {planeOf(paddedLuma, 1, w + pad), planeOf(paddedPairs, 2, w + pad)});
    auto shownNv21 = std::dynamic_pointer_cast<apple::MetalYuvNv21RenderableCameraFrame>(
        converter.createRenderableCameraFrame(nv21Frame));
    ASSERT_TRUE(shownNv21);
    EXPECT_EQ(shownNv21->lumaTexture()->lastBytesPerRow(), static_cast<std::size_t>(w + pad));
    EXPECT_EQ(shownNv21->lumaTexture()->contents(), luma);
    EXPECT_EQ(shownNv21->chromaTexture()->contents(), pairs);
    EXPECT_EQ(&shownNv21->getFrameShaderSourceObject(),
              &apple::MetalYuvNv21RenderableCameraFrame::SOURCE_OBJECT);
}

TEST(MetalRenderableCameraFrames, MisuseThrowsWithItsMessage) {
    auto device = std::make_shared<MTLDevice>();
    apple::MetalRgbRenderableCameraFrame rgb({2, 2}, false, device);
    apple::MetalYuvYv12RenderableCameraFrame yv12({2, 2}, device);
    apple::MetalYuvNv21RenderableCameraFrameProxy proxy({2, 2}, nullptr, nullptr);
    const auto message = [](const std::function<void()>& call) {
        try {
            call();
        } catch (const std::logic_error& error) {
            return std::string(error.what());
        }
        return std::string("no logic_error");
    };
    EXPECT_EQ(message([&] { rgb.bind(); }), "This method should not be called for MetalCameraFrames.");
    EXPECT_EQ(message([&] { proxy.updateFrameData({}); }),
              "This method should not be called for YUVCameraFrameProxies.");
    EXPECT_THROW(rgb.updateFrameData({}), std::out_of_range);
    EXPECT_THROW(yv12.updateFrameData({}), std::out_of_range);
}

// The renderer over the platform camera's frames ----------------------------------------------

class MetalBackground : public ::testing::Test {
protected:
    void SetUp() override {
        renderer.setDataSource(
            std::make_unique<apple::MetalCameraFrameRendererDataSource>(storage, camera, runtime));
        runtime.setSurfaceSize({8, 6});
    }
    std::shared_ptr<FakeMetalFrame> addFrame(long id, bool ready, quartzcore::CGSize size = {8.7, 6.2}) {
        auto frame = std::make_shared<FakeMetalFrame>();
        frame->size = size;
        frame->luma = device->newTextureWithDescriptor(
            metal::MTLTextureDescriptor::texture2DDescriptorWithPixelFormat(metal::MTLPixelFormatR8Unorm, 8, 6, false));
        frame->chroma = device->newTextureWithDescriptor(
            metal::MTLTextureDescriptor::texture2DDescriptorWithPixelFormat(metal::MTLPixelFormatRG8Unorm, 4, 3, false));
        frame->isReady = ready;
        storage->frames[id] = frame;
        return frame;
    }
    std::shared_ptr<metal::MTLRenderCommandEncoder> newEncoder() {
        auto encoder = std::make_shared<metal::MTLRenderCommandEncoder>(metal::MTLRenderPassDescriptor{});
        context.setRenderCommandEncoder(encoder);
        return encoder;
    }

    std::shared_ptr<MTLDevice> device = std::make_shared<MTLDevice>();
    // The drawable's format differs from the pipeline's on purpose.
    sdk::MetalRenderingContext context{device, device->newCommandQueue(), nullptr,
                                       metal::MTLPixelFormatRGBA8Unorm};
    std::shared_ptr<FakeStorage> storage = std::make_shared<FakeStorage>();
    universal_sdk::CameraParametersInternal camera;
    universal_sdk::RuntimeParametersInternal runtime;
    apple::MetalCameraFrameRenderer renderer{context};
};

TEST_F(MetalBackground, DrawsAReadyProxyWithTheWholeCallSequence) {
    const auto notReady = addFrame(1, false);
    const auto ready = addFrame(2, true);
    auto encoder = newEncoder();
    renderer.render(1, false);
    EXPECT_TRUE(encoder->calls().empty()) << "a frame whose textures are not ready is skipped";
    EXPECT_EQ(renderer.pipelineState(), nullptr);
    renderer.render(2, false);
    renderer.render(2, true);  // only clearing: nothing
    renderer.render(3, false);  // no frame: nothing

    using Kind = metal::MTLEncoderCall::Kind;
    const auto& calls = encoder->calls();
    ASSERT_EQ(calls.size(), 7u);
    const Kind kinds[] = {Kind::SetCullMode, Kind::SetRenderPipelineState, Kind::SetVertexBuffer,
                          Kind::SetFragmentSamplerState, Kind::SetFragmentTexture,
                          Kind::SetFragmentTexture, Kind::DrawIndexedPrimitives};
    for (std::size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].kind, kinds[i]) << i << ": " << metal::MTLEncoderCall::name(calls[i].kind);
    }
    EXPECT_EQ(calls[0].value, static_cast<unsigned long>(metal::MTLCullMode::None));
    EXPECT_EQ(calls[2].object, renderer.vertexBuffer());
    EXPECT_EQ(calls[2].value, 0u);
    EXPECT_EQ(calls[2].offset, 0u);
    EXPECT_EQ(calls[3].value, 0u);
    EXPECT_EQ(calls[4].object, ready->luma);
    EXPECT_EQ(calls[5].object, ready->chroma);
    EXPECT_EQ(calls[5].value, 1u);
    EXPECT_EQ(calls[6].value, static_cast<unsigned long>(metal::MTLPrimitiveType::Triangle));
    EXPECT_EQ(calls[6].count, 6u);
    EXPECT_EQ(calls[6].indexType, static_cast<unsigned long>(metal::MTLIndexType::UInt16));
    EXPECT_EQ(calls[6].object, renderer.indexBuffer());

    // The pipeline draws into BGRA whatever the context says; the sampler is nearest when
    // minifying, linear when magnifying, and repeats.
    ASSERT_TRUE(renderer.pipelineState());
    EXPECT_EQ(renderer.pipelineState()->colorPixelFormat(), metal::MTLPixelFormatBGRA8Unorm);
    EXPECT_EQ(renderer.pipelineState()->vertexFunctionName(), "NVVertexCameraRenderer");
    EXPECT_EQ(renderer.pipelineState()->fragmentFunctionName(), "NVFragmentCameraRendererYuvNV21");
    const metal::MTLSamplerDescriptor& sampler = renderer.samplerState()->descriptor();
    EXPECT_EQ(sampler.minFilter, metal::MTLSamplerMinMagFilter::Nearest);
    EXPECT_EQ(sampler.magFilter, metal::MTLSamplerMinMagFilter::Linear);
    EXPECT_EQ(sampler.sAddressMode, metal::MTLSamplerAddressMode::Repeat);
    EXPECT_EQ(sampler.tAddressMode, metal::MTLSamplerAddressMode::Repeat);
    ASSERT_EQ(renderer.indexBuffer()->length(), 12u);
    const std::uint16_t* indices = reinterpret_cast<const std::uint16_t*>(renderer.indexBuffer()->contents());
    EXPECT_EQ(std::vector<std::uint16_t>(indices, indices + 6), (std::vector<std::uint16_t>{0, 1, 2, 2, 3, 0}));
    ASSERT_EQ(renderer.vertexBuffer()->length(), 64u);
    EXPECT_EQ(std::memcmp(renderer.vertexBuffer()->contents(), renderer.vertexData().data(), 64), 0);
    EXPECT_EQ(device->librariesMade(), 1u);

    // A geometry change replaces the vertex buffer; the pipeline stays.
    const auto previousBuffer = renderer.vertexBuffer();
    runtime.setCameraToSurfaceAngle(90);
    renderer.render(2, false);
    EXPECT_NE(renderer.vertexBuffer(), previousBuffer);
    EXPECT_EQ(std::memcmp(renderer.vertexBuffer()->contents(), renderer.vertexData().data(), 64), 0);
    EXPECT_EQ(device->librariesMade(), 1u) << "compiled once for the frame class";

    // Destroyed objects are built again by the next frame.
    renderer.destroy();
    EXPECT_EQ(renderer.device(), nullptr);
    EXPECT_EQ(renderer.pipelineState(), nullptr);
    renderer.render(2, false);
    EXPECT_TRUE(renderer.pipelineState());
    EXPECT_EQ(device->librariesMade(), 2u);
}

TEST_F(MetalBackground, EmptyFramesAndNilEncodersBuildOrCallNothing) {
    addFrame(1, true, {0, 0});
    addFrame(2, true, {0.4, 3});
    addFrame(3, true);
    renderer.render(1, false);
    renderer.render(2, false);  // truncated to 0 x 3
    EXPECT_EQ(renderer.device(), nullptr) << "nothing built for an empty frame";
    EXPECT_EQ(renderer.sourceObject(), nullptr);
    EXPECT_EQ(device->pipelinesMade() + device->buffersMade(), 0u);

    // A stored frame that is not in Metal textures gives no frame.
    struct PlainFrame : universal_sdk::NVCameraFrame {
        bool hasData() const override { return true; }
        quartzcore::CGSize frameSize() const override { return {8, 6}; }
    };
    storage->frames[4] = std::make_shared<PlainFrame>();
    renderer.render(4, false);
    EXPECT_EQ(renderer.device(), nullptr);

    renderer.render(3, false);  // no encoder yet
    EXPECT_TRUE(renderer.pipelineState()) << "built on the frame, drawn on none";
    auto encoder = newEncoder();
    renderer.render(3, false);
    EXPECT_EQ(encoder->draws().size(), 1u);
}

// A frame class whose fragment function the library does not hold.
struct UnknownFunctionFrame : apple::MetalRenderableCameraFrame {
    static inline const MetalFrameShaderSourceObject SOURCE{"NVVertexCameraRenderer", "NoSuchFunction"};
    UnknownFunctionFrame() : MetalRenderableCameraFrame(Size<int>{4, 4}) { setUpdated(true); }
    const universal_sdk::FrameShaderSourceObject& getFrameShaderSourceObject() const override { return SOURCE; }
    void updateFrameData(const std::vector<CameraFramePlane>&) override {}
    void bind(const std::shared_ptr<metal::MTLRenderCommandEncoder>& encoder) override {
        encoder->setFragmentTexture(nullptr, 0);
    }
};

// A pipeline that could not be made is not drawn with (the device would stop on a draw without
// one); frames of a class the library holds are drawn again afterwards.
TEST_F(MetalBackground, AFunctionTheLibraryLacksDrawsNothing) {
    auto unknown = std::make_shared<UnknownFunctionFrame>();
    auto rgb = std::make_shared<apple::MetalRgbRenderableCameraFrame>(Size<int>{2, 2}, true, device);
    const Bytes pixels = numbered(16);
    rgb->updateFrameData({planeOf(pixels, 4, 8)});
    std::shared_ptr<common_code::RenderableCameraFrame> shown = unknown;
    renderer.setDataSource(std::make_unique<ScriptedSource>([&](long) { return shown; }));
    auto encoder = newEncoder();
    renderer.render(1, false);
    EXPECT_EQ(renderer.pipelineState(), nullptr);
    EXPECT_EQ(device->pipelinesMade(), 1u);
    EXPECT_TRUE(encoder->calls().empty());
    shown = rgb;
    renderer.render(1, false);
    ASSERT_EQ(encoder->draws().size(), 1u);
    EXPECT_EQ(encoder->draws()[0].fragmentTextures[0], rgb->texture());
    EXPECT_EQ(encoder->draws()[0].pipeline->fragmentFunctionName(), "NVFragmentCameraRendererRgb");
}

// Frames ffmpeg made of a photograph (testdata/camera_background/frames.sh), made once per build.
namespace photo {

constexpr int kWidth = 128, kHeight = 96;

std::optional<std::filesystem::path> material() {
    static const std::optional<std::filesystem::path> folder = [] {
        const auto picture = norvaso::testing::skimageImage("astronaut.png");
        if (!picture || !norvaso::testing::haveProgram("ffmpeg")) return std::optional<std::filesystem::path>();
        const auto script = norvaso::testing::testData("camera_background/frames.sh");
        return norvaso::testing::sharedMaterial(
            "metal_background_frames_128x96", {script}, [&](const std::filesystem::path& out) {
                return norvaso::testing::runCommand("sh " + norvaso::testing::shellQuoted(script) + " " +
                                                    norvaso::testing::shellQuoted(*picture) + " 128x96 " +
                                                    norvaso::testing::shellQuoted(out)) == 0;
            });
    }();
    return folder;
}

Bytes read(const std::string& name) {
    std::ifstream in(*material() / name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

}  // namespace photo

// The plug-ins' frames through the converter and the renderer, the recorded draw evaluated on the
// CPU, against ffmpeg's own conversion of the same frames (RGB exactly; YUV within what the
// OpenGL ES background's arithmetic reaches on this material: mean 1.5, 99th percentile 10), and
// NV21 against the OpenGL ES background's CPU reference on the same planes within 2. The sampler
// repeats, so the outermost pixels blend in chroma of the opposite edge: they are left out.
TEST_F(MetalBackground, PhotographFramesMatchFfmpegsConversion) {
    ASSERT_TRUE(photo::material()) << "needs ffmpeg and python3-skimage (scripts/install-deps)";
    using photo::kWidth, photo::kHeight;
    const Bytes oracle = photo::read("oracle.rgb"), rgb24 = photo::read("rgb24.raw");
    const Bytes rgba = photo::read("rgba.raw"), nv21 = photo::read("nv21.raw");
    const Bytes yuv420p = photo::read("yuv420p.raw");
    constexpr std::size_t kLuma = std::size_t{kWidth} * kHeight, kChroma = kLuma / 4;
    ASSERT_EQ(yuv420p.size(), kLuma + 2 * kChroma);
    const camera_testing::YuvPlanes planes{kWidth, kHeight, kWidth / 2, kHeight / 2,
                                           Bytes(yuv420p.begin(), yuv420p.begin() + kLuma),
                                           Bytes(yuv420p.begin() + kLuma, yuv420p.begin() + kLuma + kChroma),
                                           Bytes(yuv420p.begin() + kLuma + kChroma, yuv420p.end())};
    const gpu::RgbaImage openGLES = camera_testing::referenceOf(planes);
    Bytes openGLESRgb;
    for (std::size_t i = 0; i < kLuma; ++i) {
        openGLESRgb.insert(openGLESRgb.end(), openGLES.pixels.begin() + i * 4, openGLES.pixels.begin() + i * 4 + 3);
    }
    ASSERT_EQ(nv21.size(), std::size_t{kWidth} * kHeight * 3 / 2);
    apple::MetalManagedCameraFrameConverter converter(device);
    struct Case {
        const char* name;
        ColorSpace space;
        const Bytes& planeBytes;
        int pixelStride;
        const Bytes& expected;
        double meanLimit;
        int percentileLimit;
    };
    const Case cases[] = {
        {"rgb24", ColorSpace::RGB, rgb24, 3, rgb24, 0, 0},
        {"rgba", ColorSpace::RGBA, rgba, 4, rgb24, 0, 0},
        {"nv21", ColorSpace::YUV_420_NV21, nv21, 1, oracle, 1.5, 10},
        {"nv21 against the OpenGL ES reference", ColorSpace::YUV_420_NV21, nv21, 1, openGLESRgb, 0.1, 1},
    };
    for (const Case& c : cases) {
        auto frame = managedFrame(c.space, {kWidth, kHeight}, {planeOf(c.planeBytes, c.pixelStride, kWidth * c.pixelStride)});
        std::shared_ptr<common_code::RenderableCameraFrame> shown = converter.createRenderableCameraFrame(frame);
        ASSERT_TRUE(shown) << c.name;
        renderer.setDataSource(std::make_unique<ScriptedSource>([&](long) { return shown; }));
        auto encoder = newEncoder();
        renderer.render(1, false);
        ASSERT_EQ(encoder->draws().size(), 1u) << c.name;
        const gpu::RgbaImage drawn = evaluateDraw(encoder->draws()[0], kWidth, kHeight);
        std::vector<int> differences;
        double sum = 0;
        for (int y = 1; y + 1 < kHeight; ++y) {
            for (int x = 1; x + 1 < kWidth; ++x) {
                for (int ch = 0; ch < 3; ++ch) {
                    const int d = std::abs(int(drawn.pixel(x, y)[ch]) - int(c.expected[(y * kWidth + x) * 3 + ch]));
                    differences.push_back(d);
                    sum += d;
                }
            }
        }
        std::sort(differences.begin(), differences.end());
        if (&c.expected == &openGLESRgb) {
            EXPECT_LE(differences.back(), 2) << c.name;
        }
        const double mean = sum / differences.size();
        const int percentile = differences[differences.size() * 99 / 100];
        EXPECT_LE(mean, c.meanLimit) << c.name;
        EXPECT_LE(percentile, c.percentileLimit) << c.name;
        std::printf("%s: mean %.3f, 99th percentile %d, largest %d\n", c.name, mean, percentile, differences.back());
    }
}

TEST(NVCameraFrameMetal, ConvertsToAProxyOfItsTruncatedSizeAndReadiness) {
    FakeMetalFrame frame;
    frame.size = {640.9, 480.2};
    frame.isReady = false;
    auto proxy = frame.convertToRenderableCameraFrame();
    EXPECT_EQ(proxy->getFrameSize().width, 640);
    EXPECT_EQ(proxy->getFrameSize().height, 480);
    EXPECT_FALSE(proxy->readyForUse());
    frame.isReady = true;
    EXPECT_TRUE(frame.convertToRenderableCameraFrame()->readyForUse());
    EXPECT_EQ(&proxy->getFrameShaderSourceObject(), &apple::MetalYuvNv21RenderableCameraFrameProxy::SOURCE_OBJECT);
}

}  // namespace
