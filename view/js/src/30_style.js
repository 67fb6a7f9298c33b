// Style of labels and circles. Colours go to the engine as written.
AR.Style = PClass.create({
  init: function (owner, options) {
    var self = this;
    var E = AR.EXCEPTION;
    options = options || {};
    var state = {
      backgroundColor: "#00000000",
      fillColor: "#000000FF",
      outlineSize: 0,
      outlineColor: "#FFFFFF00",
      fontStyle: AR.CONST.FONT_STYLE.NORMAL,
      textColor: "#000000FF"
    };
    var colour = function (name) {
      return function (value) {
        if (!AR.VALIDATE.isHex(value)) {
          throw E.create(name, E.TYPE.HEX);
        }
        return value;
      };
    };
    var checks = {
      backgroundColor: colour("backgroundColor"),
      fillColor: colour("fillColor"),
      outlineColor: colour("outlineColor"),
      textColor: colour("textColor"),
      outlineSize: function (value) {
        value = AR.__V__("outlineSize", value, _PROPERTY_VALIDATOR.TYPE.INT);
        if (value < 0 || value > 128) {
          throw E.create("outlineSize", E.TYPE.RANGE, "[0, 128]");
        }
        return value;
      },
      fontStyle: function (value) {
        if (value === undefined || value === null || value === "") {
          return AR.CONST.FONT_STYLE.NORMAL;
        }
        if (!AR.CONST.FONT_STYLE.isValidFontStyle(value)) {
          throw E.create("fontStyle", E.TYPE.RANGE, "AR.CONST.FONT_STYLE.___");
        }
        return value;
      }
    };
    Object.keys(checks).forEach(function (name) {
      if (options[name] !== undefined) {
        state[name] = checks[name](options[name]);
      }
      AR.__property__(self, name, function () { return state[name]; }, function (value) {
        state[name] = checks[name](value);
        if (owner && typeof owner.__sendStyle__ === "function") {
          owner.__sendStyle__();
        }
      });
    });
  }
});

// Labels and circles: 2D drawables with a style, created centred unless the options say
// otherwise.
AR.__anchorsOf__ = function (options) {
  return [AR.CONST.HORIZONTAL_ANCHOR.CENTER, AR.CONST.VERTICAL_ANCHOR.MIDDLE, options || {}];
};

// Sizes of labels and circles: defined, a finite number, not negative.
AR.__notNegative__ = function (name, value) {
  var E = AR.EXCEPTION;
  if (!AR.isDefined(value)) {
    throw E.create(name, E.TYPE.UNDEFINED);
  }
  if (!AR.VALIDATE.isNumeric(value)) {
    throw E.create(name, E.TYPE.FLOAT);
  }
  if (!isFinite(value)) {
    throw E.create(name, E.TYPE.INVALID_VALUE);
  }
  if (value < 0) {
    throw E.create(name, E.TYPE.RANGE, "(0, infinity)");
  }
  return value;
};

AR.__newId__ = function (self) {
  var id = AR.om.createObjectID();
  AR.__readOnly__(self, "__id", function () { return id; });
  return id;
};

// A handler property whose setter sends its trigger flag.
AR.__handlerProperty__ = function (self, name, key, handlers) {
  AR.__property__(self, name, function () { return handlers[name]; }, function (value) {
    value = AR.__V__(name, value, _PROPERTY_VALIDATOR.TYPE.FUNCTION, _PROPERTY_VALIDATOR.RULE.CAN_BE_EMPTY);
    handlers[name] = AR.isDefined(value) ? value : null;
    var request = { is: key, objectId: self.__id };
    request[name + "TriggerActive"] = handlers[name] !== null;
    AR.i.callAsync(request);
  });
};
AR.__handlersFrom__ = function (options, names) {
  var handlers = {};
  var triggers = options.triggers || {};
  names.forEach(function (name) {
    var given = options[name] !== undefined ? options[name] : triggers[name];
    var value = AR.__V__(name, given, _PROPERTY_VALIDATOR.TYPE.FUNCTION, _PROPERTY_VALIDATOR.RULE.CAN_BE_EMPTY);
    handlers[name] = AR.isDefined(value) ? value : null;
  });
  return handlers;
};
// A numeric property that answers the engine's value while an animation drives it.
AR.__animatedProperty__ = function (self, name, setKey, getKey, check, state) {
  AR.__property__(self, name, function () {
    if (self.__isDirty(name)) {
      return AR.i.callSync({ is: getKey, objectId: self.__id });
    }
    return state[name];
  }, function (value) {
    state[name] = check(value);
    var request = { is: setKey, objectId: self.__id };
    request[name] = state[name];
    AR.i.callAsync(request);
  });
};

