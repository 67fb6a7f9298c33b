#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "sdk/foundation/managed_camera_frame.h"

namespace norvaso::sdk {
namespace {

// The camera thread distributes frames; one reader keeps copies holding the token and reads the
// pixels, another keeps token-less copies and only looks at the plane list, while the owned
// memory is released under it.
TEST(ManagedCameraFrameStressTest, ReadersRaceTheRelease) {
    constexpr int kFrames = 300;
    constexpr int kSize = 64 * 48;
    std::atomic<int> published{-1};
    std::vector<ManagedCameraFrame> slots(kFrames);
    std::vector<ManagedCameraFrame> tokenless(kFrames);
    std::atomic<bool> done{false};
    std::atomic<long> mismatches{0};

    std::thread camera([&] {
        std::vector<unsigned char> buffer(kSize);
        for (int i = 0; i < kFrames; ++i) {
            std::memset(buffer.data(), i & 0xFF, buffer.size());
            ManagedCameraFrame frame(CameraFrame(
                i, i, {60.0f, {64, 48}, CameraPosition::Back, ColorSpace::Reserved, 1},
                {CameraFramePlane(buffer.data(), kSize, 1, 64)}));
            tokenless[i] = frame;
            frame.addRequestor();
            slots[i] = frame;
            frame.lockForCopy();
            frame.copyIfNeeded();
            frame.unlockAfterCopy();
            published = i;
        }
        done = true;
    });
    auto reader = [&](std::vector<ManagedCameraFrame>& source, bool release) {
        int next = 0;
        while (!done.load() || next <= published.load()) {
            if (next > published.load()) {
                std::this_thread::yield();
                continue;
            }
            ManagedCameraFrame copy = source[next];
            const auto planes = copy.getRequestedData();
            if (!copy.hasRequestor()) {
                // Without the token the list may be emptied at any moment; only its shape is
                // safe to look at.
                if (planes.size() > 1) ++mismatches;
                ++next;
                continue;
            }
            for (const auto& plane : planes) {
                const auto* bytes = static_cast<const unsigned char*>(plane.getData());
                if (bytes[0] != (next & 0xFF) || bytes[kSize - 1] != (next & 0xFF)) ++mismatches;
            }
            if (release) source[next] = ManagedCameraFrame();
            ++next;
        }
    };
    std::thread holder(reader, std::ref(slots), true);
    std::thread peeker(reader, std::ref(tokenless), false);
    camera.join();
    holder.join();
    peeker.join();
    EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
}  // namespace norvaso::sdk
