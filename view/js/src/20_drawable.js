// Drawables: the visible things, each with a transform relative to its AR object.
AR.BoundingRectangle = PClass.create({
  init: function (width, height) {
    this.getWidth = function () { return width; };
    this.getHeight = function () { return height; };
  }
});

// One transform object (rotate, rotate.global, translate, translate.global or scale): three
// components that send themselves when set and answer the engine's value while an animation
// drives them. Every drawable has five of these, so their accessors live on the prototype and
// each object keeps its state in one hidden record.
AR.__TransformBase__ = PClass.create({
  init: function (owner, path, keys, defaultValue, type) {
    Object.defineProperty(this, "__transform__", {
      value: {
        owner: owner,
        path: path,
        keys: keys,
        type: type,
        values: { x: defaultValue, y: defaultValue, z: defaultValue }
      },
      enumerable: false,
      configurable: true
    });
  },

  __validate__: function (axis, value) {
    var t = this.__transform__;
    return AR.__V__(t.path + "." + axis, value, t.type,
                    t.type === _PROPERTY_VALIDATOR.TYPE.NON_NEGATIVE ? _PROPERTY_VALIDATOR.RULE.CAN_BE_EMPTY
                                                                     : _PROPERTY_VALIDATOR.RULE.MUST_BE_SET);
  },

  __store__: function (axis, value) {
    this.__transform__.values[axis] = value;
  },

  __memberName__: function (axis) {
    return this.__transform__.keys.member + axis.toUpperCase();
  },

  __set__: function (axis, value, send) {
    var t = this.__transform__;
    value = this.__validate__(axis, value);
    if (value === null || value === undefined) {
      return;
    }
    t.values[axis] = value;
    if (send) {
      var request = { is: "AR.i.drawableInterface.set" + t.keys.set + axis.toUpperCase(), objectId: t.owner.__id };
      request[t.keys.member + axis.toUpperCase()] = value;
      AR.i.callAsync(request);
    }
  },

  __get__: function (axis) {
    var t = this.__transform__;
    if (t.owner.__isDirty(t.path + "." + axis)) {
      return AR.i.callSync({ is: "AR.i.drawableInterface.get" + t.keys.set + axis.toUpperCase(), objectId: t.owner.__id });
    }
    return t.values[axis];
  },

  setX: function (value, send) { this.__set__("x", value, send); },
  setY: function (value, send) { this.__set__("y", value, send); },
  setZ: function (value, send) { this.__set__("z", value, send); }
});
["x", "y", "z"].forEach(function (axis) {
  Object.defineProperty(AR.__TransformBase__.prototype, axis, {
    get: function () { return this.__get__(axis); },
    set: function (value) { this.__set__(axis, value, true); },
    enumerable: true,
    configurable: true
  });
});

AR.DrawableGlobalRotation = AR.__TransformBase__.extend({
  init: function (owner) {
    this._super(owner, "rotate.global", { set: "GlobalRotation", member: "globalRotation" }, 0,
                _PROPERTY_VALIDATOR.TYPE.NUMERIC);
  }
});
AR.DrawableGlobalTranslate = AR.__TransformBase__.extend({
  init: function (owner) {
    this._super(owner, "translate.global", { set: "GlobalTranslate", member: "globalTranslate" }, 0,
                _PROPERTY_VALIDATOR.TYPE.NUMERIC);
  }
});
AR.DrawableScale = AR.__TransformBase__.extend({
  init: function (owner) {
    this._super(owner, "scale", { set: "Scale", member: "scale" }, 1, _PROPERTY_VALIDATOR.TYPE.NON_NEGATIVE);
  }
});

// rotate and translate also hold their global part; assigning a whole new global object sends
// all three of its components.
AR.__defineGlobalPart__ = function (prototype, path) {
  Object.defineProperty(prototype, "global", {
    get: function () { return this.__transform__.global; },
    set: function (value) {
      var global = this.__transform__.global;
      value = AR.__V__(path + ".global", value, _PROPERTY_VALIDATOR.TYPE.OBJECT);
      var next = {};
      ["x", "y", "z"].forEach(function (axis) {
        next[axis] = AR.isDefined(value[axis]) ? global.__validate__(axis, value[axis]) : 0;
      });
      ["x", "y", "z"].forEach(function (axis) {
        global.__store__(axis, next[axis]);
      });
      ["x", "y", "z"].forEach(function (axis) {
        global.__set__(axis, next[axis], true);
      });
    },
    enumerable: true,
    configurable: true
  });
};

