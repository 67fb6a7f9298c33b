// Camera, sensors, compass and platform-assisted tracking. Made once.
AR.HardwareConstruction = PClass.create({
  init: function () {
    AR.HardwareConstruction = null;
    var V = AR.__V__;
    var T = _PROPERTY_VALIDATOR.TYPE;
    var send = function (request) { AR.i.callAsync(request); };
    var ask = function (key) { return AR.i.callSync({ is: key }); };

    var camera = {};
    var cameraEnabled = true;
    var flashlight = false;
    var zoom = 1;
    var focusMode = AR.CONST.CAMERA_FOCUS_MODE.CONTINUOUS;
    var onCameraError = null;
    AR.__property__(camera, "enabled", function () { return cameraEnabled; }, function (value) {
      cameraEnabled = V("camera.enabled", value, T.BOOLEAN);
      send({ is: "AR.i.hardwareInterface.setServiceEnabled", service: "camera", enabled: cameraEnabled });
    });
    AR.__property__(camera, "flashlight", function () { return flashlight; }, function (value) {
      flashlight = V("camera.flashlight", value, T.BOOLEAN);
      send({ is: "AR.i.hardwareInterface.setFlashlightEnabled", enabled: flashlight });
    });
    AR.__readOnly__(camera, "flashlightAvailable", function () {
      return ask("AR.i.hardwareInterface.isFlashlightAvailable");
    });
    AR.__property__(camera, "position", function () {
      return ask("AR.i.hardwareInterface.camera_getCameraPosition");
    }, function (value) {
      if (!AR.VALIDATE.isEnumerated(value, AR.CONST.CAMERA_POSITION)) {
        throw AR.EXCEPTION.create("position", AR.EXCEPTION.TYPE.ENUMERATION, "AR.CONST.CAMERA_POSITION.___");
      }
      send({ is: "AR.i.hardwareInterface.camera_setCameraPosition", position: value });
    });
    AR.__property__(camera, "zoom", function () { return zoom; }, function (value) {
      zoom = V("zoom", value, T.POSITIVE);
      send({ is: "AR.i.hardwareInterface.camera_setCameraZoomLevel", level: zoom });
    });
    AR.__property__(camera, "focusMode", function () { return focusMode; }, function (value) {
      if (!AR.VALIDATE.isEnumerated(value, AR.CONST.CAMERA_FOCUS_MODE)) {
        throw AR.EXCEPTION.create("focusMode", AR.EXCEPTION.TYPE.ENUMERATION, "AR.CONST.CAMERA_FOCUS_MODE.___");
      }
      focusMode = value;
      send({ is: "AR.i.hardwareInterface.camera_setCameraFocusMode", mode: value });
    });
    AR.__readOnly__(camera, "manualFocusAvailable", function () {
      return ask("AR.i.hardwareInterface.camera_isCameraManualFocusAvailable");
    });
    AR.__property__(camera, "manualFocusDistance", function () {
      return ask("AR.i.hardwareInterface.camera_getCameraManualFocusDistance");
    }, function (value) {
      value = V("manualFocusDistance", value, T.POSITIVE);
      if (value > 100) {
        throw AR.EXCEPTION.create("manualFocusDistance", AR.EXCEPTION.TYPE.RANGE, "(0, 100)");
      }
      send({ is: "AR.i.hardwareInterface.camera_setCameraManualFocusDistance", distance: value });
    });
    camera.setFocusPointOfInterest = function (point) {
      send({ is: "AR.i.hardwareInterface.camera_setFocusPointOfInterest", x: point.x, y: point.y });
    };
    camera.setExposurePointOfInterest = function (point) {
      send({ is: "AR.i.hardwareInterface.camera_setExposurePointOfInterest", x: point.x, y: point.y });
    };
    AR.__readOnly__(camera, "features", function () {
      return ask("AR.i.hardwareInterface.getCameraFeatures");
    });
    AR.__property__(camera, "onError", function () { return onCameraError; }, function (value) {
      onCameraError = V("onError", value, T.FUNCTION);
      send({ is: "AR.i.hardwareInterface.camera_setOnErrorTriggerActive", onErrorTriggerActive: true });
    });

    var sensors = {};
    var sensorsEnabled = true;
    AR.__property__(sensors, "enabled", function () { return sensorsEnabled; }, function (value) {
      sensorsEnabled = V("sensors.enabled", value, T.BOOLEAN);
      send({ is: "AR.i.hardwareInterface.setServiceEnabled", service: "sensors", enabled: sensorsEnabled });
    });
    var compass = {};
    AR.__property__(compass, "correctionAngle", function () {
      return ask("AR.i.hardwareInterface.compass_getCorrectionAngle");
    }, function (value) {
      value = V("correctionAngle", value, T.NON_NEGATIVE);
      send({ is: "AR.i.hardwareInterface.compass_setCorrectionAngle", correctionAngle: value });
    });
    AR.__readOnly__(sensors, "compass", function () { return compass; });

    var vintra = {};
    var onAvailability = null;
    vintra.VintraAvailability = {
      INDETERMINATE_QUERY_FAILED: 0,
      CHECKING_QUERY_ONGOING: 1,
      UNSUPPORTED: 2,
      SUPPORTED_UPDATE_REQUIRED: 3,
      SUPPORTED: 4
    };
    vintra.isPlatformAssistedTrackingSupported = function () {
      send({ is: "AR.i.hardwareInterface.arKitCore_isDeviceSupported" });
    };
    AR.__property__(vintra, "onPlatformAssistedTrackingAvailabilityChanged", function () {
      return onAvailability;
    }, function (value) {
      value = AR.context.validateFunction("onPlatformAssistedTrackingAvailabilityChanged", value);
      onAvailability = value === undefined ? null : value;
      send({
        is: "AR.i.hardwareInterface.setOnPlatformAssistedTrackingAvailabilityChangedTriggerActive",
        onPlatformAssistedTrackingAvailabilityChangedTriggerActive: AR.__triggerFlag__(value)
      });
    });

    AR.__readOnly__(this, "camera", function () { return camera; });
    AR.__readOnly__(this, "sensors", function () { return sensors; });
    AR.__readOnly__(this, "vintra", function () { return vintra; });
  }
});
AR.hardware = AR.hardware || new AR.HardwareConstruction();
