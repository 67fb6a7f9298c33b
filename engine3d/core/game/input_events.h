#pragma once

namespace gameplay {

// The input event kinds the game's handlers receive. Nothing in this system produces them; the
// platform hook forwards whatever its host delivers.

class Keyboard {
  public:
    enum KeyEvent { KEY_PRESS, KEY_RELEASE, KEY_CHAR };
};

class Touch {
  public:
    enum TouchEvent { TOUCH_PRESS, TOUCH_RELEASE, TOUCH_MOVE };
};

class Mouse {
  public:
    enum MouseEvent {
        MOUSE_PRESS_LEFT_BUTTON,
        MOUSE_RELEASE_LEFT_BUTTON,
        MOUSE_PRESS_MIDDLE_BUTTON,
        MOUSE_RELEASE_MIDDLE_BUTTON,
        MOUSE_PRESS_RIGHT_BUTTON,
        MOUSE_RELEASE_RIGHT_BUTTON,
        MOUSE_MOVE,
        MOUSE_WHEEL
    };
};

class Gesture {
  public:
    enum GestureEvent {
        GESTURE_TAP = 0,
        GESTURE_SWIPE,
        GESTURE_PINCH,
        GESTURE_LONG_TAP,
        GESTURE_DRAG,
        GESTURE_DROP,
        GESTURE_ANY_SUPPORTED = -1
    };
};

}  // namespace gameplay
