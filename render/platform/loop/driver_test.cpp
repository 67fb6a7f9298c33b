#include "render/platform/loop/driver.h"
#include "render/platform/loop/eagl_view.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "platform/shims/quartzcore/display_link.h"
#include "render/platform/loop/render_queue.h"
#include "render/platform/loop/renderer.h"
#include "render/testing/recording_render_target.h"

namespace {

using namespace std::chrono_literals;
using norvaso::dispatch::drainMainQueue;
using norvaso::quartzcore::CADisplayLink;
using norvaso::quartzcore::CALayer;
using norvaso::quartzcore::CGRectMake;
using norvaso::render::testing::RecordingRenderTarget;
using Names = std::vector<std::string>;

// Counts the layout requests a layer passes on.
struct LayoutCounter : norvaso::quartzcore::CALayerDelegate {
    std::atomic<int> requests{0};
    void layerNeedsLayout(CALayer&) override { ++requests; }
    void layoutSublayersOfLayer(CALayer&) override {}
};

std::shared_ptr<CALayer> sizedLayer(double width = 32, double height = 24) {
    auto layer = CALayer::create();
    layer->setBounds(CGRectMake(0, 0, width, height));
    return layer;
}

// A GCD driver over a recording target, with manual display-link ticks.
class DriverLoop : public ::testing::Test {
  protected:
    void SetUp() override {
        norvaso::quartzcore::setManualDisplayLinkTicks(true);
        target = std::make_shared<RecordingRenderTarget>();
        driver = NVGCDDriver::create(NVCreateRenderQueue(), target, 60);
    }
    void TearDown() override {
        if (driver) driver->pauseRendering(false);
        drainMainQueue();
        norvaso::quartzcore::setManualDisplayLinkTicks(false);
    }

    // The thread's first initialisation may run before the held layer is handed over: a target
    // usable from the start initialises on it either way.
    void startUsable(std::int64_t rate = 30) {
        target->setIsUsable(true);
        start(rate);
    }
    void start(std::int64_t rate = 30) {
        driver->startRenderingWithTargetFrameRate(
            rate, [this] { target->note("init"); ++inits; },
            [this](const std::shared_ptr<CADisplayLink>& link) {
                target->note("render");
                lastStamp = link->timestamp();
            },
            [this] { target->note("finish"); });
        ASSERT_TRUE(norvaso::quartzcore::waitForDisplayLinks(1, 10s));
    }
    // One tick on the driver thread; returns once it ran.
    void tick() { ASSERT_EQ(norvaso::quartzcore::fireDisplayLinks(stamp += 1.0 / 30), 1u); }
    void drain() { ASSERT_TRUE(driver->renderGroup().wait(10s)); }
    // The target's calls after the first call named `from`.
    Names callsFrom(std::size_t skip) const {
        Names all = target->names();
        return Names(all.begin() + static_cast<std::ptrdiff_t>(std::min(skip, all.size())), all.end());
    }

