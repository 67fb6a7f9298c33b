#include "platform/shims/quartzcore/display_link.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/shims/quartzcore/layer.h"

namespace norvaso::quartzcore {
namespace {

using namespace std::chrono_literals;

class ManualTicks : public ::testing::Test {
  protected:
    void SetUp() override { setManualDisplayLinkTicks(true); }
    void TearDown() override { setManualDisplayLinkTicks(false); }
};

// A run loop on a thread of its own with one link, as a render driver keeps it.
struct LinkThread {
    std::shared_ptr<RunLoop> loop;
    std::atomic<int> ticks{0};
    std::atomic<double> lastStamp{0};
    std::atomic<bool> onLoopThread{true};
    std::thread::id loopThread;
    std::thread thread;

    explicit LinkThread(std::int64_t framesPerSecond) {
        std::atomic<bool> ready{false};
        thread = std::thread([this, framesPerSecond, &ready] {
            loopThread = std::this_thread::get_id();
            loop = RunLoop::current();
            auto link = CADisplayLink::create([this](const std::shared_ptr<CADisplayLink>& fired) {
                if (std::this_thread::get_id() != loopThread) onLoopThread = false;
                lastStamp = fired->timestamp();
                ++ticks;
            });
            link->setPreferredFramesPerSecond(framesPerSecond);
            link->addToRunLoop(loop, RunLoopMode::Default);
            ready = true;
            loop->run();
            link->invalidate();
        });
        while (!ready) std::this_thread::yield();
    }
    ~LinkThread() {
        loop->stop();
        thread.join();
    }
};

TEST_F(ManualTicks, FiredTicksRunOnTheLoopThreadWithTheGivenTimeAndOnlyThen) {
    LinkThread linked(30);
    ASSERT_TRUE(waitForDisplayLinks(1, 10s));
    std::this_thread::sleep_for(30ms);  // a clock tick would have come by now
    EXPECT_EQ(linked.ticks.load(), 0);
    EXPECT_EQ(fireDisplayLinks(12.5), 1u);
    EXPECT_EQ(fireDisplayLinks(12.75), 1u);
    EXPECT_EQ(linked.ticks.load(), 2);
    EXPECT_EQ(linked.lastStamp.load(), 12.75);
    EXPECT_TRUE(linked.onLoopThread.load());
}

TEST_F(ManualTicks, StopBeforeRunEndsTheRunAtOnceAndTicksToAnEndedLoopAreDropped) {
    std::shared_ptr<RunLoop> loop;
    std::shared_ptr<CADisplayLink> link;
    std::atomic<int> ticks{0};
    std::thread thread([&] {
        loop = RunLoop::current();
        link = CADisplayLink::create([&](const auto&) { ++ticks; });
        link->addToRunLoop(loop, RunLoopMode::Default);
        loop->stop();  // before the run: not lost
        loop->run();
    });
    thread.join();
    // The link is still valid and in its loop, but the loop has ended: the tick is dropped and
    // the fire does not wait for ever.
    EXPECT_EQ(fireDisplayLinks(1.0), 1u);
    EXPECT_EQ(ticks.load(), 0);
    link->invalidate();
    EXPECT_FALSE(link->isValid());
    EXPECT_EQ(fireDisplayLinks(2.0), 0u);
}

TEST(CALayer, NeedsLayoutTellsTheDelegateAndLaysOutOnce) {
    struct Delegate : CALayerDelegate {
        int asked = 0;
        int laidOut = 0;
        void layerNeedsLayout(CALayer&) override { ++asked; }
        void layoutSublayersOfLayer(CALayer&) override { ++laidOut; }
    };
    auto delegate = std::make_shared<Delegate>();
    auto layer = CAEAGLLayer::create();
    layer->setDelegate(delegate);
    layer->setNeedsLayout();
    layer->layoutIfNeeded();
    layer->layoutIfNeeded();
    EXPECT_EQ(delegate->asked, 1);
    EXPECT_EQ(delegate->laidOut, 1);

    // The EAGL layer counts every present and keeps a picture only when asked.
    gpu::RgbaImage frame{1, 1, {1, 2, 3, 4}};
    layer->didPresent(frame);
    EXPECT_FALSE(layer->lastPresentedFrame());
    layer->setKeepsPresentedFrames(true);
    layer->didPresent(frame);
    ASSERT_TRUE(layer->lastPresentedFrame());
    EXPECT_EQ(layer->lastPresentedFrame()->pixels, frame.pixels);
    EXPECT_EQ(layer->presentCount(), 2u);
}

}  // namespace
}  // namespace norvaso::quartzcore
