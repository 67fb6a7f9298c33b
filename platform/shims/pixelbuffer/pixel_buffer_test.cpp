#include "platform/shims/pixelbuffer/pixel_buffer.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/shims/pixelbuffer/gl_texture_cache.h"

#include <GLES2/gl2ext.h>

namespace norvaso::pixelbuffer {
namespace {

TEST(PixelBuffer, PlanesHavePaddedRowsAndHalfSizeChromaRoundedUp) {
    struct Case {
        std::size_t width, height, chromaWidth, chromaHeight;
    };
    for (const Case& c : {Case{640, 480, 320, 240}, Case{641, 361, 321, 181}, Case{1, 1, 1, 1}, Case{64, 2, 32, 1}}) {
        auto buffer = PixelBuffer::create(kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, c.width, c.height);
        ASSERT_TRUE(buffer);
        EXPECT_EQ(buffer->widthOfPlane(1), c.chromaWidth);
        EXPECT_EQ(buffer->heightOfPlane(1), c.chromaHeight);
        for (std::size_t plane = 0; plane < 2; ++plane) {
            const std::size_t row = buffer->widthOfPlane(plane) * buffer->bytesPerPixelOfPlane(plane);
            EXPECT_GT(buffer->bytesPerRowOfPlane(plane), row) << c.width;
            EXPECT_EQ(buffer->bytesPerRowOfPlane(plane) % 64, 0u);
        }
        EXPECT_EQ(buffer->baseAddressOfPlane(2), nullptr);
        EXPECT_EQ(buffer->widthOfPlane(2), 0u);
    }
    // 32-bit BGRA: one plane of four bytes per pixel, padded the same way.
    auto bgra = PixelBuffer::create(kCVPixelFormatType_32BGRA, 17, 3);
    ASSERT_NE(bgra, nullptr);
    EXPECT_EQ(bgra->planeCount(), 1u);
    EXPECT_EQ(bgra->bytesPerPixelOfPlane(0), 4u);
    EXPECT_GT(bgra->bytesPerRowOfPlane(0), 17u * 4);
    EXPECT_EQ(bgra->bytesPerRowOfPlane(0) % 64, 0u);
    EXPECT_EQ(bgra->baseAddressOfPlane(1), nullptr);
    EXPECT_EQ(bgra->widthOfPlane(1), 0u);
    EXPECT_EQ(PixelBuffer::create(0x79343230, 4, 4), nullptr);  // 'y420', three planes
    EXPECT_EQ(PixelBuffer::create(kCVPixelFormatType_420YpCbCr8BiPlanarFullRange, 0, 4), nullptr);
    EXPECT_EQ(PixelBuffer::create(kCVPixelFormatType_420YpCbCr8BiPlanarFullRange, 4, 16385), nullptr);
}

TEST(PixelBuffer, LocksNestAndAnUnlockWithoutALockFails) {
    auto buffer = PixelBuffer::create(kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, 8, 8);
    EXPECT_EQ(buffer->unlockBaseAddress(kCVPixelBufferLock_ReadOnly), kCVReturnError);
    EXPECT_EQ(buffer->lockBaseAddress(kCVPixelBufferLock_ReadOnly), kCVReturnSuccess);
    EXPECT_EQ(buffer->lockBaseAddress(0), kCVReturnSuccess);
    EXPECT_EQ(buffer->lockCount(), 2);
    buffer->unlockBaseAddress(0);
    buffer->unlockBaseAddress(kCVPixelBufferLock_ReadOnly);
    EXPECT_EQ(buffer->lockCount(), 0);
    buffer->setLockFailure(true);
    EXPECT_NE(buffer->lockBaseAddress(kCVPixelBufferLock_ReadOnly), kCVReturnSuccess);
    EXPECT_EQ(buffer->lockCount(), 0);
}

TEST(PixelBufferPool, HandsOutABufferAgainOnceNobodyHoldsItAndStopsAtItsCapacity) {
    PixelBufferPool pool(kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, 16, 8, 2);
    auto a = pool.createPixelBuffer();
    auto b = pool.createPixelBuffer();
    ASSERT_TRUE(a && b);
    EXPECT_NE(a, b);
    EXPECT_EQ(pool.createPixelBuffer(), nullptr);
    PixelBuffer* first = a.get();
    a.reset();
    EXPECT_EQ(pool.createPixelBuffer().get(), first);
}

// Reads a texture back through a framebuffer as RGBA rows.
std::vector<std::uint8_t> readTexture(GLuint texture, int width, int height) {
    GLuint framebuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &framebuffer);
    return pixels;
}

struct CacheTest : ::testing::TestWithParam<eagl::EAGLRenderingAPI> {
    void SetUp() override {
        context = eagl::EAGLContext::create(GetParam());
        ASSERT_TRUE(context);
        ASSERT_TRUE(eagl::EAGLContext::setCurrentContext(context));
    }
    void TearDown() override { eagl::EAGLContext::setCurrentContext(nullptr); }
    std::shared_ptr<eagl::EAGLContext> context;
};

TEST_P(CacheTest, UploadsBothPlanesThroughTheirStridesAndRecyclesAfterAFlush) {
    const bool three = GetParam() == eagl::EAGLRenderingAPI::OpenGLES3;
    const GLint lumaInternal = three ? GL_R8 : GL_RED_EXT;
    const GLint chromaInternal = three ? GL_RG8 : GL_RG_EXT;
    auto cache = GLTextureCache::create(context);
    auto buffer = PixelBuffer::create(kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, 641, 9);
    for (int frame = 0; frame < 3; ++frame) {
        for (std::size_t plane = 0; plane < 2; ++plane) {
            for (std::size_t y = 0; y < buffer->heightOfPlane(plane); ++y) {
                std::uint8_t* row = buffer->baseAddressOfPlane(plane) + y * buffer->bytesPerRowOfPlane(plane);
                for (std::size_t x = 0; x < buffer->bytesPerRowOfPlane(plane); ++x) {
                    row[x] = static_cast<std::uint8_t>(x * 7 + y * 13 + plane * 5 + frame);
                }
            }
        }
        GLTextureCacheTexture luma, chroma;
        ASSERT_EQ(cache->createTextureFromImage(*buffer, GL_TEXTURE_2D, lumaInternal, 641, 9, GL_RED_EXT,
                                                GL_UNSIGNED_BYTE, 0, &luma),
                  kCVReturnSuccess);
        ASSERT_EQ(cache->createTextureFromImage(*buffer, GL_TEXTURE_2D, chromaInternal, 320, 4, GL_RG_EXT,
                                                GL_UNSIGNED_BYTE, 1, &chroma),
                  kCVReturnSuccess);
        const auto lumaPixels = readTexture(luma.name(), 641, 9);
        const auto chromaPixels = readTexture(chroma.name(), 320, 4);
        for (std::size_t y = 0; y < 9; ++y) {
            for (std::size_t x = 0; x < 641; ++x) {
                ASSERT_EQ(lumaPixels[(y * 641 + x) * 4], static_cast<std::uint8_t>(x * 7 + y * 13 + frame))
                    << x << "," << y;
            }
        }
        for (std::size_t y = 0; y < 4; ++y) {
            for (std::size_t x = 0; x < 320; ++x) {
                for (std::size_t c = 0; c < 2; ++c) {
                    ASSERT_EQ(chromaPixels[(y * 320 + x) * 4 + c],
                              static_cast<std::uint8_t>((2 * x + c) * 7 + y * 13 + 5 + frame));
                }
            }
        }
        luma.release();
        chroma.release();
        cache->flush();
    }
    EXPECT_EQ(cache->texturesCreated(), 2u);
}

// A BGRA buffer becomes an RGBA texture (internal RGBA, format BGRA, as video frames are made):
// the components land swapped into place.
TEST_P(CacheTest, UploadsBgraBuffersAsRgbaTextures) {
    auto cache = GLTextureCache::create(context);
    auto buffer = PixelBuffer::create(kCVPixelFormatType_32BGRA, 37, 5);
    for (std::size_t y = 0; y < 5; ++y) {
        std::uint8_t* row = buffer->baseAddressOfPlane(0) + y * buffer->bytesPerRowOfPlane(0);
        for (std::size_t x = 0; x < buffer->bytesPerRowOfPlane(0); ++x) {
            row[x] = static_cast<std::uint8_t>(x * 3 + y * 11);
        }
    }
    GLTextureCacheTexture texture;
    ASSERT_EQ(cache->createTextureFromImage(*buffer, GL_TEXTURE_2D, GL_RGBA, 37, 5, GL_BGRA_EXT,
                                            GL_UNSIGNED_BYTE, 0, &texture),
              kCVReturnSuccess);
    const auto pixels = readTexture(texture.name(), 37, 5);
    for (std::size_t y = 0; y < 5; ++y) {
        for (std::size_t x = 0; x < 37; ++x) {
            const auto byte = [&](std::size_t c) { return static_cast<std::uint8_t>((4 * x + c) * 3 + y * 11); };
            const std::uint8_t* rgba = &pixels[(y * 37 + x) * 4];
            ASSERT_EQ(rgba[0], byte(2)) << x << "," << y;
            ASSERT_EQ(rgba[1], byte(1));
            ASSERT_EQ(rgba[2], byte(0));
            ASSERT_EQ(rgba[3], byte(3));
        }
    }
    // A one-component format does not cover four bytes per pixel.
    EXPECT_EQ(cache->createTextureFromImage(*buffer, GL_TEXTURE_2D, GL_RED_EXT, 37, 5, GL_RED_EXT,
                                            GL_UNSIGNED_BYTE, 0, &texture),
              kCVReturnInvalidArgument);
}

TEST_P(CacheTest, RefusesWrongArgumentsAndAnotherContext) {
    auto cache = GLTextureCache::create(context);
    auto buffer = PixelBuffer::create(kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, 16, 16);
    GLTextureCacheTexture texture;
    EXPECT_EQ(cache->createTextureFromImage(*buffer, GL_TEXTURE_2D, GL_RED_EXT, 17, 16, GL_RED_EXT, GL_UNSIGNED_BYTE,
                                            0, &texture),
              kCVReturnInvalidArgument);
    EXPECT_EQ(cache->createTextureFromImage(*buffer, GL_TEXTURE_2D, GL_RED_EXT, 8, 8, GL_RED_EXT, GL_UNSIGNED_BYTE,
                                            2, &texture),
              kCVReturnInvalidArgument);
    EXPECT_EQ(cache->createTextureFromImage(*buffer, GL_TEXTURE_2D, GL_RG_EXT, 8, 8, GL_RG_EXT, GL_UNSIGNED_BYTE,
                                            0, &texture),
              kCVReturnInvalidArgument);
    auto other = eagl::EAGLContext::create(GetParam());
    ASSERT_TRUE(eagl::EAGLContext::setCurrentContext(other));
    EXPECT_EQ(cache->createTextureFromImage(*buffer, GL_TEXTURE_2D, GL_RED_EXT, 8, 8, GL_RED_EXT, GL_UNSIGNED_BYTE,
                                            0, &texture),
              kCVReturnPixelBufferNotOpenGLCompatible);
    EXPECT_FALSE(texture);
    EXPECT_EQ(GLTextureCache::create(nullptr), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Apis, CacheTest,
                         ::testing::Values(eagl::EAGLRenderingAPI::OpenGLES2, eagl::EAGLRenderingAPI::OpenGLES3));

}  // namespace
}  // namespace norvaso::pixelbuffer
