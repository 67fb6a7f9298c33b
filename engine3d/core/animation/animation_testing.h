#pragma once

#include <string>
#include <vector>

#include "engine3d/core/animation/animation_clip.h"
#include "engine3d/core/animation/animation_target.h"
#include "engine3d/core/animation/curve.h"
#include "engine3d/core/game/game.h"
#include "engine3d/core/game/platform.h"
#include "engine3d/testing/engine_state.h"
#include "engine3d/testing/fake_clock.h"
#include "engine3d/testing/gl_no_op.h"

namespace gameplay::testkit {

// A non-transform target (type 0) with one property, "ANIMATE_UNIFORM" (id 1), of four floats
// blended linearly; every other id has no components.
class FloatTarget : public AnimationTarget {
  public:
    float values[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    int writes = 0;

    FloatTarget() = default;
    ~FloatTarget() override = default;

    unsigned int getAnimationPropertyComponentCount(int propertyId) const override {
        return propertyId == 1 ? 4u : static_cast<unsigned int>(-1);
    }
    void getAnimationPropertyValue(int propertyId, AnimationValue* value) override {
        if (propertyId == 1) value->setFloats(0, values, 4);
    }
    void setAnimationPropertyValue(int propertyId, AnimationValue* value,
                                   float blendWeight) override {
        if (propertyId != 1) return;
        ++writes;
        for (unsigned int i = 0; i < 4; ++i) {
            values[i] = Curve::lerp(blendWeight, values[i], value->getFloat(i));
        }
    }
};

// Writes down each begin ("b:<clip>"), end ("e:<clip>") and timed event ("t:<clip>").
class EventLog : public AnimationClip::Listener {
  public:
    std::vector<std::string> events;
    void animationEvent(AnimationClip* clip, EventType type) override {
        static const char* const kPrefix[] = {"b:", "e:", "t:"};
        events.push_back(std::string(kPrefix[type]) + clip->getId());
    }
};

// A running game on the fake clock and the no-op GL table, so clips read the game time and
// the controller runs inside Game::frame. The engine's state is put back around it.
class AnimatedGame {
  public:
    AnimatedGame() : _reset(), _clock(0.0), _platform(&_game) {
        _game.setPlatform(&_platform);
        _game.run();
        _game.frame();  // the loop's first frame starts its clock
    }
    ~AnimatedGame() { _game.shutdown(); }

    Game& game() { return _game; }
    AnimationController* controller() { return _game.getAnimationController(); }
    // Sets the clock to milliseconds (of game time while never paused) and runs one frame.
    void frameAt(double milliseconds) {
        _clock.set(milliseconds);
        _game.frame();
    }

  private:
    struct Reset {
        Reset() { resetEngineState(); }
        ~Reset() { resetEngineState(); }
    };
    class PlainGame : public Game {};
    class SizedPlatform : public Platform {
      public:
        explicit SizedPlatform(Game* game) : Platform(game) {}
        unsigned int getDisplayWidth() override { return 64; }
        unsigned int getDisplayHeight() override { return 64; }
    };

    Reset _reset;
    FakeClock _clock;
    NoOpGl _noOpGl;
    PlainGame _game;
    SizedPlatform _platform;
};

}  // namespace gameplay::testkit