AR.DrawableRotate = AR.__TransformBase__.extend({
  init: function (owner) {
    this._super(owner, "rotate", { set: "Rotation", member: "rotation" }, 0, _PROPERTY_VALIDATOR.TYPE.NUMERIC);
    this.__transform__.global = new AR.DrawableGlobalRotation(owner);
  }
});
AR.__defineGlobalPart__(AR.DrawableRotate.prototype, "rotate");
// Older names of the global rotation.
[["tilt", "x"], ["heading", "y"], ["roll", "z"]].forEach(function (alias) {
  Object.defineProperty(AR.DrawableRotate.prototype, alias[0], {
    get: function () {
      var t = this.__transform__;
      if (t.owner.__isDirty("rotate." + alias[0])) {
        return AR.i.callSync({ is: "AR.i.drawableInterface.getGlobalRotation" + alias[1].toUpperCase(), objectId: t.owner.__id });
      }
      return t.global[alias[1]];
    },
    set: function (value) {
      this.__transform__.global[alias[1]] = value;
    },
    enumerable: true,
    configurable: true
  });
});

AR.DrawableTranslate = AR.__TransformBase__.extend({
  init: function (owner) {
    this._super(owner, "translate", { set: "Translate", member: "translate" }, 0, _PROPERTY_VALIDATOR.TYPE.NUMERIC);
    this.__transform__.global = new AR.DrawableGlobalTranslate(owner);
  }
});
AR.__defineGlobalPart__(AR.DrawableTranslate.prototype, "translate");

// Reads a transform description ({x, y, z, global: {x, y, z}}, for rotations also tilt,
// heading and roll as the global axes) into validated changes; nothing is stored until every
// value passed.
AR.__transformChanges__ = function (path, value, local, global, aliases) {
  var changes = [];
  ["x", "y", "z"].forEach(function (axis) {
    if (value[axis] !== undefined) {
      changes.push({ target: local, axis: axis, value: local.__validate__(axis, value[axis]) });
    }
  });
  if (global) {
    var g = value.global;
    if (g !== undefined && g !== null) {
      AR.__V__(path + ".global", g, _PROPERTY_VALIDATOR.TYPE.OBJECT);
      ["x", "y", "z"].forEach(function (axis) {
        if (g[axis] !== undefined) {
          changes.push({ target: global, axis: axis, value: global.__validate__(axis, g[axis]) });
        }
      });
    }
    if (aliases) {
      for (var name in aliases) {
        if (value[name] !== undefined) {
          changes.push({ target: global, axis: aliases[name], value: global.__validate__(aliases[name], value[name]) });
        }
      }
    }
  }
  return changes;
};
AR.__ROTATION_ALIASES__ = { tilt: "x", heading: "y", roll: "z" };

