// Image tracking: target collections and the cloud service as sources of image trackers, and
// the trackables that tie content to the targets the tracker finds.

// A handler the engine relies on once set: clearing it is refused.
AR.__requiredHandlerProperty__ = function (self, name, key, handlers) {
  AR.__property__(self, name, function () { return handlers[name]; }, function (value) {
    handlers[name] = AR.__V__(name, value, _PROPERTY_VALIDATOR.TYPE.FUNCTION);
    var request = { is: key, objectId: self.__id };
    request[name + "TriggerActive"] = true;
    AR.i.callAsync(request);
  });
};
// Handler properties under one interface prefix: "set" + Name + "TriggerActive".
AR.__handlerProperties__ = function (self, names, prefix, handlers, required) {
  names.forEach(function (name) {
    var key = prefix + "set" + AR.__capitalised__(name) + "TriggerActive";
    if (required) {
      AR.__requiredHandlerProperty__(self, name, key, handlers);
    } else {
      AR.__handlerProperty__(self, name, key, handlers);
    }
  });
};
AR.__handlerFlags__ = function (names, handlers, request) {
  names.forEach(function (name) {
    request[name + "TriggerActive"] = handlers[name] !== null;
  });
  return request;
};
AR.__efficiencyMode__ = function (value) {
  if (!AR.isDefined(value)) {
    return AR.CONST.TRACKER_EFFICIENCY_MODE.HIGH_ACCURACY;
  }
  if (!AR.CONST.TRACKER_EFFICIENCY_MODE.isValidTrackerEfficiencyMode(value)) {
    throw AR.EXCEPTION.create("trackerEfficiencyMode", AR.EXCEPTION.TYPE.OBJECT, "TRACKER_EFFICIENCY_MODE.___",
                              AR.__typeName__(value));
  }
  return value;
};
AR.__enabledOption__ = function (options) {
  var enabled = AR.__V__("enabled", options.enabled, _PROPERTY_VALIDATOR.TYPE.BOOLEAN, _PROPERTY_VALIDATOR.RULE.CAN_BE_EMPTY);
  return AR.isDefined(enabled) ? enabled : true;
};
// The snap-to-screen object of a trackable; setting a new options object replaces it (nothing is
// sent until its members change) and lets the old one go.
AR.__snapProperty__ = function (self, options) {
  var snapper = new AR.ScreenSnapper(self, options);
  AR.__property__(self, "snapToScreen", function () { return snapper; }, function (value) {
    var next = new AR.ScreenSnapper(self, value);
    snapper.__release__();
    snapper = next;
  });
  return snapper;
};
AR.__releaseSnap__ = function (self) {
  var snapper = self.snapToScreen;
  if (snapper && typeof snapper.__release__ === "function") {
    snapper.__release__();
  }
};
AR.__TRACKING_PLANE_HANDLERS__ = ["onTrackingPlaneClick", "onTrackingPlaneDragBegan", "onTrackingPlaneDragChanged",
                                  "onTrackingPlaneDragEnded"];
AR.__extendedTarget__ = function (value) {
  value = AR.__V__("extendedTarget", value, _PROPERTY_VALIDATOR.TYPE.STRING, _PROPERTY_VALIDATOR.RULE.CAN_BE_EMPTY);
  return AR.isDefined(value) ? value : "*";
};

AR.TargetCollectionResource = AR.QuorvelObject.extend({
  init: function (url, options) {
    this._super();
    options = options || {};
    url = AR.__V__("url", url, _PROPERTY_VALIDATOR.TYPE.STRING);
    var names = ["onProgress", "onLoaded", "onError"];
    var handlers = AR.__handlersFrom__(options, names);
    var id = AR.__newId__(this);
    AR.__readOnly__(this, "URL", function () { return url; });
    AR.__readOnly__(this, "loading", function () {
      return AR.i.callSync({ is: "AR.i.targetCollectionResourceInterface.isLoading", objectId: id });
    });
    AR.__handlerProperties__(this, names, "AR.i.targetCollectionResourceInterface.", handlers);
    AR.i.callAsync(AR.__handlerFlags__(names, handlers, {
      is: "AR.i.targetCollectionResourceInterface.createTargetCollectionResource", objectId: id,
      url: AR.__resourceUrl(url)
    }));
    AR.om.registerObjectForID(id, this);
  },

  cancel: function () {
    AR.i.callAsync({ is: "AR.i.targetCollectionResourceInterface.cancel", objectId: this.__id });
  }
});

