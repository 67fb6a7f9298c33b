// Animations run in the engine frame by frame; the library creates, starts and stops them. While
// one drives a property, the property's getter asks the engine for its current value.
AR.Animation = AR.QuorvelObject.extend({
  init: function (options) {
    this._super();
    options = options || {};
    var handlers = {};
    ["onStart", "onFinish"].forEach(function (name) {
      var value = AR.__V__(name, options[name], _PROPERTY_VALIDATOR.TYPE.FUNCTION, _PROPERTY_VALIDATOR.RULE.CAN_BE_EMPTY);
      handlers[name] = AR.isDefined(value) ? value : null;
    });
    AR.__handlerProperty__(this, "onStart", "AR.i.animationInterface.setOnStartTriggerActive", handlers);
    AR.__handlerProperty__(this, "onFinish", "AR.i.animationInterface.setOnFinishTriggerActive", handlers);
    // Dirty marks this animation holds on its target's property; see stop().
    Object.defineProperty(this, "__marks__", { value: { held: 0 }, writable: true, enumerable: false, configurable: true });
    return { onStartActive: handlers.onStart !== null, onFinishActive: handlers.onFinish !== null };
  },

  isRunning: function () {
    return AR.i.callSync({ is: "AR.i.animationInterface.isRunning", objectId: this.__id });
  },

  start: function (loopTimes) {
    loopTimes = AR.__V__("loopTimes", loopTimes, _PROPERTY_VALIDATOR.TYPE.INT, _PROPERTY_VALIDATOR.RULE.CAN_BE_EMPTY);
    if (!AR.isDefined(loopTimes)) {
      loopTimes = 1;
    }
    this.__markDirty__();
    AR.i.callAsync({ is: "AR.i.animationInterface.start", objectId: this.__id, loopTimes: loopTimes });
  },

  stop: function () {
    AR.i.callAsync({ is: "AR.i.animationInterface.stop", objectId: this.__id });
    this.__clearDirt__();
  },

  pause: function () {
    AR.i.callAsync({ is: "AR.i.animationInterface.pause", objectId: this.__id });
  },

  resume: function () {
    AR.i.callAsync({ is: "AR.i.animationInterface.resume", objectId: this.__id });
  },

  __markDirty__: function () {},
  __clearDirt__: function () {}
});

// The plain curve object the engine reads: a type and, where given, its three parameters.
AR.__easingCurve__ = function (curve) {
  if (!AR.isDefined(curve) || !AR.isDefined(curve.type)) {
    return { type: AR.CONST.EASING_CURVE_TYPE.LINEAR };
  }
  if (!AR.CONST.EASING_CURVE_TYPE.isValidEasingCurveType(curve.type)) {
    throw AR.EXCEPTION.create("easingCurve.type", AR.EXCEPTION.TYPE.ENUMERATION, "AR.CONST.EASING_CURVE_TYPE.___");
  }
  var plain = { type: curve.type };
  ["amplitude", "period", "overshoot"].forEach(function (name) {
    if (AR.isDefined(curve[name])) {
      if (!AR.VALIDATE.isNumeric(curve[name])) {
        throw AR.EXCEPTION.create("easingCurve." + name, AR.EXCEPTION.TYPE.FLOAT);
      }
      plain[name] = AR.__V__("easingCurve." + name, curve[name], _PROPERTY_VALIDATOR.TYPE.NUMERIC);
    }
  });
  return plain;
};

// Whether a property path names something the engine can animate: a number, or the scale as a
// whole.
AR.__animatable__ = function (target, property) {
  if (property === "scale") {
    return true;
  }
  var parts = property.split(".");
  var holder = target;
  for (var i = 0; i < parts.length - 1; i++) {
    if (holder === null || holder === undefined) {
      return false;
    }
    holder = holder[parts[i]];
  }
  if (holder === null || (typeof holder !== "object" && typeof holder !== "function")) {
    return false;
  }
  return typeof holder[parts[parts.length - 1]] === "number";
};

