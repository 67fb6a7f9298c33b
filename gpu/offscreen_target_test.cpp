#include "gpu/offscreen_target.h"

#include <GLES3/gl3.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <fstream>
#include <iterator>
#include <memory>
#include <new>
#include <thread>

#include "gpu/gpu_error.h"
#include "gpu/png_file.h"
#include "gpu/read_back.h"
#include "gpu/testing/gpu_test_environment.h"
#include "gpu/testing/test_drawing.h"
#include "testsupport/material.h"
#include "testsupport/temp_dir.h"

namespace norvaso::gpu {
namespace {

using testing::FlatTrianglePainter;
using Pixel = std::array<std::uint8_t, 4>;

OffscreenTarget makeTarget(int width, int height,
                           DepthBuffer depth = DepthBuffer::DepthStencil24_8) {
    sdk::CallValue<OffscreenTarget> made = OffscreenTarget::create(width, height, depth);
    EXPECT_TRUE(made.isSuccess()) << made.status.error.getMessage();
    return std::move(made.value);
}

Pixel pixelOf(const RgbaImage& image, int x, int y) {
    const std::uint8_t* p = image.pixel(x, y);
    return {p[0], p[1], p[2], p[3]};
}

// Whether the pixel centre (x + 0.5, y + 0.5) lies inside the triangle abc (picture
// coordinates), by the signs of the three edge functions. The test triangle keeps every centre
// at least 0.04 px off its edges, so rasterisation rules for centres on an edge do not matter.
bool centreInside(const float* abc, int x, int y) {
    const float px = x + 0.5f;
    const float py = y + 0.5f;
    auto edge = [&](int from, int to) {
        const float ax = abc[2 * from], ay = abc[2 * from + 1], bx = abc[2 * to],
                    by = abc[2 * to + 1];
        return (bx - ax) * (py - ay) - (by - ay) * (px - ax);
    };
    const float e0 = edge(0, 1), e1 = edge(1, 2), e2 = edge(2, 0);
    return (e0 > 0 && e1 > 0 && e2 > 0) || (e0 < 0 && e1 < 0 && e2 < 0);
}

// Raw RGBA bytes of a PNG as ImageMagick reads it: a reader that is not ours.
std::vector<std::uint8_t> pngPixelsByImageMagick(const std::filesystem::path& png,
                                                 const std::filesystem::path& raw) {
    const std::string command =
        "convert '" + png.string() + "' -depth 8 rgba:'" + raw.string() + "'";
    EXPECT_EQ(norvaso::testing::runCommand(command), 0) << command;
    std::ifstream in(raw, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(OffscreenTargetTest, TriangleReadsBackTopRowFirstAndItsPngReadsBackEqual) {
    constexpr int kWidth = 64;
    constexpr int kHeight = 48;
    OffscreenTarget target = makeTarget(kWidth, kHeight);
    FlatTrianglePainter painter;
    ASSERT_TRUE(painter.ready());
    target.bind();
    glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // Upside down it would be another shape: a flip or an off-by-one row shows.
    const float triangle[] = {8, 4, 56, 12, 20, 44};
    const Pixel orange = {255, 128, 0, 255};
    painter.draw(kWidth, kHeight, triangle, orange);

    RgbaImage image;
    ASSERT_TRUE(target.readRgba(image));
    ASSERT_EQ(image.width, kWidth);
    ASSERT_EQ(image.height, kHeight);
    ASSERT_EQ(image.pixels.size(), std::size_t{kWidth} * kHeight * 4);
    int covered = 0;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const bool inside = centreInside(triangle, x, y);
            covered += inside;
            ASSERT_EQ(pixelOf(image, x, y), inside ? orange : (Pixel{0, 0, 255, 255}))
                << x << ", " << y;
        }
    }
    EXPECT_NEAR(covered, 912, 40);  // the triangle's area: no sliver, no empty picture

    norvaso::testing::TempDir folder;
    ASSERT_TRUE(writePng(image, (folder / "triangle.png").string()));
    ASSERT_TRUE(norvaso::testing::haveProgram("convert")) << "ImageMagick (imagemagick) is needed";
    EXPECT_EQ(pngPixelsByImageMagick(folder / "triangle.png", folder / "triangle.rgba"),
              image.pixels);
}

TEST(OffscreenTargetTest, PngOfAMalformedImageOrToAMissingFolderIsRefused) {
    norvaso::testing::TempDir folder;
    RgbaImage image{2, 2, std::vector<std::uint8_t>(16, 7)};
    struct Case {
        const char* what;
        RgbaImage image;
        std::string path;
    };
    const Case cases[] = {
        {"empty", RgbaImage{}, (folder / "a.png").string()},
        {"short pixels", RgbaImage{2, 2, std::vector<std::uint8_t>(15)},
         (folder / "b.png").string()},
        {"missing folder", image, (folder / "no" / "c.png").string()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const sdk::CallStatus status = writePng(c.image, c.path);
        EXPECT_FALSE(status);
        EXPECT_EQ(status.error.getCode(), static_cast<int>(GpuErrorCode::PngWrite));
        EXPECT_NE(status.error.getMessage().find(c.path), std::string::npos);
        EXPECT_FALSE(std::filesystem::exists(c.path));
    }
}

TEST(OffscreenTargetTest, SizesBeyondTheDriverMaximumAreRefusedWithTheirSize) {
    const ContextInfo& info = testing::GpuTestEnvironment::context().info();
    const int limit =
        std::min({info.maxTextureSize, info.maxRenderbufferSize, OffscreenTarget::sideBudget()});
    struct Case {
        int width, height;
    };
    for (const Case& c : {Case{limit + 1, 48}, Case{64, limit + 1}, Case{INT_MAX, INT_MAX},
                          Case{0, 48}, Case{64, -3}, Case{INT_MIN, 1}}) {
        const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
        SCOPED_TRACE(size);
        sdk::CallValue<OffscreenTarget> made = OffscreenTarget::create(c.width, c.height);
        EXPECT_FALSE(made.isSuccess());
        EXPECT_FALSE(made.value.valid());
        EXPECT_EQ(made.status.error.getCode(), static_cast<int>(GpuErrorCode::TargetSize));
        EXPECT_NE(made.status.error.getMessage().find(size), std::string::npos)
            << made.status.error.getMessage();
        EXPECT_NE(made.status.error.getMessage().find(std::to_string(limit)), std::string::npos);
    }
    // The largest side the driver and the budget take is a target (1 pixel high, so it stays
    // cheap).
    EXPECT_TRUE(OffscreenTarget::create(limit, 1, DepthBuffer::None).isSuccess());
}

// Puts the side budget back when a test ends, whatever it set.
class SideBudgetRestorer {
  public:
    ~SideBudgetRestorer() { EXPECT_TRUE(OffscreenTarget::setSideBudget(kept_)); }

  private:
    int kept_ = OffscreenTarget::sideBudget();
};

TEST(OffscreenTargetTest, SidesBeyondTheBudgetAreRefusedBeforeTheDriverIsAsked) {
    SideBudgetRestorer restore;
    const ContextInfo& info = testing::GpuTestEnvironment::context().info();
    const int driverLimit = std::min(info.maxTextureSize, info.maxRenderbufferSize);
    // A software driver takes far larger targets than any real use needs, at gigabytes each.
    EXPECT_EQ(OffscreenTarget::sideBudget(), OffscreenTarget::kDefaultSideBudget);
    if (driverLimit > OffscreenTarget::kDefaultSideBudget) {
        const auto made = OffscreenTarget::create(OffscreenTarget::kDefaultSideBudget + 1, 1,
                                                  DepthBuffer::None);
        EXPECT_EQ(made.status.error.getCode(), static_cast<int>(GpuErrorCode::TargetSize));
        EXPECT_NE(made.status.error.getMessage().find("8192"), std::string::npos)
            << made.status.error.getMessage();
    }

    ASSERT_TRUE(OffscreenTarget::setSideBudget(64));
    struct Case {
        int width, height;
        bool made;
    };
    for (const Case& c : {Case{65, 1, false}, Case{1, 65, false}, Case{4096, 4096, false},
                          Case{64, 64, true}, Case{1, 64, true}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        const auto made = OffscreenTarget::create(c.width, c.height);
        EXPECT_EQ(made.isSuccess(), c.made) << made.status.error.getMessage();
        if (!c.made) {
            EXPECT_EQ(made.status.error.getCode(), static_cast<int>(GpuErrorCode::TargetSize));
            EXPECT_NE(made.status.error.getMessage().find("to 64 (the layer's side budget"),
                      std::string::npos)
                << made.status.error.getMessage();
        }
    }
    // A budget without a target in it is refused and the one set stays.
    for (int side : {0, -1, INT_MIN}) {
        const sdk::CallStatus set = OffscreenTarget::setSideBudget(side);
        EXPECT_FALSE(set) << side;
        EXPECT_EQ(set.error.getCode(), static_cast<int>(GpuErrorCode::TargetSize));
    }
    EXPECT_EQ(OffscreenTarget::sideBudget(), 64);
}

// Hands out at most `limit` bytes, as a process near its memory's end does.
template <class T>
struct ScarceAllocator {
    using value_type = T;
    std::size_t limit = 0;
    ScarceAllocator() = default;
    explicit ScarceAllocator(std::size_t bytes) : limit(bytes) {}
    template <class U>
    ScarceAllocator(const ScarceAllocator<U>& other) : limit(other.limit) {}
    T* allocate(std::size_t n) {
        if (n * sizeof(T) > limit) throw std::bad_alloc();
        return std::allocator<T>().allocate(n);
    }
    void deallocate(T* p, std::size_t n) { std::allocator<T>().deallocate(p, n); }
    friend bool operator==(const ScarceAllocator&, const ScarceAllocator&) { return true; }
};

TEST(OffscreenTargetTest, PixelMemoryThatCannotBeHadIsAnAnswerNotAThrow) {
    // The failed allocation leaves the pixels as they were; what fits is had.
    std::vector<std::uint8_t, ScarceAllocator<std::uint8_t>> scarce(
        16, 7, ScarceAllocator<std::uint8_t>(1024));
    EXPECT_FALSE(detail::resizePixels(scarce, 4096 * 4));
    EXPECT_EQ(scarce, decltype(scarce)(16, 7, ScarceAllocator<std::uint8_t>(1024)));
    EXPECT_TRUE(detail::resizePixels(scarce, 1024));
    EXPECT_EQ(scarce.size(), 1024u);
    // More than a vector can hold at all.
    std::vector<std::uint8_t> pixels(3, 1);
    EXPECT_FALSE(detail::resizePixels(pixels, pixels.max_size() + 1));
    EXPECT_EQ(pixels, std::vector<std::uint8_t>(3, 1));
}

TEST(OffscreenTargetTest, DepthBuffersKeepTheNearerOfTwoQuadsWhicheverComesFirst) {
    struct Case {
        DepthBuffer depth;
        bool farDrawnLast;
        Pixel expected;
    };
    const Pixel nearColour = {0, 255, 0, 255};
    const Pixel farColour = {255, 0, 0, 255};
    const Case cases[] = {
        {DepthBuffer::DepthStencil24_8, false, nearColour},
        {DepthBuffer::DepthStencil24_8, true, nearColour},
        {DepthBuffer::Depth32F, false, nearColour},
        {DepthBuffer::Depth32F, true, nearColour},
        // Without a depth buffer the last quad wins.
        {DepthBuffer::None, true, farColour},
    };
    FlatTrianglePainter painter;
    ASSERT_TRUE(painter.ready());
    const float quad[] = {0, 0, 16, 0, 0, 16, 16, 0, 16, 16, 0, 16};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.depth) * 10 + c.farDrawnLast);
        OffscreenTarget target = makeTarget(16, 16, c.depth);
        target.bind();
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LESS);
        glClearColor(0, 0, 0, 1);
        glClearDepthf(1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        // 0.5 and 0.5 + 1e-4 in window depth: 24 bits and 32-bit float both tell them apart.
        const float nearDepth = 0.0f;
        const float farDepth = 0.0002f;
        if (c.farDrawnLast) {
            painter.draw(16, 16, quad, nearColour, nearDepth);
            painter.draw(16, 16, quad, farColour, farDepth);
        } else {
            painter.draw(16, 16, quad, farColour, farDepth);
            painter.draw(16, 16, quad, nearColour, nearDepth);
        }
        glDisable(GL_DEPTH_TEST);
        RgbaImage image;
        ASSERT_TRUE(target.readRgba(image));
        EXPECT_EQ(pixelOf(image, 0, 0), c.expected);
        EXPECT_EQ(pixelOf(image, 15, 15), c.expected);
    }
}

TEST(OffscreenTargetTest, RectanglesReadTopDownWithAnyStrideOnBothRowPaths) {
    constexpr int kWidth = 40;
    constexpr int kHeight = 30;
    OffscreenTarget target = makeTarget(kWidth, kHeight);
    target.bind();
    ASSERT_TRUE(testing::drawCoordinatePattern());
    // Picture pixel (x, y) was drawn at window column x, GL row height - 1 - y.
    auto expected = [&](int x, int y) {
        return Pixel{std::uint8_t(x), std::uint8_t(kHeight - 1 - y), 128, 255};
    };

    struct Case {
        PixelRect rect;
        std::size_t extraBytes;  // stride beyond the rectangle's row
    };
    const Case cases[] = {
        {{0, 0, kWidth, kHeight}, 0}, {{0, 0, kWidth, kHeight}, 12},        {{5, 3, 7, 11}, 0},
        {{5, 3, 7, 11}, 100},         {{kWidth - 1, kHeight - 1, 1, 1}, 0}, {{0, 29, 40, 1}, 4}};
    for (const Case& c : cases) {
        const PixelRect& r = c.rect;
        SCOPED_TRACE(std::to_string(r.x) + "," + std::to_string(r.y) + " " +
                     std::to_string(r.width) + "x" + std::to_string(r.height) + " +" +
                     std::to_string(c.extraBytes));
        const std::size_t stride = r.width * 4u + c.extraBytes;
        std::vector<std::uint8_t> ours(stride * r.height, 0xEE);
        ASSERT_TRUE(target.readRgba(r, ours.data(), stride));
        for (int y = 0; y < r.height; ++y) {
            for (int x = 0; x < r.width; ++x) {
                const std::uint8_t* p = ours.data() + y * stride + x * 4u;
                ASSERT_EQ((Pixel{p[0], p[1], p[2], p[3]}), expected(r.x + x, r.y + y))
                    << x << ", " << y;
            }
            // Padding between rows is left alone.
            for (std::size_t b = r.width * 4u; b < stride; ++b)
                ASSERT_EQ(ours[y * stride + b], 0xEE);
        }
        // The band path the layer takes where the driver cannot turn rows over gives the same.
        if (c.extraBytes == 0) {
            std::vector<std::uint8_t> banded(stride * r.height);
            glBindFramebuffer(GL_READ_FRAMEBUFFER, target.framebuffer());
            detail::readRowsTopDown(r.x, kHeight - r.y - r.height, r.width, r.height, banded.data(),
                                    stride, false);
            EXPECT_EQ(banded, ours);
        }
    }
}

TEST(OffscreenTargetTest, BottomUpRectanglesComeTightWithTheBottomRowFirst) {
    constexpr int kWidth = 40;
    constexpr int kHeight = 30;
    OffscreenTarget target = makeTarget(kWidth, kHeight);
    target.bind();
    ASSERT_TRUE(testing::drawCoordinatePattern());
    const PixelRect rects[] = {{0, 0, kWidth, kHeight}, {5, 3, 7, 11}, {kWidth - 1, kHeight - 1, 1, 1},
                               {0, 29, 40, 1}, {3, 0, 5, kHeight}};
    for (const PixelRect& r : rects) {
        SCOPED_TRACE(std::to_string(r.x) + "," + std::to_string(r.y) + " " +
                     std::to_string(r.width) + "x" + std::to_string(r.height));
        const std::size_t rowBytes = r.width * 4u;
        // One guard row past the end: nothing beyond the rectangle's bytes is written.
        std::vector<std::uint8_t> ours(rowBytes * (r.height + 1), 0xEE);
        ASSERT_TRUE(target.readRgbaBottomUp(r, ours.data()));
        std::vector<std::uint8_t> topDown(rowBytes * r.height);
        ASSERT_TRUE(target.readRgba(r, topDown.data(), rowBytes));
        for (int k = 0; k < r.height; ++k) {
            // Row k is picture row r.y + r.height - 1 - k, GL row kHeight - r.y - r.height + k.
            ASSERT_TRUE(std::equal(ours.begin() + k * rowBytes, ours.begin() + (k + 1) * rowBytes,
                                   topDown.begin() + (r.height - 1 - k) * rowBytes))
                << k;
            ASSERT_EQ(ours[k * rowBytes + 1], kHeight - r.y - r.height + k) << k;
        }
        for (std::size_t b = rowBytes * r.height; b < ours.size(); ++b) ASSERT_EQ(ours[b], 0xEE);
    }
    // Refused as readRgba refuses, the buffer untouched.
    std::vector<std::uint8_t> buffer(64, 0x5A);
    for (const PixelRect& r : {PixelRect{-1, 0, 2, 2}, PixelRect{0, kHeight - 1, 1, 2},
                               PixelRect{0, 0, 0, 1}, PixelRect{1, 0, INT_MAX, 1}}) {
        const sdk::CallStatus status = target.readRgbaBottomUp(r, buffer.data());
        EXPECT_EQ(status.error.getCode(), static_cast<int>(GpuErrorCode::ReadBack));
    }
    EXPECT_EQ(target.readRgbaBottomUp({0, 0, 1, 1}, nullptr).error.getCode(),
              static_cast<int>(GpuErrorCode::ReadBack));
    EXPECT_EQ(buffer, std::vector<std::uint8_t>(64, 0x5A));
    std::thread([&] {
        EXPECT_EQ(target.readRgbaBottomUp({0, 0, 1, 1}, buffer.data()).error.getCode(),
                  static_cast<int>(GpuErrorCode::NoCurrentContext));
    }).join();
}

TEST(OffscreenTargetTest, BandPathTurnsOverTargetsTallerThanOneBand) {
    // 1024 wide: 16 rows per band, so 50 rows take four bands, the last one short.
    OffscreenTarget target = makeTarget(1024, 50, DepthBuffer::None);
    target.bind();
    ASSERT_TRUE(testing::drawCoordinatePattern());
    std::vector<std::uint8_t> banded(1024 * 4 * 50);
    std::vector<std::uint8_t> reversed(banded.size());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, target.framebuffer());
    detail::readRowsTopDown(0, 0, 1024, 50, banded.data(), 1024 * 4, false);
    for (int y = 0; y < 50; ++y) {
        ASSERT_EQ(banded[y * 4096 + 1], 49 - y) << y;
        ASSERT_EQ(banded[y * 4096 + 4 * 300], 300 % 256) << y;
    }
    if (testing::GpuTestEnvironment::context().info().reverseRowReadBack) {
        detail::readRowsTopDown(0, 0, 1024, 50, reversed.data(), 1024 * 4, true);
        EXPECT_EQ(reversed, banded);
    }
}