AR.CloudRecognitionService = AR.QuorvelObject.extend({
  init: function (clientToken, a, b, c) {
    this._super();
    var self = this;
    var V = AR.__V__;
    var T = _PROPERTY_VALIDATOR.TYPE;
    var R = _PROPERTY_VALIDATOR.RULE;
    var groupId = "";
    var targetCollectionId;
    var options;
    // (token, collection[, options]) or (token, group, collection[, options])
    if (typeof b === "string") {
      groupId = V("groupId", a, T.STRING);
      targetCollectionId = b;
      options = c;
    } else {
      targetCollectionId = a;
      options = b;
    }
    clientToken = V("clientToken", clientToken, T.STRING);
    targetCollectionId = V("targetCollectionId", targetCollectionId, T.STRING);
    options = options || {};
    var serverUrl = V("cloudRecognitionServerURL", options.cloudRecognitionServerURL, T.STRING, R.CAN_BE_EMPTY);
    serverUrl = AR.isDefined(serverUrl) ? serverUrl : "";
    var handlers = AR.__handlersFrom__(options, ["onInitialized", "onError"]);
    handlers.onRecognized = null;
    handlers.onRecognitionError = null;
    handlers.onContinuousRecognitionInterruption = null;
    var id = AR.__newId__(this);
    var prefix = "AR.i.cloudRecognitionServiceInterface.";
    AR.__readOnly__(this, "clientToken", function () { return clientToken; });
    AR.__readOnly__(this, "groupId", function () { return groupId; });
    AR.__readOnly__(this, "targetCollectionId", function () { return targetCollectionId; });
    AR.__handlerProperties__(this, ["onInitialized", "onError"], prefix, handlers);
    AR.__handlerProperties__(this, ["onRecognized", "onRecognitionError", "onContinuousRecognitionInterruption"],
                             prefix, handlers, true);
    var optional = function (name, value) {
      value = V(name, value, T.FUNCTION, R.CAN_BE_EMPTY);
      return AR.isDefined(value) ? value : null;
    };
    this.recognize = function (onRecognized, onError) {
      var recognized = V("onRecognized", onRecognized, T.FUNCTION);
      var error = optional("onError", onError);
      handlers.onRecognized = recognized;
      handlers.onRecognitionError = error;
      AR.i.callAsync({
        is: prefix + "recognize", objectId: id, onRecognizedTriggerActive: true,
        onRecognitionErrorTriggerActive: error !== null
      });
    };
    this.startContinuousRecognition = function (interval, onInterruption, onRecognized, onRecognitionError) {
      interval = V("interval", interval, T.POSITIVE_INT);
      var recognized = V("onRecognized", onRecognized, T.FUNCTION);
      var interruption = optional("onInterruption", onInterruption);
      var error = optional("onRecognitionError", onRecognitionError);
      if (interval < 500) {
        interval = 500;
        AR.logger.error("The supplied interval is too short. A minimum interval of 500 ms is required. " +
                        "Continuous recognition is started with 500 ms.");
      }
      handlers.onRecognized = recognized;
      handlers.onRecognitionError = error;
      handlers.onContinuousRecognitionInterruption = interruption;
      AR.i.callAsync({
        is: prefix + "startContinuousRecognition", objectId: id, continuousInterval: interval,
        onRecognizedTriggerActive: true, onRecognitionErrorTriggerActive: error !== null,
        onContinuousRecognitionInterruptionTriggerActive: interruption !== null
      });
    };
    this.stopContinuousRecognition = function () {
      AR.i.callAsync({ is: prefix + "stopContinuousRecognition", objectId: id });
    };
    AR.i.callAsync({
      is: prefix + "createCloudRecognitionService", objectId: id, clientToken: clientToken, groupId: groupId,
      targetCollectionId: targetCollectionId, onInitializedTriggerActive: handlers.onInitialized !== null,
      onErrorTriggerActive: handlers.onError !== null, cloudRecognitionServerURL: serverUrl
    });
    AR.om.registerObjectForID(id, self);
  }
});

