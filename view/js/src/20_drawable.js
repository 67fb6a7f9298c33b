// Drawables: the visible things, each with a transform relative to its AR object.
AR.BoundingRectangle = PClass.create({
  init: function (width, height) {
    this.getWidth = function () { return width; };
    this.getHeight = function () { return height; };
  }
});

// The five transforms of a drawable (rotate, rotate.global, translate, translate.global and
// scale), each three components. Their values are the drawable's own, in its fields under the
// members its create request carries them in (rotationX ... scaleZ).
AR.__transformKind__ = function (path, set, member, defaultValue, type) {
  var kind = {
    path: path, set: set, member: member, defaultValue: defaultValue, type: type,
    setters: {}, getters: {}, members: {}, names: {}
  };
  ["x", "y", "z"].forEach(function (axis) {
    var upper = axis.toUpperCase();
    kind.setters[axis] = "AR.i.drawableInterface.set" + set + upper;
    kind.getters[axis] = "AR.i.drawableInterface.get" + set + upper;
    kind.members[axis] = member + upper;
    kind.names[axis] = path + "." + axis;
  });
  return kind;
};
AR.__TRANSFORM_KINDS__ = {
  rotate: AR.__transformKind__("rotate", "Rotation", "rotation", 0, _PROPERTY_VALIDATOR.TYPE.NUMERIC),
  rotateGlobal: AR.__transformKind__("rotate.global", "GlobalRotation", "globalRotation", 0, _PROPERTY_VALIDATOR.TYPE.NUMERIC),
  translate: AR.__transformKind__("translate", "Translate", "translate", 0, _PROPERTY_VALIDATOR.TYPE.NUMERIC),
  translateGlobal: AR.__transformKind__("translate.global", "GlobalTranslate", "globalTranslate", 0,
                                        _PROPERTY_VALIDATOR.TYPE.NUMERIC),
  scale: AR.__transformKind__("scale", "Scale", "scale", 1, _PROPERTY_VALIDATOR.TYPE.NON_NEGATIVE)
};
// A component's value as given, validated (an empty scale component answers itself and is not
// stored).
AR.__validateAxis__ = function (kind, axis, value) {
  return AR.__V__(kind.names[axis], value, kind.type,
                  kind.type === _PROPERTY_VALIDATOR.TYPE.NON_NEGATIVE ? _PROPERTY_VALIDATOR.RULE.CAN_BE_EMPTY
                                                                      : _PROPERTY_VALIDATOR.RULE.MUST_BE_SET);
};

// One transform object: three components that send themselves when set and answer the engine's
// value while an animation drives them. A drawable makes them when the world first asks for
// them (most are never asked for), and they read and write the drawable's own values; their
// accessors live on the prototype.
AR.__TransformBase__ = PClass.create({
  init: function (owner, kind) {
    Object.defineProperty(this, "__transform__", {
      value: { owner: owner, kind: kind, global: null },
      enumerable: false,
      configurable: true
    });
  },

  __validate__: function (axis, value) {
    return AR.__validateAxis__(this.__transform__.kind, axis, value);
  },

  __store__: function (axis, value) {
    var t = this.__transform__;
    t.owner.__fields__[t.kind.members[axis]] = value;
  },

  __memberName__: function (axis) {
    return this.__transform__.kind.members[axis];
  },

  __set__: function (axis, value, send) {
    var t = this.__transform__;
    value = this.__validate__(axis, value);
    if (value === null || value === undefined) {
      return;
    }
    t.owner.__fields__[t.kind.members[axis]] = value;
    if (send) {
      var request = { is: t.kind.setters[axis], objectId: t.owner.__id };
      request[t.kind.members[axis]] = value;
      AR.i.callAsync(request);
    }
  },

  __get__: function (axis) {
    var t = this.__transform__;
    if (t.owner.__isDirty(t.kind.names[axis])) {
      return AR.i.__askForObject__(t.kind.getters[axis], t.owner.__id);
    }
    return t.owner.__fields__[t.kind.members[axis]];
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
    this._super(owner, AR.__TRANSFORM_KINDS__.rotateGlobal);
  }
});
AR.DrawableGlobalTranslate = AR.__TransformBase__.extend({
  init: function (owner) {
    this._super(owner, AR.__TRANSFORM_KINDS__.translateGlobal);
  }
});
AR.DrawableScale = AR.__TransformBase__.extend({
  init: function (owner) {
    this._super(owner, AR.__TRANSFORM_KINDS__.scale);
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
    this._super(owner, AR.__TRANSFORM_KINDS__.rotate);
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
        return AR.i.__askForObject__("AR.i.drawableInterface.getGlobalRotation" + alias[1].toUpperCase(), t.owner.__id);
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
    this._super(owner, AR.__TRANSFORM_KINDS__.translate);
    this.__transform__.global = new AR.DrawableGlobalTranslate(owner);
  }
});
AR.__defineGlobalPart__(AR.DrawableTranslate.prototype, "translate");