TEST(OffscreenTargetTest, BadReadBacksAreRefusedAndLeaveTheBufferAlone) {
    OffscreenTarget target = makeTarget(8, 6);
    std::vector<std::uint8_t> buffer(1024, 0x5A);
    struct Case {
        const char* what;
        PixelRect rect;
        std::size_t stride;
        bool nullDestination;
    };
    const Case cases[] = {
        {"left of the target", {-1, 0, 2, 2}, 8, false},
        {"below the target", {0, 5, 2, 2}, 8, false},
        {"too wide", {7, 0, 2, 1}, 8, false},
        {"no pixels", {0, 0, 0, 1}, 0, false},
        {"overflowing width", {1, 0, INT_MAX, 1}, 8, false},
        {"stride below a row", {0, 0, 2, 2}, 7, false},
        {"stride not in pixels", {0, 0, 1, 2}, 6, false},
        {"no destination", {0, 0, 1, 1}, 4, true},
        {"stride beyond a GL row length", {0, 0, 1, 1}, (std::size_t{INT_MAX} + 1) * 4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const sdk::CallStatus status =
            target.readRgba(c.rect, c.nullDestination ? nullptr : buffer.data(), c.stride);
        EXPECT_FALSE(status);
        EXPECT_EQ(status.error.getCode(), static_cast<int>(GpuErrorCode::ReadBack));
    }
    EXPECT_EQ(buffer, std::vector<std::uint8_t>(1024, 0x5A));

    // On a thread where its context is not current.
    std::thread([&] {
        RgbaImage image;
        const sdk::CallStatus status = target.readRgba(image);
        EXPECT_EQ(status.error.getCode(), static_cast<int>(GpuErrorCode::NoCurrentContext));
        EXPECT_EQ(OffscreenTarget::create(4, 4).status.error.getCode(),
                  static_cast<int>(GpuErrorCode::NoCurrentContext));
    }).join();
    RgbaImage image;
    EXPECT_EQ(OffscreenTarget().readRgba(image).error.getCode(),
              static_cast<int>(GpuErrorCode::NoCurrentContext));
}

TEST(OffscreenTargetTest, CreationAndReadBackLeaveBindingsAndPackStateAsTheyWere) {
    GLuint texture = 0, renderbuffer = 0, framebuffers[2] = {}, packBuffer = 0;
    glGenTextures(1, &texture);
    glGenRenderbuffers(1, &renderbuffer);
    glGenFramebuffers(2, framebuffers);
    glGenBuffers(1, &packBuffer);
    glBindTexture(GL_TEXTURE_2D, texture);
    glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffers[0]);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffers[1]);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, packBuffer);
    glPixelStorei(GL_PACK_ALIGNMENT, 8);
    glPixelStorei(GL_PACK_ROW_LENGTH, 3);
    glPixelStorei(GL_PACK_SKIP_ROWS, 2);
    glPixelStorei(GL_PACK_SKIP_PIXELS, 1);
    auto state = [] {
        std::array<GLint, 9> values{};
        const GLenum names[] = {GL_TEXTURE_BINDING_2D,        GL_RENDERBUFFER_BINDING,
                                GL_DRAW_FRAMEBUFFER_BINDING,  GL_READ_FRAMEBUFFER_BINDING,
                                GL_PIXEL_PACK_BUFFER_BINDING, GL_PACK_ALIGNMENT,
                                GL_PACK_ROW_LENGTH,           GL_PACK_SKIP_ROWS,
                                GL_PACK_SKIP_PIXELS};
        for (std::size_t i = 0; i < values.size(); ++i) glGetIntegerv(names[i], &values[i]);
        return values;
    };
    const auto before = state();
    {
        OffscreenTarget target = makeTarget(10, 10);
        EXPECT_EQ(state(), before);
        target.bind();
        glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffers[0]);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffers[1]);
        RgbaImage image;
        // A pack buffer bound by the caller must not take the pixels, nor its row length, skips
        // or alignment shape them: an odd width under the caller's alignment of 8 comes tight.
        ASSERT_TRUE(target.readRgba(image));
        EXPECT_EQ(state(), before);
        EXPECT_EQ(pixelOf(image, 9, 9), (Pixel{0, 255, 0, 255}));
        std::vector<std::uint8_t> cells(3 * 2 * 4 + 4, 0xEE);
        ASSERT_TRUE(target.readRgbaBottomUp({1, 1, 3, 2}, cells.data()));
        EXPECT_EQ(state(), before);
        for (std::size_t b = 0; b < 24; b += 4) EXPECT_EQ(cells[b + 1], 255) << b;
        EXPECT_EQ(cells[24], 0xEE);
        // The reverse row order of a caller who turned it on does not turn bottom-up rows over.
        if (testing::GpuTestEnvironment::context().info().reverseRowReadBack) {
            constexpr GLenum kPackReverseRowOrder = 0x93A4;
            glPixelStorei(kPackReverseRowOrder, GL_TRUE);
            target.bind();
            glEnable(GL_SCISSOR_TEST);
            glScissor(0, 0, 10, 1);  // GL row 0, the bottom one, red
            glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT);
            glDisable(GL_SCISSOR_TEST);
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffers[0]);
            glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffers[1]);
            ASSERT_TRUE(target.readRgbaBottomUp({0, 8, 1, 2}, cells.data()));
            EXPECT_EQ(cells[0], 255);
            EXPECT_EQ(cells[4], 0);
            ASSERT_TRUE(target.readRgba(image));
            EXPECT_EQ(pixelOf(image, 0, 9), (Pixel{255, 0, 0, 255}));
            EXPECT_EQ(pixelOf(image, 0, 8), (Pixel{0, 255, 0, 255}));
            GLint reverse = 0;
            glGetIntegerv(kPackReverseRowOrder, &reverse);
            EXPECT_EQ(reverse, GL_TRUE);
            glPixelStorei(kPackReverseRowOrder, GL_FALSE);
            EXPECT_EQ(state(), before);
        }
    }
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_SKIP_ROWS, 0);
    glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteBuffers(1, &packBuffer);
    glDeleteFramebuffers(2, framebuffers);
    glDeleteRenderbuffers(1, &renderbuffer);
    glDeleteTextures(1, &texture);
}

}  // namespace
}  // namespace norvaso::gpu