AR.Drawable = AR.QuorvelObject.extend({
  init: function (options, defaults) {
    this._super();
    var self = this;
    var V = AR.__V__;
    var T = _PROPERTY_VALIDATOR.TYPE;
    var R = _PROPERTY_VALIDATOR.RULE;
    options = options || {};
    defaults = defaults || {};
    var send = function (request) {
      request.objectId = self.__id;
      AR.i.callAsync(request);
    };

    var flagOption = function (name) {
      var fallback = defaults[name] === undefined ? true : defaults[name];
      var value = V(name, options[name], T.BOOLEAN, R.CAN_BE_EMPTY);
      return AR.isDefined(value) ? value : fallback;
    };
    var state = {
      enabled: flagOption("enabled"),
      mirrored: flagOption("mirrored"),
      rotatesToCamera: flagOption("rotatesToCamera")
    };
    var triggers = options.triggers || {};
    var handlers = {};
    var handlerNames = ["onClick"].concat(AR.__GESTURES__);
    handlerNames.forEach(function (name) {
      var given = options[name] !== undefined ? options[name] : triggers[name];
      var value = V(name, given, T.FUNCTION, R.CAN_BE_EMPTY);
      handlers[name] = AR.isDefined(value) ? value : null;
    });

    var rotate = new AR.DrawableRotate(this);
    var translate = new AR.DrawableTranslate(this);
    var scale = new AR.DrawableScale(this);
    var apply = function (changes) {
      changes.forEach(function (c) { c.target.__store__(c.axis, c.value); });
    };
    var scaleChanges = function (value) {
      if (AR.VALIDATE.isNumeric(value)) {
        value = { x: value, y: value, z: value };
      }
      AR.__V__("scale", value, T.OBJECT);
      return AR.__transformChanges__("scale", value, scale, null);
    };
    if (AR.isDefined(options.rotate)) {
      V("rotate", options.rotate, T.OBJECT);
      apply(AR.__transformChanges__("rotate", options.rotate, rotate, rotate.global, AR.__ROTATION_ALIASES__));
    }
    if (AR.isDefined(options.translate)) {
      V("translate", options.translate, T.OBJECT);
      apply(AR.__transformChanges__("translate", options.translate, translate, translate.global));
    }
    if (AR.isDefined(options.scale)) {
      apply(scaleChanges(options.scale));
    }

    ["enabled", "mirrored", "rotatesToCamera"].forEach(function (name) {
      AR.__property__(self, name, function () { return state[name]; }, function (value) {
        value = V(name, value, T.BOOLEAN, R.CAN_BE_EMPTY);
        state[name] = AR.isDefined(value) ? value : true;
        var request = { is: "AR.i.drawableInterface.set" + AR.__capitalised__(name) };
        request[name] = state[name];
        send(request);
      });
    });
    handlerNames.forEach(function (name) {
      AR.__property__(self, name, function () { return handlers[name]; }, function (value) {
        value = V(name, value, T.FUNCTION, R.CAN_BE_EMPTY);
        handlers[name] = AR.isDefined(value) ? value : null;
        var request = { is: "AR.i.drawableInterface.set" + AR.__capitalised__(name) + "TriggerActive" };
        request[name + "TriggerActive"] = handlers[name] !== null;
        send(request);
      });
    });
    AR.__readOnly__(this, "__onClick__", function () {
      return function (arObject, drawableParts) {
        if (!handlers.onClick) {
          return null;
        }
        var part = drawableParts && drawableParts.length > 0 ? drawableParts[0] : null;
        return handlers.onClick.call(self, arObject, part);
      };
    });

    // A whole transform object sends one request holding only the components it gave.
    var sendChanges = function (key, changes) {
      var request = { is: key };
      changes.forEach(function (c) {
        c.target.__store__(c.axis, c.value);
        request[c.target.__memberName__(c.axis)] = c.value;
      });
      send(request);
    };
    AR.__property__(this, "rotate", function () { return rotate; }, function (value) {
      V("rotate", value, T.OBJECT);
      sendChanges("AR.i.drawableInterface.setRotation",
                  AR.__transformChanges__("rotate", value, rotate, rotate.global, AR.__ROTATION_ALIASES__));
    });
    AR.__property__(this, "translate", function () { return translate; }, function (value) {
      V("translate", value, T.OBJECT);
      sendChanges("AR.i.drawableInterface.setTranslate",
                  AR.__transformChanges__("translate", value, translate, translate.global));
    });
    AR.__property__(this, "scale", function () { return scale; }, function (value) {
      sendChanges("AR.i.drawableInterface.setScale", scaleChanges(value));
    });

    var record = {
      enabled: state.enabled,
      mirrored: state.mirrored,
      rotatesToCamera: state.rotatesToCamera,
      rotate: rotate,
      translate: translate,
      scale: scale
    };
    handlerNames.forEach(function (name) {
      record[name + "Active"] = handlers[name] !== null;
    });
    return record;
  }
});

// The members every drawable's create request carries.
AR.__drawableCreateMembers__ = function (record, request) {
  request.enabled = record.enabled;
  request.mirrored = record.mirrored;
  request.rotatesToCamera = record.rotatesToCamera;
  ["onClick"].concat(AR.__GESTURES__).forEach(function (name) {
    request[name + "TriggerActive"] = record[name + "Active"];
  });
  var r = record.rotate;
  var t = record.translate;
  var s = record.scale;
  request.rotationX = r.x;
  request.rotationY = r.y;
  request.rotationZ = r.z;
  request.globalRotationX = r.global.x;
  request.globalRotationY = r.global.y;
  request.globalRotationZ = r.global.z;
  request.translateX = t.x;
  request.translateY = t.y;
  request.translateZ = t.z;
  request.globalTranslateX = t.global.x;
  request.globalTranslateY = t.global.y;
  request.globalTranslateZ = t.global.z;
  request.scaleX = s.x;
  request.scaleY = s.y;
  request.scaleZ = s.z;
  if (record.zOrder !== undefined) {
    request.zOrder = record.zOrder;
    request.horizontalAnchor = record.horizontalAnchor;
    request.verticalAnchor = record.verticalAnchor;
    request.opacity = record.opacity;
  }
  return request;
};

