// The engine's gesture results: drawables hit first, then their AR objects, then the scene. A
// handler that answers true keeps the gesture from the receivers after it.
AR.js.touch = AR.js.touch || {};
(function () {
  var dispatch = function (gesture, result, kind, a, b) {
    result = result || {};
    var entries = result.drawables || [];
    for (var i = 0; i < entries.length; i++) {
      var entry = entries[i] || {};
      var drawable = AR.om.getObjectForID(entry.drawable);
      var handler = drawable ? drawable[gesture] : null;
      if (typeof handler !== "function") {
        continue;
      }
      var arObject = AR.om.getObjectForID(entry.arObject);
      var parts = entry.drawableParts;
      var hasParts = parts !== undefined && parts !== null;
      var plane = entry.planeIntersection;
      var hasPlane = kind === "drag" && plane !== undefined && plane !== null;
      var args;
      if (kind === "drag") {
        if (hasParts && hasPlane) {
          args = [a, b, plane[0], plane[1], arObject, parts];
        } else if (hasParts) {
          args = [a, b, undefined, undefined, arObject, parts];
        } else if (hasPlane) {
          args = [a, b, plane[0], plane[1]];
        } else {
          args = [a, b];
        }
      } else if (kind === "pan") {
        args = hasParts ? [a, b, arObject, parts] : [a, b];
      } else {
        args = hasParts ? [a, arObject, parts] : [a];
      }
      if (handler.apply(drawable, args)) {
        return;
      }
    }
    var plain = kind === "value" ? [a] : [a, b];
    var ids = result.arObjects || [];
    for (var j = 0; j < ids.length; j++) {
      var object = AR.om.getObjectForID(ids[j]);
      var objectHandler = object ? object[gesture] : null;
      if (typeof objectHandler === "function" && objectHandler.apply(object, plain)) {
        return;
      }
    }
    if (AR.context && typeof AR.context[gesture] === "function") {
      AR.context[gesture].apply(AR.context, plain);
    }
  };
  var kinds = { Drag: "drag", Pan: "pan", Rotation: "value", Scale: "value" };
  ["Began", "Changed", "Ended"].forEach(function (phase) {
    Object.keys(kinds).forEach(function (family) {
      var gesture = "on" + family + phase;
      AR.js.touch[gesture] = function (result, a, b) {
        dispatch(gesture, result, kinds[family], a, b);
      };
    });
  });
})();
