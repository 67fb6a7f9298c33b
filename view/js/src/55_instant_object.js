// Instant tracking (content on a plane found from the moving camera, no prepared target) and
// object tracking (real objects described by an object target collection).
AR.InstantTrackerState = Object.freeze({ INITIALIZING: 0, TRACKING: 1, UNKNOWN: 2 });

AR.__PLATFORM_ORIENTATION_MESSAGE__ = "Unable to set the trackingPlaneOrientation when using platform assisted " +
                                       "tracking. Disable VINTRA to use this feature.";

AR.InstantTracker = AR.QuorvelObject.extend({
  init: function (options) {
    this._super();
    var self = this;
    var V = AR.__V__;
    var T = _PROPERTY_VALIDATOR.TYPE;
    var R = _PROPERTY_VALIDATOR.RULE;
    options = options || {};
    var names = ["onError", "onDisabled", "onChangedState"];
    var handlers = AR.__handlersFrom__(options, names);
    var state = { enabled: AR.__enabledOption__(options) };
    var height = V("deviceHeight", options.deviceHeight, T.NUMERIC, R.CAN_BE_EMPTY);
    state.deviceHeight = AR.isDefined(height) ? height : 1;
    var orientation = V("trackingPlaneOrientation", options.trackingPlaneOrientation, T.NUMERIC, R.CAN_BE_EMPTY);
    state.trackingPlaneOrientation = AR.isDefined(orientation) ? orientation
                                                              : AR.CONST.INITIAL_INSTANT_TRACKING_PLANE_ORIENTATION.HORIZONTAL;
    var vintraEnabled = true;
    if (options.vintraEnabled !== undefined) {
      vintraEnabled = V("vintraEnabled", options.vintraEnabled, T.BOOLEAN);
    }
    var efficiency = AR.__efficiencyMode__(options.trackerEfficiencyMode);
    var platformAssisted = function () {
      return vintraEnabled && AR.hardware.vintra.platformAssistedTrackingSupported === true;
    };
    var reportOrientation = function (code) {
      if (typeof handlers.onError === "function") {
        handlers.onError(new AR.Error(code, "InstantTracking", AR.__PLATFORM_ORIENTATION_MESSAGE__));
      }
    };
    if (platformAssisted() && AR.isDefined(orientation)) {
      reportOrientation(301);
      state.trackingPlaneOrientation = AR.CONST.INITIAL_INSTANT_TRACKING_PLANE_ORIENTATION.HORIZONTAL;
    }
    if (AR.hardware.sensors.enabled === false) {
      throw "AR.hardware.sensors have to be enabled when creating an AR.InstantTracker. " + buildStack();
    }
    var id = AR.__newId__(this);
    var prefix = "AR.i.instantTrackerInterface.";
    AR.__readOnly__(this, "__vintraEnabled", function () { return vintraEnabled; });
    AR.__property__(this, "state", function () {
      return AR.i.callSync({ is: prefix + "getState", objectId: id });
    }, function (value) {
      value = V("state", value, T.INT);
      AR.i.callAsync({ is: prefix + "setState", objectId: id, state: value });
    });
    AR.__readOnly__(this, "canStartTracking", function () {
      return AR.i.callSync({ is: prefix + "canStartTracking", objectId: id });
    });
    AR.__property__(this, "enabled", function () {
      return AR.i.callSync({ is: prefix + "isEnabled", objectId: id });
    }, function (value) {
      state.enabled = V("enabled", value, T.BOOLEAN);
      AR.i.callAsync({ is: prefix + "setEnabled", objectId: id, enabled: state.enabled });
    });
    AR.__handlerProperties__(this, names, prefix, handlers, true);
    // Height and orientation describe the start of tracking: they change only while initialising.
    var whileInitializing = function (name) {
      var current = self.state;
      if (current !== AR.InstantTrackerState.INITIALIZING) {
        throw AR.EXCEPTION.create(name, AR.EXCEPTION.TYPE.ILLEGAL_STATE, "AR.InstantTrackerState.INITIALIZING (0)", current);
      }
    };
    AR.__property__(this, "deviceHeight", function () { return state.deviceHeight; }, function (value) {
      value = V("deviceHeight", value, T.NUMERIC);
      whileInitializing("deviceHeight");
      state.deviceHeight = value;
      AR.i.callAsync({ is: prefix + "setDeviceHeight", objectId: id, deviceHeight: value });
    });
    AR.__property__(this, "trackingPlaneOrientation", function () { return state.trackingPlaneOrientation; },
                    function (value) {
                      if (platformAssisted()) {
                        reportOrientation(300);
                        return;
                      }
                      value = V("trackingPlaneOrientation", value, T.NUMERIC);
                      whileInitializing("trackingPlaneOrientation");
                      state.trackingPlaneOrientation = value;
                      AR.i.callAsync({ is: prefix + "setTrackingPlaneOrientation", objectId: id, trackingPlaneOrientation: value });
                    });

    var results = { saveDone: null, saveFailed: null, loadDone: null, loadFailed: null };
    AR.__readOnly__(this, "saveCurrentInstantTargetCompletionHandler", function () { return results.saveDone; });
    AR.__readOnly__(this, "saveCurrentInstantTargetErrorHandler", function () { return results.saveFailed; });
    AR.__readOnly__(this, "loadExistingInstantTargetCompletionHandler", function () { return results.loadDone; });
    AR.__readOnly__(this, "loadExistingInstantTargetErrorHandler", function () { return results.loadFailed; });
    // Where the map is written is the engine's decision; the world's uri goes to it as given.
    this.saveCurrentInstantTarget = function (uri, completionHandler, errorHandler) {
      uri = V("uri", uri, T.STRING);
      var done = V("completionHandler", completionHandler, T.FUNCTION);
      var failed = V("errorHandler", errorHandler, T.FUNCTION);
      results.saveDone = done;
      results.saveFailed = failed;
      AR.i.callAsync({ is: prefix + "saveCurrentInstantTarget", objectId: id, uri: uri });
    };
    this.loadExistingInstantTarget = function (targetCollectionResource, completionHandler, errorHandler, loadOptions) {
      if (!(targetCollectionResource instanceof AR.TargetCollectionResource)) {
        throw AR.EXCEPTION.create("targetCollectionResource", AR.EXCEPTION.TYPE.OBJECT, "AR.TargetCollectionResource",
                                  AR.__typeName__(targetCollectionResource));
      }
      var done = V("completionHandler", completionHandler, T.FUNCTION, R.CAN_BE_EMPTY);
      var failed = V("errorHandler", errorHandler, T.FUNCTION, R.CAN_BE_EMPTY);
      loadOptions = loadOptions || {};
      var policy = loadOptions.expansionPolicy;
      if (policy === undefined) {
        policy = AR.CONST.INSTANT_TARGET_EXPANSION_POLICY.DISALLOW_EXPANSION;
      } else if (!AR.VALIDATE.isEnumerated(policy, AR.CONST.INSTANT_TARGET_EXPANSION_POLICY)) {
        throw AR.EXCEPTION.create("expansionPolicy", AR.EXCEPTION.TYPE.INVALID_VALUE);
      }
      results.loadDone = AR.isDefined(done) ? done : null;
      results.loadFailed = AR.isDefined(failed) ? failed : null;
      AR.i.callAsync({
        is: prefix + "loadExistingInstantTarget", objectId: id, resourceId: targetCollectionResource.__id,
        expansionPolicy: policy
      });
    };
    AR.i.callAsync(AR.__handlerFlags__(names, handlers, {
      is: prefix + "createTracker", objectId: id, enabled: state.enabled, deviceHeight: state.deviceHeight,
      trackingPlaneOrientation: state.trackingPlaneOrientation, arKitCoreEnabled: vintraEnabled,
      trackerEfficiencyMode: efficiency
    }));
    AR.om.registerObjectForID(id, this);
  }
});