AR.PropertyAnimation = AR.Animation.extend({
  init: function (target, property, start, end, duration, easingCurve, options) {
    var V = AR.__V__;
    var T = _PROPERTY_VALIDATOR.TYPE;
    var R = _PROPERTY_VALIDATOR.RULE;
    target = V("target", target, { type: T.CLASS, ofType: AR.QuorvelObject });
    property = V("property", property, T.STRING);
    if (!AR.__animatable__(target, property)) {
      throw AR.EXCEPTION.PREFIX + "Property " + property + " is not animateable.";
    }
    start = V("start", start, T.NUMERIC, R.CAN_BE_EMPTY);
    end = V("end", end, T.NUMERIC);
    duration = V("duration", duration, T.NON_NEGATIVE);
    var curve = AR.__easingCurve__(easingCurve);
    var record = this._super(options);
    var id = AR.__newId__(this);
    AR.__readOnly__(this, "target", function () { return target; });
    AR.__readOnly__(this, "property", function () { return property; });
    AR.i.callAsync({
      is: "AR.i.propertyAnimationInterface.createPropertyAnimation", objectId: id, targetId: target.__id,
      property: property, start: AR.isDefined(start) ? "[" + start + "]" : null, end: "[" + end + "]",
      duration: duration, easingCurve: AR.__toJSONString__(curve),
      onStartTriggerActive: record.onStartActive, onFinishTriggerActive: record.onFinishActive
    });
    AR.om.registerObjectForID(id, this);
  },

  __markDirty__: function () {
    var target = this.target;
    if (target && typeof target.__alertDirty === "function") {
      target.__alertDirty(this.property);
      this.__marks__.held++;
    }
  },

  // Only marks this animation set are taken back: stopping an animation that was never started
  // (or stopping twice) must not clear the mark of another animation that still runs.
  __clearDirt__: function () {
    var target = this.target;
    if (this.__marks__.held > 0 && target && typeof target.__removeDirt === "function") {
      target.__removeDirt(this.property);
      this.__marks__.held--;
    }
  }
});

AR.ModelAnimation = AR.Animation.extend({
  init: function (model, animationId, options) {
    options = options || {};
    var T = _PROPERTY_VALIDATOR.TYPE;
    model = AR.__V__("model", model, { type: T.CLASS, ofType: AR.Model });
    animationId = AR.__V__("animationId", animationId, T.STRING);
    var duration = AR.__V__("duration", options.duration, T.NON_NEGATIVE_INT, _PROPERTY_VALIDATOR.RULE.CAN_BE_EMPTY);
    if (!AR.isDefined(duration)) {
      duration = -1;
    }
    var record = this._super(options);
    var id = AR.__newId__(this);
    AR.i.callAsync({
      is: "AR.i.modelAnimationInterface.createModelAnimation", objectId: id, modelId: model.__id,
      animationId: animationId, duration: duration,
      onStartTriggerActive: record.onStartActive, onFinishTriggerActive: record.onFinishActive
    });
    AR.om.registerObjectForID(id, this);
  }
});

AR.AnimationGroup = AR.Animation.extend({
  init: function (type, animations, options) {
    if (!AR.CONST.ANIMATION_GROUP_TYPE.isValidAnimationGroupType(type)) {
      throw AR.EXCEPTION.create(String(type), AR.EXCEPTION.TYPE.OBJECT, "AR.CONST.ANIMATION_GROUP_TYPE",
                                AR.__typeName__(type));
    }
    animations = AR.__V__("animations", animations,
                          { type: _PROPERTY_VALIDATOR.TYPE.ARRAY, ofType: AR.Animation }).slice();
    var record = this._super(options);
    var id = AR.__newId__(this);
    AR.i.callAsync({
      is: "AR.i.animationGroupInterface.createAnimationGroup", objectId: id, type: type,
      animationIds: AR.__toJSONString__(AR.om.__getIds__(animations)),
      onStartTriggerActive: record.onStartActive, onFinishTriggerActive: record.onFinishActive
    });
    AR.om.registerObjectForID(id, this);
  },

});

AR.EasingCurve = AR.QuorvelObject.extend({
  init: function (type, options) {
    this._super();
    options = options || {};
    this.type = type;
    var self = this;
    ["amplitude", "overshoot", "period"].forEach(function (name) {
      if (AR.isDefined(options[name])) {
        self[name] = options[name];
      }
    });
  }
});
