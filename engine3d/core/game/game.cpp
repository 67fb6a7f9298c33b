#include "engine3d/core/game/game.h"

#include <cstdlib>

#include "engine3d/base/properties.h"
#include "engine3d/core/animation/animation_controller.h"
#include "engine3d/core/material/render_state.h"
#include "engine3d/graphics/frame_buffer.h"
#include "engine3d/graphics/gl.h"

namespace gameplay {

namespace {

// Process-wide clock and instance state of the game loop.
Game* gameInstance = nullptr;
double pausedTimeTotal = 0.0;
double pausedTimeLast = 0.0;
// The game time of the previous frame and of the previous updateOnce, each set on its
// function's first call.
bool frameTimeStarted = false;
double lastFrameTime = 0.0;
bool updateOnceTimeStarted = false;
double lastUpdateOnceTime = 0.0;
void (*themeShutdownStep)() = nullptr;

}  // namespace

void Game::resetStatics() {
    gameInstance = nullptr;
    pausedTimeTotal = 0.0;
    pausedTimeLast = 0.0;
    frameTimeStarted = false;
    lastFrameTime = 0.0;
    updateOnceTimeStarted = false;
    lastUpdateOnceTime = 0.0;
    themeShutdownStep = nullptr;
}

Game::Game() : _timeEvents(new TimeEventQueue()) {
    gameInstance = this;
}

Game::~Game() {
    delete _timeEvents;
    delete _properties;
    // getInstance must not hand out a destroyed game.
    if (gameInstance == this) {
        gameInstance = nullptr;
    }
}

Game* Game::getInstance() {
    return gameInstance;
}

double Game::getAbsoluteTime() {
    return Platform::getAbsoluteTime();
}

double Game::getGameTime() {
    return Platform::getAbsoluteTime() - pausedTimeTotal;
}

void Game::setThemeShutdownStep(void (*step)()) {
    themeShutdownStep = step;
}

int Game::run() {
    if (_state != UNINITIALIZED) {
        return -1;
    }
    // Without a platform there is no display size to start with.
    if (_platform == nullptr) {
        return -2;
    }
    loadConfig();
    _width = _platform->getDisplayWidth();
    _height = _platform->getDisplayHeight();
    if (!startup()) {
        shutdown();
        return -2;
    }
    return 0;
}

bool Game::startup() {
    if (_state != UNINITIALIZED) {
        return false;
    }
    setViewport(Rectangle(0.0f, 0.0f, static_cast<float>(_width), static_cast<float>(_height)));
    RenderState::initialize();
    FrameBuffer::initialize();
    _animationController = new AnimationController();
    _animationController->initialize();
    _state = RUNNING;
    return true;
}

void Game::shutdown() {
    if (_state == UNINITIALIZED) {
        return;
    }
    // Returns here: a library never ends its process, so the engine is torn down below.
    Platform::signalShutdown();
    finalize();
    _animationController->finalize();
    delete _animationController;
    _animationController = nullptr;
    if (themeShutdownStep != nullptr) {
        themeShutdownStep();
    }
    FrameBuffer::finalize();
    RenderState::finalize();
    delete _properties;
    _properties = nullptr;
    _state = UNINITIALIZED;
}

void Game::pause() {
    if (_state == RUNNING) {
        _state = PAUSED;
        pausedTimeLast = Platform::getAbsoluteTime();
        _animationController->pause();
    }
    ++_pausedCount;
}

void Game::resume() {
    gameInstance = this;
    if (_state != PAUSED) {
        return;
    }
    --_pausedCount;
    if (_pausedCount == 0) {
        _state = RUNNING;
        pausedTimeTotal += Platform::getAbsoluteTime() - pausedTimeLast;
        _animationController->resume();
    }
}

void Game::exit() {
    std::exit(0);
}

void Game::frame() {
    if (!_initialized) {
        initialize();
        _initialized = true;
    }
    if (!frameTimeStarted) {
        lastFrameTime = getGameTime();
        frameTimeStarted = true;
    }
    const double frameTime = getGameTime();
    fireTimeEvents(frameTime);

    if (_state == PAUSED) {
        update(0.0f);
        render(0.0f);
        return;
    }
    if (_state != RUNNING) {
        return;
    }
    const auto elapsedTime = static_cast<float>(frameTime - lastFrameTime);
    lastFrameTime = frameTime;
    _animationController->update(elapsedTime);
    update(elapsedTime);
    render(elapsedTime);
    ++_frameCount;

    if (getGameTime() - _frameLastFPS >= 1000.0) {
        _frameRate = _frameCount;
        _frameCount = 0;
        _frameLastFPS = getGameTime();
    }
}

void Game::fireTimeEvents(double frameTime) {
    // The queue is looked at again after every listener, which may schedule more events. The
    // due event leaves the queue before its listener runs: popping afterwards could take the
    // listener's own new event off the top instead and fire this one again.
    while (!_timeEvents->empty()) {
        const TimeEvent event = _timeEvents->top();
        if (event.time > frameTime) {
            break;
        }
        _timeEvents->pop();
        if (event.listener != nullptr) {
            event.listener->timeEvent(static_cast<long>(frameTime - event.time), event.cookie);
        }
    }
}

void Game::schedule(float timeOffset, TimeListener* listener, void* cookie) {
    _timeEvents->push(TimeEvent{getGameTime() + timeOffset, listener, cookie});
}

void Game::schedule(float, const char*) {}

void Game::clearSchedule() {
    delete _timeEvents;
    _timeEvents = new TimeEventQueue();
}

void Game::loadConfig() const {
    if (_properties == nullptr) {
        _properties = new Properties();
    }
}

Properties* Game::getConfig() const {
    loadConfig();
    return _properties;
}

void Game::setViewport(const Rectangle& viewport) {
    _viewport = viewport;
    gl().glViewport(static_cast<GLint>(static_cast<GLuint>(viewport.x)),
                    static_cast<GLint>(static_cast<GLuint>(viewport.y)),
                    static_cast<GLsizei>(static_cast<GLuint>(viewport.width)),
                    static_cast<GLsizei>(static_cast<GLuint>(viewport.height)));
}

void Game::clear(ClearFlags flags, const Vector4& clearColor, float clearDepth, int clearStencil) {
    GLbitfield bits = 0;
    if (flags & CLEAR_COLOR) {
        // A NaN component compares unequal and is sent every time.
        if (clearColor.x != _clearColor.x || clearColor.y != _clearColor.y ||
            clearColor.z != _clearColor.z || clearColor.w != _clearColor.w) {
            gl().glClearColor(clearColor.x, clearColor.y, clearColor.z, clearColor.w);
            _clearColor = clearColor;
        }
        bits |= GL_COLOR_BUFFER_BIT;
    }
    if (flags & CLEAR_DEPTH) {
        if (clearDepth != _clearDepth) {
            gl().glClearDepthf(clearDepth);
            _clearDepth = clearDepth;
        }
        bits |= GL_DEPTH_BUFFER_BIT;
        // glClear honours the depth mask.
        RenderState::StateBlock::enableDepthWrite();
    }
    if (flags & CLEAR_STENCIL) {
        if (clearStencil != _clearStencil) {
            gl().glClearStencil(clearStencil);
            _clearStencil = clearStencil;
        }
        bits |= GL_STENCIL_BUFFER_BIT;
    }
    gl().glClear(bits);
}

void Game::clear(ClearFlags flags, float red, float green, float blue, float alpha,
                 float clearDepth, int clearStencil) {
    clear(flags, Vector4(red, green, blue, alpha), clearDepth, clearStencil);
}

void Game::setVsync(bool enable) {
    Platform::setVsync(enable);
}
bool Game::isVsync() {
    return Platform::isVsync();
}
void Game::getArguments(int* argc, char*** argv) const {
    Platform::getArguments(argc, argv);
}
bool Game::isGestureSupported(Gesture::GestureEvent evt) {
    return Platform::isGestureSupported(evt);
}
void Game::registerGesture(Gesture::GestureEvent evt) {
    Platform::registerGesture(evt);
}
void Game::unregisterGesture(Gesture::GestureEvent evt) {
    Platform::unregisterGesture(evt);
}
bool Game::isGestureRegistered(Gesture::GestureEvent evt) {
    return Platform::isGestureRegistered(evt);
}

void Game::updateOnce() {
    const double now = getGameTime();
    if (!updateOnceTimeStarted) {
        lastUpdateOnceTime = now;
        updateOnceTimeStarted = true;
    }
    const auto elapsedTime = static_cast<float>(now - lastUpdateOnceTime);
    lastUpdateOnceTime = now;
    if (_animationController != nullptr) {
        _animationController->update(elapsedTime);
    }
}

void Game::renderOnce(const char*) {}
void Game::loadGamepads() {}

void Game::keyEventInternal(Keyboard::KeyEvent evt, int key) {
    keyEvent(evt, key);
}
void Game::touchEventInternal(Touch::TouchEvent evt, int x, int y, unsigned int contactIndex) {
    touchEvent(evt, x, y, contactIndex);
}
bool Game::mouseEventInternal(Mouse::MouseEvent evt, int x, int y, int wheelDelta) {
    return mouseEvent(evt, x, y, wheelDelta);
}
void Game::gestureSwipeEventInternal(int x, int y, int direction) {
    gestureSwipeEvent(x, y, direction);
}
void Game::gesturePinchEventInternal(int x, int y, float scale) {
    gesturePinchEvent(x, y, scale);
}
void Game::gestureLongTapEventInternal(int x, int y, float duration) {
    gestureLongTapEvent(x, y, duration);
}
void Game::gestureTapEventInternal(int x, int y) {
    gestureTapEvent(x, y);
}
void Game::gestureDragEventInternal(int x, int y) {
    gestureDragEvent(x, y);
}
void Game::gestureDropEventInternal(int x, int y) {
    gestureDropEvent(x, y);
}

void Game::resizeEventInternal(unsigned int width, unsigned int height) {
    if (width == _width && height == _height) {
        return;
    }
    _width = width;
    _height = height;
    resizeEvent(width, height);
}

void Game::keyEvent(Keyboard::KeyEvent, int) {}
void Game::touchEvent(Touch::TouchEvent, int, int, unsigned int) {}
bool Game::mouseEvent(Mouse::MouseEvent, int, int, int) {
    return false;
}
void Game::resizeEvent(unsigned int, unsigned int) {}
void Game::gestureSwipeEvent(int, int, int) {}
void Game::gesturePinchEvent(int, int, float) {}
void Game::gestureLongTapEvent(int, int, float) {}
void Game::gestureTapEvent(int, int) {}
void Game::gestureDragEvent(int, int) {}
void Game::gestureDropEvent(int, int) {}
void Game::initialize() {}
void Game::finalize() {}
void Game::update(float) {}
void Game::render(float) {}

void Game::ShutdownListener::timeEvent(long, void*) {
    if (gameInstance != nullptr) {
        gameInstance->shutdown();
    }
}

}  // namespace gameplay
