#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "sdk/foundation/camera_frame_converter.h"
#include "sdk/foundation/free_image_users.h"

namespace norvaso::common_code {
namespace {

// Converters come and go on several threads, so the library is initialised and released again
// and again while other threads encode: every conversion must still succeed.
TEST(FreeImageUsersStressTest, ConvertersOnManyThreadsKeepTheLibraryReady) {
    std::vector<unsigned char> luma(64 * 48);
    for (std::size_t i = 0; i < luma.size(); ++i) luma[i] = static_cast<unsigned char>(i * 7);
    const sdk::CameraFrame frame(
        1, 1, {60.0f, {64, 48}, sdk::CameraPosition::Back, sdk::ColorSpace::YUV_420_NV21, 1},
        {sdk::CameraFramePlane(luma.data(), static_cast<unsigned>(luma.size()), 1, 64)});

    std::atomic<int> failures{0};
    std::atomic<bool> stop{false};
    auto work = [&] {
        while (!stop.load()) {
            sdk::ManagedCameraFrame kept(frame);
            kept.addRequestor();
            CameraFrameConverter converter;
            if (!IsFreeImageInitialized()) ++failures;
            long size = 0;
            if (converter.convertToJPEGData(kept, size, 24, 32) == nullptr || size <= 0) ++failures;
        }
    };
    // Bare users that arrive and leave at the moments the count crosses zero.
    auto churn = [&] {
        while (!stop.load()) {
            InitializeFreeImageIfNeeded();
            DeInitialiseFreeImageIfNeeded();
        }
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i) threads.emplace_back(work);
    threads.emplace_back(churn);
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    stop = true;
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_FALSE(IsFreeImageInitialized());
}

}  // namespace
}  // namespace norvaso::common_code
