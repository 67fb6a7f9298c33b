// Locations: absolute ones (latitude, longitude, altitude) and offsets in metres from another
// location or from the user. The engine works out where they are on screen.
AR.Location = AR.QuorvelObject.extend({
  init: function () {
    this._super();
  },

  distanceTo: function (location) {
    location = AR.__V__("location", location, { type: _PROPERTY_VALIDATOR.TYPE.CLASS, ofType: AR.Location });
    return AR.i.callSync({ is: "AR.i.locationInterface.distanceTo", objectId: this.__id, locationId: location.__id });
  },

  // The engine answers a negative distance while it does not know where the user is.
  distanceToUser: function () {
    var distance = AR.i.callSync({ is: "AR.i.locationInterface.distanceToUser", objectId: this.__id });
    return typeof distance === "number" && distance < 0 ? undefined : distance;
  }
});

// Coordinates are compared as "inside the range" so that NaN, which fails every comparison, is
// refused like a value out of range; infinite altitudes likewise.
AR.__coordinate__ = function (name, value, low, high) {
  if (!AR.VALIDATE.isNumeric(value)) {
    throw AR.EXCEPTION.create(name, AR.EXCEPTION.TYPE.FLOAT);
  }
  if (!(value >= low && value <= high)) {
    throw AR.EXCEPTION.create(name, AR.EXCEPTION.TYPE.RANGE, "[" + low + ", " + high + "]");
  }
  return value;
};
AR.__altitude__ = function (value) {
  if (!AR.VALIDATE.isNumeric(value)) {
    throw AR.EXCEPTION.create("altitude", AR.EXCEPTION.TYPE.FLOAT);
  }
  if (!isFinite(value)) {
    throw AR.EXCEPTION.create("altitude", AR.EXCEPTION.TYPE.RANGE, "(-infinity, infinity)");
  }
  return value;
};

// A getter that answers the engine's value while an animation drives the property.
AR.__animatedGetter__ = function (self, name, getKey, state) {
  return function () {
    if (self.__isDirty(name)) {
      return AR.i.__askForObject__(getKey, self.__id);
    }
    return state[name];
  };
};

AR.GeoLocation = AR.Location.extend({
  init: function (latitude, longitude, altitude, options) {
    this._super();
    var self = this;
    options = options || {};
    var state = {
      latitude: AR.__coordinate__("latitude", latitude, -90, 90),
      longitude: AR.__coordinate__("longitude", longitude, -180, 180),
      altitude: AR.isDefined(altitude) ? AR.__altitude__(altitude) : AR.CONST.UNKNOWN_ALTITUDE
    };
    var handlers = AR.__handlersFrom__(options, ["onError"]);
    var id = AR.__newId__(this);
    var checks = {
      latitude: function (v) { return AR.__coordinate__("latitude", v, -90, 90); },
      longitude: function (v) { return AR.__coordinate__("longitude", v, -180, 180); },
      altitude: AR.__altitude__
    };
    ["latitude", "longitude", "altitude"].forEach(function (name) {
      var cap = AR.__capitalised__(name);
      AR.__property__(self, name, AR.__animatedGetter__(self, name, "AR.i.geoLocationInterface.get" + cap, state),
                      function (value) {
                        state[name] = checks[name](value);
                        var request = { is: "AR.i.geoLocationInterface.set" + cap, objectId: id };
                        request[name] = state[name];
                        AR.i.callAsync(request);
                      });
    });
    AR.__handlerProperty__(this, "onError", "AR.i.geoLocationInterface.setOnErrorTriggerActive", handlers);
    AR.i.callAsync({
      is: "AR.i.geoLocationInterface.createGeoLocation", objectId: id, latitude: state.latitude,
      longitude: state.longitude, altitude: state.altitude, onErrorTriggerActive: handlers.onError !== null
    });
    AR.om.registerObjectForID(id, this);
  }
});