AR.ImageTracker = AR.QuorvelObject.extend({
  init: function (source, options) {
    this._super();
    var self = this;
    var V = AR.__V__;
    var T = _PROPERTY_VALIDATOR.TYPE;
    var R = _PROPERTY_VALIDATOR.RULE;
    options = options || {};
    if (!(source instanceof AR.TargetCollectionResource) && !(source instanceof AR.CloudRecognitionService)) {
      throw AR.EXCEPTION.create("trackerSource", AR.EXCEPTION.TYPE.OBJECT,
                                "AR.TargetCollectionResource or AR.CloudRecognitionService", AR.__typeName__(source));
    }
    var heights = function (value) {
      value = V("physicalTargetImageHeights", value, T.OBJECT, R.CAN_BE_EMPTY);
      if (AR.isDefined(value)) {
        for (var name in value) {
          if (Object.prototype.hasOwnProperty.call(value, name)) {
            V("physicalTargetImageHeights", value[name], T.POSITIVE_INT);
          }
        }
      }
      return AR.isDefined(value) ? value : null;
    };
    var state = { enabled: AR.__enabledOption__(options), physicalTargetImageHeights: heights(options.physicalTargetImageHeights) };
    var range = options.extendedRangeRecognition;
    if (!AR.isDefined(range)) {
      range = AR.CONST.IMAGE_RECOGNITION_RANGE_EXTENSION.AUTO;
    } else if (!AR.CONST.IMAGE_RECOGNITION_RANGE_EXTENSION.isValidRangeExtension(range)) {
      throw AR.EXCEPTION.create("extendedRangeRecognition", AR.EXCEPTION.TYPE.OBJECT,
                                "IMAGE_RECOGNITION_RANGE_EXTENSION.___", AR.__typeName__(range));
    }
    var maximum = V("maximumNumberOfConcurrentlyTrackableTargets", options.maximumNumberOfConcurrentlyTrackableTargets,
                    T.POSITIVE_INT, R.CAN_BE_EMPTY);
    maximum = AR.isDefined(maximum) ? maximum : 1;
    var efficiency = AR.__efficiencyMode__(options.trackerEfficiencyMode);
    var thresholds = ["onDistanceChangedThreshold", "onTranslationChangedThreshold", "onRotationChangedThreshold"];
    thresholds.forEach(function (name) {
      var value = V(name, options[name], T.POSITIVE, R.CAN_BE_EMPTY);
      state[name] = AR.isDefined(value) ? value : 0;
    });
    var names = ["onTargetsLoaded", "onError", "onDisabled"];
    var handlers = AR.__handlersFrom__(options, names);
    var id = AR.__newId__(this);
    var prefix = "AR.i.imageTrackerInterface.";
    AR.__property__(this, "enabled", function () {
      return AR.i.callSync({ is: prefix + "isEnabled", objectId: id });
    }, function (value) {
      state.enabled = V("enabled", value, T.BOOLEAN);
      AR.i.callAsync({ is: prefix + "setEnabled", objectId: id, enabled: state.enabled });
    });
    AR.__property__(this, "physicalTargetImageHeights", function () { return state.physicalTargetImageHeights; },
                    function (value) {
                      state.physicalTargetImageHeights = heights(value);
                      AR.i.callAsync({ is: prefix + "setPhysicalTargetImageHeights", objectId: id,
                                       physicalTargetImageHeights: state.physicalTargetImageHeights });
                    });
    thresholds.forEach(function (name) {
      AR.__property__(self, name, function () { return state[name]; }, function (value) {
        state[name] = V(name, value, T.POSITIVE_INT);
        var request = { is: prefix + "set" + AR.__capitalised__(name), objectId: id };
        request[name] = state[name];
        AR.i.callAsync(request);
      });
    });
    AR.__handlerProperties__(this, names, prefix, handlers, true);
    AR.__readOnly__(this, "__maximumNumberOfConcurrentlyTrackableTargets", function () { return maximum; });
    var request = AR.__handlerFlags__(names, handlers, {
      is: prefix + "createTracker", objectId: id, sourceId: source.__id, enabled: state.enabled,
      physicalTargetImageHeights: AR.__toJSONString__(state.physicalTargetImageHeights),
      extendedRangeRecognition: range, maximumNumberOfConcurrentlyTrackableTargets: maximum,
      trackerEfficiencyMode: efficiency
    });
    thresholds.forEach(function (name) {
      request[name] = state[name];
    });
    AR.i.callAsync(request);
    AR.om.registerObjectForID(id, this);
  }
});

