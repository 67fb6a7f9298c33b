#include "engine3d/core/game/game.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine3d/core/animation/animation_controller.h"
#include "engine3d/core/material/render_state.h"
#include "engine3d/graphics/frame_buffer.h"
#include "engine3d/testing/engine_state.h"
#include "engine3d/testing/fake_clock.h"
#include "engine3d/testing/gl_no_op.h"
#include "engine3d/testing/gl_recorder.h"

namespace gameplay {
namespace {

using testkit::FakeClock;
using testkit::GlRecorder;

// A game that writes down what the loop asks of it.
class RecordingGame : public Game {
  public:
    std::vector<std::string> log;
    std::vector<float> elapsed;
    std::vector<std::pair<unsigned int, unsigned int>> resizes;

  protected:
    void initialize() override { log.push_back("initialize"); }
    void finalize() override { log.push_back("finalize"); }
    void update(float elapsedTime) override {
        log.push_back("update");
        elapsed.push_back(elapsedTime);
    }
    void render(float elapsedTime) override {
        log.push_back("render");
        elapsed.push_back(elapsedTime);
    }
    void resizeEvent(unsigned int width, unsigned int height) override {
        resizes.emplace_back(width, height);
    }
};

class FixedSizePlatform : public Platform {
  public:
    explicit FixedSizePlatform(Game* game) : Platform(game) {}
    unsigned int getDisplayWidth() override { return 320; }
    unsigned int getDisplayHeight() override { return 240; }
};

// Writes its events into the game's log, optionally scheduling one more.
class LoggingListener : public TimeListener {
  public:
    LoggingListener(RecordingGame& game, std::string name) : _game(game), _name(std::move(name)) {}
    void timeEvent(long timeDiff, void*) override {
        _game.log.push_back(_name);
        diffs.push_back(timeDiff);
        if (followUp != nullptr) {
            _game.schedule(0.0f, followUp);
            followUp = nullptr;
        }
    }
    std::vector<long> diffs;
    TimeListener* followUp = nullptr;

  private:
    RecordingGame& _game;
    std::string _name;
};

// The engine's state put back before the members that set it up and after they are gone.
struct EngineStateScope {
    EngineStateScope() { testkit::resetEngineState(); }
    ~EngineStateScope() { testkit::resetEngineState(); }
};

// The loop on a fake clock, GL answered by the no-op table unless a test records.
class GameLoopTest : public ::testing::Test {
  protected:
    void TearDown() override { _game.shutdown(); }
    void start() {
        _game.setPlatform(&_platform);
        ASSERT_EQ(_game.run(), 0);
    }