// Reads a transform description ({x, y, z, global: {x, y, z}}, for rotations also tilt,
// heading and roll as the global axes) into validated changes of the kinds' components; nothing
// is stored until every value passed.
AR.__AXES__ = ["x", "y", "z"];
AR.__transformChanges__ = function (path, value, local, global, aliases) {
  var changes = [];
  var axes = AR.__AXES__;
  var i;
  for (i = 0; i < 3; i++) {
    if (value[axes[i]] !== undefined) {
      changes.push({ kind: local, axis: axes[i], value: AR.__validateAxis__(local, axes[i], value[axes[i]]) });
    }
  }
  if (global) {
    var g = value.global;
    if (g !== undefined && g !== null) {
      AR.__V__(path + ".global", g, _PROPERTY_VALIDATOR.TYPE.OBJECT);
      for (i = 0; i < 3; i++) {
        if (g[axes[i]] !== undefined) {
          changes.push({ kind: global, axis: axes[i], value: AR.__validateAxis__(global, axes[i], g[axes[i]]) });
        }
      }
    }
    if (aliases) {
      for (var name in aliases) {
        if (value[name] !== undefined) {
          changes.push({ kind: global, axis: aliases[name], value: AR.__validateAxis__(global, aliases[name], value[name]) });
        }
      }
    }
  }
  return changes;
};
AR.__ROTATION_ALIASES__ = { tilt: "x", heading: "y", roll: "z" };
AR.__rotateChanges__ = function (value) {
  AR.__V__("rotate", value, _PROPERTY_VALIDATOR.TYPE.OBJECT);
  return AR.__transformChanges__("rotate", value, AR.__TRANSFORM_KINDS__.rotate, AR.__TRANSFORM_KINDS__.rotateGlobal,
                                 AR.__ROTATION_ALIASES__);
};
AR.__translateChanges__ = function (value) {
  AR.__V__("translate", value, _PROPERTY_VALIDATOR.TYPE.OBJECT);
  return AR.__transformChanges__("translate", value, AR.__TRANSFORM_KINDS__.translate,
                                 AR.__TRANSFORM_KINDS__.translateGlobal);
};
// A scale given as a number (all three axes) or an object.
AR.__scaleChanges__ = function (value) {
  if (AR.VALIDATE.isNumeric(value)) {
    value = { x: value, y: value, z: value };
  }
  AR.__V__("scale", value, _PROPERTY_VALIDATOR.TYPE.OBJECT);
  return AR.__transformChanges__("scale", value, AR.__TRANSFORM_KINDS__.scale, null);
};
// Stores the changes in `fields`; with `request`, also puts each into it.
AR.__applyChanges__ = function (fields, changes, request) {
  for (var i = 0; i < changes.length; i++) {
    var member = changes[i].kind.members[changes[i].axis];
    fields[member] = changes[i].value;
    if (request) {
      request[member] = changes[i].value;
    }
  }
};

// A flag of a drawable's options: the given bool, else its default (true when none is given).
AR.__flagOption__ = function (options, defaults, name) {
  var value = AR.__V__(name, options[name], _PROPERTY_VALIDATOR.TYPE.BOOLEAN, _PROPERTY_VALIDATOR.RULE.CAN_BE_EMPTY);
  if (AR.isDefined(value)) {
    return value;
  }
  return defaults[name] === undefined ? true : defaults[name];
};