// One recognised instance of a target; made by its trackable for every recognition.
AR.ImageTarget = AR.QuorvelObject.extend({
  init: function (name, uniqueId, trackable) {
    this._super();
    var self = this;
    var trackableId = trackable.__id;
    var camDrawables = [];
    var noop = function () {};
    var handlers = { onDistanceChanged: noop, onTranslationChanged: noop, onRotationChanged: noop };
    AR.__readOnly__(this, "name", function () { return name; });
    AR.__readOnly__(this, "uniqueId", function () { return uniqueId; });
    AR.__readOnly__(this, "__trackableId", function () { return trackableId; });
    Object.defineProperty(this, "__camDrawables__", {
      get: function () { return camDrawables; },
      set: function (list) { camDrawables = list; },
      enumerable: false,
      configurable: true
    });
    AR.__readOnly__(this, "drawables", function () { return { cam: camDrawables.slice() }; });
    Object.keys(handlers).forEach(function (handler) {
      var method = handler.substring(2);
      AR.__property__(self, handler, function () { return handlers[handler]; }, function (value) {
        value = AR.__V__(handler, value, _PROPERTY_VALIDATOR.TYPE.FUNCTION, _PROPERTY_VALIDATOR.RULE.CAN_BE_EMPTY);
        handlers[handler] = AR.isDefined(value) ? value : noop;
        var request = {
          is: "AR.i.imageTrackableInterface.setImageTargetOn" + method + "TriggerActive", objectId: trackableId,
          imageTargetName: name, imageTargetUniqueId: uniqueId
        };
        request[handler + "TriggerActive"] = AR.isDefined(value);
        AR.i.callAsync(request);
      });
    });
  },

  __relation__: function (method, target) {
    target = AR.__V__("destinationTarget", target, _PROPERTY_VALIDATOR.TYPE.OBJECT);
    return AR.i.callSync({
      is: "AR.i.imageTrackableInterface.getImageTarget" + method + "To", objectId: this.__trackableId,
      imageTargetName: this.name, imageTargetUniqueId: this.uniqueId,
      destinationImageTargetName: target.name, destinationImageTargetUniqueId: target.uniqueId
    });
  },
  getDistanceTo: function (target) { return this.__relation__("Distance", target); },
  getTranslationTo: function (target) { return this.__relation__("Translation", target); },
  getRotationTo: function (target) { return this.__relation__("Rotation", target); },
  toString: function () { return this.name; },

  // A target has no engine object of its own to destroy.
  destroy: function () {
    this._super(true);
  }
});

