// The radar's settings. The engine draws it; the page only says where, by a DOM element whose
// box (as fractions of the window) the radar covers.
AR.RadarConstruction = PClass.create({
  POLL_INTERVAL_MS: 10,
  POLL_DURATION_MS: 250,

  init: function () {
    AR.RadarConstruction = null;
    var self = this;
    var V = AR.__V__;
    var T = _PROPERTY_VALIDATOR.TYPE;
    var R = _PROPERTY_VALIDATOR.RULE;
    var send = function (request) { AR.i.callAsync(request); };
    var state = {
      enabled: false,
      background: null,
      centerX: 0.5,
      centerY: 0.5,
      radius: 0.5,
      container: null,
      maxDistance: null,
      onClick: null
    };
    var seenWidth = 0;
    var seenHeight = 0;

    var simple = function (name, type, rule, key, member, toRequest) {
      AR.__property__(self, name, function () { return state[name]; }, function (value) {
        value = V(name, value, type, rule);
        state[name] = AR.isDefined(value) ? value : null;
        var request = { is: key };
        request[member] = toRequest ? toRequest(state[name]) : state[name];
        send(request);
      });
    };
    simple("enabled", T.BOOLEAN, R.MUST_BE_SET, "AR.i.radarInterface.setEnabled", "enabled");
    simple("centerX", T.UNIT_INTERVAL, R.MUST_BE_SET, "AR.i.radarInterface.setCenterX", "centerX");
    simple("centerY", T.UNIT_INTERVAL, R.MUST_BE_SET, "AR.i.radarInterface.setCenterY", "centerY");
    simple("radius", T.UNIT_INTERVAL, R.MUST_BE_SET, "AR.i.radarInterface.setRadius", "radius");
    simple("maxDistance", T.POSITIVE, R.CAN_BE_EMPTY, "AR.i.radarInterface.setMaxDistance", "maxDistance",
           function (value) { return value === null ? -1 : value; });
    simple("onClick", T.FUNCTION, R.CAN_BE_EMPTY, "AR.i.radarInterface.setOnClickTriggerActive",
           "onClickTriggerActive", function (value) { return value !== null; });
    // The class is looked up when the value is set: image resources are defined after the radar.
    Object.defineProperty(self, "background", {
      get: function () { return state.background; },
      set: function (value) {
        state.background = V("background", value, { type: T.CLASS, ofType: AR.ImageResource });
        send({ is: "AR.i.radarInterface.setBackground", backgroundId: state.background.__id });
      },
      enumerable: true,
      configurable: true
    });

    var northIndicator = {};
    var northImage = null;
    var northRadius = 0.5;
    AR.__property__(northIndicator, "image", function () { return northImage; }, function (value) {
      value = V("northIndicator.image", value, { type: T.CLASS, ofType: AR.ImageResource }, R.CAN_BE_EMPTY);
      northImage = AR.isDefined(value) ? value : null;
      send({ is: "AR.i.radarInterface.setNorthIndicatorImage",
             northIndicatorImageId: northImage === null ? null : northImage.__id });
    });
    AR.__property__(northIndicator, "radius", function () { return northRadius; }, function (value) {
      northRadius = V("northIndicator.radius", value, T.UNIT_INTERVAL);
      send({ is: "AR.i.radarInterface.setNorthIndicatorRadius", northIndicatorRadius: northRadius });
    });
    AR.__readOnly__(this, "northIndicator", function () { return northIndicator; });

    AR.__property__(this, "container", function () { return state.container; }, function (value) {
      state.container = V("container", value, T.DOM_ELEMENT);
      self.notifyUpdateRadarPosition();
    });

    var windowSize = function () {
      var doc = document.documentElement;
      var body = document.body;
      return {
        width: window.innerWidth || (doc && doc.clientWidth) || (body && body.clientWidth) || 0,
        height: window.innerHeight || (doc && doc.clientHeight) || (body && body.clientHeight) || 0
      };
    };
    var sendBox = function (size) {
      var rect = state.container.getBoundingClientRect();
      // A window without a size yet gives no fractions; the box follows with the next resize.
      if (!(size.width > 0) || !(size.height > 0)) {
        return;
      }
      send({
        is: "AR.i.radarInterface.setBoundingBox",
        left: rect.left / size.width,
        right: rect.right / size.width,
        top: rect.top / size.height,
        bottom: rect.bottom / size.height
      });
    };
    var poll = null;
    var pollEnd = null;
    var stopPolling = function () {
      if (poll !== null) {
        clearInterval(poll);
        poll = null;
      }
      if (pollEnd !== null) {
        clearTimeout(pollEnd);
        pollEnd = null;
      }
    };
    // After a rotation or resize the window takes a few frames to settle: the box is sent once
    // the window has its new size in both directions.
    this.notifyUpdateRadarPosition = function () {
      if (!state.container) {
        return;
      }
      var size = windowSize();
      if (seenWidth === 0 && seenHeight === 0) {
        seenWidth = size.width;
        seenHeight = size.height;
        sendBox(size);
        return;
      }
      stopPolling();
      poll = setInterval(function () {
        var now = windowSize();
        if (now.width !== seenWidth && now.height !== seenHeight) {
          seenWidth = now.width;
          seenHeight = now.height;
          stopPolling();
          sendBox(now);
        }
      }, self.POLL_INTERVAL_MS);
      pollEnd = setTimeout(stopPolling, self.POLL_DURATION_MS);
    };
    if (typeof window !== "undefined" && typeof window.addEventListener === "function") {
      window.addEventListener("orientationchange", function () { self.notifyUpdateRadarPosition(); }, false);
      window.addEventListener("resize", function () { self.notifyUpdateRadarPosition(); }, false);
    }
  }
});
AR.radar = AR.radar || new AR.RadarConstruction();