AR.__DRAWABLE_HANDLERS__ = ["onClick"].concat(AR.__GESTURES__);
AR.__DRAWABLE_TRIGGER_MEMBERS__ = AR.__DRAWABLE_HANDLERS__.map(function (name) { return name + "TriggerActive"; });

// A drawable's state is in its fields: the three flags, the handlers (a record made when the
// first is given), the transform values and, made when first asked for, the transform objects;
// 2D drawables add anchors, opacity and z order. init answers the fields as the record its
// subclasses put into their create request (AR.__drawableCreateRequest__).
AR.Drawable = AR.QuorvelObject.extend({
  init: function (options, defaults) {
    options = options || {};
    defaults = defaults || {};
    this._super();
    var fields = this.__fields__;
    fields.enabled = AR.__flagOption__(options, defaults, "enabled");
    fields.mirrored = AR.__flagOption__(options, defaults, "mirrored");
    fields.rotatesToCamera = AR.__flagOption__(options, defaults, "rotatesToCamera");
    AR.__handlersInto__(fields, options, AR.__DRAWABLE_HANDLERS__, options.triggers || {});
    if (AR.isDefined(options.rotate)) {
      AR.__applyChanges__(fields, AR.__rotateChanges__(options.rotate));
    }
    if (AR.isDefined(options.translate)) {
      AR.__applyChanges__(fields, AR.__translateChanges__(options.translate));
    }
    if (AR.isDefined(options.scale)) {
      AR.__applyChanges__(fields, AR.__scaleChanges__(options.scale));
    }
    return fields;
  },

  // All of a drawable's fields at once, so that they are made in one piece.
  __newFields__: function () {
    return {
      id: undefined,
      dirt: null,
      enabled: true,
      mirrored: true,
      rotatesToCamera: true,
      handlers: null,
      rotate: null,
      translate: null,
      scale: null,
      rotationX: 0,
      rotationY: 0,
      rotationZ: 0,
      globalRotationX: 0,
      globalRotationY: 0,
      globalRotationZ: 0,
      translateX: 0,
      translateY: 0,
      translateZ: 0,
      globalTranslateX: 0,
      globalTranslateY: 0,
      globalTranslateZ: 0,
      scaleX: 1,
      scaleY: 1,
      scaleZ: 1,
      zOrder: undefined,
      horizontalAnchor: undefined,
      verticalAnchor: undefined,
      opacity: undefined,
      // Those of the subclasses that make the most of them.
      radius: undefined,
      text: undefined,
      height: undefined,
      style: null
    };
  }
});
(function (prototype) {
  var V = AR.__V__;
  var T = _PROPERTY_VALIDATOR.TYPE;
  var R = _PROPERTY_VALIDATOR.RULE;
  ["enabled", "mirrored", "rotatesToCamera"].forEach(function (name) {
    var key = "AR.i.drawableInterface.set" + AR.__capitalised__(name);
    AR.__protoProperty__(prototype, name, function () {
      return this.__fields__[name];
    }, function (value) {
      var fields = this.__fields__;
      value = V(name, value, T.BOOLEAN, R.CAN_BE_EMPTY);
      fields[name] = AR.isDefined(value) ? value : true;
      var request = { is: key };
      request[name] = fields[name];
      request.objectId = this.__id;
      AR.i.callAsync(request);
    });
  });
  AR.__DRAWABLE_HANDLERS__.forEach(function (name) {
    AR.__protoHandler__(prototype, name, "AR.i.drawableInterface.set" + AR.__capitalised__(name) + "TriggerActive");
  });
  AR.__protoReadOnly__(prototype, "__onClick__", function () {
    var self = this;
    return function (arObject, drawableParts) {
      var onClick = AR.__handlerOf__(self, "onClick");
      if (!onClick) {
        return null;
      }
      var part = drawableParts && drawableParts.length > 0 ? drawableParts[0] : null;
      return onClick.call(self, arObject, part);
    };
  });

  // A whole transform object sends one request holding only the components it gave.
  var sendChanges = function (self, key, changes) {
    var request = { is: key };
    AR.__applyChanges__(self.__fields__, changes, request);
    request.objectId = self.__id;
    AR.i.callAsync(request);
  };
  var transform = function (name, Klass, key, changesOf) {
    AR.__protoProperty__(prototype, name, function () {
      var fields = this.__fields__;
      if (fields[name] === null) {
        fields[name] = new Klass(this);
      }
      return fields[name];
    }, function (value) {
      sendChanges(this, key, changesOf(value));
    });
  };
  transform("rotate", AR.DrawableRotate, "AR.i.drawableInterface.setRotation", AR.__rotateChanges__);
  transform("translate", AR.DrawableTranslate, "AR.i.drawableInterface.setTranslate", AR.__translateChanges__);
  transform("scale", AR.DrawableScale, "AR.i.drawableInterface.setScale", AR.__scaleChanges__);
})(AR.Drawable.prototype);

