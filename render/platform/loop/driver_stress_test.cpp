#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/shims/quartzcore/display_link.h"
#include "render/platform/loop/driver.h"
#include "render/platform/loop/render_queue.h"
#include "render/testing/recording_render_target.h"
#include "testsupport/threads.h"

namespace {

using namespace std::chrono_literals;

// Two threads start, pause and hand layers to one driver while a third fires display-link ticks
// and a fourth drains the main queue: the flags, the thread hand-over and the queue drain must
// hold up under ThreadSanitizer, and frames never overlap.
TEST(GcdDriverStress, StartPauseAndLayersFromTwoThreadsAgainstTicks) {
    norvaso::quartzcore::setManualDisplayLinkTicks(true);
    auto target = std::make_shared<norvaso::render::testing::RecordingRenderTarget>();
    auto driver = NVGCDDriver::create(NVCreateRenderQueue(), target, 60);
    std::atomic<int> frames{0};
    std::atomic<int> inits{0};
    std::atomic<int> finishes{0};
    std::atomic<bool> stop{false};

    auto control = [&](unsigned seed) {
        std::uint32_t state = seed;
        const auto until = std::chrono::steady_clock::now() + 1500ms;
        while (std::chrono::steady_clock::now() < until) {
            state = state * 1664525u + 1013904223u;
            auto layer = norvaso::quartzcore::CALayer::create();
            layer->setBounds(norvaso::quartzcore::CGRectMake(0, 0, 8 + state % 8, 8));
            switch ((state >> 8) % 4) {
                case 0:
                    driver->startRenderingWithTargetFrameRate(
                        30, [&] { ++inits; }, [&](const auto&) { ++frames; }, [&] { ++finishes; });
                    break;
                case 1:
                    driver->pauseRendering((state >> 12) % 2 == 0);
                    break;
                default:
                    driver->setLayer(layer);
                    break;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(state % 500));
        }
    };
    std::thread ticker([&] {
        double stamp = 0;
        while (!stop) {
            norvaso::quartzcore::fireDisplayLinks(stamp += 0.001);
            std::this_thread::sleep_for(1ms);
        }
    });
    std::thread mainQueue([&] {
        while (!stop) {
            norvaso::dispatch::drainMainQueue();
            std::this_thread::sleep_for(1ms);
        }
    });
    std::thread first(control, 1u);
    std::thread second(control, 2u);
    first.join();
    second.join();
    driver->pauseRendering(false);
    stop = true;
    ticker.join();
    mainQueue.join();
    norvaso::dispatch::drainMainQueue();

    EXPECT_FALSE(driver->rendering());
    EXPECT_FALSE(driver->hasRenderThread());
    EXPECT_EQ(norvaso::quartzcore::activeDisplayLinkCount(), 0u);
    EXPECT_EQ(target->mostFramesAtOnce(), 1);
    EXPECT_GT(frames.load(), 0);
    std::weak_ptr<NVGCDDriver> weak = driver;
    driver.reset();
    EXPECT_TRUE(weak.expired());
    norvaso::quartzcore::setManualDisplayLinkTicks(false);
}

// Drivers started and then let go without a pause, while display links tick by the clock and
// frames run: each is torn down wherever its last hold goes (the caller, the driver thread inside
// a tick, the render queue inside a frame), and no driver, thread or display link stays behind
// drawing for nobody.
TEST(GcdDriverStress, StartedDriversTheirOwnersLetGoLeaveNothingBehind) {
    norvaso::quartzcore::setManualDisplayLinkTicks(false);
    auto queue = NVCreateRenderQueue();
    norvaso::dispatch::Group warm;
    warm.async(*queue, [] {});
    ASSERT_TRUE(warm.wait(10s));
    const std::size_t threadsBefore = norvaso::testing::processThreadCount();
    std::atomic<int> frames{0};
    std::vector<std::weak_ptr<NVGCDDriver>> released;
    for (int round = 0; round < 60; ++round) {
        auto target = std::make_shared<norvaso::render::testing::RecordingRenderTarget>();
        target->setIsUsable(true);
        auto driver = NVGCDDriver::create(queue, target, 60);
        driver->startRenderingWithTargetFrameRate(
            60, [] {},
            [&frames, round](const auto&) {
                ++frames;
                std::this_thread::sleep_for(std::chrono::microseconds(round % 7 * 500));
            },
            [] {});
        std::this_thread::sleep_for(std::chrono::milliseconds(round % 5 * 8));
        released.push_back(driver);
    }
    const auto until = std::chrono::steady_clock::now() + 20s;
    auto settled = [&] {
        for (const auto& weak : released) {
            if (!weak.expired()) return false;
        }
        return norvaso::quartzcore::activeDisplayLinkCount() == 0 &&
               norvaso::testing::processThreadCount() <= threadsBefore;
    };
    while (!settled() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
    int alive = 0;
    for (const auto& weak : released) {
        if (std::shared_ptr<NVGCDDriver> kept = weak.lock()) {
            ++alive;
            kept->pauseRendering(false);
        }
    }
    EXPECT_EQ(alive, 0);
    EXPECT_EQ(norvaso::quartzcore::activeDisplayLinkCount(), 0u);
    EXPECT_LE(norvaso::testing::processThreadCount(), threadsBefore);
    EXPECT_GT(frames.load(), 0);
    const int framesAfter = frames.load();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(frames.load(), framesAfter) << "frames drawn after every owner let go";
}

}  // namespace
