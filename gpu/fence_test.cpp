#include "gpu/fence.h"

#include <GLES3/gl3.h>
#include <gtest/gtest.h>

#include <thread>

#include "gpu/gpu_error.h"
#include "gpu/offscreen_target.h"
#include "gpu/testing/gpu_test_environment.h"
#include "gpu/testing/test_drawing.h"

namespace norvaso::gpu {
namespace {

using namespace std::chrono_literals;

TEST(FenceTest, UnfinishedWorkIsNotYetDoneThenDone) {
    sdk::CallValue<OffscreenTarget> made = OffscreenTarget::create(256, 256, DepthBuffer::None);
    ASSERT_TRUE(made.isSuccess());
    const OffscreenTarget& target = made.value;
    target.bind();
    // llvmpipe runs flushed work on threads of its own, so a look right after the submit finds
    // slow work unfinished. How slow is slow enough depends on the machine: double the work
    // until the look finds it unfinished (once, at 200 iterations, on this project's machines).
    Fence::Status first = Fence::Status::Done;
    Fence fence;
    for (int iterations = 200; iterations <= 3200 && first == Fence::Status::Done;
         iterations *= 2) {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        ASSERT_TRUE(testing::drawSlowPattern(iterations));
        sdk::CallValue<Fence> submitted = Fence::submit();
        ASSERT_TRUE(submitted.isSuccess()) << submitted.status.error.getMessage();
        fence = std::move(submitted.value);
        first = fence.wait(1ms);
        if (first == Fence::Status::Done) glFinish();
    }
    EXPECT_EQ(first, Fence::Status::NotYet);
    // Waited from a thread without any context: EGL fences need none.
    Fence::Status later = Fence::Status::Failed;
    std::thread([&] { later = fence.wait(30s); }).join();
    EXPECT_EQ(later, Fence::Status::Done);
    EXPECT_EQ(fence.wait(0ns), Fence::Status::Done);
    // Done means done: the pixels are the finished ones.
    RgbaImage image;
    ASSERT_TRUE(target.readRgba(image));
    EXPECT_EQ(image.pixel(0, 0)[0], 255);
    EXPECT_EQ(image.pixel(255, 255)[0], 255);
}

TEST(FenceTest, FenceWithoutAContextOrWithoutASubmitFails) {
    std::thread([] {
        sdk::CallValue<Fence> submitted = Fence::submit();
        EXPECT_FALSE(submitted.isSuccess());
        EXPECT_EQ(submitted.status.error.getCode(),
                  static_cast<int>(GpuErrorCode::NoCurrentContext));
    }).join();
    const Fence empty;
    EXPECT_FALSE(empty.valid());
    EXPECT_EQ(empty.wait(1ms), Fence::Status::Failed);
    // A negative timeout only looks.
    sdk::CallValue<Fence> submitted = Fence::submit();
    ASSERT_TRUE(submitted.isSuccess());
    glFinish();
    EXPECT_EQ(submitted.value.wait(-5s), Fence::Status::Done);
    Fence moved = std::move(submitted.value);
    EXPECT_FALSE(submitted.value.valid());
    EXPECT_EQ(moved.wait(0ns), Fence::Status::Done);
}

}  // namespace
}  // namespace norvaso::gpu
