#include "platform/shims/metal/metal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using namespace norvaso::metal;

TEST(MetalLibrary, AnswersOnlyFunctionsTheTextDeclares) {
    const std::string text =
        "struct VertexOutput { float4 position [[position]]; };\n"
        "vertex VertexOutput Shade(uint vid [[vertex_id]]) { return VertexOutput(); }\n"
        "fragment half4 ShadeRed(VertexOutput in [[stage_in]]) { return half4(1); }\n"
        "half4 helper(float x) { return half4(x); }\n"
        "// fragment half4 Commented\n";
    const MTLLibrary library(text);
    struct Case {
        const char* name;
        bool found;
        MTLFunctionType type;
    };
    for (const Case& c : {Case{"Shade", true, MTLFunctionType::Vertex},
                          Case{"ShadeRed", true, MTLFunctionType::Fragment},
                          Case{"helper", false, {}},       // no qualifier
                          Case{"Commented", false, {}},    // not followed by "("
                          Case{"Shad", false, {}},         // part of a word
                          Case{"VertexOutput", false, {}}, // a structure
                          Case{"", false, {}},
                          Case{"Shade(", false, {}}}) {
        const auto function = library.newFunctionWithName(c.name);
        EXPECT_EQ(function != nullptr, c.found) << c.name;
        if (function && c.found) {
            EXPECT_EQ(function->functionType(), c.type) << c.name;
        }
    }
}

TEST(MetalDevice, PipelineNeedsBothFunctionsOfTheirKinds) {
    MTLDevice device;
    MTLError error;
    EXPECT_EQ(device.newLibraryWithSource("", nullptr, &error), nullptr);
    EXPECT_FALSE(error.message.empty());
    const auto library = device.newLibraryWithSource(
        "vertex float4 V(uint i [[vertex_id]]) {}\nfragment half4 F() {}\n", nullptr, &error);
    ASSERT_TRUE(library);
    MTLRenderPipelineDescriptor descriptor;
    descriptor.vertexFunction = library->newFunctionWithName("V");
    descriptor.fragmentFunction = library->newFunctionWithName("Missing");
    descriptor.colorAttachments[0].pixelFormat = MTLPixelFormatBGRA8Unorm;
    EXPECT_EQ(device.newRenderPipelineStateWithDescriptor(descriptor, &error), nullptr);
    descriptor.fragmentFunction = library->newFunctionWithName("V");
    EXPECT_EQ(device.newRenderPipelineStateWithDescriptor(descriptor, &error), nullptr)
        << "a vertex function in the fragment slot";
    descriptor.fragmentFunction = library->newFunctionWithName("F");
    const auto state = device.newRenderPipelineStateWithDescriptor(descriptor, &error);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->fragmentFunctionName(), "F");
    EXPECT_EQ(state->colorPixelFormat(), MTLPixelFormatBGRA8Unorm);
}

TEST(MetalTexture, UploadsRowsByTheirStrideAndRejectsWhatDoesNotFit) {
    MTLDevice device;
    EXPECT_EQ(device.newTextureWithDescriptor(
                  MTLTextureDescriptor::texture2DDescriptorWithPixelFormat(MTLPixelFormatRG8Unorm, 0, 4, false)),
              nullptr);
    auto texture = device.newTextureWithDescriptor(
        MTLTextureDescriptor::texture2DDescriptorWithPixelFormat(MTLPixelFormatRG8Unorm, 2, 2, false));
    ASSERT_TRUE(texture);
    // Two rows of two texels, five bytes apart (one byte of padding).
    const std::vector<std::uint8_t> rows{1, 2, 3, 4, 0xEE, 5, 6, 7, 8};
    texture->replaceRegion(MTLRegionMake2D(0, 0, 2, 2), 0, rows.data(), 5);
    EXPECT_EQ(texture->contents(), (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(texture->bytesUploaded(), 8u);
    EXPECT_EQ(texture->lastBytesPerRow(), 5u);

    texture->replaceRegion(MTLRegionMake2D(1, 0, 2, 1), 0, rows.data(), 4);  // past the right edge
    texture->replaceRegion(MTLRegionMake2D(0, 0, 2, 2), 0, rows.data(), 3);  // rows too short
    texture->replaceRegion(MTLRegionMake2D(0, 0, 2, 2), 1, rows.data(), 4);  // no level 1
    EXPECT_EQ(texture->rejectedCount(), 3u);
    EXPECT_EQ(texture->replaceCount(), 1u);

    std::vector<std::uint8_t> out(12, 0);
    texture->getBytes(out.data(), 6, MTLRegionMake2D(0, 0, 2, 2), 0);
    EXPECT_EQ(out, (std::vector<std::uint8_t>{1, 2, 3, 4, 0, 0, 5, 6, 7, 8, 0, 0}));
}

TEST(MetalLayer, DrawablesAreClearedByTheirPassAndPresentedOnCommit) {
    auto layer = CAMetalLayer::create();
    layer->setBounds({{0, 0}, {3, 2}});
    layer->setContentsScale(2);
    EXPECT_EQ(layer->nextDrawable(), nullptr) << "no device";
    layer->setDevice(std::make_shared<MTLDevice>());
    EXPECT_EQ(layer->pixelFormat(), MTLPixelFormatBGRA8Unorm);
    EXPECT_TRUE(layer->framebufferOnly());
    const auto drawable = layer->nextDrawable();
    ASSERT_TRUE(drawable);
    EXPECT_EQ(drawable->texture()->width(), 6u);
    EXPECT_EQ(drawable->texture()->height(), 4u);

    MTLCommandQueue queue;
    const auto buffer = queue.commandBuffer();
    MTLRenderPassDescriptor pass;
    pass.colorAttachments[0].texture = drawable->texture();
    pass.colorAttachments[0].loadAction = MTLLoadAction::Clear;
    pass.colorAttachments[0].clearColor = MTLClearColorMake(1, 0, 0, 1);
    const auto encoder = buffer->renderCommandEncoderWithDescriptor(pass);
    EXPECT_EQ(std::vector<std::uint8_t>(drawable->texture()->contents().begin(),
                                        drawable->texture()->contents().begin() + 4),
              (std::vector<std::uint8_t>{0, 0, 255, 255}))
        << "blue, green, red, alpha";
    encoder->endEncoding();
    encoder->setCullMode(MTLCullMode::None);
    EXPECT_EQ(encoder->callsAfterEnd(), 1u);

    buffer->presentDrawable(drawable);
    EXPECT_EQ(layer->presentCount(), 0u) << "presented when committed";
    buffer->commit();
    buffer->commit();
    EXPECT_EQ(layer->presentCount(), 1u);
    EXPECT_EQ(layer->lastPresentedTexture(), drawable->texture());
}

TEST(MetalDevice, TheDefaultDeviceFollowsTheSetting) {
    const std::size_t before = MTLDevice::liveCount();
    {
        const auto device = MTLCreateSystemDefaultDevice();
        EXPECT_TRUE(device);
        EXPECT_EQ(MTLCreateSystemDefaultDevice(), device) << "one default device";
        EXPECT_EQ(MTLDevice::liveCount(), before + 1);
    }
    setSystemDefaultDeviceAvailable(false);
    EXPECT_EQ(MTLCreateSystemDefaultDevice(), nullptr);
    setSystemDefaultDeviceAvailable(true);
    EXPECT_EQ(MTLDevice::liveCount(), before);
}

}  // namespace
