#pragma once

#include <string>

#include "engine3d/core/game/input_events.h"

namespace gameplay {

class Game;
namespace testkit {
void resetEngineState();
}

// The engine clock: milliseconds of the monotonic clock, as a double. Every engine time comes
// from here (through Platform::getAbsoluteTime).
double getMachTimeInMilliseconds();

// Case-insensitive comparison of two texts, as strcasecmp answers it.
int strcmpnocase(const char* a, const char* b);

// Where getMachTimeInMilliseconds reads the time: null restores the monotonic clock. Tests put a
// fake clock here.
using ClockSource = double (*)();
void setClockSource(ClockSource source);

// The thin hook between the engine and the operating system. The AR view derives its render
// platform from it, overriding the two display-size getters, and hands it to the game with
// Game::setPlatform. Everything else is static: on this platform constants, no-ops or thin
// wrappers. A library never ends its process, so signalShutdown returns and the game tears the
// engine down itself.
//
// Threads: the statics are process-wide and unsynchronised (render thread).
class Platform {
  public:
    explicit Platform(Game* game) : _game(game) {}
    virtual ~Platform() = default;

    // The drawable size in pixels; 0 in the base.
    virtual unsigned int getDisplayWidth();
    virtual unsigned int getDisplayHeight();

    Game* getGame() const { return _game; }

    // Null: the host constructs its own platform.
    static Platform* create(Game* game);
    static int enterMessagePump();
    static void signalShutdown();
    static bool canExit();

    static double getAbsoluteTime();
    static void setAbsoluteTime(double time);
    static bool isVsync();
    static void setVsync(bool enable);
    // Sleeps that many milliseconds (nothing for 0 or less).
    static void sleep(long ms);

    static void initTimer();
    static void shutdownInternal();
    static void displayKeyboard(bool display);
    static bool hasMouse();
    static void setMouseCaptured(bool captured);
    static bool isMouseCaptured();
    static void setCursorVisible(bool visible);
    static bool isCursorVisible();
    static void setMultiSampling(bool enabled);
    static bool isMultiSampling();
    static void setMultiTouch(bool enabled);
    static bool isMultiTouch();
    static bool hasAccelerometer();
    static void getAccelerometerValues(float* pitch, float* roll);
    static void getSensorValues(float* accelX, float* accelY, float* accelZ, float* gyroX,
                                float* gyroY, float* gyroZ);
    // Writes 0 and null through the non-null pointers: nothing records the process arguments.
    static void getArguments(int* argc, char*** argv);
    // False: there is no URL opener on this platform.
    static bool launchURL(const char* url);
    static std::string displayFileDialog(std::size_t mode, const char* title,
                                         const char* filterDescription,
                                         const char* filterExtensions,
                                         const char* initialDirectory);

    static bool isGestureSupported(Gesture::GestureEvent evt);
    static void registerGesture(Gesture::GestureEvent evt);
    static void unregisterGesture(Gesture::GestureEvent evt);
    static bool isGestureRegistered(Gesture::GestureEvent evt);

    // Forward to the same-named entry points of Game::getInstance() (nothing without a game).
    static void keyEventInternal(Keyboard::KeyEvent evt, int key);
    static void touchEventInternal(Touch::TouchEvent evt, int x, int y, unsigned int contactIndex);
    static bool mouseEventInternal(Mouse::MouseEvent evt, int x, int y, int wheelDelta);
    static void gestureSwipeEventInternal(int x, int y, int direction);
    static void gesturePinchEventInternal(int x, int y, float scale);
    static void gestureLongTapEventInternal(int x, int y, float duration);
    static void gestureTapEventInternal(int x, int y);
    static void gestureDragEventInternal(int x, int y);
    static void gestureDropEventInternal(int x, int y);
    static void resizeEventInternal(unsigned int width, unsigned int height);

  private:
    friend void testkit::resetEngineState();
    static void reset();

    Game* _game;
};

}  // namespace gameplay
