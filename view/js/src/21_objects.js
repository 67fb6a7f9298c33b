// The drawable lists of an AR object. Every change sends the whole new list as ids.
AR.ARObjectDrawables = PClass.create({
  init: function (owner, options) {
    var self = this;
    options = options || {};
    var lists = { cam: [], radar: [], indicator: [], initialization: [] };
    var kinds = {
      cam: {
        klass: function () { return AR.Drawable; },
        applies: function () { return true; },
        key: "AR.i.arObjectInterface.setCamDrawables", member: "camDrawableIds", method: "CamDrawable"
      },
      radar: {
        klass: function () { return AR.Drawable2D; },
        applies: function () { return AR.GeoObject !== undefined && owner instanceof AR.GeoObject; },
        key: "AR.i.geoObjectInterface.setRadarDrawables", member: "radarDrawableIds", method: "RadarDrawable"
      },
      indicator: {
        klass: function () { return AR.Drawable2D; },
        applies: function () { return AR.GeoObject !== undefined && owner instanceof AR.GeoObject; },
        key: "AR.i.geoObjectInterface.setIndicatorDrawables", member: "indicatorDrawableIds",
        method: "IndicatorDrawable"
      },
      initialization: {
        klass: function () { return AR.Drawable; },
        applies: function () { return AR.InstantTrackable !== undefined && owner instanceof AR.InstantTrackable; },
        key: "AR.i.instantTrackableInterface.setInitializationDrawables", member: "initializationDrawableIds",
        method: "InitializationDrawable"
      }
    };
    var sendList = function (name) {
      var request = { is: kinds[name].key, objectId: owner.__id };
      request[kinds[name].member] = AR.__toJSONString__(AR.om.__getIds__(lists[name]));
      AR.i.callAsync(request);
    };
    var validated = function (name, value) {
      return AR.__V__("drawables." + name, value,
                      { type: _PROPERTY_VALIDATOR.TYPE.ARRAY_OR_PROPERTY, ofType: kinds[name].klass() }).slice();
    };
    Object.keys(kinds).forEach(function (name) {
      var kind = kinds[name];
      if (AR.isDefined(options[name]) && kind.applies()) {
        lists[name] = validated(name, options[name]);
      }
      AR.__property__(self, name, function () { return lists[name]; }, function (value) {
        if (!kind.applies()) {
          return;
        }
        lists[name] = validated(name, value);
        sendList(name);
      });
      self["add" + kind.method] = function (drawables, position) {
        if (!kind.applies()) {
          return;
        }
        lists[name] = owner.__addDrawable(lists[name], drawables, position, kind.klass());
        sendList(name);
      };
      self["remove" + kind.method] = function (drawableOrIndex) {
        if (!kind.applies()) {
          return;
        }
        lists[name] = owner.__removeDrawable(lists[name], drawableOrIndex, kind.klass());
        sendList(name);
      };
    });
    this.__lists__ = function () { return lists; };
  }
});

// Base of everything placed in the world. Subclasses create the native object, take the id and
// put the record answered by init into their create request.
AR.ARObject = AR.QuorvelObject.extend({
  init: function (options) {
    this._super();
    var self = this;
    var V = AR.__V__;
    var T = _PROPERTY_VALIDATOR.TYPE;
    var R = _PROPERTY_VALIDATOR.RULE;
    options = options || {};
    var send = function (request) {
      request.objectId = self.__id;
      AR.i.callAsync(request);
    };
    var enabled = V("enabled", options.enabled, T.BOOLEAN, R.CAN_BE_EMPTY);
    enabled = AR.isDefined(enabled) ? enabled : true;
    var renderingOrder = V("renderingOrder", options.renderingOrder, T.NUMERIC, R.CAN_BE_EMPTY);
    renderingOrder = AR.isDefined(renderingOrder) ? renderingOrder : 0;
    var handlerNames = ["onClick"].concat(AR.__GESTURES__);
    var handlers = {};
    handlerNames.forEach(function (name) {
      var value = V(name, options[name], T.FUNCTION, R.CAN_BE_EMPTY);
      handlers[name] = AR.isDefined(value) ? value : null;
    });
    var drawables = new AR.ARObjectDrawables(this, options.drawables);

    AR.__property__(this, "enabled", function () { return enabled; }, function (value) {
      enabled = V("enabled", value, T.BOOLEAN);
      send({ is: "AR.i.arObjectInterface.setEnabled", enabled: enabled });
    });
    AR.__property__(this, "renderingOrder", function () { return renderingOrder; }, function (value) {
      renderingOrder = V("renderingOrder", value, T.NUMERIC);
      send({ is: "AR.i.arObjectInterface.setRenderingOrder", renderingOrder: renderingOrder });
    });
    handlerNames.forEach(function (name) {
      AR.__property__(self, name, function () { return handlers[name]; }, function (value) {
        value = V(name, value, T.FUNCTION, R.CAN_BE_EMPTY);
        handlers[name] = AR.isDefined(value) ? value : null;
        var request = { is: "AR.i.arObjectInterface.set" + AR.__capitalised__(name) + "TriggerActive" };
        request[name + "TriggerActive"] = handlers[name] !== null;
        send(request);
      });
    });
    AR.__readOnly__(this, "drawables", function () { return drawables; });

    var record = { object: this, drawables: drawables, enabled: enabled, renderingOrder: renderingOrder };
    handlerNames.forEach(function (name) {
      record[name + "TriggerActive"] = handlers[name] !== null;
    });
    return record;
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
    request.camDrawableIds = AR.__toJSONString__(AR.om.__getIds__(record.drawables.cam));
    ["onClick"].concat(AR.__GESTURES__).forEach(function (name) {
      request[name + "TriggerActive"] = record[name + "TriggerActive"];
    });
    return request;
  }
});

