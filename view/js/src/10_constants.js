AR.CONST = AR.CONST || {};
(function (C) {
  // Names an enumeration's value as the world would write it, or null.
  var namer = function (prefix, enumeration) {
    return function (value) {
      for (var name in enumeration) {
        if (Object.prototype.hasOwnProperty.call(enumeration, name) &&
            typeof enumeration[name] !== "function" && enumeration[name] === value) {
          return prefix + name;
        }
      }
      return null;
    };
  };
  var tester = function (enumeration) {
    return function (value) {
      return AR.VALIDATE.isEnumerated(value, enumeration);
    };
  };

  C.LOCATION_ACCURACY = { LOW: 1, MEDIUM: 2, HIGH: 3 };
  C.UNKNOWN_ALTITUDE = -32768;

  C.HORIZONTAL_ANCHOR = { LEFT: 0, CENTER: 1, RIGHT: 2 };
  C.HORIZONTAL_ANCHOR.isValidHorizontalAnchor = tester(C.HORIZONTAL_ANCHOR);
  C.HORIZONTAL_ANCHOR.toName = namer("AR.CONST.HORIZONTAL_ANCHOR.", C.HORIZONTAL_ANCHOR);

  C.VERTICAL_ANCHOR = { TOP: 3, MIDDLE: 4, BOTTOM: 5 };
  C.VERTICAL_ANCHOR.isValidVerticalAnchor = tester(C.VERTICAL_ANCHOR);
  C.VERTICAL_ANCHOR.toName = namer("AR.CONST.VERTICAL_ANCHOR.", C.VERTICAL_ANCHOR);

  // Easing curves: linear, four directions of ten families, and the two curve forms. The texts
  // go to the engine unchanged.
  C.EASING_CURVE_TYPE = { LINEAR: "linear" };
  var families = ["Quad", "Cubic", "Quat", "Quint", "Elastic", "Back", "Sine", "Expo", "Circ", "Bounce"];
  var directions = [["EASE_IN_", "easeIn"], ["EASE_OUT_", "easeOut"], ["EASE_IN_OUT_", "easeInOut"],
                    ["EASE_OUT_IN_", "easeOutIn"]];
  for (var f = 0; f < families.length; f++) {
    for (var d = 0; d < directions.length; d++) {
      C.EASING_CURVE_TYPE[directions[d][0] + families[f].toUpperCase()] = directions[d][1] + families[f];
    }
  }
  C.EASING_CURVE_TYPE.EASE_IN_CURVE = "easeInCurve";
  C.EASING_CURVE_TYPE.EASE_OUT_CURVE = "easeOutCurve";
  C.EASING_CURVE_TYPE.isValidEasingCurveType = tester(C.EASING_CURVE_TYPE);

  C.ANIMATION_GROUP_TYPE = { PARALLEL: "parallel", SEQUENTIAL: "sequential" };
  C.ANIMATION_GROUP_TYPE.isValidAnimationGroupType = tester(C.ANIMATION_GROUP_TYPE);

  C.FONT_STYLE = { NORMAL: "normal", BOLD: "bold", ITALIC: "italic" };
  C.FONT_STYLE.isValidFontStyle = tester(C.FONT_STYLE);
  C.FONT_STYLE.toName = namer("AR.CONST.FONT_STYLE.", C.FONT_STYLE);

  C.STATE = { ERROR: -1, INITIALIZED: 0, LOADING: 1, LOADED: 2, PLAYING: 3, PAUSED: 4 };
  C.STATE.toName = namer("AR.CONST.STATE.", C.STATE);

  C.CLICK_BEHAVIOR = { CLICK: "touchClick", TOUCH_UP: "touchUp", TOUCH_DOWN: "touchDown" };
  C.CAMERA_POSITION = { FRONT: "front", BACK: "back" };
  C.CAMERA_FOCUS_MODE = { ONCE: "once", CONTINUOUS: "continuous", OFF: "off" };
  C.CLOUD_RECOGNITION_SERVER_REGION = { AMERICAS: 1, EUROPE: 3 };
  C.CLOUD_RECOGNITION_SERVER_URL = { AMERICAS: "AMERICAS", EUROPE: "EUROPE" };
  C.INITIAL_INSTANT_TRACKING_PLANE_ORIENTATION = { HORIZONTAL: 0, VERTICAL: 90 };

  C.IMAGE_RECOGNITION_RANGE_EXTENSION = { ON: 1, OFF: 0, AUTO: 2 };
  C.IMAGE_RECOGNITION_RANGE_EXTENSION.isValidRangeExtension = tester(C.IMAGE_RECOGNITION_RANGE_EXTENSION);

  C.INSTANT_TARGET_EXPANSION_POLICY = { ALLOW_EXPANSION: 0, DISALLOW_EXPANSION: 1 };

  C.TRACKER_EFFICIENCY_MODE = { HIGH_ACCURACY: 0, ENERGY_EFFICIENCY: 1 };
  C.TRACKER_EFFICIENCY_MODE.isValidTrackerEfficiencyMode = tester(C.TRACKER_EFFICIENCY_MODE);
})(AR.CONST);