    std::shared_ptr<RecordingRenderTarget> target;
    std::shared_ptr<NVGCDDriver> driver;
    std::atomic<int> inits{0};
    std::atomic<double> lastStamp{0};
    double stamp = 100;
};

TEST_F(DriverLoop, TickInitialisesThenFramesAreBracketedAndATickDuringAFrameIsDropped) {
    driver->setLayer(sizedLayer());
    startUsable();
    drain();  // the thread's first initialisation and the layer hand-over
    EXPECT_TRUE(driver->isInitialized());
    EXPECT_EQ(inits.load(), 1);
    EXPECT_EQ(driver->frameDropCounter(), 0u);

    target->holdFrames(true);
    const std::size_t before = target->names().size();
    tick();
    ASSERT_TRUE(target->waitForHeldFrame(10s));
    EXPECT_TRUE(driver->running());
    tick();  // the frame is still running: dropped, nothing queued
    EXPECT_EQ(driver->frameDropCounter(), 1u);
    target->releaseFrame();
    target->holdFrames(false);
    drain();
    EXPECT_FALSE(driver->running());
    EXPECT_EQ(callsFrom(before), (Names{"begin", "enableBasis", "render", "end", "present"}));
    // The frame reads the link when it runs, after the dropped tick had set its time.
    EXPECT_DOUBLE_EQ(lastStamp.load(), 100 + 2.0 / 30);
}

TEST_F(DriverLoop, TicksBeforeTheTargetIsUsableQueueInitialisationsAndAskForLayouts) {
    target->setBecomesUsableOnLayer(false);
    auto counter = std::make_shared<LayoutCounter>();
    auto layer = sizedLayer();
    layer->setDelegate(counter);
    driver->setLayer(layer);
    start();
    tick();
    tick();
    drain();
    EXPECT_FALSE(driver->isInitialized());
    EXPECT_EQ(driver->frameDropCounter(), 2u);
    EXPECT_EQ(target->count("begin"), 0u);
    EXPECT_EQ(inits.load(), 0);
    // The thread's first attempt and one per tick, each through the main queue.
    EXPECT_EQ(counter->requests.load(), 0);
    EXPECT_EQ(drainMainQueue(), 3u);
    EXPECT_EQ(counter->requests.load(), 3);

    // Once the layer makes the target usable, the next tick initialises.
    target->setBecomesUsableOnLayer(true);
    driver->setLayer(layer);
    drain();
    tick();
    drain();
    EXPECT_TRUE(driver->isInitialized());
    EXPECT_EQ(inits.load(), 1);
}

TEST_F(DriverLoop, LayerBeforeStartIsHeldAndHandedOverBetweenFramesWhileRendering) {
    auto first = sizedLayer();
    driver->setLayer(first);
    EXPECT_EQ(driver->temporaryLayer(), first);
    EXPECT_EQ(target->count("setLayer"), 0u);
    startUsable();
    drain();
    ASSERT_EQ(target->count("setLayer"), 1u);
    EXPECT_EQ(driver->currentLayer(), first);
    EXPECT_EQ(driver->temporaryLayer(), nullptr);

    // While a frame runs, the hand-over waits for it (the frame holds the driver's lock, which
    // setLayer takes to queue) and then runs on the render queue behind it.
    target->holdFrames(true);
    const std::size_t before = target->names().size();
    tick();
    ASSERT_TRUE(target->waitForHeldFrame(10s));
    auto second = sizedLayer(40, 30);
    auto handOver = std::async(std::launch::async, [&] { driver->setLayer(second); });
    EXPECT_EQ(handOver.wait_for(50ms), std::future_status::timeout);
    EXPECT_EQ(target->count("setLayer"), 1u);
    target->releaseFrame();
    target->holdFrames(false);
    ASSERT_EQ(handOver.wait_for(10s), std::future_status::ready);
    drain();
    EXPECT_EQ(callsFrom(before), (Names{"begin", "enableBasis", "render", "end", "present",
                                       "enableBasis", "setLayer"}));
    EXPECT_EQ(target->calls().back().layer, second);
    EXPECT_EQ(driver->currentLayer(), second);
}

TEST_F(DriverLoop, PauseWhileNotRenderingStillClearsAndPausesTheTargetWithoutWaiting) {
    // Work on the driver's group that never ends while the test waits: a pause that waited for
    // the queue would hang here.
    std::promise<void> never;
    std::shared_future<void> blocked = never.get_future().share();
    driver->renderGroup().async(*driver->renderQueue(), [blocked] { blocked.wait(); });
    driver->pauseRendering(true);
    EXPECT_EQ(target->names(), (Names{"enableBasis", "clear", "pauseRendering"}));
    EXPECT_TRUE(target->calls().back().flag);
    never.set_value();
    drain();
}

TEST_F(DriverLoop, PauseReturnsOnlyAfterTheFrameInFlightAndTheFinishBlockWithTheThreadEnded) {
    driver->setLayer(sizedLayer());
    startUsable();
    drain();
    target->holdFrames(true);
    tick();
    ASSERT_TRUE(target->waitForHeldFrame(10s));
    const std::size_t before = target->names().size();
    auto pause = std::async(std::launch::async, [this] { driver->pauseRendering(false); });
    EXPECT_EQ(pause.wait_for(50ms), std::future_status::timeout);
    target->releaseFrame();
    target->holdFrames(false);
    ASSERT_EQ(pause.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(callsFrom(before), (Names{"enableBasis", "render", "end", "present", "enableBasis", "finish",
                                       "enableBasis", "clear", "pauseRendering"}));
    EXPECT_FALSE(driver->rendering());
    EXPECT_FALSE(driver->isInitialized());
    EXPECT_FALSE(driver->hasRenderThread());
    EXPECT_EQ(norvaso::quartzcore::activeDisplayLinkCount(), 0u);

    // A driver its owner lets go after the pause is freed.
    std::weak_ptr<NVGCDDriver> weak = driver;
    driver.reset();
    EXPECT_TRUE(weak.expired());
}

// A started driver whose owners all let go (without pausing it) stops its loop, ends its
// thread and is freed, whether the last hold goes while it idles or inside a frame.
TEST_F(DriverLoop, AStartedDriverItsOwnersLetGoStopsDrawingAndIsFreed) {
    for (const bool duringFrame : {false, true}) {
        SCOPED_TRACE(duringFrame ? "let go during a frame" : "let go between frames");
        if (!driver) {
            target = std::make_shared<RecordingRenderTarget>();
            driver = NVGCDDriver::create(NVCreateRenderQueue(), target, 60);
        }
        driver->setLayer(sizedLayer());
        startUsable();
        drain();
        std::weak_ptr<NVGCDDriver> weak = driver;
        if (duringFrame) {
            target->holdFrames(true);
            tick();
            ASSERT_TRUE(target->waitForHeldFrame(10s));
            driver.reset();  // the frame holds the driver now
            target->releaseFrame();
            target->holdFrames(false);
        } else {
            tick();
            drain();
            driver.reset();
        }
        // Inside a frame the driver is torn down on the render queue, after the test let go.
        const auto until = std::chrono::steady_clock::now() + 10s;
        while ((!weak.expired() || target->count("pauseRendering") == 0) &&
               std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(1ms);
        }
        if (std::shared_ptr<NVGCDDriver> kept = weak.lock()) {
            kept->pauseRendering(false);  // so that later tests do not see its display link
            ADD_FAILURE() << "the driver outlived its owners";
            continue;
        }
        EXPECT_EQ(norvaso::quartzcore::activeDisplayLinkCount(), 0u);
        const std::size_t presents = target->presents();
        EXPECT_EQ(norvaso::quartzcore::fireDisplayLinks(stamp += 1.0 / 30), 0u);
        EXPECT_EQ(target->presents(), presents);
        ASSERT_EQ(target->count("pauseRendering"), 1u);
        EXPECT_FALSE(target->calls().back().flag) << "stopped, not suspended";
    }
}

TEST_F(DriverLoop, SecondStartReplacesBlocksAndRateWithoutASecondThread) {
    driver->setLayer(sizedLayer());
    startUsable(30);
    drain();
    driver->startRenderingWithTargetFrameRate(
        20, [] {}, [this](const auto&) { target->note("second render"); }, [] {});
    EXPECT_EQ(driver->targetFrameRate(), 20);
    EXPECT_EQ(driver->maximumFrameRate(), 60);
    EXPECT_EQ(norvaso::quartzcore::activeDisplayLinkCount(), 1u);
    tick();
    drain();
    EXPECT_EQ(target->count("second render"), 1u);
    EXPECT_EQ(target->count("render"), 0u);
    EXPECT_EQ(target->count("setupBasis"), 2u);
}

TEST_F(DriverLoop, TeardownPausesAStartedDriverWithNoFrameInFlight) {
    driver->setLayer(sizedLayer());
    startUsable();
    drain();
    ASSERT_FALSE(driver->running());
    driver->teardown();
    EXPECT_FALSE(driver->rendering());
    EXPECT_FALSE(driver->hasRenderThread());
    ASSERT_EQ(target->count("pauseRendering"), 1u);
    EXPECT_FALSE(target->calls().back().flag);
}

TEST_F(DriverLoop, PauseFromTheRenderQueueSkipsTheWaitInsteadOfHanging) {
    driver->setLayer(sizedLayer());
    target->setIsUsable(true);
    std::atomic<bool> paused{false};
    driver->startRenderingWithTargetFrameRate(
        30, [] {},
        [this, &paused](const auto&) {
            driver->pauseRendering(true);
            paused = true;
        },
        [] {});
    ASSERT_TRUE(norvaso::quartzcore::waitForDisplayLinks(1, 10s));
    drain();
    tick();
    drain();
    EXPECT_TRUE(paused.load());
    EXPECT_FALSE(driver->rendering());
    EXPECT_FALSE(driver->hasRenderThread());
}

TEST_F(DriverLoop, AtMostOneFrameIsQueuedOrRunningUnderFastTicks) {
    driver->setLayer(sizedLayer());
    target->setIsUsable(true);
    driver->startRenderingWithTargetFrameRate(
        1000, [] {}, [](const auto&) { std::this_thread::sleep_for(2ms); }, [] {});
    ASSERT_TRUE(norvaso::quartzcore::waitForDisplayLinks(1, 10s));
    drain();
    for (int i = 1; i <= 300; ++i) {
        tick();
        // Every tick either queued a frame or was counted as dropped.
        const std::uint64_t queued = i - driver->frameDropCounter();
        ASSERT_LE(queued, target->presents() + 1) << "tick " << i;
        std::this_thread::sleep_for(1ms);
    }
    drain();
    EXPECT_EQ(target->mostFramesAtOnce(), 1);
    EXPECT_GT(driver->frameDropCounter(), 0u);
    EXPECT_GT(target->presents(), 0u);
}

TEST_F(DriverLoop, ARenderBlockThatThrowsDoesNotStopLaterFrames) {
    target->setIsUsable(true);
    std::atomic<int> calls{0};
    driver->startRenderingWithTargetFrameRate(
        30, [] {},
        [&calls](const auto&) {
            if (++calls == 1) throw std::runtime_error("render block failure");
        },
        [] {});
    ASSERT_TRUE(norvaso::quartzcore::waitForDisplayLinks(1, 10s));
    drain();
    tick();
    drain();
    EXPECT_FALSE(driver->running());
    tick();
    drain();
    EXPECT_EQ(calls.load(), 2);
    EXPECT_EQ(driver->frameDropCounter(), 0u);
}

TEST_F(DriverLoop, StartAndAnImmediatePauseLeaveNoThreadOrDisplayLinkBehind) {
    // The pause may come before the driver thread stored its run loop; the thread must still end.
    for (int i = 0; i < 20; ++i) {
        driver->startRenderingWithTargetFrameRate(30, [] {}, [](const auto&) {}, [] {});
        driver->pauseRendering(i % 2 == 0);
        ASSERT_FALSE(driver->hasRenderThread());
        ASSERT_EQ(norvaso::quartzcore::activeDisplayLinkCount(), 0u);
    }
    drainMainQueue();
}

TEST(NVEAGLView, OpaqueRgba8AtTheScreensScaleAndHandsItsLayerToItsRenderer) {
    norvaso::quartzcore::setManualDisplayLinkTicks(true);
    auto view = norvaso::uikit::UIView::create<NVEAGLView>(CGRectMake(0, 0, 32, 24));
    auto layer = std::dynamic_pointer_cast<norvaso::quartzcore::CAEAGLLayer>(view->layer());
    ASSERT_NE(layer, nullptr);
    EXPECT_TRUE(layer->isOpaque());
    EXPECT_FALSE(layer->drawableProperties().retainedBacking);
    EXPECT_EQ(layer->drawableProperties().colorFormat, "EAGLColorFormatRGBA8");
    EXPECT_EQ(view->contentScaleFactor(), 2.0);

    auto target = std::make_shared<RecordingRenderTarget>();
    auto driver = NVGCDDriver::create(NVCreateRenderQueue(), target, 60);
    auto renderer = std::make_shared<NVRenderer>(driver, target);
    view->setRenderer(nullptr);
    EXPECT_EQ(view->renderer(), nullptr);
    view->setRenderer(renderer);
    EXPECT_EQ(view->renderer(), renderer);
    EXPECT_EQ(driver->temporaryLayer(), layer);

    // Rendering: a layout hands the layer over again, through the render queue.
    target->setIsUsable(true);
    driver->startRenderingWithTargetFrameRate(30, [] {}, [](const auto&) {}, [] {});
    ASSERT_TRUE(driver->renderGroup().wait(10s));
    drainMainQueue();  // the view's first layout
    ASSERT_TRUE(driver->renderGroup().wait(10s));
    const std::size_t before = target->count("setLayer");
    view->setNeedsLayout();
    drainMainQueue();
    ASSERT_TRUE(driver->renderGroup().wait(10s));
    EXPECT_EQ(target->count("setLayer"), before + 1);
    renderer->pauseRendering(false);

    // A renderer that has gone is not asked.
    renderer.reset();
    view->setNeedsLayout();
    drainMainQueue();
    EXPECT_EQ(view->renderer(), nullptr);
    norvaso::quartzcore::setManualDisplayLinkTicks(false);
}

TEST(NVDriver, FrameIntervalIsMaximumOverTarget) {
    struct Case {
        std::int64_t target, maximum, interval;
    };
    for (const Case& c : {Case{0, 60, 0}, Case{30, 60, 2}, Case{60, 60, 1}, Case{24, 60, 2},
                          Case{120, 60, 0}, Case{-1, INT64_MIN, INT64_MIN}}) {
        EXPECT_EQ(NVDriver::frameIntervalFromTargetFrameRate(c.target, c.maximum), c.interval)
            << c.target << " of " << c.maximum;
    }
}

TEST(NVRenderer, ForwardsToItsDriverAndHandsDelegateMessagesOn) {
    struct Delegate : NVRendererDelegate {
        Names seen;
        void rendererWillRenderNewFrameAtTime(NVRenderer&, double time, double duration) override {
            seen.push_back("will " + std::to_string(time) + " " + std::to_string(duration));
        }
        void rendererDidRenderFrame(NVRenderer&) override { seen.push_back("did"); }
        void rendererDidGenerateImageFromFrame(
            NVRenderer&, const std::shared_ptr<norvaso::uikit::UIImage>& image) override {
            seen.push_back("image " + std::to_string(image->pixels().width));
        }
    };
    norvaso::quartzcore::setManualDisplayLinkTicks(true);
    auto target = std::make_shared<RecordingRenderTarget>();
    auto driver = NVGCDDriver::create(NVCreateRenderQueue(), target, 60);
    auto renderer = std::make_shared<NVRenderer>(driver, target);
    driver->setDriverDelegate(renderer);
    auto delegate = std::make_shared<Delegate>();
    renderer->setDelegate(delegate);
    EXPECT_EQ(renderer->currentRenderDriver(), driver);
    EXPECT_EQ(renderer->currentRenderTarget(), target);

    auto layer = sizedLayer();
    renderer->setLayer(layer);
    EXPECT_EQ(driver->temporaryLayer(), layer);

    renderer->driverWillRenderNewFrameAtTime(*driver, 1.5, 0.25);
    renderer->driverDidRenderNewFrame(*driver);
    renderer->driverDidGenerateImageFromFrame(
        *driver, std::make_shared<norvaso::uikit::UIImage>(norvaso::gpu::RgbaImage{3, 1, {}}, 1.0));
    EXPECT_EQ(delegate->seen.size(), 2u);  // the image goes through the main queue
    drainMainQueue();
    EXPECT_EQ(delegate->seen, (Names{"will 1.500000 0.250000", "did", "image 3"}));

    // A renderer gone before the main queue ran hands nothing on; it clears the driver's delegate.
    renderer->driverDidGenerateImageFromFrame(
        *driver, std::make_shared<norvaso::uikit::UIImage>(norvaso::gpu::RgbaImage{}, 1.0));
    norvaso::sdk::Error error(1, "d", "untouched", nullptr, true);
    EXPECT_TRUE(renderer->startRenderingWithTargetFrameRate(30, {}, {}, {}, &error));
    EXPECT_EQ(error.getMessage(), "untouched");
    renderer->pauseRendering(false);
    renderer.reset();
    drainMainQueue();
    EXPECT_EQ(delegate->seen.size(), 3u);
    EXPECT_EQ(driver->driverDelegate(), nullptr);
    norvaso::quartzcore::setManualDisplayLinkTicks(false);
}

TEST(NVSingleThreadedDriver, TickOrderAndARotationHandledOnce) {
    norvaso::quartzcore::setManualDisplayLinkTicks(true);
    auto target = std::make_shared<RecordingRenderTarget>();
    auto driver = NVSingleThreadedDriver::create(target, 60);
    EXPECT_TRUE(driver->shouldHandleRotate());
    auto layer = sizedLayer();
    std::shared_ptr<norvaso::quartzcore::RunLoop> loop;
    std::atomic<bool> started{false};
    std::thread thread([&] {
        loop = norvaso::quartzcore::RunLoop::current();
        driver->startRenderingWithTargetFrameRate(
            30, [&] { target->note("init"); }, [&](const auto&) { target->note("render"); },
            [&] { target->note("finish"); });
        started = true;
        loop->run();
    });
    ASSERT_TRUE(norvaso::quartzcore::waitForDisplayLinks(1, 10s));
    while (!started) std::this_thread::yield();
    driver->setLayer(layer);
    target->clearCalls();
    ASSERT_EQ(norvaso::quartzcore::fireDisplayLinks(1.0), 1u);
    ASSERT_EQ(norvaso::quartzcore::fireDisplayLinks(2.0), 1u);
    loop->stop();
    thread.join();
    EXPECT_EQ(target->names(),
              (Names{"enableBasis", "clear", "setLayer", "disableBasis",          // the rotation
                     "enableBasis", "begin", "render", "end", "present", "disableBasis",
                     "enableBasis", "begin", "render", "end", "present", "disableBasis"}));
    EXPECT_EQ(target->calls()[2].layer, layer);
    EXPECT_FALSE(driver->shouldHandleRotate());

    target->clearCalls();
    driver.reset();  // teardown: a stopping pause, then the basis let go
    EXPECT_EQ(target->names(), (Names{"pauseRendering", "disableBasis"}));
    EXPECT_EQ(norvaso::quartzcore::activeDisplayLinkCount(), 0u);
    norvaso::quartzcore::setManualDisplayLinkTicks(false);
}

}  // namespace
