#include "engine3d/core/game/platform.h"

#include <strings.h>

#include <chrono>
#include <ctime>
#include <thread>

#include "engine3d/core/game/game.h"

namespace gameplay {

namespace {

bool vsync = true;

double monotonicMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1.0e6;
}

ClockSource clockSource = monotonicMilliseconds;

}  // namespace

double getMachTimeInMilliseconds() {
    return clockSource();
}

int strcmpnocase(const char* a, const char* b) {
    return strcasecmp(a, b);
}

void setClockSource(ClockSource source) {
    clockSource = source != nullptr ? source : monotonicMilliseconds;
}

void Platform::reset() {
    vsync = true;
    clockSource = monotonicMilliseconds;
}

unsigned int Platform::getDisplayWidth() {
    return 0;
}
unsigned int Platform::getDisplayHeight() {
    return 0;
}

Platform* Platform::create(Game*) {
    return nullptr;
}
int Platform::enterMessagePump() {
    return 0;
}
// A library never ends its host's process: the game tears the engine down after this returns.
void Platform::signalShutdown() {}
bool Platform::canExit() {
    return false;
}

double Platform::getAbsoluteTime() {
    return getMachTimeInMilliseconds();
}
void Platform::setAbsoluteTime(double) {}
bool Platform::isVsync() {
    return vsync;
}
void Platform::setVsync(bool enable) {
    vsync = enable;
}

void Platform::sleep(long ms) {
    if (ms > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
}

void Platform::initTimer() {}
void Platform::shutdownInternal() {}
void Platform::displayKeyboard(bool) {}
bool Platform::hasMouse() {
    return false;
}
void Platform::setMouseCaptured(bool) {}
bool Platform::isMouseCaptured() {
    return false;
}
void Platform::setCursorVisible(bool) {}
bool Platform::isCursorVisible() {
    return false;
}
void Platform::setMultiSampling(bool) {}
bool Platform::isMultiSampling() {
    return false;
}
void Platform::setMultiTouch(bool) {}
bool Platform::isMultiTouch() {
    return false;
}
bool Platform::hasAccelerometer() {
    return true;
}
void Platform::getAccelerometerValues(float*, float*) {}
void Platform::getSensorValues(float*, float*, float*, float*, float*, float*) {}

void Platform::getArguments(int* argc, char*** argv) {
    if (argc != nullptr) {
        *argc = 0;
    }
    if (argv != nullptr) {
        *argv = nullptr;
    }
}

bool Platform::launchURL(const char*) {
    return false;
}

std::string Platform::displayFileDialog(std::size_t, const char*, const char*, const char*,
                                        const char*) {
    return std::string();
}

bool Platform::isGestureSupported(Gesture::GestureEvent) {
    return true;
}
void Platform::registerGesture(Gesture::GestureEvent) {}
void Platform::unregisterGesture(Gesture::GestureEvent) {}
bool Platform::isGestureRegistered(Gesture::GestureEvent) {
    return false;
}

void Platform::keyEventInternal(Keyboard::KeyEvent evt, int key) {
    if (Game* game = Game::getInstance()) {
        game->keyEventInternal(evt, key);
    }
}

void Platform::touchEventInternal(Touch::TouchEvent evt, int x, int y, unsigned int contactIndex) {
    if (Game* game = Game::getInstance()) {
        game->touchEventInternal(evt, x, y, contactIndex);
    }
}

bool Platform::mouseEventInternal(Mouse::MouseEvent evt, int x, int y, int wheelDelta) {
    Game* game = Game::getInstance();
    return game != nullptr && game->mouseEventInternal(evt, x, y, wheelDelta);
}

void Platform::gestureSwipeEventInternal(int x, int y, int direction) {
    if (Game* game = Game::getInstance()) {
        game->gestureSwipeEventInternal(x, y, direction);
    }
}

void Platform::gesturePinchEventInternal(int x, int y, float scale) {
    if (Game* game = Game::getInstance()) {
        game->gesturePinchEventInternal(x, y, scale);
    }
}

void Platform::gestureLongTapEventInternal(int x, int y, float duration) {
    if (Game* game = Game::getInstance()) {
        game->gestureLongTapEventInternal(x, y, duration);
    }
}

void Platform::gestureTapEventInternal(int x, int y) {
    if (Game* game = Game::getInstance()) {
        game->gestureTapEventInternal(x, y);
    }
}

void Platform::gestureDragEventInternal(int x, int y) {
    if (Game* game = Game::getInstance()) {
        game->gestureDragEventInternal(x, y);
    }
}

void Platform::gestureDropEventInternal(int x, int y) {
    if (Game* game = Game::getInstance()) {
        game->gestureDropEventInternal(x, y);
    }
}

void Platform::resizeEventInternal(unsigned int width, unsigned int height) {
    if (Game* game = Game::getInstance()) {
        game->resizeEventInternal(width, height);
    }
}

}  // namespace gameplay