    EngineStateScope _engineState;
    FakeClock _clock{5000.0};
    testkit::NoOpGl _noOpGl;
    RecordingGame _game;
    FixedSizePlatform _platform{&_game};
};

TEST_F(GameLoopTest, RunStartsOnceAndNeedsAPlatform) {
    EXPECT_EQ(Game::getInstance(), &_game);
    GlRecorder recorder(GlRecorder::Forward::No);
    EXPECT_EQ(_game.run(), -2);
    EXPECT_EQ(_game.getState(), Game::UNINITIALIZED);
    EXPECT_TRUE(recorder.calls().empty());
    EXPECT_EQ(_game.getAnimationController(), nullptr);

    _game.setPlatform(&_platform);
    EXPECT_EQ(_game.run(), 0);
    EXPECT_EQ(_game.getState(), Game::RUNNING);
    EXPECT_EQ(_game.getWidth(), 320u);
    EXPECT_EQ(_game.getHeight(), 240u);
    EXPECT_EQ(_game.getViewport().width, 320.0f);
    ASSERT_NE(_game.getAnimationController(), nullptr);
    EXPECT_EQ(_game.getAnimationController()->getState(), AnimationController::IDLE);
    EXPECT_NE(RenderState::StateBlock::getDefault(), nullptr);
    EXPECT_NE(FrameBuffer::getCurrent(), nullptr);
    EXPECT_NE(_game.getConfig(), nullptr);

    recorder.clear();
    EXPECT_EQ(_game.run(), -1);
    EXPECT_TRUE(recorder.calls().empty());
}

TEST_F(GameLoopTest, FirstFrameInitialisesOnceEvenBeforeRun) {
    _game.frame();
    _game.frame();
    EXPECT_EQ(_game.log, std::vector<std::string>{"initialize"});
    EXPECT_TRUE(_game.isInitialized());
    start();
    _game.frame();
    EXPECT_EQ(_game.log, (std::vector<std::string>{"initialize", "update", "render"}));
}

TEST_F(GameLoopTest, FramesFireEventsThenUpdateAndRenderWithTheElapsedTime) {
    start();
    LoggingListener event(_game, "event");
    _game.schedule(0.0f, &event);
    _game.frame();
    EXPECT_EQ(_game.log, (std::vector<std::string>{"initialize", "event", "update", "render"}));
    ASSERT_EQ(_game.elapsed.size(), 2u);
    EXPECT_EQ(_game.elapsed[0], 0.0f);
    ASSERT_EQ(event.diffs.size(), 1u);
    EXPECT_EQ(event.diffs[0], 0);

    _clock.advance(16.5);
    _game.frame();
    EXPECT_FLOAT_EQ(_game.elapsed.back(), 16.5f);
    EXPECT_EQ(_game.getFrameRate(), 1u);  // the first running frame closes the first window

    // Frames every 100 ms: the rate is the running frames of the last window of a second.
    for (int frame = 0; frame < 10; ++frame) {
        _clock.advance(100.0);
        _game.frame();
    }
    EXPECT_EQ(_game.getFrameRate(), 11u);
    EXPECT_NEAR(Game::getGameTime(), 6016.5, 1e-9);
}

TEST_F(GameLoopTest, TimeEventsFireEarliestFirstWithWholeMillisecondLateness) {
    start();
    _game.frame();
    _game.log.clear();
    LoggingListener late(_game, "30"), early(_game, "10"), middle(_game, "20"), dropped(_game, "x");
    LoggingListener followUp(_game, "follow-up");
    early.followUp = &followUp;
    _game.schedule(30.0f, &late);
    _game.schedule(10.0f, &early);
    _game.schedule(20.0f, &middle);
    _game.schedule(5.0f, static_cast<TimeListener*>(nullptr));
    _game.schedule(1000.0f, &dropped);

    _clock.advance(20.7);
    _game.frame();
    // The follow-up is due at once (offset 0) and fires in the same pass, after the earlier one.
    EXPECT_EQ(_game.log, (std::vector<std::string>{"10", "20", "follow-up", "update", "render"}));
    EXPECT_EQ(early.diffs, std::vector<long>{10});
    EXPECT_EQ(middle.diffs, std::vector<long>{0});
    EXPECT_EQ(followUp.diffs, std::vector<long>{0});

    _game.log.clear();
    _clock.advance(10.0);
    _game.frame();
    EXPECT_EQ(_game.log, (std::vector<std::string>{"30", "update", "render"}));
    _game.clearSchedule();
    _clock.advance(2000.0);
    _game.frame();
    EXPECT_TRUE(dropped.diffs.empty());
}

// A listener whose new event is due before the one it handles: the handled event must not fire
// again in its place, and the new one fires too.
TEST_F(GameLoopTest, AnEventScheduledEarlierByItsListenerDoesNotDisplaceIt) {
    start();
    _game.frame();
    _game.log.clear();
    class Rescheduling : public TimeListener {
      public:
        Rescheduling(RecordingGame& game, TimeListener& next) : _game(game), _next(next) {}
        void timeEvent(long, void*) override {
            _game.log.push_back("first");
            _game.schedule(-5.0f, &_next);
        }

      private:
        RecordingGame& _game;
        TimeListener& _next;
    };
    LoggingListener second(_game, "second");
    Rescheduling first(_game, second);
    _game.schedule(0.0f, &first);
    _game.frame();
    EXPECT_EQ(_game.log, (std::vector<std::string>{"first", "second", "update", "render"}));
}

TEST_F(GameLoopTest, PausesNestAndGameTimeDropsBackAtTheResume) {
    // A pause before run is counted and needs its own resume once the game is paused.
    _game.pause();
    start();
    EXPECT_EQ(_game.getState(), Game::RUNNING);
    _game.frame();
    _game.pause();
    EXPECT_EQ(_game.getState(), Game::PAUSED);
    EXPECT_EQ(_game.getAnimationController()->getState(), AnimationController::PAUSED);

    struct Step {
        double advance;
        bool resume;
        Game::State state;
        double gameTime;
    };
    const Step steps[] = {
        {100.0, false, Game::PAUSED, 5100.0},  // game time runs on during a pause
        {50.0, true, Game::PAUSED, 5150.0},    // the first resume only lowers the count
        {50.0, true, Game::RUNNING, 5000.0},   // the last drops back by the pause's 200 ms
    };
    for (const Step& step : steps) {
        _clock.advance(step.advance);
        if (step.resume) {
            _game.resume();
        }
        EXPECT_EQ(_game.getState(), step.state);
        EXPECT_DOUBLE_EQ(Game::getGameTime(), step.gameTime);
    }
    EXPECT_EQ(_game.getAnimationController()->getState(), AnimationController::IDLE);
    // Resuming a running game changes nothing.
    _game.resume();
    EXPECT_EQ(_game.getState(), Game::RUNNING);

    _clock.advance(16.0);
    _game.frame();
    EXPECT_FLOAT_EQ(_game.elapsed.back(), 16.0f);  // the pause is not part of the frame
}

TEST_F(GameLoopTest, PausedFramesFireEventsAndDrawStill) {
    start();
    _game.frame();
    _game.pause();
    LoggingListener event(_game, "event");
    _game.schedule(0.0f, &event);
    _game.log.clear();
    _game.elapsed.clear();
    _clock.advance(40.0);
    _game.frame();
    EXPECT_EQ(_game.log, (std::vector<std::string>{"event", "update", "render"}));
    EXPECT_EQ(_game.elapsed, (std::vector<float>{0.0f, 0.0f}));
    EXPECT_EQ(_game.getAnimationController()->getState(), AnimationController::PAUSED);
}

TEST_F(GameLoopTest, ViewportAndClearSendOnlyWhatChanged) {
    start();
    GlRecorder recorder(GlRecorder::Forward::No);
    _game.setViewport(Rectangle(1.9f, 2.5f, 100.99f, 50.5f));
    const auto viewport = recorder.callsNamed("glViewport");
    ASSERT_EQ(viewport.size(), 1u);
    EXPECT_EQ(viewport[0].args, (std::vector<double>{1, 2, 100, 50}));

    recorder.clear();
    _game.clear(Game::CLEAR_COLOR, 0.1f, 0.2f, 0.3f, 1.0f, 1.0f, 0);
    _game.clear(Game::CLEAR_COLOR, 0.1f, 0.2f, 0.3f, 1.0f, 1.0f, 0);
    EXPECT_EQ(recorder.count("glClearColor"), 1u);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    _game.clear(Game::CLEAR_COLOR, nan, 0.2f, 0.3f, 1.0f, 1.0f, 0);
    _game.clear(Game::CLEAR_COLOR, nan, 0.2f, 0.3f, 1.0f, 1.0f, 0);
    EXPECT_EQ(recorder.count("glClearColor"), 3u);
    const auto clears = recorder.callsNamed("glClear");
    ASSERT_EQ(clears.size(), 4u);
    EXPECT_EQ(clears[0].args[0], GL_COLOR_BUFFER_BIT);

    // Depth writes turned off by a block come back on for a depth clear only.
    RenderState::StateBlock* noDepthWrite = RenderState::StateBlock::create();
    noDepthWrite->setDepthWrite(false);
    noDepthWrite->bind();
    recorder.clear();
    _game.clear(Game::CLEAR_STENCIL, Vector4(), 1.0f, 3);
    EXPECT_EQ(recorder.names(), (std::vector<std::string>{"glClearStencil", "glClear"}));
    recorder.clear();
    _game.clear(static_cast<Game::ClearFlags>(Game::CLEAR_DEPTH_STENCIL | 0x1), Vector4(), 0.5f, 3);
    EXPECT_EQ(recorder.names(),
              (std::vector<std::string>{"glClearDepthf", "glDepthMask", "glClear"}));
    EXPECT_EQ(recorder.callsNamed("glClear")[0].args[0],
              GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    EXPECT_TRUE(RenderState::StateBlock::getDefault()->getDepthWrite());
    recorder.clear();
    _game.clear(static_cast<Game::ClearFlags>(0), Vector4(), 0.5f, 3);
    EXPECT_EQ(recorder.callsNamed("glClear")[0].args[0], 0);
    noDepthWrite->release();
}

TEST_F(GameLoopTest, ResizeEventsComeOnlyForANewSize) {
    start();
    _game.resizeEventInternal(320, 240);
    EXPECT_TRUE(_game.resizes.empty());
    Platform::resizeEventInternal(640, 480);
    ASSERT_EQ(_game.resizes.size(), 1u);
    EXPECT_EQ(_game.resizes[0], std::make_pair(640u, 480u));
    EXPECT_EQ(_game.getWidth(), 640u);
    EXPECT_EQ(_game.getViewport().width, 320.0f);
}

bool themeStepSawOrder = false;

void themeStep() {
    // After the controller, before the framebuffers and the render state.
    Game* game = Game::getInstance();
    themeStepSawOrder = game->getAnimationController() == nullptr &&
                        FrameBuffer::getCurrent() != nullptr &&
                        RenderState::StateBlock::getDefault() != nullptr;
    static_cast<RecordingGame*>(game)->log.push_back("theme");
}

TEST_F(GameLoopTest, ShutdownTearsDownInOrderAndOnlyOnce) {
    start();
    Game::setThemeShutdownStep(themeStep);
    _game.log.clear();
    _game.shutdown();
    EXPECT_EQ(_game.log, (std::vector<std::string>{"finalize", "theme"}));
    EXPECT_TRUE(themeStepSawOrder);
    EXPECT_EQ(_game.getState(), Game::UNINITIALIZED);
    EXPECT_EQ(FrameBuffer::getCurrent(), nullptr);
    EXPECT_EQ(RenderState::StateBlock::getDefault(), nullptr);
    _game.shutdown();
    EXPECT_EQ(_game.log, (std::vector<std::string>{"finalize", "theme"}));
    // The engine can start again.
    EXPECT_EQ(_game.run(), 0);
}

TEST(PlatformTest, StaticsAnswerAsALibraryOnLinuxShould) {
    testkit::resetEngineState();
    int argc = 7;
    char** argv = reinterpret_cast<char**>(&argc);
    Platform::getArguments(&argc, &argv);
    EXPECT_EQ(argc, 0);
    EXPECT_EQ(argv, nullptr);
    Platform::getArguments(nullptr, nullptr);
    EXPECT_FALSE(Platform::launchURL("https://example.org"));
    EXPECT_FALSE(Platform::launchURL(nullptr));
    EXPECT_TRUE(Platform::isVsync());
    Platform::setVsync(false);
    EXPECT_FALSE(Platform::isVsync());
    EXPECT_EQ(Platform::create(nullptr), nullptr);
    EXPECT_TRUE(Platform::isGestureSupported(Gesture::GESTURE_PINCH));
    EXPECT_EQ(strcmpnocase("Model.PNG", "model.png"), 0);
    EXPECT_LT(strcmpnocase("a", "B"), 0);
    Platform::resizeEventInternal(1, 1);  // no game: nothing happens

    const double before = getMachTimeInMilliseconds();
    Platform::sleep(5);
    Platform::sleep(-5);
    EXPECT_GE(getMachTimeInMilliseconds() - before, 5.0);
    {
        FakeClock clock(42.0);
        EXPECT_EQ(Platform::getAbsoluteTime(), 42.0);
    }
    EXPECT_GT(getMachTimeInMilliseconds(), 42.0);

    // A destroyed game is no longer the instance the platform forwards to.
    {
        RecordingGame game;
        EXPECT_EQ(Game::getInstance(), &game);
    }
    EXPECT_EQ(Game::getInstance(), nullptr);
    Platform::keyEventInternal(Keyboard::KEY_PRESS, 1);
    testkit::resetEngineState();
}

}  // namespace
}  // namespace gameplay
