// The drawable lists of an AR object. Every change sends the whole new list as ids.
AR.__DRAWABLE_KINDS__ = {
  cam: {
    klass: function () { return AR.Drawable; },
    applies: function () { return true; },
    key: "AR.i.arObjectInterface.setCamDrawables", member: "camDrawableIds", method: "CamDrawable"
  },
  radar: {
    klass: function () { return AR.Drawable2D; },
    applies: function (owner) { return AR.GeoObject !== undefined && owner instanceof AR.GeoObject; },
    key: "AR.i.geoObjectInterface.setRadarDrawables", member: "radarDrawableIds", method: "RadarDrawable"
  },
  indicator: {
    klass: function () { return AR.Drawable2D; },
    applies: function (owner) { return AR.GeoObject !== undefined && owner instanceof AR.GeoObject; },
    key: "AR.i.geoObjectInterface.setIndicatorDrawables", member: "indicatorDrawableIds",
    method: "IndicatorDrawable"
  },
  initialization: {
    klass: function () { return AR.Drawable; },
    applies: function (owner) { return AR.InstantTrackable !== undefined && owner instanceof AR.InstantTrackable; },
    key: "AR.i.instantTrackableInterface.setInitializationDrawables", member: "initializationDrawableIds",
    method: "InitializationDrawable"
  }
};
AR.__DRAWABLE_KIND_NAMES__ = Object.keys(AR.__DRAWABLE_KINDS__);
AR.__validDrawableList__ = function (name, value) {
  return AR.__V__("drawables." + name, value,
                  { type: _PROPERTY_VALIDATOR.TYPE.ARRAY_OR_PROPERTY, ofType: AR.__DRAWABLE_KINDS__[name].klass() }).slice();
};
AR.ARObjectDrawables = PClass.create({
  init: function (owner, options) {
    options = options || {};
    var lists = { cam: [], radar: [], indicator: [], initialization: [] };
    AR.__fieldsOf__(this, { owner: owner, lists: lists });
    var names = AR.__DRAWABLE_KIND_NAMES__;
    for (var i = 0; i < names.length; i++) {
      if (AR.isDefined(options[names[i]]) && AR.__DRAWABLE_KINDS__[names[i]].applies(owner)) {
        lists[names[i]] = AR.__validDrawableList__(names[i], options[names[i]]);
      }
    }
  },

  __lists__: function () {
    return this.__fields__.lists;
  },

  __sendList__: function (name) {
    var kind = AR.__DRAWABLE_KINDS__[name];
    var fields = this.__fields__;
    var request = { is: kind.key, objectId: fields.owner.__id };
    request[kind.member] = AR.__toJSONString__(AR.om.__getIds__(fields.lists[name]));
    AR.i.callAsync(request);
  }
});
AR.__DRAWABLE_KIND_NAMES__.forEach(function (name) {
  var kind = AR.__DRAWABLE_KINDS__[name];
  var prototype = AR.ARObjectDrawables.prototype;
  AR.__protoProperty__(prototype, name, function () {
    return this.__fields__.lists[name];
  }, function (value) {
    var fields = this.__fields__;
    if (!kind.applies(fields.owner)) {
      return;
    }
    fields.lists[name] = AR.__validDrawableList__(name, value);
    this.__sendList__(name);
  });
  prototype["add" + kind.method] = function (drawables, position) {
    var fields = this.__fields__;
    if (!kind.applies(fields.owner)) {
      return;
    }
    fields.lists[name] = fields.owner.__addDrawable(fields.lists[name], drawables, position, kind.klass());
    this.__sendList__(name);
  };
  prototype["remove" + kind.method] = function (drawableOrIndex) {
    var fields = this.__fields__;
    if (!kind.applies(fields.owner)) {
      return;
    }
    fields.lists[name] = fields.owner.__removeDrawable(fields.lists[name], drawableOrIndex, kind.klass());
    this.__sendList__(name);
  };
});