AR.Drawable2D = AR.Drawable.extend({
  init: function (horizontalAnchor, verticalAnchor, options, defaults) {
    options = options || {};
    var self = this;
    var E = AR.EXCEPTION;
    var A = AR.CONST;
    // Older option names of 2D drawables.
    var translated = {};
    for (var key in options) {
      if (Object.prototype.hasOwnProperty.call(options, key)) {
        translated[key] = options[key];
      }
    }
    if (options.rotation !== undefined || options.offsetX !== undefined || options.offsetY !== undefined) {
      var rotate = {};
      var given = options.rotate || {};
      for (var r in given) {
        if (Object.prototype.hasOwnProperty.call(given, r)) {
          rotate[r] = given[r];
        }
      }
      if (options.rotation !== undefined) {
        rotate.z = options.rotation;
      }
      translated.rotate = rotate;
      var translate = {};
      var givenT = options.translate || {};
      for (var t in givenT) {
        if (Object.prototype.hasOwnProperty.call(givenT, t)) {
          translate[t] = givenT[t];
        }
      }
      if (options.offsetX !== undefined) {
        translate.x = options.offsetX;
      }
      if (options.offsetY !== undefined) {
        translate.y = options.offsetY;
      }
      translated.translate = translate;
    }
    if (options.horizontalAnchor !== undefined) {
      horizontalAnchor = options.horizontalAnchor;
    }
    if (options.verticalAnchor !== undefined) {
      verticalAnchor = options.verticalAnchor;
    }
    var checkHorizontal = function (value) {
      if (!A.HORIZONTAL_ANCHOR.isValidHorizontalAnchor(value)) {
        throw E.create("horizontalAnchor", E.TYPE.OBJECT, "HORIZONTAL_ANCHOR.___", value);
      }
      return value;
    };
    var checkVertical = function (value) {
      if (!A.VERTICAL_ANCHOR.isValidVerticalAnchor(value)) {
        throw E.create("verticalAnchor", E.TYPE.OBJECT, "VERTICAL_ANCHOR.___", value);
      }
      return value;
    };
    var checkOpacity = function (value) {
      return AR.__V__("opacity", value, _PROPERTY_VALIDATOR.TYPE.UNIT_INTERVAL);
    };
    var checkZOrder = function (value) {
      if (!AR.isDefined(value)) {
        throw E.create("zOrder", E.TYPE.UNDEFINED);
      }
      if (!AR.VALIDATE.isNumeric(value)) {
        throw E.create("zOrder", E.TYPE.INT);
      }
      if (!isFinite(value)) {
        throw E.create("zOrder", E.TYPE.INVALID_VALUE);
      }
      return value;
    };
    var state = {
      horizontalAnchor: checkHorizontal(horizontalAnchor),
      verticalAnchor: checkVertical(verticalAnchor),
      opacity: options.opacity !== undefined ? checkOpacity(options.opacity) : 1,
      zOrder: options.zOrder !== undefined ? checkZOrder(options.zOrder) : 0
    };
    var record = this._super(translated, defaults);
    var send = function (request) {
      request.objectId = self.__id;
      AR.i.callAsync(request);
    };
    var plain = function (name, key, check) {
      AR.__property__(self, name, function () { return state[name]; }, function (value) {
        state[name] = check(value);
        var request = { is: key };
        request[name] = state[name];
        send(request);
      });
    };
    plain("horizontalAnchor", "AR.i.drawable2DInterface.setHorizontalAnchor", checkHorizontal);
    plain("verticalAnchor", "AR.i.drawable2DInterface.setVerticalAnchor", checkVertical);
    plain("zOrder", "AR.i.drawable2DInterface.setZOrder", checkZOrder);
    AR.__property__(this, "opacity", function () {
      if (self.__isDirty("opacity")) {
        return AR.i.callSync({ is: "AR.i.drawable2DInterface.getOpacity", objectId: self.__id });
      }
      return state.opacity;
    }, function (value) {
      state.opacity = checkOpacity(value);
      send({ is: "AR.i.drawable2DInterface.setOpacity", opacity: state.opacity });
    });
    // Older names of the 2D transform.
    AR.__property__(this, "offsetX", function () { return self.translate.x; }, function (v) { self.translate.x = v; });
    AR.__property__(this, "offsetY", function () { return self.translate.y; }, function (v) { self.translate.y = v; });
    AR.__property__(this, "rotation", function () { return self.rotate.z; }, function (v) { self.rotate.z = v; });

    record.horizontalAnchor = state.horizontalAnchor;
    record.verticalAnchor = state.verticalAnchor;
    record.opacity = state.opacity;
    record.zOrder = state.zOrder;
    return record;
  },

  getBoundingRectangle: function () {
    var answer = AR.i.callSync({ is: "AR.i.drawable2DInterface.getBoundingRectangle", objectId: this.__id });
    if (answer && AR.isDefined(answer.width) && AR.isDefined(answer.height)) {
      return new AR.BoundingRectangle(answer.width, answer.height);
    }
    return null;
  }
});
