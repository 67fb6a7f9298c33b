// The namespace may have been started by the page: extend it, never replace it.
var AR = (typeof AR !== "undefined" && AR) || {};
AR.build = AR.build || {};
AR.build.mobile = true;
AR.js = AR.js || {};

// Clicks that the browser synthesises after a touch the engine already took as a platform
// click ("ghost clicks") would reach the page a second time; a capturing listener swallows
// every click near a recent platform click.
AR.js.clickbuster = AR.js.clickbuster || {};
AR.js.clickbuster.coordinates = AR.js.clickbuster.coordinates || [];
AR.js.clickbuster.WINDOW_MS = 2500;
AR.js.clickbuster.RADIUS = 25;
AR.js.clickbuster.preventGhostClick = function (x, y) {
  var coordinates = AR.js.clickbuster.coordinates;
  coordinates.push(x, y);
  setTimeout(function () {
    coordinates.splice(0, 2);
  }, AR.js.clickbuster.WINDOW_MS);
};
// A second load of the library replaces the listeners of the first instead of adding to them.
if (typeof AR.js.clickbuster.onClick === "function") {
  document.removeEventListener("click", AR.js.clickbuster.onClick, true);
}
AR.js.clickbuster.onClick = function (event) {
  var c = AR.js.clickbuster.coordinates;
  var r = AR.js.clickbuster.RADIUS;
  for (var i = 0; i + 1 < c.length; i += 2) {
    if (Math.abs(event.clientX - c[i]) < r && Math.abs(event.clientY - c[i + 1]) < r) {
      event.stopPropagation();
      event.preventDefault();
      return;
    }
  }
};

AR.js.click = AR.js.click || {};
// Only touches on the page's background go to the engine; touches on page elements stay
// with the page.
AR.js.click.executeClick = function (event) {
  var target = event.target;
  var doc = document;
  var isPage = false;
  if (target && target.style && typeof target.getAttribute === "function") {
    isPage = target.style.background === "none" && target.getAttribute("data-role") === "page";
  }
  if (target === doc.body || target === doc.documentElement || isPage) {
    AR.js.click.executePlatformClick(event);
  }
};

// Dispatch of the engine's hit test: drawables first, then AR objects, then the scene.
AR.js.click.onClickTrigger = function (result) {
  result = result || {};
  var entries = result.drawables || [];
  for (var i = 0; i < entries.length; i++) {
    var entry = entries[i] || {};
    var drawable = AR.om.getObjectForID(entry.drawable);
    if (drawable && drawable.onClick) {
      if (drawable.__onClick__(AR.om.getObjectForID(entry.arObject), entry.drawableParts)) {
        return;
      }
    }
  }
  var ids = result.arObjects || [];
  for (var j = 0; j < ids.length; j++) {
    var object = AR.om.getObjectForID(ids[j]);
    if (object && object.onClick) {
      if (object.onClick()) {
        return;
      }
    }
  }
  if (AR.context && AR.context.onScreenClick) {
    AR.context.onScreenClick(result.touchLocation);
  }
};

AR.js.clickBehavior = AR.js.clickBehavior || {};
AR.js.clickBehavior.currentBehavior = AR.js.clickBehavior.currentBehavior || null;
AR.js.clickBehavior.moveDistance = 0;
AR.js.clickBehavior.startX = 0;
AR.js.clickBehavior.startY = 0;
AR.js.clickBehavior.lastX = 0;
AR.js.clickBehavior.lastY = 0;
// A touch counts as a click under "touchClick" only when it hardly moved: the summed squared
// steps below this, and the squared distance from start to end below the next.
AR.js.clickBehavior.MAX_MOVE_SQUARED = 1000;
AR.js.clickBehavior.MAX_OFFSET_SQUARED = 100;

AR.js.clickBehavior.behaviors = {
  touchDown: { touchstart: function (event) { AR.js.click.executeClick(event); } },
  touchUp: { touchend: function (event) { AR.js.click.executeClick(event); } },
  touchClick: {
    touchstart: function (event) {
      var b = AR.js.clickBehavior;
      var touch = event.touches && event.touches[0];
      if (!touch) {
        return;
      }
      b.moveDistance = 0;
      b.startX = b.lastX = touch.screenX;
      b.startY = b.lastY = touch.screenY;
    },
    touchmove: function (event) {
      var b = AR.js.clickBehavior;
      var touch = event.touches && event.touches[0];
      if (!touch) {
        return;
      }
      var dx = touch.screenX - b.lastX;
      var dy = touch.screenY - b.lastY;
      b.moveDistance += dx * dx + dy * dy;
      b.lastX = touch.screenX;
      b.lastY = touch.screenY;
    },
    touchend: function (event) {
      var b = AR.js.clickBehavior;
      var touch = event.changedTouches && event.changedTouches[0];
      if (!touch) {
        return;
      }
      var dx = touch.screenX - b.lastX;
      var dy = touch.screenY - b.lastY;
      b.moveDistance += dx * dx + dy * dy;
      var sx = touch.screenX - b.startX;
      var sy = touch.screenY - b.startY;
      if (b.moveDistance < b.MAX_MOVE_SQUARED && sx * sx + sy * sy < b.MAX_OFFSET_SQUARED) {
        AR.js.click.executeClick(event);
      }
    }
  }
};

AR.js.clickBehavior.setClickBehavior = function (name) {
  var b = AR.js.clickBehavior;
  var next = b.behaviors[name];
  if (!next) {
    return;
  }
  if (b.currentBehavior) {
    for (var type in b.currentBehavior) {
      if (Object.prototype.hasOwnProperty.call(b.currentBehavior, type)) {
        document.removeEventListener(type, b.currentBehavior[type], true);
      }
    }
  }
  for (var t in next) {
    if (Object.prototype.hasOwnProperty.call(next, t)) {
      document.addEventListener(t, next[t], true);
    }
  }
  b.currentBehavior = next;
};

AR.js.clickBehavior.setClickBehavior((AR.context && AR.context.clickBehavior) || "touchClick");
document.addEventListener("click", AR.js.clickbuster.onClick, true);