// Base of everything placed in the world. Subclasses create the native object, take the id and
// put the record answered by init (the object's fields) into their create request.
AR.ARObject = AR.QuorvelObject.extend({
  init: function (options) {
    this._super();
    var V = AR.__V__;
    var T = _PROPERTY_VALIDATOR.TYPE;
    var R = _PROPERTY_VALIDATOR.RULE;
    options = options || {};
    var fields = this.__fields__;
    fields.handlers = null;
    var enabled = V("enabled", options.enabled, T.BOOLEAN, R.CAN_BE_EMPTY);
    fields.enabled = AR.isDefined(enabled) ? enabled : true;
    var renderingOrder = V("renderingOrder", options.renderingOrder, T.NUMERIC, R.CAN_BE_EMPTY);
    fields.renderingOrder = AR.isDefined(renderingOrder) ? renderingOrder : 0;
    AR.__handlersInto__(fields, options, AR.__DRAWABLE_HANDLERS__, null);
    fields.drawables = new AR.ARObjectDrawables(this, options.drawables);
    return fields;
  },

  isVisible: function () {
    return AR.i.callSync({ is: "AR.i.arObjectInterface.isVisible", objectId: this.__id });
  },

  __addDrawable: function (list, drawables, position, klass) {
    var added = AR.__V__("drawable", drawables, { type: _PROPERTY_VALIDATOR.TYPE.ARRAY_OR_PROPERTY, ofType: klass });
    var next = list.slice();
    if (position === undefined || position === null) {
      return next.concat(added);
    }
    if (!AR.VALIDATE.isWholeNumber(position)) {
      throw AR.EXCEPTION.create("position", AR.EXCEPTION.TYPE.INT);
    }
    if (position < 0) {
      throw AR.EXCEPTION.create("position", AR.EXCEPTION.TYPE.RANGE, "[0, Infinity)");
    }
    Array.prototype.splice.apply(next, [position, 0].concat(added));
    return next;
  },

  __removeDrawable: function (list, drawableOrIndex, klass) {
    var next = list.slice();
    if (AR.VALIDATE.isNumeric(drawableOrIndex)) {
      if (!AR.VALIDATE.isWholeNumber(drawableOrIndex)) {
        throw AR.EXCEPTION.create("index", AR.EXCEPTION.TYPE.INT);
      }
      if (drawableOrIndex < 0) {
        throw AR.EXCEPTION.create("index", AR.EXCEPTION.TYPE.RANGE, "[0, Infinity)");
      }
      next.splice(drawableOrIndex, 1);
      return next;
    }
    var removed = AR.__V__("drawable", drawableOrIndex,
                           { type: _PROPERTY_VALIDATOR.TYPE.ARRAY_OR_PROPERTY, ofType: klass });
    return next.filter(function (d) { return removed.indexOf(d) < 0; });
  },

  // The members of the AR object part of a create request.
  __objectCreateMembers__: function (record, request) {
    request.enabled = record.enabled;
    request.renderingOrder = record.renderingOrder;
    request.camDrawableIds = AR.__toJSONString__(AR.om.__getIds__(record.drawables.__fields__.lists.cam));
    var names = AR.__DRAWABLE_HANDLERS__;
    var members = AR.__DRAWABLE_TRIGGER_MEMBERS__;
    var handlers = record.handlers;
    for (var i = 0; i < names.length; i++) {
      request[members[i]] = handlers ? AR.isDefined(handlers[names[i]]) : false;
    }
    return request;
  }
});
(function (prototype) {
  var V = AR.__V__;
  var T = _PROPERTY_VALIDATOR.TYPE;
  AR.__protoProperty__(prototype, "enabled", function () {
    return this.__fields__.enabled;
  }, function (value) {
    var fields = this.__fields__;
    fields.enabled = V("enabled", value, T.BOOLEAN);
    AR.i.callAsync({ is: "AR.i.arObjectInterface.setEnabled", enabled: fields.enabled, objectId: this.__id });
  });
  AR.__protoProperty__(prototype, "renderingOrder", function () {
    return this.__fields__.renderingOrder;
  }, function (value) {
    var fields = this.__fields__;
    fields.renderingOrder = V("renderingOrder", value, T.NUMERIC);
    AR.i.callAsync({ is: "AR.i.arObjectInterface.setRenderingOrder", renderingOrder: fields.renderingOrder,
                     objectId: this.__id });
  });
  AR.__DRAWABLE_HANDLERS__.forEach(function (name) {
    AR.__protoHandler__(prototype, name, "AR.i.arObjectInterface.set" + AR.__capitalised__(name) + "TriggerActive");
  });
  AR.__protoReadOnly__(prototype, "drawables", function () { return this.__fields__.drawables; });
})(AR.ARObject.prototype);