// The create request of a drawable with key `key` and id `id`, holding the members every
// drawable's create request carries, from its fields `f` (2D drawables, which have a z order,
// also their anchors and opacity); the subclass adds its own. Written out as one object rather
// than member by member: a world may create thousands of drawables.
AR.__drawableCreateRequest__ = function (key, id, f) {
  var h = f.handlers;
  var request = {
    is: key,
    objectId: id,
    enabled: f.enabled,
    mirrored: f.mirrored,
    rotatesToCamera: f.rotatesToCamera,
    onClickTriggerActive: h !== null && AR.isDefined(h.onClick),
    onDragBeganTriggerActive: h !== null && AR.isDefined(h.onDragBegan),
    onDragChangedTriggerActive: h !== null && AR.isDefined(h.onDragChanged),
    onDragEndedTriggerActive: h !== null && AR.isDefined(h.onDragEnded),
    onPanBeganTriggerActive: h !== null && AR.isDefined(h.onPanBegan),
    onPanChangedTriggerActive: h !== null && AR.isDefined(h.onPanChanged),
    onPanEndedTriggerActive: h !== null && AR.isDefined(h.onPanEnded),
    onRotationBeganTriggerActive: h !== null && AR.isDefined(h.onRotationBegan),
    onRotationChangedTriggerActive: h !== null && AR.isDefined(h.onRotationChanged),
    onRotationEndedTriggerActive: h !== null && AR.isDefined(h.onRotationEnded),
    onScaleBeganTriggerActive: h !== null && AR.isDefined(h.onScaleBegan),
    onScaleChangedTriggerActive: h !== null && AR.isDefined(h.onScaleChanged),
    onScaleEndedTriggerActive: h !== null && AR.isDefined(h.onScaleEnded),
    rotationX: f.rotationX,
    rotationY: f.rotationY,
    rotationZ: f.rotationZ,
    globalRotationX: f.globalRotationX,
    globalRotationY: f.globalRotationY,
    globalRotationZ: f.globalRotationZ,
    translateX: f.translateX,
    translateY: f.translateY,
    translateZ: f.translateZ,
    globalTranslateX: f.globalTranslateX,
    globalTranslateY: f.globalTranslateY,
    globalTranslateZ: f.globalTranslateZ,
    scaleX: f.scaleX,
    scaleY: f.scaleY,
    scaleZ: f.scaleZ
  };
  // Members added after the literal keep their order in the request's text.
  if (f.zOrder !== undefined) {
    request.zOrder = f.zOrder;
    request.horizontalAnchor = f.horizontalAnchor;
    request.verticalAnchor = f.verticalAnchor;
    request.opacity = f.opacity;
  }
  return request;
};

