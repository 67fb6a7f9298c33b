// The camera life-cycle queue feeds the ring while the render thread reads frames through
// buckets and clears the ring: every frame handed out stays whole while the ring replaces it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "sdk/runtime/managed_camera_frame_ring_buffer.h"
#include "sdk/runtime/renderable_camera_frame_bucket_internal.h"
#include "sdk/runtime/testing/stress_loop.h"

namespace norvaso::universal_sdk {
namespace {

TEST(ManagedCameraFrameRingBufferStressTest, RenderThreadReadsWhileTheCameraFeeds) {
    constexpr int kBytes = 32 * 24;
    ManagedCameraFrameRingBuffer ring(5);
    std::atomic<long> wrongPixels{0};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(600);
    std::thread camera = runtime_testing::loop(deadline, [&](int i) {
        std::vector<unsigned char> buffer(kBytes, static_cast<unsigned char>(i & 0xFF));
        sdk::ManagedCameraFrame frame(sdk::CameraFrame(
            i, i, {60.0f, {32, 24}, sdk::CameraPosition::Back, sdk::ColorSpace::Reserved, 1},
            {sdk::CameraFramePlane(buffer.data(), kBytes, 1, 32)}));
        ring.newCameraFrameAvailable(frame);
        frame.lockForCopy();
        frame.copyIfNeeded();
        frame.unlockAfterCopy();
    });
    std::thread render = runtime_testing::loop(deadline, [&](int pass) {
        RenderableCameraFrameBucketInternal bucket(ring);
        for (long id : {-1L, static_cast<long>(pass), static_cast<long>(pass) * 3}) {
            bucket.getRenderableCameraFrameForId(
                id,
                [&](sdk::RenderableCameraFrame& frame) {
                    for (const auto& plane : frame.getData()) {
                        const auto* bytes = static_cast<const unsigned char*>(plane.getData());
                        if (bytes[0] != bytes[kBytes - 1]) ++wrongPixels;
                    }
                },
                [](sdk::Error&) {});
        }
        if (pass % 50 == 49) ring.clear();
    });
    camera.join();
    render.join();
    EXPECT_EQ(0, wrongPixels.load());
}

}  // namespace
}  // namespace norvaso::universal_sdk