// Keeps an object on screen inside a page element ("snap to screen"). The element's box, as
// fractions of the window, goes to the engine; after a resize or rotation the layout settles
// over a few frames, so the box is measured again every 10 ms for 250 ms. The listeners that
// do so exist only while the snapper has an element: an AR object without one (nearly all)
// costs its values and nothing more.
AR.__emptySnapBox__ = function () {
  return { id: "", left: 0, right: 0, top: 0, bottom: 0 };
};
AR.ScreenSnapper = PClass.create({
  POLL_INTERVAL_MS: 10,
  POLL_DURATION_MS: 250,

  init: function (owner, options) {
    var V = AR.__V__;
    var T = _PROPERTY_VALIDATOR.TYPE;
    var R = _PROPERTY_VALIDATOR.RULE;
    if (options === undefined || options === null) {
      options = {};
    }
    if (Object.prototype.toString.call(options) !== "[object Object]") {
      throw AR.EXCEPTION.create("snapToScreen", AR.EXCEPTION.TYPE.OBJECT, "Object", typeof options);
    }
    var fields = AR.__fieldsOf__(this, {
      owner: owner,
      enabled: false,
      enableDelayed: -1,
      enabledOnExitFieldOfVision: false,
      snapContainer: null,
      onSnappedToScreen: null,
      onDelayedSnapInterruption: null,
      box: null,
      lastSent: null,
      live: null
    });
    var given = function (name, type) {
      var value = V("snapToScreen." + name, options[name], type, R.CAN_BE_EMPTY);
      if (AR.isDefined(value)) {
        fields[name] = value;
      }
    };
    given("enabled", T.BOOLEAN);
    given("enableDelayed", T.NUMERIC);
    given("enabledOnExitFieldOfVision", T.BOOLEAN);
    given("snapContainer", T.DOM_ELEMENT);
    given("onSnappedToScreen", T.FUNCTION);
    given("onDelayedSnapInterruption", T.FUNCTION);
    fields.box = AR.__emptySnapBox__();
    if (fields.snapContainer) {
      this.__listen__(fields.snapContainer);
      fields.box = this.__measure__();
    }
    // The first box travels in the owner's create request.
    fields.lastSent = AR.__toJSONString__(fields.box);
  },

  __measure__: function () {
    var element = this.__fields__.snapContainer;
    if (!element) {
      return AR.__emptySnapBox__();
    }
    var rect = element.getBoundingClientRect();
    var doc = document.documentElement;
    var body = document.body;
    var width = window.innerWidth || (doc && doc.clientWidth) || (body && body.clientWidth) || 1;
    var height = window.innerHeight || (doc && doc.clientHeight) || (body && body.clientHeight) || 1;
    return {
      id: element.id || "",
      right: rect.right / width,
      top: rect.top / height,
      left: rect.left / width,
      bottom: rect.bottom / height
    };
  },

  __sendBox__: function () {
    var fields = this.__fields__;
    var box = fields.box;
    var text = AR.__toJSONString__(box);
    if (text === fields.lastSent) {
      return;
    }
    fields.lastSent = text;
    AR.i.callAsync({
      is: "AR.i.arObjectInterface.setSnapToScreenBoundingBox",
      snapContainerId: box.id,
      snapPositionRight: box.right,
      snapPositionTop: box.top,
      snapPositionLeft: box.left,
      snapPositionBottom: box.bottom,
      objectId: fields.owner.__id
    });
  },

  // The listeners of a snapper with an element: the window's layout changes and the element's
  // own, and its touches, which the page's click handling does not see.
  __listen__: function (element) {
    var self = this;
    var fields = this.__fields__;
    var live = fields.live;
    if (live === null) {
      live = { pollInterval: null, pollEnd: null, element: null };
      live.stopPolling = function () {
        if (live.pollInterval !== null) {
          clearInterval(live.pollInterval);
          live.pollInterval = null;
        }
        if (live.pollEnd !== null) {
          clearTimeout(live.pollEnd);
          live.pollEnd = null;
        }
      };
      live.onLayoutChange = function () {
        if (!fields.snapContainer) {
          return;
        }
        live.stopPolling();
        live.pollInterval = setInterval(function () {
          fields.box = self.__measure__();
          self.__sendBox__();
        }, self.POLL_INTERVAL_MS);
        live.pollEnd = setTimeout(live.stopPolling, self.POLL_DURATION_MS);
      };
      live.onTouchEnd = function (event) {
        AR.js.click.executePlatformClick(event);
      };
      fields.live = live;
      window.addEventListener("orientationchange", live.onLayoutChange, false);
      window.addEventListener("resize", live.onLayoutChange, false);
    }
    if (live.element) {
      live.element.removeEventListener("touchend", live.onTouchEnd, false);
      live.element.removeEventListener("resize", live.onLayoutChange, false);
    }
    live.element = element;
    element.addEventListener("touchend", live.onTouchEnd, false);
    element.addEventListener("resize", live.onLayoutChange, false);
  },

  __release__: function () {
    var live = this.__fields__.live;
    if (live === null) {
      return;
    }
    live.stopPolling();
    window.removeEventListener("orientationchange", live.onLayoutChange, false);
    window.removeEventListener("resize", live.onLayoutChange, false);
    if (live.element) {
      live.element.removeEventListener("touchend", live.onTouchEnd, false);
      live.element.removeEventListener("resize", live.onLayoutChange, false);
    }
    this.__fields__.live = null;
  }
});
(function (prototype) {
  var V = AR.__V__;
  var T = _PROPERTY_VALIDATOR.TYPE;
  var R = _PROPERTY_VALIDATOR.RULE;
  var simple = function (name, type, key, member) {
    AR.__protoProperty__(prototype, name, function () {
      return this.__fields__[name];
    }, function (value) {
      var fields = this.__fields__;
      fields[name] = V("snapToScreen." + name, value, type);
      var request = { is: key };
      request[member] = fields[name];
      request.objectId = fields.owner.__id;
      AR.i.callAsync(request);
    });
  };
  simple("enabled", T.BOOLEAN, "AR.i.arObjectInterface.setSnapToScreenEnabled", "snapToScreenEnabled");
  simple("enableDelayed", T.NUMERIC, "AR.i.arObjectInterface.setScreenSnapDelay", "screenSnapDelay");
  simple("enabledOnExitFieldOfVision", T.BOOLEAN, "AR.i.imageTrackableInterface.enabledOnExitFieldOfVision",
         "enabledOnExitFieldOfVision");
  var handler = function (name, key) {
    AR.__protoProperty__(prototype, name, function () {
      return this.__fields__[name];
    }, function (value) {
      var fields = this.__fields__;
      value = V("snapToScreen." + name, value, T.FUNCTION, R.CAN_BE_EMPTY);
      fields[name] = AR.isDefined(value) ? value : null;
      var request = { is: key };
      request[name + "TriggerActive"] = fields[name] !== null;
      request.objectId = fields.owner.__id;
      AR.i.callAsync(request);
    });
  };
  handler("onSnappedToScreen", "AR.i.arObjectInterface.setOnSnappedToScreenTriggerActive");
  handler("onDelayedSnapInterruption", "AR.i.arObjectInterface.setOnDelayedSnapInterruptionTriggerActive");
  AR.__protoProperty__(prototype, "snapContainer", function () {
    return this.__fields__.snapContainer;
  }, function (value) {
    var fields = this.__fields__;
    value = V("snapToScreen.snapContainer", value, T.DOM_ELEMENT);
    fields.snapContainer = value;
    this.__listen__(value);
    fields.box = this.__measure__();
    this.__sendBox__();
  });
  AR.__protoReadOnly__(prototype, "resolvedBoundingBox", function () { return this.__fields__.box; });
})(AR.ScreenSnapper.prototype);

