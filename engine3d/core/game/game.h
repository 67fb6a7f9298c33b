#pragma once

#include <queue>
#include <vector>

#include "engine3d/base/rectangle.h"
#include "engine3d/base/vector4.h"
#include "engine3d/core/game/input_events.h"
#include "engine3d/core/game/platform.h"

namespace gameplay {

class AnimationController;
class Properties;

// Receives the time events a game schedules.
class TimeListener {
  public:
    virtual ~TimeListener() = default;
    // timeDiff: how late the event fires, in whole milliseconds (never negative).
    virtual void timeEvent(long timeDiff, void* cookie) = 0;
};

// The engine's application object: the engine clock (milliseconds of the platform clock less the
// time spent paused), the per-frame sequence (time events, animation, update, render), the pause
// state, the display size and viewport, the clear values of the GL context, and the animation
// controller. One game is live per process (getInstance); the scene engine derives its engine
// class from it and overrides the four life-cycle operations.
//
// Order of use: construct, setPlatform, run once, frame once per rendered frame. run and frame
// need the GL context current; run wraps the framebuffer bound at that moment as the engine's
// default framebuffer.
//
// Threads: no locking. run, frame, setViewport and clear run on the render thread; pause and
// resume come from the scene engine on the same thread. The clock statics and the instance are
// process-wide.
class Game {
  public:
    enum State { UNINITIALIZED, RUNNING, PAUSED };
    // The GL buffer bits; other bits are ignored.
    enum ClearFlags {
        CLEAR_COLOR = 0x4000,
        CLEAR_DEPTH = 0x0100,
        CLEAR_STENCIL = 0x0400,
        CLEAR_COLOR_DEPTH = CLEAR_COLOR | CLEAR_DEPTH,
        CLEAR_COLOR_STENCIL = CLEAR_COLOR | CLEAR_STENCIL,
        CLEAR_DEPTH_STENCIL = CLEAR_DEPTH | CLEAR_STENCIL,
        CLEAR_COLOR_DEPTH_STENCIL = CLEAR_COLOR | CLEAR_DEPTH | CLEAR_STENCIL
    };

    // Shuts the current game down when it fires.
    class ShutdownListener : public TimeListener {
      public:
        void timeEvent(long timeDiff, void* cookie) override;
    };

    // Becomes the current instance.
    Game();
    // Frees the time events and the configuration; the animation controller is shutdown's.
    virtual ~Game();
    Game(const Game&) = delete;
    Game& operator=(const Game&) = delete;

    static Game* getInstance();

    void setPlatform(Platform* platform) { _platform = platform; }
    Platform* getPlatform() const { return _platform; }

    // Starts the engine once: creates the configuration, takes the display size from the
    // platform, sets the viewport to it, and starts the render state, the framebuffers and the
    // animation controller. 0 on success; -1 when already started; -2 without a platform (a
    // caller error; nothing changes) or when start-up fails.
    int run();
    // One rendered frame (see the class comment).
    void frame();
    // Pause accounting: pauses nest; a pause while not running is counted and needs its own
    // resume once the game is paused.
    void pause();
    void resume();
    // Tears the engine down unless it is uninitialised.
    void shutdown();
    // Ends the process with status 0.
    void exit();

    State getState() const { return _state; }
    bool isInitialized() const { return _initialized; }

    static double getAbsoluteTime();
    // The absolute time less the time spent paused.
    static double getGameTime();

    // Calls listener->timeEvent at game time now + timeOffset milliseconds (from frame).
    void schedule(float timeOffset, TimeListener* listener, void* cookie = nullptr);
    // Script callbacks are not supported: does nothing.
    void schedule(float timeOffset, const char* function);
    void clearSchedule();

    unsigned int getFrameRate() const { return _frameRate; }
    unsigned int getWidth() const { return _width; }
    unsigned int getHeight() const { return _height; }
    float getAspectRatio() const {
        return _height != 0 ? static_cast<float>(_width) / _height : 0.0f;
    }
    const Rectangle& getViewport() const { return _viewport; }
    // Stores the rectangle and sets glViewport with each value truncated to an integer.
    void setViewport(const Rectangle& viewport);