AR.DistanceToTargetController = PClass.create({
  init: function (owner, options) {
    if (!AR.isDefined(options)) {
      options = {};
    }
    if (Object.prototype.toString.call(options) !== "[object Object]") {
      throw AR.EXCEPTION.create("distanceToTarget", AR.EXCEPTION.TYPE.OBJECT, "Object", AR.__typeName__(options));
    }
    var V = AR.__V__;
    var T = _PROPERTY_VALIDATOR.TYPE;
    var R = _PROPERTY_VALIDATOR.RULE;
    var threshold = V("distanceToTarget.changedThreshold", options.changedThreshold, T.POSITIVE, R.CAN_BE_EMPTY);
    threshold = AR.isDefined(threshold) ? threshold : 0;
    var handlers = AR.__handlersFrom__(options, ["onDistanceChanged"]);
    AR.__property__(this, "changedThreshold", function () { return threshold; }, function (value) {
      value = V("distanceToTarget.changedThreshold", value, T.POSITIVE, R.CAN_BE_EMPTY);
      threshold = AR.isDefined(value) ? value : 0;
      AR.i.callAsync({ is: "AR.i.imageTrackableInterface.setDistanceToTargetChangedThreshold", objectId: owner.__id,
                       changedThreshold: threshold });
    });
    AR.__property__(this, "onDistanceChanged", function () { return handlers.onDistanceChanged; }, function (value) {
      value = V("distanceToTarget.onDistanceChanged", value, T.FUNCTION, R.CAN_BE_EMPTY);
      handlers.onDistanceChanged = AR.isDefined(value) ? value : null;
      AR.i.callAsync({ is: "AR.i.imageTrackableInterface.setDistanceToTargetChangedTriggerActive", objectId: owner.__id,
                       onDistanceChangedTriggerActive: handlers.onDistanceChanged !== null });
    });
  }
});

