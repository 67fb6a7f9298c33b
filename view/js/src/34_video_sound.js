AR.__checkedUri__ = function (uri) {
  if (!AR.isDefined(uri)) {
    throw AR.EXCEPTION.create("uri", AR.EXCEPTION.TYPE.UNDEFINED);
  }
  if (!AR.VALIDATE.isString(uri)) {
    throw AR.EXCEPTION.create("uri", AR.EXCEPTION.TYPE.STRING);
  }
  return uri;
};

AR.VideoDrawable = AR.Drawable2D.extend({
  init: function (uri, height, options) {
    options = options || {};
    var T = _PROPERTY_VALIDATOR.TYPE;
    var R = _PROPERTY_VALIDATOR.RULE;
    uri = AR.__checkedUri__(uri);
    var checkHeight = function (value) { return AR.__V__("height", value, T.NON_NEGATIVE); };
    var state = { height: checkHeight(height) };
    var transparent = AR.__V__("isTransparent", options.isTransparent, T.BOOLEAN, R.CAN_BE_EMPTY);
    transparent = AR.isDefined(transparent) ? transparent : false;
    var names = ["onLoaded", "onPlaybackStarted", "onFinishedPlaying", "onError"];
    var handlers = AR.__handlersFrom__(options, names);
    var anchors = AR.__anchorsOf__(options);
    var record = this._super(anchors[0], anchors[1], anchors[2]);
    var id = AR.__newId__(this);
    var prefix = "AR.i.videoDrawableInterface.";
    var self = this;
    AR.__animatedProperty__(this, "height", prefix + "setHeight", prefix + "getHeight", checkHeight, state);
    names.forEach(function (name) {
      AR.__handlerProperty__(self, name, prefix + "set" + AR.__capitalised__(name) + "TriggerActive", handlers);
    });
    this.getUri = function () { return uri; };
    this.isTransparent = function () { return transparent; };
    var request = AR.__drawableCreateRequest__(prefix + "createVideoDrawable", id, record);
    names.forEach(function (name) {
      request[name + "TriggerActive"] = handlers[name] !== null;
    });
    request.uri = AR.__resourceUrl(uri);
    request.height = state.height;
    request.isTransparent = transparent;
    AR.i.callAsync(request);
    AR.om.registerObjectForID(id, this);
  },
  play: function (loopTimes) {
    if (loopTimes === undefined || loopTimes === null || loopTimes === 0) {
      loopTimes = 1;
    }
    AR.i.callAsync({ is: "AR.i.videoDrawableInterface.play", objectId: this.__id, loopTimes: loopTimes });
  },
  pause: function () {
    AR.i.callAsync({ is: "AR.i.videoDrawableInterface.pause", objectId: this.__id });
  },
  resume: function () {
    AR.i.callAsync({ is: "AR.i.videoDrawableInterface.resume", objectId: this.__id });
  },
  stop: function () {
    AR.i.callAsync({ is: "AR.i.videoDrawableInterface.stop", objectId: this.__id });
  }
});

AR.Sound = AR.QuorvelObject.extend({
  init: function (uri, options) {
    this._super();
    options = options || {};
    uri = AR.__checkedUri__(uri);
    var names = ["onLoaded", "onFinishedPlaying", "onError"];
    var handlers = AR.__handlersFrom__(options, names);
    var id = AR.__newId__(this);
    var self = this;
    var prefix = "AR.i.soundInterface.";
    AR.__readOnly__(this, "uri", function () { return uri; });
    AR.__readOnly__(this, "state", function () {
      return AR.i.callSync({ is: prefix + "getState", objectId: id });
    });
    names.forEach(function (name) {
      AR.__handlerProperty__(self, name, prefix + "set" + AR.__capitalised__(name) + "TriggerActive", handlers);
    });
    AR.i.callAsync({
      is: prefix + "createSound", objectId: id, uri: AR.__resourceUrl(uri),
      onLoadedTriggerActive: handlers.onLoaded !== null,
      onFinishedPlayingTriggerActive: handlers.onFinishedPlaying !== null,
      onErrorTriggerActive: handlers.onError !== null
    });
    AR.om.registerObjectForID(id, this);
  },
  play: function (loopTimes) {
    loopTimes = AR.__V__("loopTimes", loopTimes === undefined ? 1 : loopTimes, _PROPERTY_VALIDATOR.TYPE.INT);
    AR.i.callAsync({ is: "AR.i.soundInterface.play", objectId: this.__id, loopTimes: loopTimes });
  },
  stop: function () {
    AR.i.callAsync({ is: "AR.i.soundInterface.stop", objectId: this.__id });
  },
  pause: function () {
    AR.i.callAsync({ is: "AR.i.soundInterface.pause", objectId: this.__id });
  },
  resume: function () {
    AR.i.callAsync({ is: "AR.i.soundInterface.resume", objectId: this.__id });
  },
  load: function () {
    AR.i.callAsync({ is: "AR.i.soundInterface.load", objectId: this.__id });
  }
});
