#pragma once

#include <string>
#include <vector>

// What a page sees of the host's touches. On the device the world's web view lies over the
// whole AR view and receives every touch as the page's touch events, while the view's touch
// forwarding hands the same touches to the scene engine; the scene library turns a tap on the
// page's background into the engine's platform click. The headless host plays the touch screen:
// it hands the touches to the view and sends the page the touch events a web view would.
struct NVPageTouch {
    long id = 0;
    // Where the finger is now and where it came down (points of the view, which fills the
    // screen from its origin): a touch keeps the element it came down on as its target.
    double x = 0;
    double y = 0;
    double startX = 0;
    double startY = 0;
};

enum class NVPageTouchPhase { Began, Moved, Ended, Cancelled };

// A script that dispatches one touch event ("touchstart", "touchmove", "touchend" or
// "touchcancel") for `changed` to the element it came down on: `changedTouches` holds it,
// `touches` every finger still down after the event (`down`, which holds `changed` except after
// an end or a cancel) and `targetTouches` those of them on the same element. An end whose default
// the page did not prevent and whose finger moved less than a tap's tolerance also gives that
// element the mouse events and the click of a tap, as a web view does. The script touches nothing
// of the page but the events it dispatches.
std::string NVPageTouchScript(NVPageTouchPhase phase, const NVPageTouch& changed, const std::vector<NVPageTouch>& down);