AR.ImageTrackable = AR.ARObject.extend({
  init: function (tracker, targetName, options) {
    options = options || {};
    var self = this;
    var V = AR.__V__;
    var T = _PROPERTY_VALIDATOR.TYPE;
    var R = _PROPERTY_VALIDATOR.RULE;
    if (!(tracker instanceof AR.ImageTracker) && !(AR.BaseTracker && tracker instanceof AR.BaseTracker)) {
      throw AR.EXCEPTION.create("tracker", AR.EXCEPTION.TYPE.OBJECT, "ImageTracker (or deprecated Cloud-/ClientTracker) ",
                                AR.__typeName__(tracker));
    }
    if (AR.isDefined(options.snapToScreen) && tracker.__maximumNumberOfConcurrentlyTrackableTargets > 1) {
      throw AR.EXCEPTION.create("snapToScreen", AR.EXCEPTION.TYPE.ILLEGAL_STATE,
                                "SnapToScreen may not be set when tracking multiple concurrent images.",
                                tracker.__maximumNumberOfConcurrentlyTrackableTargets);
    }
    targetName = V("targetName", targetName, T.STRING);
    var enableExtendedTracking = V("enableExtendedTracking", options.enableExtendedTracking, T.BOOLEAN, R.CAN_BE_EMPTY);
    enableExtendedTracking = AR.isDefined(enableExtendedTracking) ? enableExtendedTracking : false;
    var extendedTarget = AR.__extendedTarget__(options.extendedTarget);
    var names = ["onEnterFieldOfVision", "onExitFieldOfVision", "onImageRecognized", "onImageLost",
                 "onExtendedTrackingQualityChanged"].concat(AR.__TRACKING_PLANE_HANDLERS__);
    var handlers = AR.__handlersFrom__(options, names);
    var distance = null;
    var record = this._super(options);
    var id = AR.__newId__(this);
    distance = new AR.DistanceToTargetController(this, options.distanceToTarget);
    var snapper = AR.__snapProperty__(this, options.snapToScreen);
    var prefix = "AR.i.imageTrackableInterface.";
    var targets = [];
    AR.__readOnly__(this, "tracker", function () { return tracker; });
    AR.__readOnly__(this, "targetName", function () { return targetName; });
    AR.__readOnly__(this, "enableExtendedTracking", function () { return enableExtendedTracking; });
    AR.__readOnly__(this, "distanceToTarget", function () { return distance; });
    AR.__readOnly__(this, "aspectRatio", function () {
      var ratio = AR.i.callSync({ is: prefix + "getAspectRatio", objectId: id });
      return typeof ratio === "number" && ratio < 0 ? undefined : ratio;
    });
    AR.__property__(this, "extendedTarget", function () { return extendedTarget; }, function (value) {
      extendedTarget = AR.__extendedTarget__(value);
      AR.i.callAsync({ is: prefix + "setExtendedTarget", objectId: id, extendedTarget: extendedTarget });
    });
    AR.__handlerProperties__(this, names, prefix, handlers);

    // Every recognition makes a new target; a target recognised again before it was lost is
    // listed twice, and the most recent entry is the one found.
    var find = function (name, uniqueId) {
      for (var i = targets.length - 1; i >= 0; i--) {
        if (targets[i].name === name && targets[i].uniqueId === uniqueId) {
          return i;
        }
      }
      return -1;
    };
    this.__createImageTarget = function (name, uniqueId) {
      var target = new AR.ImageTarget(name, uniqueId, self);
      targets.push({ name: name, uniqueId: uniqueId, object: target });
      return target;
    };
    this.__getImageTarget = function (name, uniqueId) {
      var at = find(name, uniqueId);
      return at >= 0 ? targets[at].object : undefined;
    };
    this.__destroyImageTarget = function (name, uniqueId) {
      var at = find(name, uniqueId);
      if (at >= 0) {
        targets.splice(at, 1);
      }
    };
    var sendTargetDrawables = function (target) {
      AR.i.callAsync({
        is: prefix + "setImageTargetCamDrawables", objectId: id,
        targetImageCamDrawableIds: AR.__toJSONString__(AR.om.__getIds__(target.__camDrawables__)),
        targetImageName: target.name, targetImageUniqueId: target.uniqueId
      });
    };
    var checkTarget = function (target) {
      return V("target", target, { type: T.CLASS, ofType: AR.ImageTarget });
    };
    this.addImageTargetCamDrawables = function (target, drawables, position) {
      target = checkTarget(target);
      target.__camDrawables__ = self.__addDrawable(target.__camDrawables__, drawables, position, AR.Drawable);
      sendTargetDrawables(target);
    };
    this.removeImageTargetCamDrawables = function (target, drawablesOrIndex) {
      target = checkTarget(target);
      target.__camDrawables__ = self.__removeDrawable(target.__camDrawables__, drawablesOrIndex, AR.Drawable);
      sendTargetDrawables(target);
    };

    var request = this.__objectCreateMembers__(record, {
      is: prefix + "createImageTrackable", objectId: id, trackerId: tracker.__id, targetName: targetName
    });
    AR.__snapCreateMembers__(snapper, request);
    AR.__handlerFlags__(names, handlers, request);
    request.distanceToTargetChangedThreshold = distance.changedThreshold;
    request.distanceToTargetChangedTriggerActive = distance.onDistanceChanged !== null;
    request.enableExtendedTracking = enableExtendedTracking;
    request.extendedTarget = extendedTarget;
    AR.i.callAsync(request);
    AR.om.registerObjectForID(id, this);
  },

  stopExtendedTracking: function () {
    AR.i.callAsync({ is: "AR.i.imageTrackableInterface.stopExtendedTracking", objectId: this.__id });
  },

  destroy: function (quiet) {
    AR.__releaseSnap__(this);
    this._super(quiet);
  }
});
AR.Trackable2DObject = AR.ImageTrackable;

