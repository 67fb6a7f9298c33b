// Messages to the application. Made once.
AR.PlatformConstruction = PClass.create({
  init: function () {
    AR.PlatformConstruction = null;
  },
  sendJSONObject: function (object) {
    AR.__V__("jsonObject", object, _PROPERTY_VALIDATOR.TYPE.OBJECT);
    AR.i.callAsync({ is: "AR.i.platformInterface.sendJSONObject", jsonObject: AR.__toJSONString__(object) });
  }
});
AR.platform = AR.platform || new AR.PlatformConstruction();

// Native plug-ins registered with the AR view. Made once.
AR.PluginsConstruction = PClass.create({
  init: function () {
    AR.PluginsConstruction = null;
    this.__observers__ = [];
  },
  callSync: function (pluginId, methodId, parameter) {
    return AR.i.callSync({
      is: "AR.i.pluginInterface.callSync", pluginId: pluginId, methodId: methodId, parameter: parameter
    });
  },
  callAsync: function (pluginId, methodId, parameter) {
    AR.i.callAsync({
      is: "AR.i.pluginInterface.callAsync", pluginId: pluginId, methodId: methodId, parameter: parameter
    });
  },
  createInstance: function (pluginId, object, parameter) {
    var id = AR.om.createObjectID();
    var className = object && object.constructor ? object.constructor.name : undefined;
    AR.i.callAsync({
      is: "AR.i.pluginInterface.createInstance", objectId: id, pluginId: pluginId,
      className: className, parameter: parameter
    });
    AR.om.registerObjectForID(id, object);
    return id;
  },
  get: function (id) {
    return AR.om.getObjectForID(id);
  },
  addPluginAvailabilityObserver: function (observer) {
    this.__observers__.push(observer);
  },
  _pluginAdded: function (pluginId) {
    this.__notify__(pluginId, true);
  },
  _pluginRemoved: function (pluginId) {
    this.__notify__(pluginId, false);
  },
  __notify__: function (pluginId, available) {
    var observers = this.__observers__.slice();
    for (var i = 0; i < observers.length; i++) {
      observers[i](pluginId, available);
    }
  }
});
AR.plugins = AR.plugins || new AR.PluginsConstruction();
