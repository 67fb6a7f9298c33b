// The headless host's frame writer: what it writes reads back as the same pixels, a frame it
// cannot write is reported with the GPU layer's error, and frames handed to its thread are
// written in order, up to the first that fails.
#include "app/frame_writer.h"

#include <gtest/gtest.h>
#include <png.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "gpu/gpu_error.h"
#include "testsupport/material.h"
#include "testsupport/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using norvaso::gpu::RgbaImage;

std::optional<RgbaImage> readPng(const std::string& path) {
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) return std::nullopt;
    png.format = PNG_FORMAT_RGBA;
    RgbaImage image;
    image.width = static_cast<int>(png.width);
    image.height = static_cast<int>(png.height);
    image.pixels.resize(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, image.pixels.data(), 0, nullptr)) return std::nullopt;
    return image;
}

// A photograph (python3-skimage's astronaut) with a varying alpha, cut to `width` x `height`
// from (x0, y0).
RgbaImage photographPart(int width, int height, int x0, int y0) {
    static const std::optional<RgbaImage> photograph = [] {
        auto path = norvaso::testing::skimageImage("astronaut.png");
        return path ? readPng(path->string()) : std::nullopt;
    }();
    EXPECT_TRUE(photograph) << "python3-skimage's astronaut.png is missing";
    RgbaImage part;
    part.width = width;
    part.height = height;
    part.pixels.resize(static_cast<std::size_t>(width) * height * 4);
    if (!photograph) return part;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* from = photograph->pixel((x0 + x) % photograph->width, (y0 + y) % photograph->height);
            std::uint8_t* to = &part.pixels[(static_cast<std::size_t>(y) * width + x) * 4];
            std::memcpy(to, from, 3);
            to[3] = static_cast<std::uint8_t>(255 - (x * 7 + y * 3) % 256);
        }
    }
    return part;
}

TEST(FrameWriter, WritesPixelsThatReadBackUnchanged) {
    norvaso::testing::TempDir folder;
    NVFrameWriter writer;
    struct Case {
        int width, height;
    };
    // One pixel, odd widths, a phone frame.
    for (const Case& c : {Case{1, 1}, Case{3, 70}, Case{33, 5}, Case{320, 568}}) {
        const RgbaImage frame = photographPart(c.width, c.height, 17, 41);
        const std::string path = (folder / "frame.png").string();
        ASSERT_TRUE(writer.write(frame, path).success) << c.width << "x" << c.height;
        const auto back = readPng(path);
        ASSERT_TRUE(back) << c.width << "x" << c.height;
        EXPECT_EQ(back->width, c.width);
        EXPECT_EQ(back->height, c.height);
        EXPECT_TRUE(back->pixels == frame.pixels) << c.width << "x" << c.height;
    }
}

TEST(FrameWriter, ReportsWhatItCannotWrite) {
    norvaso::testing::TempDir folder;
    NVFrameWriter writer;
    RgbaImage short_ = photographPart(4, 4, 0, 0);
    short_.pixels.pop_back();
    struct Case {
        RgbaImage image;
        std::string path;
        std::string because;
    };
    const std::string missing = (folder / "no" / "such" / "frame.png").string();
    for (const Case& c : {Case{RgbaImage{}, (folder / "a.png").string(), "the image of 0x0 holds 0 bytes"},
                          Case{short_, (folder / "b.png").string(), "the image of 4x4 holds 63 bytes"},
                          Case{photographPart(4, 4, 0, 0), missing, "No such file or directory"}}) {
        const norvaso::sdk::CallStatus status = writer.write(c.image, c.path);
        EXPECT_FALSE(status.success) << c.path;
        EXPECT_EQ(status.error.getCode(), static_cast<int>(norvaso::gpu::GpuErrorCode::PngWrite));
        EXPECT_EQ(status.error.getDomain(), norvaso::gpu::kGpuErrorDomain);
        EXPECT_EQ(status.error.getMessage(), "PNG '" + c.path + "' not written: " + c.because);
        EXPECT_FALSE(fs::exists(c.path));
    }
}

// Frames queued faster than they are written: each file holds its own frame, and after one
// that cannot be written nothing more is written or taken.
TEST(FrameWriter, WritesQueuedFramesInOrderUpToTheFirstFailure) {
    norvaso::testing::TempDir folder;
    const int frames = 24, failing = 17;
    std::vector<RgbaImage> sent;
    {
        NVFrameWriter writer(3);
        long lastSeen = 0;
        for (int n = 0; n < frames; ++n) {
            sent.push_back(photographPart(64, 48, 9 * n, 5 * n));
            const fs::path path = n == failing ? folder / "missing" / "f.png" : folder / (std::to_string(n) + ".png");
            const bool queued = writer.submit(sent.back(), path.string());
            // Counted in order: the count only grows, and never past what was queued.
            const long written = writer.written();
            EXPECT_GE(written, lastSeen);
            EXPECT_LE(written, n + 1);
            lastSeen = written;
            if (!queued) {
                EXPECT_GT(n, failing);
                break;
            }
        }
        writer.finish();
        EXPECT_EQ(writer.written(), failing);
        const auto failure = writer.failure();
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->path, (folder / "missing" / "f.png").string());
        EXPECT_FALSE(writer.submit(sent.front(), (folder / "late.png").string()));
    }
    for (int n = 0; n < frames; ++n) {
        const fs::path path = folder / (std::to_string(n) + ".png");
        if (n >= failing) {
            EXPECT_FALSE(fs::exists(path)) << n;
            continue;
        }
        const auto back = readPng(path.string());
        ASSERT_TRUE(back) << n;
        EXPECT_TRUE(back->pixels == sent[n].pixels) << n;
    }
    EXPECT_FALSE(fs::exists(folder / "late.png"));
}

// Under ThreadSanitizer: the host queues frames while its writer writes them and another
// thread reads the count; the writer ends with frames still queued and writes them first.
TEST(FrameWriter, QueueCountAndEndAcrossThreads) {
    norvaso::testing::TempDir folder;
    const int frames = 40;
    const RgbaImage frame = photographPart(32, 24, 3, 3);
    std::atomic<bool> done{false};
    {
        NVFrameWriter writer(2);
        std::thread reader([&] {
            long last = 0;
            while (!done.load()) {
                const long now = writer.written();
                EXPECT_GE(now, last);
                last = now;
                EXPECT_FALSE(writer.failure());
            }
        });
        for (int n = 0; n < frames; ++n) {
            ASSERT_TRUE(writer.submit(frame, (folder / (std::to_string(n) + ".png")).string()));
        }
        done = true;
        reader.join();
    }
    for (int n = 0; n < frames; ++n) EXPECT_TRUE(fs::exists(folder / (std::to_string(n) + ".png"))) << n;
}

}  // namespace
