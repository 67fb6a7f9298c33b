// Scene-wide settings and handlers. Made once: the construction class clears itself.
AR.ContextConstruction = PClass.create({
  init: function () {
    AR.ContextConstruction = null;
    var self = this;
    var V = AR.__V__;
    var T = _PROPERTY_VALIDATOR.TYPE;
    var R = _PROPERTY_VALIDATOR.RULE;
    var send = function (request) { AR.i.callAsync(request); };
    var handlers = {};

    var handler = function (name, key, validate) {
      handlers[name] = null;
      AR.__property__(self, name, function () { return handlers[name]; }, function (value) {
        value = validate(name, value);
        handlers[name] = value === undefined ? null : value;
        var request = { is: key };
        request[name + "TriggerActive"] = AR.__triggerFlag__(value);
        send(request);
      });
    };
    var checkedFunction = function (name, value) {
      return self.validateFunction(name, value);
    };
    var emptyOrFunction = function (name, value) {
      return V(name, value, T.FUNCTION, R.CAN_BE_EMPTY);
    };
    handler("onLocationChanged", "AR.i.contextInterface.setOnLocationChangedTriggerActive", checkedFunction);
    handler("onScreenClick", "AR.i.contextInterface.setOnScreenClickTriggerActive", checkedFunction);
    for (var g = 0; g < AR.__GESTURES__.length; g++) {
      var gesture = AR.__GESTURES__[g];
      handler(gesture, "AR.i.contextInterface.set" + AR.__capitalised__(gesture) + "TriggerActive", emptyOrFunction);
    }
    handler("on2FingerGestureStarted", "AR.i.contextInterface.setOn2FingerGestureStartedTriggerActive", emptyOrFunction);
    handler("on2FingerGestureEnded", "AR.i.contextInterface.setOn2FingerGestureEndedTriggerActive", emptyOrFunction);

    var destroyAll = function () {
      AR.om.destroyAllObjects(true);
      send({ is: "AR.i.contextInterface.destroyAll" });
    };
    AR.__readOnly__(this, "destroyAll", function () { return destroyAll; });

    var clickBehavior = AR.CONST.CLICK_BEHAVIOR.CLICK;
    AR.__property__(this, "clickBehavior", function () { return clickBehavior; }, function (value) {
      if (!AR.VALIDATE.isEnumerated(value, AR.CONST.CLICK_BEHAVIOR)) {
        throw AR.EXCEPTION.create("clickBehavior", AR.EXCEPTION.TYPE.OBJECT, "CLICK_BEHAVIOR.___", value);
      }
      clickBehavior = value;
      AR.js.clickBehavior.setClickBehavior(value);
    });

    AR.__readOnly__(this, "versionNumber", function () {
      return AR.i.callSync({ is: "AR.i.contextInterface.getVersionNumber" });
    });

    var regionOnSuccess = null;
    var regionOnError = null;
    AR.__readOnly__(this, "cloudRecognitionServerRegionOnSuccess", function () { return regionOnSuccess; });
    AR.__readOnly__(this, "cloudRecognitionServerRegionOnError", function () { return regionOnError; });
    this.setCloudRecognitionServerRegion = function (region, options) {
      if (!AR.VALIDATE.isEnumerated(region, AR.CONST.CLOUD_RECOGNITION_SERVER_REGION)) {
        throw AR.EXCEPTION.create("region", AR.EXCEPTION.TYPE.ENUMERATION,
                                  "AR.CONST.CLOUD_RECOGNITION_SERVER_REGION.___");
      }
      options = options || {};
      var url = V("serverUrl", options.serverUrl, T.STRING, R.CAN_BE_EMPTY);
      var onSuccess = V("onSuccess", options.onSuccess, T.FUNCTION, R.CAN_BE_EMPTY);
      var onError = V("onError", options.onError, T.FUNCTION, R.CAN_BE_EMPTY);
      regionOnSuccess = AR.isDefined(onSuccess) ? onSuccess : null;
      regionOnError = AR.isDefined(onError) ? onError : null;
      send({
        is: "AR.i.setCloudRecognitionServerRegion",
        region: region,
        url: AR.isDefined(url) ? url : "",
        onSuccessTriggerActive: regionOnSuccess !== null,
        onErrorTriggerActive: regionOnError !== null
      });
    };

    var scene = {};
    var cullingDistance = 50000;
    var minScalingDistance = 10;
    var maxScalingDistance = 20000;
    var scalingFactor = 0.1;
    var globalScale = 1;
    var sendScaling = function () {
      send({
        is: "AR.i.contextInterface.setDistanceBasedScalingParameters",
        dbs: scalingFactor,
        dCutOffMin: minScalingDistance,
        dCutOffMax: maxScalingDistance
      });
    };
    AR.__property__(scene, "cullingDistance", function () { return cullingDistance; }, function (value) {
      cullingDistance = V("scene.cullingDistance", value, T.POSITIVE_INT);
      send({ is: "AR.i.contextInterface.setCullingDistance", cullingDistance: cullingDistance });
    });
    AR.__property__(scene, "minScalingDistance", function () { return minScalingDistance; }, function (value) {
      minScalingDistance = V("scene.minScalingDistance", value, T.POSITIVE);
      sendScaling();
    });
    AR.__property__(scene, "maxScalingDistance", function () { return maxScalingDistance; }, function (value) {
      maxScalingDistance = V("scene.maxScalingDistance", value, T.POSITIVE);
      sendScaling();
    });
    AR.__property__(scene, "scalingFactor", function () { return scalingFactor; }, function (value) {
      scalingFactor = V("scene.scalingFactor", value, T.UNIT_INTERVAL);
      sendScaling();
    });
    AR.__property__(scene, "globalScale", function () { return globalScale; }, function (value) {
      globalScale = V("scene.globalScale", value, T.NUMERIC);
      send({ is: "AR.i.contextInterface.setGlobalSceneScale", globalSceneScale: globalScale });
    });
    AR.__readOnly__(this, "scene", function () { return scene; });

    this.startVideoPlayer = function (uri) {
      if (!AR.isDefined(uri)) {
        throw AR.EXCEPTION.create("uri", AR.EXCEPTION.TYPE.UNDEFINED);
      }
      if (!AR.VALIDATE.isString(uri)) {
        throw AR.EXCEPTION.create("uri", AR.EXCEPTION.TYPE.STRING);
      }
      send({ is: "AR.i.contextInterface.startVideoPlayer", uri: AR.__resourceUrl(uri) });
    };
    this.openInBrowser = function (url, forceNativeBrowser) {
      if (!AR.isDefined(url)) {
        throw AR.EXCEPTION.create("url", AR.EXCEPTION.TYPE.UNDEFINED);
      }
      if (forceNativeBrowser === undefined) {
        forceNativeBrowser = false;
      }
      if (!AR.VALIDATE.isBoolean(forceNativeBrowser)) {
        throw AR.EXCEPTION.create("forceNativeBrowser", AR.EXCEPTION.TYPE.BOOLEAN);
      }
      send({ is: "AR.i.contextInterface.openInBrowser", url: url, forceNativeBrowser: forceNativeBrowser });
    };
    this.activateBatchCreation = function () {
      AR.bm.setBatchCreationActive();
    };
    this.deactivateBatchCreation = function () {
      AR.bm.setBatchCreationDeactivated();
    };
  },

  validateFunction: function (name, value) {
    if (value === undefined || value === null || typeof value === "function") {
      return value;
    }
    throw AR.EXCEPTION.create(name, AR.EXCEPTION.TYPE.OBJECT, "function", typeof value);
  }
});
AR.context = AR.context || new AR.ContextConstruction();