AR.RelativeLocation = AR.Location.extend({
  init: function (location, northing, easting, altitudeDelta) {
    this._super();
    var self = this;
    var V = AR.__V__;
    var T = _PROPERTY_VALIDATOR.TYPE;
    var R = _PROPERTY_VALIDATOR.RULE;
    var checkLocation = function (value) {
      value = V("location", value, { type: T.CLASS, ofType: AR.Location }, R.CAN_BE_EMPTY);
      return AR.isDefined(value) ? value : null;
    };
    var delta = function (value) {
      value = V("altitudeDelta", value, T.NUMERIC, R.CAN_BE_EMPTY);
      return AR.isDefined(value) ? value : 0;
    };
    var checks = {
      northing: function (v) { return V("northing", v, T.NUMERIC); },
      easting: function (v) { return V("easting", v, T.NUMERIC); },
      altitudeDelta: delta
    };
    var state = {
      location: checkLocation(location),
      northing: checks.northing(northing),
      easting: checks.easting(easting),
      altitudeDelta: delta(altitudeDelta)
    };
    var id = AR.__newId__(this);
    AR.__property__(this, "location", function () { return state.location; }, function (value) {
      state.location = checkLocation(value);
      if (state.location === null) {
        AR.i.callAsync({ is: "AR.i.relativeLocationInterface.setLocationRelativeToUser", objectId: id });
      } else {
        AR.i.callAsync({ is: "AR.i.relativeLocationInterface.setLocation", objectId: id, locationId: state.location.__id });
      }
    });
    ["northing", "easting", "altitudeDelta"].forEach(function (name) {
      var cap = AR.__capitalised__(name);
      AR.__property__(self, name, AR.__animatedGetter__(self, name, "AR.i.relativeLocationInterface.get" + cap, state),
                      function (value) {
                        state[name] = checks[name](value);
                        var request = { is: "AR.i.relativeLocationInterface.set" + cap, objectId: id };
                        request[name] = state[name];
                        AR.i.callAsync(request);
                      });
    });
    var request = {
      is: "AR.i.relativeLocationInterface.createRelativeLocationToUser", objectId: id,
      northing: state.northing, easting: state.easting, altitudeDelta: state.altitudeDelta
    };
    if (state.location !== null) {
      request.is = "AR.i.relativeLocationInterface.createRelativeLocation";
      request.locationId = state.location.__id;
    }
    AR.i.callAsync(request);
    AR.om.registerObjectForID(id, this);
  }
});

// An AR object placed at one or more locations, with drawables on the camera view, the radar and
// the edge-of-screen indicator.
AR.__locationList__ = function (locations) {
  if (!AR.isDefined(locations)) {
    throw AR.EXCEPTION.create("locations", AR.EXCEPTION.TYPE.UNDEFINED);
  }
  return AR.__V__("locations", locations,
                  { type: _PROPERTY_VALIDATOR.TYPE.ARRAY_OR_PROPERTY, ofType: AR.Location }).slice();
};
AR.GeoObject = AR.ARObject.extend({
  init: function (locations, options) {
    options = options || {};
    var list = AR.__locationList__(locations);
    var record = this._super(options);
    var self = this;
    var handlers = AR.__handlersFrom__(options, ["onEnterFieldOfVision", "onExitFieldOfVision"]);
    var id = AR.__newId__(this);
    AR.__property__(this, "locations", function () { return list; }, function (value) {
      list = AR.__locationList__(value);
      AR.i.callAsync({
        is: "AR.i.geoObjectInterface.setLocations", objectId: id,
        locationIds: AR.__toJSONString__(AR.om.__getIds__(list))
      });
    });
    AR.__handlerProperty__(this, "onEnterFieldOfVision", "AR.i.geoObjectInterface.setOnEnterFieldOfVisionTriggerActive", handlers);
    AR.__handlerProperty__(this, "onExitFieldOfVision", "AR.i.geoObjectInterface.setOnExitFieldOfVisionTriggerActive", handlers);
    var request = this.__objectCreateMembers__(record, { is: "AR.i.geoObjectInterface.createGeoObject", objectId: id });
    request.locationIds = AR.__toJSONString__(AR.om.__getIds__(list));
    request.onEnterFieldOfVisionTriggerActive = handlers.onEnterFieldOfVision !== null;
    request.onExitFieldOfVisionTriggerActive = handlers.onExitFieldOfVision !== null;
    request.radarDrawableIds = AR.__toJSONString__(AR.om.__getIds__(self.drawables.radar));
    request.indicatorDrawableIds = AR.__toJSONString__(AR.om.__getIds__(self.drawables.indicator));
    AR.i.callAsync(request);
    AR.om.registerObjectForID(id, this);
  }
});