AR.InstantTrackable = AR.ARObject.extend({
  init: function (tracker, options) {
    options = options || {};
    var V = AR.__V__;
    var T = _PROPERTY_VALIDATOR.TYPE;
    tracker = V("tracker", tracker, { type: T.CLASS, ofType: AR.InstantTracker });
    var names = AR.__TRACKING_PLANE_HANDLERS__.concat(["onTrackingStarted", "onTrackingStopped"]);
    var handlers = AR.__handlersFrom__(options, names);
    var record = this._super(options);
    var id = AR.__newId__(this);
    var snapper = AR.__snapProperty__(this, options.snapToScreen);
    var prefix = "AR.i.instantTrackableInterface.";
    AR.__readOnly__(this, "tracker", function () { return tracker; });
    AR.__handlerProperties__(this, names, prefix, handlers);
    var conversion = { done: null, failed: null };
    AR.__readOnly__(this, "screenCoordinateToPointCloudCoordinateConversionCompletionHandler", function () {
      return conversion.done;
    });
    AR.__readOnly__(this, "screenCoordinateToPointCloudCoordinateConversionErrorHandler", function () {
      return conversion.failed;
    });
    this.convertScreenCoordinateToPointCloudCoordinate = function (x, y, completionHandler, errorHandler) {
      var done = V("completionHandler", completionHandler, T.FUNCTION);
      var failed = V("errorHandler", errorHandler, T.FUNCTION);
      conversion.done = done;
      conversion.failed = failed;
      AR.i.callAsync({ is: prefix + "convertScreenCoordinateToPointCloudCoordinate", objectId: id, screenX: x, screenY: y });
    };
    var request = this.__objectCreateMembers__(record, { is: prefix + "createInstantTrackable", objectId: id, trackerId: tracker.__id });
    AR.__handlerFlags__(names, handlers, request);
    request.initializationDrawableIds = AR.__toJSONString__(AR.om.__getIds__(this.drawables.initialization));
    AR.__snapCreateMembers__(snapper, request);
    AR.i.callAsync(request);
    AR.om.registerObjectForID(id, this);
  },

  destroy: function (quiet) {
    AR.__releaseSnap__(this);
    this._super(quiet);
  }
});

