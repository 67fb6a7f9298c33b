// Style of labels and circles. Colours go to the engine as written. Its values are in its
// fields; the accessors are the prototype's.
AR.__STYLE_DEFAULTS__ = {
  backgroundColor: "#00000000",
  fillColor: "#000000FF",
  outlineSize: 0,
  outlineColor: "#FFFFFF00",
  fontStyle: "normal",
  textColor: "#000000FF"
};
AR.__STYLE_CHECKS__ = (function () {
  var E = AR.EXCEPTION;
  var colour = function (name) {
    return function (value) {
      if (!AR.VALIDATE.isHex(value)) {
        throw E.create(name, E.TYPE.HEX);
      }
      return value;
    };
  };
  return {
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
})();
AR.__STYLE_NAMES__ = Object.keys(AR.__STYLE_CHECKS__);
AR.Style = PClass.create({
  init: function (owner, options) {
    options = options || {};
    var fields = AR.__fieldsOf__(this, {
      owner: owner,
      backgroundColor: AR.__STYLE_DEFAULTS__.backgroundColor,
      fillColor: AR.__STYLE_DEFAULTS__.fillColor,
      outlineSize: AR.__STYLE_DEFAULTS__.outlineSize,
      outlineColor: AR.__STYLE_DEFAULTS__.outlineColor,
      fontStyle: AR.CONST.FONT_STYLE.NORMAL,
      textColor: AR.__STYLE_DEFAULTS__.textColor
    });
    var names = AR.__STYLE_NAMES__;
    for (var i = 0; i < names.length; i++) {
      if (options[names[i]] !== undefined) {
        fields[names[i]] = AR.__STYLE_CHECKS__[names[i]](options[names[i]]);
      }
    }
  }
});
AR.__STYLE_NAMES__.forEach(function (name) {
  AR.__protoProperty__(AR.Style.prototype, name, function () {
    return this.__fields__[name];
  }, function (value) {
    var fields = this.__fields__;
    fields[name] = AR.__STYLE_CHECKS__[name](value);
    if (fields.owner && typeof fields.owner.__sendStyle__ === "function") {
      fields.owner.__sendStyle__();
    }
  });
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
  if (self.__fields__) {
    self.__fields__.id = id;
  } else {
    AR.__readOnly__(self, "__id", function () { return id; });
  }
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
      return AR.i.__askForObject__(getKey, self.__id);
    }
    return state[name];
  }, function (value) {
    state[name] = check(value);
    var request = { is: setKey, objectId: self.__id };
    request[name] = state[name];
    AR.i.callAsync(request);
  });
};

// The same on a prototype, the value in the object's fields under its name.
AR.__protoAnimated__ = function (prototype, name, setKey, getKey, check) {
  AR.__protoProperty__(prototype, name, function () {
    if (this.__isDirty(name)) {
      return AR.i.__askForObject__(getKey, this.__id);
    }
    return this.__fields__[name];
  }, function (value) {
    var fields = this.__fields__;
    fields[name] = check(value);
    var request = { is: setKey, objectId: this.__id };
    request[name] = fields[name];
    AR.i.callAsync(request);
  });
};
AR.__checkSize__ = {
  height: function (value) { return AR.__notNegative__("height", value); },
  radius: function (value) { return AR.__notNegative__("radius", value); }
};

AR.Label = AR.Drawable2D.extend({
  init: function (text, height, options) {
    options = options || {};
    text = String(text);
    height = AR.__checkSize__.height(height);
    var style = new AR.Style(this, options.style);
    var record = this._super(AR.CONST.HORIZONTAL_ANCHOR.CENTER, AR.CONST.VERTICAL_ANCHOR.MIDDLE, options,
                             { mirrored: false });
    var fields = this.__fields__;
    var id = AR.__newId__(this);
    fields.text = text;
    fields.height = height;
    fields.style = style;
    var request = AR.__drawableCreateRequest__("AR.i.labelInterface.createLabel", id, record);
    request.text = text;
    request.fontStyle = style.fontStyle;
    request.textColor = style.textColor;
    request.backgroundColor = style.backgroundColor;
    request.height = height;
    AR.i.callAsync(request);
    AR.om.registerObjectForID(id, this);
  },

  __sendStyle__: function () {
    var style = this.__fields__.style;
    AR.i.callAsync({
      is: "AR.i.labelInterface.setStyle", objectId: this.__id,
      backgroundColor: style.backgroundColor, textColor: style.textColor, fontStyle: style.fontStyle
    });
  }
});
AR.__protoProperty__(AR.Label.prototype, "text", function () {
  return this.__fields__.text;
}, function (value) {
  this.__fields__.text = String(value);
  AR.i.callAsync({ is: "AR.i.labelInterface.setText", objectId: this.__id, text: this.__fields__.text });
});
AR.__protoAnimated__(AR.Label.prototype, "height", "AR.i.labelInterface.setHeight", "AR.i.labelInterface.getHeight",
                     AR.__checkSize__.height);

AR.Circle = AR.Drawable2D.extend({
  init: function (radius, options) {
    options = options || {};
    radius = AR.__checkSize__.radius(radius);
    var style = new AR.Style(this, options.style);
    var record = this._super(AR.CONST.HORIZONTAL_ANCHOR.CENTER, AR.CONST.VERTICAL_ANCHOR.MIDDLE, options);
    var fields = this.__fields__;
    var id = AR.__newId__(this);
    fields.radius = radius;
    fields.style = style;
    var request = AR.__drawableCreateRequest__("AR.i.circleInterface.createCircle", id, record);
    request.radius = radius;
    request.fillColor = style.fillColor;
    request.outlineColor = style.outlineColor;
    request.outlineSize = style.outlineSize;
    AR.i.callAsync(request);
    AR.om.registerObjectForID(id, this);
  },

  __sendStyle__: function () {
    var style = this.__fields__.style;
    AR.i.callAsync({
      is: "AR.i.circleInterface.setStyle", objectId: this.__id,
      fillColor: style.fillColor, outlineColor: style.outlineColor, outlineSize: style.outlineSize
    });
  }
});
AR.__protoAnimated__(AR.Circle.prototype, "radius", "AR.i.circleInterface.setRadius", "AR.i.circleInterface.getRadius",
                     AR.__checkSize__.radius);
// Labels and circles: a new style object replaces the style and is sent.
[AR.Label, AR.Circle].forEach(function (klass) {
  AR.__protoProperty__(klass.prototype, "style", function () {
    return this.__fields__.style;
  }, function (value) {
    this.__fields__.style = new AR.Style(this, value);
    this.__sendStyle__();
  });
});