// Areas that tell the world when the user enters or leaves them.
AR.ActionArea = AR.QuorvelObject.extend({
  init: function (options) {
    this._super();
    var self = this;
    options = options || {};
    var enabled = options.enabled;
    if (!AR.isDefined(enabled)) {
      enabled = true;
    } else if (!AR.VALIDATE.isBoolean(enabled)) {
      throw AR.EXCEPTION.create("enabled", AR.EXCEPTION.TYPE.BOOLEAN);
    }
    var handlers = {};
    ["onEnter", "onExit"].forEach(function (name) {
      var value = options[name];
      if (AR.isDefined(value) && !AR.VALIDATE.isFunction(value)) {
        throw AR.EXCEPTION.create("_" + name, AR.EXCEPTION.TYPE.OBJECT, "function", typeof value);
      }
      handlers[name] = AR.isDefined(value) ? value : null;
    });
    AR.__property__(this, "enabled", function () { return enabled; }, function (value) {
      enabled = AR.__V__("enabled", value, _PROPERTY_VALIDATOR.TYPE.BOOLEAN);
      AR.i.callAsync({ is: "AR.i.actionAreaInterface.setEnabled", objectId: self.__id, enabled: enabled });
    });
    AR.__handlerProperty__(this, "onEnter", "AR.i.actionAreaInterface.setOnEnterTriggerActive", handlers);
    AR.__handlerProperty__(this, "onExit", "AR.i.actionAreaInterface.setOnExitTriggerActive", handlers);
    return { enabled: enabled, onEnterTriggerActive: handlers.onEnter !== null, onExitTriggerActive: handlers.onExit !== null };
  },

  isInArea: function (geoLocation) {
    if (!AR.isDefined(geoLocation)) {
      throw AR.EXCEPTION.create("geoLocation", AR.EXCEPTION.TYPE.UNDEFINED);
    }
    if (!(geoLocation instanceof AR.GeoLocation)) {
      throw AR.EXCEPTION.create("geoLocation", AR.EXCEPTION.TYPE.OBJECT, "geoLocation", AR.__typeName__(geoLocation));
    }
    return AR.i.callSync({ is: "AR.i.actionAreaInterface.isInArea", objectId: this.__id, geoLocationId: geoLocation.__id });
  }
});

AR.ActionRange = AR.ActionArea.extend({
  init: function (location, radius, options) {
    var self = this;
    var checkRadius = function (value) {
      return AR.__V__("radius", value, _PROPERTY_VALIDATOR.TYPE.NON_NEGATIVE);
    };
    var checkLocation = function (value) {
      if (!AR.isDefined(value)) {
        throw AR.EXCEPTION.create("location", AR.EXCEPTION.TYPE.UNDEFINED);
      }
      if (!(value instanceof AR.Location)) {
        throw AR.EXCEPTION.create("location", AR.EXCEPTION.TYPE.OBJECT, "Location", AR.__typeName__(value));
      }
      return value;
    };
    var state = { radius: checkRadius(radius), location: checkLocation(location) };
    var record = this._super(options);
    var id = AR.__newId__(this);
    AR.__property__(this, "radius", AR.__animatedGetter__(self, "radius", "AR.i.actionRangeInterface.getRadius", state),
                    function (value) {
                      state.radius = checkRadius(value);
                      AR.i.callAsync({ is: "AR.i.actionRangeInterface.setRadius", objectId: id, radius: state.radius });
                    });
    AR.__property__(this, "location", function () { return state.location; }, function (value) {
      state.location = checkLocation(value);
      AR.i.callAsync({ is: "AR.i.actionRangeInterface.setLocation", objectId: id, locationId: state.location.__id });
    });
    AR.i.callAsync({
      is: "AR.i.actionRangeInterface.createActionRange", objectId: id, locationId: state.location.__id,
      radius: state.radius, enabled: record.enabled, onEnterTriggerActive: record.onEnterTriggerActive,
      onExitTriggerActive: record.onExitTriggerActive
    });
    AR.om.registerObjectForID(id, this);
  }
});