AR.ObjectTracker = AR.QuorvelObject.extend({
  init: function (source, options) {
    this._super();
    options = options || {};
    if (!(source instanceof AR.TargetCollectionResource)) {
      throw AR.EXCEPTION.create("trackerSource", AR.EXCEPTION.TYPE.OBJECT, "AR.TargetCollectionResource",
                                AR.__typeName__(source));
    }
    var enabled = AR.__enabledOption__(options);
    var efficiency = AR.__efficiencyMode__(options.trackerEfficiencyMode);
    var names = ["onError", "onDisabled", "onTargetsLoaded"];
    var handlers = AR.__handlersFrom__(options, names);
    var id = AR.__newId__(this);
    var prefix = "AR.i.objectTrackerInterface.";
    AR.__property__(this, "enabled", function () {
      return AR.i.callSync({ is: prefix + "isEnabled", objectId: id });
    }, function (value) {
      enabled = AR.__V__("enabled", value, _PROPERTY_VALIDATOR.TYPE.BOOLEAN);
      AR.i.callAsync({ is: prefix + "setEnabled", objectId: id, enabled: enabled });
    });
    AR.__handlerProperties__(this, names, prefix, handlers, true);
    AR.i.callAsync(AR.__handlerFlags__(names, handlers, {
      is: prefix + "createTracker", objectId: id, trackerSourceId: source.__id, enabled: enabled,
      trackerEfficiencyMode: efficiency
    }));
    AR.om.registerObjectForID(id, this);
  }
});

AR.ObjectTrackable = AR.ARObject.extend({
  init: function (tracker, targetName, options) {
    options = options || {};
    var V = AR.__V__;
    var T = _PROPERTY_VALIDATOR.TYPE;
    var R = _PROPERTY_VALIDATOR.RULE;
    if (!(tracker instanceof AR.ObjectTracker) && !(tracker instanceof AR.BaseTracker)) {
      throw AR.EXCEPTION.create("tracker", AR.EXCEPTION.TYPE.OBJECT, "ObjectTracker", AR.__typeName__(tracker));
    }
    targetName = V("targetName", targetName, T.STRING);
    var enableExtendedTracking = V("enableExtendedTracking", options.enableExtendedTracking, T.BOOLEAN, R.CAN_BE_EMPTY);
    enableExtendedTracking = AR.isDefined(enableExtendedTracking) ? enableExtendedTracking : false;
    var extendedTarget = AR.__extendedTarget__(options.extendedTarget);
    var names = ["onObjectRecognized", "onObjectLost", "onExtendedTrackingQualityChanged"]
      .concat(AR.__TRACKING_PLANE_HANDLERS__);
    var handlers = AR.__handlersFrom__(options, names);
    var record = this._super(options);
    var id = AR.__newId__(this);
    var snapper = AR.__snapProperty__(this, options.snapToScreen);
    var prefix = "AR.i.objectTrackableInterface.";
    AR.__readOnly__(this, "tracker", function () { return tracker; });
    AR.__readOnly__(this, "targetName", function () { return targetName; });
    AR.__readOnly__(this, "enableExtendedTracking", function () { return enableExtendedTracking; });
    AR.__property__(this, "extendedTarget", function () { return extendedTarget; }, function (value) {
      extendedTarget = AR.__extendedTarget__(value);
      AR.i.callAsync({ is: prefix + "setExtendedTarget", objectId: id, extendedTarget: extendedTarget });
    });
    AR.__handlerProperties__(this, names, prefix, handlers);
    var request = this.__objectCreateMembers__(record, {
      is: prefix + "createObjectTrackable", objectId: id, trackerId: tracker.__id, targetName: targetName
    });
    AR.__snapCreateMembers__(snapper, request);
    AR.__handlerFlags__(names, handlers, request);
    request.enableExtendedTracking = enableExtendedTracking;
    request.extendedTarget = extendedTarget;
    AR.i.callAsync(request);
    AR.om.registerObjectForID(id, this);
  },

  stopExtendedTracking: function () {
    AR.i.callAsync({ is: "AR.i.objectTrackableInterface.stopExtendedTracking", objectId: this.__id });
  },

  destroy: function (quiet) {
    AR.__releaseSnap__(this);
    this._super(quiet);
  }
});
