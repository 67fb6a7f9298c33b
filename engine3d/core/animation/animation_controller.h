#pragma once

namespace gameplay {

class Game;

// Runs the engine's playing animation clips from the game loop: the game owns one, created at
// start-up, advanced every running frame and paused with the game. Playing clips are scheduled
// here by the animation clips themselves.
//
// Threads: the render thread only.
class AnimationController {
  public:
    enum State { RUNNING, IDLE, PAUSED, STOPPED };

    AnimationController() = default;
    ~AnimationController() = default;
    AnimationController(const AnimationController&) = delete;
    AnimationController& operator=(const AnimationController&) = delete;

    // Stopped until initialize (idle); stopped again after finalize.
    void initialize();
    void finalize();
    // Paused by the game; back to idle (no clips scheduled) or running on resume.
    void pause();
    void resume();
    // Advances the playing clips by elapsedTime milliseconds while running.
    void update(float elapsedTime);

    State getState() const { return _state; }

  private:
    State _state = STOPPED;
};

}  // namespace gameplay
