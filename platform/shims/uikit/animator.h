#pragma once

#include <functional>
#include <vector>

namespace norvaso::uikit {

// View animations (animateWithDuration:delay:options:animations:completion:). The stand-in has
// no display to animate on: the animation block sets the final values at once, as the model
// values of a real animation are set at once, and the completion runs on the main queue with
// finished = true, never inside the call (callers may still be busy after starting it).
// Every animation is recorded, so the timing callers ask for can be checked.
//
// Threads: the main thread.
class Animator {
  public:
    enum class Curve { EaseInOut = 0, EaseIn = 1, EaseOut = 2, Linear = 3 };
    struct Record {
        double duration = 0;
        double delay = 0;
        Curve curve = Curve::EaseInOut;
    };
    static void animate(double duration, double delay, Curve curve, const std::function<void()>& animations,
                        std::function<void(bool finished)> completion);
    static std::vector<Record> recorded();
    static void clearRecorded();
};

}  // namespace norvaso::uikit
