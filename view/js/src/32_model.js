// 3D models and model occluders share one form; only the engine interface differs.
AR.__modelClass__ = function (interfaceName) {
  var prefix = "AR.i." + interfaceName + ".";
  return AR.Drawable.extend({
    init: function (uri, options) {
      options = options || {};
      this.__modelNotCreatedInCoreYet = true;
      uri = AR.__V__("uri", uri, _PROPERTY_VALIDATOR.TYPE.STRING);
      var handlers = AR.__handlersFrom__(options, ["onLoaded", "onInitialized", "onError"]);
      var record = this._super(options, { rotatesToCamera: false });
      var id = AR.__newId__(this);
      AR.__readOnly__(this, "uri", function () { return uri; });
      AR.__handlerProperty__(this, "onLoaded", prefix + "setOnLoadedTriggerActive", handlers);
      AR.__handlerProperty__(this, "onInitialized", prefix + "setOnInitializedTriggerActive", handlers);
      AR.__handlerProperty__(this, "onError", prefix + "setOnErrorTriggerActive", handlers);
      var request = AR.__drawableCreateRequest__(
          prefix + (interfaceName === "modelInterface" ? "createModel" : "createOccluder"), id, record);
      request.uri = AR.__resourceUrl(uri);
      request.onLoadedTriggerActive = handlers.onLoaded !== null;
      request.onInitializedTriggerActive = handlers.onInitialized !== null;
      request.onErrorTriggerActive = handlers.onError !== null;
      delete this.__modelNotCreatedInCoreYet;
      AR.i.callAsync(request);
      AR.om.registerObjectForID(id, this);
    },
    isLoaded: function () {
      return AR.i.callSync({ is: prefix + "isLoaded", objectId: this.__id });
    },
    isInitialized: function () {
      return AR.i.callSync({ is: prefix + "isInitialized", objectId: this.__id });
    }
  });
};
AR.Model = AR.__modelClass__("modelInterface");
AR.Occluder = AR.__modelClass__("occluderInterface");

// Occluder shapes: their dimensions are fixed at creation.
AR.__occluderPrimitive__ = function (method, dimensions) {
  return AR.Drawable.extend({
    init: function () {
      var options = arguments[dimensions.length] || {};
      var values = {};
      for (var i = 0; i < dimensions.length; i++) {
        values[dimensions[i].name] = AR.__V__(dimensions[i].name, arguments[i], dimensions[i].type);
      }
      var record = this._super(options, { rotatesToCamera: false });
      var id = AR.__newId__(this);
      var self = this;
      var request = AR.__drawableCreateRequest__("AR.i.occluderInterface." + method, id, record);
      dimensions.forEach(function (d) {
        AR.__readOnly__(self, d.name, function () { return values[d.name]; });
        request[d.name] = values[d.name];
      });
      AR.i.callAsync(request);
      AR.om.registerObjectForID(id, this);
    }
  });
};
(function (T) {
  AR.OccluderSphere = AR.__occluderPrimitive__("createOccluderSphere", [
    { name: "radius", type: T.NUMERIC }, { name: "slices", type: T.POSITIVE_INT }, { name: "stacks", type: T.POSITIVE_INT }
  ]);
  AR.OccluderBox = AR.__occluderPrimitive__("createOccluderBox", [
    { name: "width", type: T.NUMERIC }, { name: "height", type: T.NUMERIC }, { name: "depth", type: T.NUMERIC }
  ]);
  AR.OccluderCylinder = AR.__occluderPrimitive__("createOccluderCylinder", [
    { name: "radius", type: T.NUMERIC }, { name: "slices", type: T.POSITIVE_INT }, { name: "height", type: T.NUMERIC }
  ]);
})(_PROPERTY_VALIDATOR.TYPE);
