#pragma once

#include <vector>

namespace gameplay {

class AnimationClip;

// Runs the engine's playing animation clips from the game loop: the game owns one, created at
// start-up, advanced every running frame and paused with the game. Clips schedule themselves
// here when played and leave when they finish. Each pass suspends transform-change
// notifications, so a node driven by several channels is notified once, when the pass ends.
//
// Threads: the render thread only.
class AnimationController {
  public:
    enum State { RUNNING, IDLE, PAUSED, STOPPED };

    AnimationController() = default;
    ~AnimationController();
    AnimationController(const AnimationController&) = delete;
    AnimationController& operator=(const AnimationController&) = delete;

    // Stopped until initialize (idle); stopped again after finalize, which releases every
    // scheduled clip.
    void initialize();
    void finalize();
    // Paused by the game; back to idle (no clips scheduled) or running on resume.
    void pause();
    void resume();
    // Advances the playing clips by elapsedTime milliseconds while running.
    void update(float elapsedTime);
    // Asks every scheduled clip to end at the next pass.
    void stopAllAnimations();

    State getState() const { return _state; }

    // Called by the clips: schedule references and appends the clip (running from then on);
    // unschedule releases its first entry (idle when none is left).
    void schedule(AnimationClip* clip);
    void unschedule(AnimationClip* clip);

  private:
    // Whether a clip is scheduled (entries left during a pass do not count).
    bool hasClips() const;
    void compact();

    State _state = STOPPED;
    // In play order. During a pass a clip that leaves is nulled in place and the list is
    // compacted at the end, so listeners may play and stop clips while it is walked.
    std::vector<AnimationClip*> _runningClips;
    bool _updating = false;
};

}  // namespace gameplay