// The snap-to-screen members of a create request.
AR.__snapCreateMembers__ = function (snapper, request) {
  var box = snapper.resolvedBoundingBox;
  request.snapToScreenEnabled = snapper.enabled;
  request.screenSnapDelay = snapper.enableDelayed;
  request.snapToScreenEnabledOnExitFieldOfVision = snapper.enabledOnExitFieldOfVision;
  request.snapContainerId = box.id;
  request.snapPositionLeft = box.left;
  request.snapPositionRight = box.right;
  request.snapPositionTop = box.top;
  request.snapPositionBottom = box.bottom;
  request.onSnappedToScreenTriggerActive = snapper.onSnappedToScreen !== null;
  request.onDelayedSnapInterruptionTriggerActive = snapper.onDelayedSnapInterruption !== null;
  return request;
};

// An object that the application places through a native positionable of the given name.
AR.__FIELD_OF_VISION_HANDLERS__ = ["onEnterFieldOfVision", "onExitFieldOfVision"];
AR.Positionable = AR.ARObject.extend({
  init: function (name, options) {
    options = options || {};
    var record = this._super(options);
    var fields = this.__fields__;
    AR.__handlersInto__(fields, options, AR.__FIELD_OF_VISION_HANDLERS__, options.triggers || {});
    fields.snapToScreen = new AR.ScreenSnapper(this, options.snapToScreen);
    var id = AR.om.createObjectID();
    fields.id = id;
    fields.name = name;
    var request = { is: "AR.i.positionableInterface.createPositionable", objectId: id, name: name };
    this.__objectCreateMembers__(record, request);
    AR.__snapCreateMembers__(fields.snapToScreen, request);
    request.onEnterFieldOfVisionTriggerActive = AR.__handlerOf__(this, "onEnterFieldOfVision") !== null;
    request.onExitFieldOfVisionTriggerActive = AR.__handlerOf__(this, "onExitFieldOfVision") !== null;
    AR.i.callAsync(request);
    AR.om.registerObjectForID(id, this);
  },

  destroy: function (quiet) {
    if (this.snapToScreen && typeof this.snapToScreen.__release__ === "function") {
      this.snapToScreen.__release__();
    }
    this._super(quiet);
  }
});
AR.__protoReadOnly__(AR.Positionable.prototype, "name", function () { return this.__fields__.name; });
AR.__protoReadOnly__(AR.Positionable.prototype, "snapToScreen", function () { return this.__fields__.snapToScreen; });
AR.__FIELD_OF_VISION_HANDLERS__.forEach(function (h) {
  AR.__protoHandler__(AR.Positionable.prototype, h, "AR.i.positionableInterface.set" + AR.__capitalised__(h) + "TriggerActive",
                      true);
});
