#include "app/page_touches.h"

#include <cmath>
#include <cstdio>

namespace {

// How far a finger may move between down and up for its touch to still count as a tap.
constexpr double kTapTolerance = 10.0;

std::string number(double value) {
    if (!std::isfinite(value)) return "0";
    char text[40];
    std::snprintf(text, sizeof text, "%.9g", value);
    return text;
}

// [id, x, y, startX, startY]
std::string touchArray(const NVPageTouch& touch) {
    return "[" + std::to_string(touch.id) + "," + number(touch.x) + "," + number(touch.y) + "," +
           number(touch.startX) + "," + number(touch.startY) + "]";
}

const char* eventType(NVPageTouchPhase phase) {
    switch (phase) {
        case NVPageTouchPhase::Began: return "touchstart";
        case NVPageTouchPhase::Moved: return "touchmove";
        case NVPageTouchPhase::Ended: return "touchend";
        case NVPageTouchPhase::Cancelled: return "touchcancel";
    }
    return "touchcancel";
}

// The page's own globals may be replaced by its scripts: the script keeps to the DOM's
// constructors and plain loops, and a page that breaks them only loses its own touches.
constexpr const char* kDispatch = R"JS((function (type, changed, down, tap) {
  var doc = document, root = doc.documentElement;
  if (!root) { return; }
  var targetOf = function (t) { return doc.elementFromPoint(t[3], t[4]) || doc.body || root; };
  var native = typeof Touch === "function" && typeof TouchEvent === "function";
  var make = function (t, target) {
    var init = { identifier: t[0], target: target, clientX: t[1], clientY: t[2], screenX: t[1], screenY: t[2],
                 pageX: t[1] + (window.scrollX || 0), pageY: t[2] + (window.scrollY || 0),
                 radiusX: 1, radiusY: 1, rotationAngle: 0, force: 1 };
    if (native) { try { return new Touch(init); } catch (e) {} }
    return init;
  };
  var target = targetOf(changed);
  var changedTouch = make(changed, target);
  var touches = [], targetTouches = [];
  for (var i = 0; i < down.length; i++) {
    var own = down[i][0] === changed[0];
    var at = own ? target : targetOf(down[i]);
    var touch = own ? changedTouch : make(down[i], at);
    touches.push(touch);
    if (at === target) { targetTouches.push(touch); }
  }
  var init = { bubbles: true, cancelable: type !== "touchcancel", composed: true, view: window,
               touches: touches, targetTouches: targetTouches, changedTouches: [changedTouch] };
  var event = null;
  if (native) { try { event = new TouchEvent(type, init); } catch (e) { event = null; } }
  if (!event) {
    event = new UIEvent(type, init);
    Object.defineProperty(event, "touches", { value: touches });
    Object.defineProperty(event, "targetTouches", { value: targetTouches });
    Object.defineProperty(event, "changedTouches", { value: [changedTouch] });
  }
  var proceed = target.dispatchEvent(event);
  if (type !== "touchend" || !proceed || !tap || down.length !== 0) { return; }
  var names = ["mousedown", "mouseup", "click"];
  for (var n = 0; n < names.length; n++) {
    target.dispatchEvent(new MouseEvent(names[n], { bubbles: true, cancelable: true, composed: true, view: window,
      detail: 1, screenX: changed[1], screenY: changed[2], clientX: changed[1], clientY: changed[2], button: 0,
      buttons: names[n] === "mousedown" ? 1 : 0 }));
  }
}))JS";

}  // namespace

std::string NVPageTouchScript(NVPageTouchPhase phase, const NVPageTouch& changed, const std::vector<NVPageTouch>& down) {
    std::string list = "[";
    for (std::size_t i = 0; i < down.size(); ++i) {
        if (i > 0) list += ",";
        list += touchArray(down[i]);
    }
    list += "]";
    const bool tap = std::hypot(changed.x - changed.startX, changed.y - changed.startY) < kTapTolerance;
    return std::string(kDispatch) + "(\"" + eventType(phase) + "\"," + touchArray(changed) + "," + list + "," +
           (tap ? "true" : "false") + ");";
}