// Older tracker names, kept as thin layers over the image tracker.
AR.BaseTracker = AR.QuorvelObject.extend({
  init: function (options, source) {
    this._super();
    var self = this;
    options = options || {};
    var loaded = false;
    var onLoaded = AR.__V__("onLoaded", options.onLoaded, _PROPERTY_VALIDATOR.TYPE.FUNCTION,
                            _PROPERTY_VALIDATOR.RULE.CAN_BE_EMPTY);
    var trackerOptions = {};
    for (var name in options) {
      if (Object.prototype.hasOwnProperty.call(options, name) && name !== "onLoaded") {
        trackerOptions[name] = options[name];
      }
    }
    trackerOptions.onTargetsLoaded = function () {
      loaded = true;
      if (typeof onLoaded === "function") {
        return onLoaded.apply(self, arguments);
      }
    };
    var tracker = new AR.ImageTracker(source, trackerOptions);
    AR.__readOnly__(this, "__id", function () { return tracker.__id; });
    AR.__readOnly__(this, "__tracker__", function () { return tracker; });
    AR.__readOnly__(this, "__maximumNumberOfConcurrentlyTrackableTargets", function () {
      return tracker.__maximumNumberOfConcurrentlyTrackableTargets;
    });
    ["enabled", "physicalTargetImageHeights", "onDisabled", "onError"].forEach(function (member) {
      AR.__property__(self, member, function () { return tracker[member]; }, function (value) {
        tracker[member] = value;
      });
    });
    this.isLoaded = function () { return loaded; };
  },

  // The engine knows only the inner tracker (same id): it goes, then this layer.
  destroy: function (quiet) {
    var tracker = this.__tracker__;
    if (tracker && tracker.destroyed === false) {
      tracker.destroy(quiet);
    }
    this._super(true);
  }
});

AR.CloudTracker = AR.BaseTracker.extend({
  init: function (token, targetCollectionId, options) {
    options = options || {};
    var serviceOptions = {};
    var name;
    for (name in options) {
      if (Object.prototype.hasOwnProperty.call(options, name)) {
        serviceOptions[name] = options[name];
      }
    }
    if (options.onLoaded !== undefined) {
      serviceOptions.onInitialized = options.onLoaded;
    }
    var service = new AR.CloudRecognitionService(token, targetCollectionId, serviceOptions);
    var trackerOptions = {};
    for (name in serviceOptions) {
      if (Object.prototype.hasOwnProperty.call(serviceOptions, name) && name !== "onError") {
        trackerOptions[name] = serviceOptions[name];
      }
    }
    this._super(trackerOptions, service);
    AR.__readOnly__(this, "__service__", function () { return service; });
    AR.__readOnly__(this, "token", function () { return service.clientToken; });
    AR.__readOnly__(this, "targetCollectionID", function () { return service.targetCollectionId; });
    AR.__readOnly__(this, "onRecognized", function () { return service.onRecognized; });
    AR.__readOnly__(this, "onRecognitionError", function () { return service.onRecognitionError; });
  },
  recognize: function (onRecognized, onError) {
    this.__service__.recognize(onRecognized, onError);
  },
  startContinuousRecognition: function (interval, onRecognized, onRecognitionError, onInterruption) {
    this.__service__.startContinuousRecognition(interval, onInterruption, onRecognized, onRecognitionError);
  },
  stopContinuousRecognition: function () {
    this.__service__.stopContinuousRecognition();
  },
  destroy: function (quiet) {
    var service = this.__service__;
    if (service && service.destroyed === false) {
      service.destroy(quiet);
    }
    this._super(quiet);
  }
});

AR.ClientTracker = AR.BaseTracker.extend({
  init: function (src, options) {
    src = AR.__V__("src", src, _PROPERTY_VALIDATOR.TYPE.STRING);
    var resource = new AR.TargetCollectionResource(src);
    this._super(options, resource);
    AR.__readOnly__(this, "src", function () { return src; });
    AR.__readOnly__(this, "__resource__", function () { return resource; });
  },
  destroy: function (quiet) {
    var resource = this.__resource__;
    if (resource && resource.destroyed === false) {
      resource.destroy(quiet);
    }
    this._super(quiet);
  }
});