AR.__checkHorizontalAnchor__ = function (value) {
  if (!AR.CONST.HORIZONTAL_ANCHOR.isValidHorizontalAnchor(value)) {
    throw AR.EXCEPTION.create("horizontalAnchor", AR.EXCEPTION.TYPE.OBJECT, "HORIZONTAL_ANCHOR.___", value);
  }
  return value;
};
AR.__checkVerticalAnchor__ = function (value) {
  if (!AR.CONST.VERTICAL_ANCHOR.isValidVerticalAnchor(value)) {
    throw AR.EXCEPTION.create("verticalAnchor", AR.EXCEPTION.TYPE.OBJECT, "VERTICAL_ANCHOR.___", value);
  }
  return value;
};
AR.__checkOpacity__ = function (value) {
  return AR.__V__("opacity", value, _PROPERTY_VALIDATOR.TYPE.UNIT_INTERVAL);
};
AR.__checkZOrder__ = function (value) {
  var E = AR.EXCEPTION;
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
// Options of 2D drawables under their older names (rotation, offsetX, offsetY) as a drawable's
// options; the given options when none of those is there.
AR.__drawable2DOptions__ = function (options) {
  if (options.rotation === undefined && options.offsetX === undefined && options.offsetY === undefined) {
    return options;
  }
  var translated = {};
  for (var key in options) {
    if (Object.prototype.hasOwnProperty.call(options, key)) {
      translated[key] = options[key];
    }
  }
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
  return translated;
};

AR.Drawable2D = AR.Drawable.extend({
  init: function (horizontalAnchor, verticalAnchor, options, defaults) {
    options = options || {};
    var translated = AR.__drawable2DOptions__(options);
    if (options.horizontalAnchor !== undefined) {
      horizontalAnchor = options.horizontalAnchor;
    }
    if (options.verticalAnchor !== undefined) {
      verticalAnchor = options.verticalAnchor;
    }
    horizontalAnchor = AR.__checkHorizontalAnchor__(horizontalAnchor);
    verticalAnchor = AR.__checkVerticalAnchor__(verticalAnchor);
    var opacity = options.opacity !== undefined ? AR.__checkOpacity__(options.opacity) : 1;
    var zOrder = options.zOrder !== undefined ? AR.__checkZOrder__(options.zOrder) : 0;
    var fields = this._super(translated, defaults);
    fields.horizontalAnchor = horizontalAnchor;
    fields.verticalAnchor = verticalAnchor;
    fields.opacity = opacity;
    fields.zOrder = zOrder;
    return fields;
  },

  getBoundingRectangle: function () {
    var answer = AR.i.callSync({ is: "AR.i.drawable2DInterface.getBoundingRectangle", objectId: this.__id });
    if (answer && AR.isDefined(answer.width) && AR.isDefined(answer.height)) {
      return new AR.BoundingRectangle(answer.width, answer.height);
    }
    return null;
  }
});
(function (prototype) {
  var plain = function (name, key, check) {
    AR.__protoProperty__(prototype, name, function () {
      return this.__fields__[name];
    }, function (value) {
      var fields = this.__fields__;
      fields[name] = check(value);
      var request = { is: key };
      request[name] = fields[name];
      request.objectId = this.__id;
      AR.i.callAsync(request);
    });
  };
  plain("horizontalAnchor", "AR.i.drawable2DInterface.setHorizontalAnchor", AR.__checkHorizontalAnchor__);
  plain("verticalAnchor", "AR.i.drawable2DInterface.setVerticalAnchor", AR.__checkVerticalAnchor__);
  plain("zOrder", "AR.i.drawable2DInterface.setZOrder", AR.__checkZOrder__);
  AR.__protoProperty__(prototype, "opacity", function () {
    if (this.__isDirty("opacity")) {
      return AR.i.__askForObject__("AR.i.drawable2DInterface.getOpacity", this.__id);
    }
    return this.__fields__.opacity;
  }, function (value) {
    var fields = this.__fields__;
    fields.opacity = AR.__checkOpacity__(value);
    AR.i.callAsync({ is: "AR.i.drawable2DInterface.setOpacity", opacity: fields.opacity, objectId: this.__id });
  });
  // Older names of the 2D transform.
  AR.__protoProperty__(prototype, "offsetX", function () { return this.translate.x; }, function (v) { this.translate.x = v; });
  AR.__protoProperty__(prototype, "offsetY", function () { return this.translate.y; }, function (v) { this.translate.y = v; });
  AR.__protoProperty__(prototype, "rotation", function () { return this.rotate.z; }, function (v) { this.rotate.z = v; });
})(AR.Drawable2D.prototype);
