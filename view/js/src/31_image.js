AR.ImageResource = AR.QuorvelObject.extend({
  init: function (uri, options) {
    this._super();
    options = options || {};
    if (!AR.isDefined(uri)) {
      throw AR.EXCEPTION.create("uri", AR.EXCEPTION.TYPE.UNDEFINED);
    }
    if (!AR.VALIDATE.isString(uri)) {
      throw AR.EXCEPTION.create("uri", AR.EXCEPTION.TYPE.STRING);
    }
    var handlers = AR.__handlersFrom__(options, ["onLoaded", "onError"]);
    var id = AR.__newId__(this);
    AR.__handlerProperty__(this, "onLoaded", "AR.i.imageResourceInterface.setOnLoadedTriggerActive", handlers);
    AR.__handlerProperty__(this, "onError", "AR.i.imageResourceInterface.setOnErrorTriggerActive", handlers);
    this.getUri = function () { return uri; };
    AR.i.callAsync({
      is: "AR.i.imageResourceInterface.createImageResource", objectId: id, uri: AR.__resourceUrl(uri),
      onLoadedTriggerActive: handlers.onLoaded !== null, onErrorTriggerActive: handlers.onError !== null
    });
    AR.om.registerObjectForID(id, this);
  },
  getWidth: function () {
    return AR.i.callSync({ is: "AR.i.imageResourceInterface.getWidth", objectId: this.__id });
  },
  getHeight: function () {
    return AR.i.callSync({ is: "AR.i.imageResourceInterface.getHeight", objectId: this.__id });
  },
  isLoaded: function () {
    return AR.i.callSync({ is: "AR.i.imageResourceInterface.isLoaded", objectId: this.__id });
  }
});

AR.ImageDrawable = AR.Drawable2D.extend({
  init: function (imageResource, height, options) {
    options = options || {};
    var T = _PROPERTY_VALIDATOR.TYPE;
    var state = {
      imageResource: AR.__V__("imageResource", imageResource, { type: T.CLASS, ofType: AR.ImageResource }),
      height: AR.__V__("height", height, T.NON_NEGATIVE)
    };
    var anchors = AR.__anchorsOf__(options);
    var record = this._super(anchors[0], anchors[1], anchors[2]);
    var id = AR.__newId__(this);
    var self = this;
    AR.__property__(this, "imageResource", function () { return state.imageResource; }, function (value) {
      state.imageResource = AR.__V__("imageResource", value, { type: T.CLASS, ofType: AR.ImageResource });
      AR.i.callAsync({
        is: "AR.i.imageDrawableInterface.setImageResource", objectId: id, imageResourceId: state.imageResource.__id
      });
    });
    AR.__animatedProperty__(this, "height", "AR.i.imageDrawableInterface.setHeight",
                            "AR.i.imageDrawableInterface.getHeight", function (value) {
                              return AR.__V__("height", value, T.NON_NEGATIVE);
                            }, state);
    var request = AR.__drawableCreateRequest__("AR.i.imageDrawableInterface.createImageDrawable", id, record);
    request.imageResourceId = state.imageResource.__id;
    request.height = state.height;
    self.__sendCreate__(request, options);
    AR.om.registerObjectForID(id, this);
  },

  __sendCreate__: function (request) {
    AR.i.callAsync(request);
  }
});

// An image holding key frames side by side. The image drawable part is set up without a
// create request of its own: the one request below creates the whole drawable.
AR.AnimatedImageDrawable = AR.ImageDrawable.extend({
  init: function (imageResource, height, keyFrameWidth, keyFrameHeight, options) {
    options = options || {};
    var T = _PROPERTY_VALIDATOR.TYPE;
    var R = _PROPERTY_VALIDATOR.RULE;
    var creation = {
      keyFrameWidth: AR.__V__("keyFrameWidth", keyFrameWidth, T.POSITIVE_INT),
      keyFrameHeight: AR.__V__("keyFrameHeight", keyFrameHeight, T.POSITIVE_INT),
      keyFrame: AR.__V__("keyFrame", options.keyFrame, T.NON_NEGATIVE_INT, R.CAN_BE_EMPTY)
    };
    if (!AR.isDefined(creation.keyFrame)) {
      creation.keyFrame = 0;
    }
    var handlers = AR.__handlersFrom__(options, ["onFinish"]);
    this.__animatedCreation__ = { values: creation, handlers: handlers };
    this._super(imageResource, height, options);
    AR.__handlerProperty__(this, "onFinish", "AR.i.animatedImageDrawableInterface.setOnFinishTriggerActive", handlers);
  },

  __sendCreate__: function (request) {
    var creation = this.__animatedCreation__;
    delete this.__animatedCreation__;
    request.is = "AR.i.animatedImageDrawableInterface.createAnimatedImageDrawable";
    request.onFinishTriggerActive = creation.handlers.onFinish !== null;
    request.keyFrameWidth = creation.values.keyFrameWidth;
    request.keyFrameHeight = creation.values.keyFrameHeight;
    request.keyFrame = creation.values.keyFrame;
    AR.i.callAsync(request);
  },

  setKeyFrame: function (index) {
    index = AR.__V__("keyFramePos", index, _PROPERTY_VALIDATOR.TYPE.INT);
    AR.i.callAsync({ is: "AR.i.animatedImageDrawableInterface.setKeyFrame", objectId: this.__id, keyFrame: index });
  },

  animate: function (keyFrames, duration, loopTimes) {
    var T = _PROPERTY_VALIDATOR.TYPE;
    var valid = Array.isArray(keyFrames) && keyFrames.every(function (k) { return AR.VALIDATE.isWholeNumber(k); });
    if (!valid) {
      throw AR.EXCEPTION.create("keyFrames", AR.EXCEPTION.TYPE.ARRAY_CONTENT);
    }
    duration = AR.__V__("duration", duration, T.POSITIVE_INT);
    loopTimes = AR.__V__("loopTimes", loopTimes === undefined ? 1 : loopTimes, T.INT);
    AR.i.callAsync({
      is: "AR.i.animatedImageDrawableInterface.animate", objectId: this.__id,
      keyFrames: AR.__toJSONString__(keyFrames), duration: duration, loopTimes: loopTimes
    });
  }
});