AR.Label = AR.Drawable2D.extend({
  init: function (text, height, options) {
    options = options || {};
    var self = this;
    var E = AR.EXCEPTION;
    var rangeHeight = function (value) {
      return AR.__notNegative__("height", value);
    };
    var state = { text: String(text), height: rangeHeight(height) };
    var style = new AR.Style(this, options.style);
    var anchors = AR.__anchorsOf__(options);
    var record = this._super(anchors[0], anchors[1], anchors[2], { mirrored: false });
    var id = AR.__newId__(this);
    AR.__property__(this, "text", function () { return state.text; }, function (value) {
      state.text = String(value);
      AR.i.callAsync({ is: "AR.i.labelInterface.setText", objectId: id, text: state.text });
    });
    AR.__animatedProperty__(this, "height", "AR.i.labelInterface.setHeight", "AR.i.labelInterface.getHeight",
                            rangeHeight, state);
    AR.__property__(this, "style", function () { return style; }, function (value) {
      style = new AR.Style(self, value);
      self.__sendStyle__();
    });
    this.__sendStyle__ = function () {
      AR.i.callAsync({
        is: "AR.i.labelInterface.setStyle", objectId: id,
        backgroundColor: style.backgroundColor, textColor: style.textColor, fontStyle: style.fontStyle
      });
    };
    var request = AR.__drawableCreateMembers__(record, { is: "AR.i.labelInterface.createLabel", objectId: id });
    request.text = state.text;
    request.fontStyle = style.fontStyle;
    request.textColor = style.textColor;
    request.backgroundColor = style.backgroundColor;
    request.height = state.height;
    AR.i.callAsync(request);
    AR.om.registerObjectForID(id, this);
  }
});

AR.Circle = AR.Drawable2D.extend({
  init: function (radius, options) {
    options = options || {};
    var self = this;
    var E = AR.EXCEPTION;
    var checkRadius = function (value) {
      return AR.__notNegative__("radius", value);
    };
    var state = { radius: checkRadius(radius) };
    var style = new AR.Style(this, options.style);
    var anchors = AR.__anchorsOf__(options);
    var record = this._super(anchors[0], anchors[1], anchors[2]);
    var id = AR.__newId__(this);
    AR.__animatedProperty__(this, "radius", "AR.i.circleInterface.setRadius", "AR.i.circleInterface.getRadius",
                            checkRadius, state);
    AR.__property__(this, "style", function () { return style; }, function (value) {
      style = new AR.Style(self, value);
      self.__sendStyle__();
    });
    this.__sendStyle__ = function () {
      AR.i.callAsync({
        is: "AR.i.circleInterface.setStyle", objectId: id,
        fillColor: style.fillColor, outlineColor: style.outlineColor, outlineSize: style.outlineSize
      });
    };
    var request = AR.__drawableCreateMembers__(record, { is: "AR.i.circleInterface.createCircle", objectId: id });
    request.radius = state.radius;
    request.fillColor = style.fillColor;
    request.outlineColor = style.outlineColor;
    request.outlineSize = style.outlineSize;
    AR.i.callAsync(request);
    AR.om.registerObjectForID(id, this);
  }
});