    // Clears the buffers the flags name, sending a clear value only when it differs from the one
    // last sent (a NaN colour always does); a depth clear turns depth writes back on first.
    void clear(ClearFlags flags, const Vector4& clearColor, float clearDepth, int clearStencil);
    void clear(ClearFlags flags, float red, float green, float blue, float alpha, float clearDepth,
               int clearStencil);

    AnimationController* getAnimationController() const { return _animationController; }
    // Created empty on first use (no file is read).
    Properties* getConfig() const;

    void setVsync(bool enable);
    bool isVsync();
    void getArguments(int* argc, char*** argv) const;
    bool isGestureSupported(Gesture::GestureEvent evt);
    void registerGesture(Gesture::GestureEvent evt);
    void unregisterGesture(Gesture::GestureEvent evt);
    bool isGestureRegistered(Gesture::GestureEvent evt);

    // Advances only the animation controller by the game time since its previous call.
    void updateOnce();
    void renderOnce(const char* function);
    void loadGamepads();

    // Event entry points: each calls the matching handler. resizeEventInternal first stores the
    // new size and does nothing when it equals the stored one; the viewport is kept.
    void keyEventInternal(Keyboard::KeyEvent evt, int key);
    void touchEventInternal(Touch::TouchEvent evt, int x, int y, unsigned int contactIndex);
    bool mouseEventInternal(Mouse::MouseEvent evt, int x, int y, int wheelDelta);
    void gestureSwipeEventInternal(int x, int y, int direction);
    void gesturePinchEventInternal(int x, int y, float scale);
    void gestureLongTapEventInternal(int x, int y, float duration);
    void gestureTapEventInternal(int x, int y);
    void gestureDragEventInternal(int x, int y);
    void gestureDropEventInternal(int x, int y);
    void resizeEventInternal(unsigned int width, unsigned int height);

    // Handlers; the base ones do nothing.
    virtual void keyEvent(Keyboard::KeyEvent evt, int key);
    virtual void touchEvent(Touch::TouchEvent evt, int x, int y, unsigned int contactIndex);
    virtual bool mouseEvent(Mouse::MouseEvent evt, int x, int y, int wheelDelta);
    virtual void resizeEvent(unsigned int width, unsigned int height);
    virtual void gestureSwipeEvent(int x, int y, int direction);
    virtual void gesturePinchEvent(int x, int y, float scale);
    virtual void gestureLongTapEvent(int x, int y, float duration);
    virtual void gestureTapEvent(int x, int y);
    virtual void gestureDragEvent(int x, int y);
    virtual void gestureDropEvent(int x, int y);

    // A step of shutdown that a higher library registers: the UI themes' teardown, run after the
    // animation controller's. Null: nothing.
    static void setThemeShutdownStep(void (*step)());

  protected:
    // Life cycle: initialize from the first frame; finalize from shutdown; update and render
    // with the elapsed milliseconds of each frame (0 while paused).
    virtual void initialize();
    virtual void finalize();
    virtual void update(float elapsedTime);
    virtual void render(float elapsedTime);

  private:
    friend void testkit::resetEngineState();

    struct TimeEvent {
        double time;
        TimeListener* listener;
        void* cookie;
        // Later events compare lower, so the standard max-heap keeps the earliest on top.
        bool operator<(const TimeEvent& other) const { return time > other.time; }
    };
    using TimeEventQueue = std::priority_queue<TimeEvent, std::vector<TimeEvent>>;

    static void resetStatics();
    bool startup();
    void fireTimeEvents(double frameTime);
    void loadConfig() const;

    bool _initialized = false;
    State _state = UNINITIALIZED;
    unsigned int _pausedCount = 0;
    double _frameLastFPS = 0.0;
    unsigned int _frameCount = 0;
    unsigned int _frameRate = 0;
    unsigned int _width = 0;
    unsigned int _height = 0;
    Rectangle _viewport;
    Vector4 _clearColor;
    float _clearDepth = 1.0f;
    int _clearStencil = 0;
    mutable Properties* _properties = nullptr;
    AnimationController* _animationController = nullptr;
    TimeEventQueue* _timeEvents;
    Platform* _platform = nullptr;
};

}  // namespace gameplay