// Keeps an object on screen inside a page element ("snap to screen"). The element's box, as
// fractions of the window, goes to the engine; after a resize or rotation the layout settles
// over a few frames, so the box is measured again every 10 ms for 250 ms.
AR.ScreenSnapper = PClass.create({
  POLL_INTERVAL_MS: 10,
  POLL_DURATION_MS: 250,

  init: function (owner, options) {
    var self = this;
    var V = AR.__V__;
    var T = _PROPERTY_VALIDATOR.TYPE;
    var R = _PROPERTY_VALIDATOR.RULE;
    if (options === undefined || options === null) {
      options = {};
    }
    if (Object.prototype.toString.call(options) !== "[object Object]") {
      throw AR.EXCEPTION.create("snapToScreen", AR.EXCEPTION.TYPE.OBJECT, "Object", typeof options);
    }
    var send = function (request) {
      request.objectId = owner.__id;
      AR.i.callAsync(request);
    };
    var state = {
      enabled: false,
      enableDelayed: -1,
      enabledOnExitFieldOfVision: false,
      snapContainer: null,
      onSnappedToScreen: null,
      onDelayedSnapInterruption: null
    };
    var given = function (name, type) {
      var value = V("snapToScreen." + name, options[name], type, R.CAN_BE_EMPTY);
      if (AR.isDefined(value)) {
        state[name] = value;
      }
    };
    given("enabled", T.BOOLEAN);
    given("enableDelayed", T.NUMERIC);
    given("enabledOnExitFieldOfVision", T.BOOLEAN);
    given("snapContainer", T.DOM_ELEMENT);
    given("onSnappedToScreen", T.FUNCTION);
    given("onDelayedSnapInterruption", T.FUNCTION);

    var box = { id: "", left: 0, right: 0, top: 0, bottom: 0 };
    var lastSent = null;
    var measure = function () {
      var element = state.snapContainer;
      if (!element) {
        return { id: "", left: 0, right: 0, top: 0, bottom: 0 };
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
    };
    var sendBox = function () {
      var text = AR.__toJSONString__(box);
      if (text === lastSent) {
        return;
      }
      lastSent = text;
      send({
        is: "AR.i.arObjectInterface.setSnapToScreenBoundingBox",
        snapContainerId: box.id,
        snapPositionRight: box.right,
        snapPositionTop: box.top,
        snapPositionLeft: box.left,
        snapPositionBottom: box.bottom
      });
    };
    var pollInterval = null;
    var pollEnd = null;
    var stopPolling = function () {
      if (pollInterval !== null) {
        clearInterval(pollInterval);
        pollInterval = null;
      }
      if (pollEnd !== null) {
        clearTimeout(pollEnd);
        pollEnd = null;
      }
    };
    var onLayoutChange = function () {
      if (!state.snapContainer) {
        return;
      }
      stopPolling();
      pollInterval = setInterval(function () {
        box = measure();
        sendBox();
      }, self.POLL_INTERVAL_MS);
      pollEnd = setTimeout(stopPolling, self.POLL_DURATION_MS);
    };
    var onTouchEnd = function (event) {
      AR.js.click.executePlatformClick(event);
    };
    var attach = function (element) {
      element.addEventListener("touchend", onTouchEnd, false);
      element.addEventListener("resize", onLayoutChange, false);
    };
    var detach = function (element) {
      element.removeEventListener("touchend", onTouchEnd, false);
      element.removeEventListener("resize", onLayoutChange, false);
    };
    window.addEventListener("orientationchange", onLayoutChange, false);
    window.addEventListener("resize", onLayoutChange, false);
    if (state.snapContainer) {
      attach(state.snapContainer);
      box = measure();
    }
    // The first box travels in the owner's create request.
    lastSent = AR.__toJSONString__(box);
    this.__release__ = function () {
      stopPolling();
      window.removeEventListener("orientationchange", onLayoutChange, false);
      window.removeEventListener("resize", onLayoutChange, false);
      if (state.snapContainer) {
        detach(state.snapContainer);
      }
    };

    var simple = function (name, type, key, member) {
      AR.__property__(self, name, function () { return state[name]; }, function (value) {
        state[name] = V("snapToScreen." + name, value, type);
        var request = { is: key };
        request[member] = state[name];
        send(request);
      });
    };
    simple("enabled", T.BOOLEAN, "AR.i.arObjectInterface.setSnapToScreenEnabled", "snapToScreenEnabled");
    simple("enableDelayed", T.NUMERIC, "AR.i.arObjectInterface.setScreenSnapDelay", "screenSnapDelay");
    simple("enabledOnExitFieldOfVision", T.BOOLEAN, "AR.i.imageTrackableInterface.enabledOnExitFieldOfVision",
           "enabledOnExitFieldOfVision");
    var handler = function (name, key) {
      AR.__property__(self, name, function () { return state[name]; }, function (value) {
        value = V("snapToScreen." + name, value, T.FUNCTION, R.CAN_BE_EMPTY);
        state[name] = AR.isDefined(value) ? value : null;
        var request = { is: key };
        request[name + "TriggerActive"] = state[name] !== null;
        send(request);
      });
    };
    handler("onSnappedToScreen", "AR.i.arObjectInterface.setOnSnappedToScreenTriggerActive");
    handler("onDelayedSnapInterruption", "AR.i.arObjectInterface.setOnDelayedSnapInterruptionTriggerActive");
    AR.__property__(this, "snapContainer", function () { return state.snapContainer; }, function (value) {
      value = V("snapToScreen.snapContainer", value, T.DOM_ELEMENT);
      if (state.snapContainer) {
        detach(state.snapContainer);
      }
      state.snapContainer = value;
      attach(value);
      box = measure();
      sendBox();
    });
    AR.__readOnly__(this, "resolvedBoundingBox", function () { return box; });
  }
});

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
AR.Positionable = AR.ARObject.extend({
  init: function (name, options) {
    options = options || {};
    var self = this;
    var V = AR.__V__;
    var T = _PROPERTY_VALIDATOR.TYPE;
    var R = _PROPERTY_VALIDATOR.RULE;
    var record = this._super(options);
    var triggers = options.triggers || {};
    var handlers = {};
    ["onEnterFieldOfVision", "onExitFieldOfVision"].forEach(function (h) {
      var value = V(h, options[h] !== undefined ? options[h] : triggers[h], T.FUNCTION, R.CAN_BE_EMPTY);
      handlers[h] = AR.isDefined(value) ? value : null;
    });
    var snapper = new AR.ScreenSnapper(this, options.snapToScreen);
    var id = AR.om.createObjectID();
    AR.__readOnly__(this, "__id", function () { return id; });
    AR.__readOnly__(this, "name", function () { return name; });
    AR.__readOnly__(this, "snapToScreen", function () { return snapper; });
    ["onEnterFieldOfVision", "onExitFieldOfVision"].forEach(function (h) {
      AR.__property__(self, h, function () { return handlers[h]; }, function (value) {
        value = V(h, value, T.FUNCTION, R.CAN_BE_EMPTY);
        handlers[h] = AR.isDefined(value) ? value : null;
        var request = { is: "AR.i.positionableInterface.set" + AR.__capitalised__(h) + "TriggerActive", objectId: id };
        request[h + "TriggerActive"] = handlers[h] !== null;
        AR.i.callAsync(request);
      });
    });
    var request = { is: "AR.i.positionableInterface.createPositionable", objectId: id, name: name };
    this.__objectCreateMembers__(record, request);
    AR.__snapCreateMembers__(snapper, request);
    request.onEnterFieldOfVisionTriggerActive = handlers.onEnterFieldOfVision !== null;
    request.onExitFieldOfVisionTriggerActive = handlers.onExitFieldOfVision !== null;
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
