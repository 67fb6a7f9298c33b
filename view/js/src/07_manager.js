// Object map: native callbacks name objects by id, and reach them through here.
// A second load of the library (see the bridge) keeps the objects of the first.
AR.om = AR.om || {};
if (typeof AR.om.__currentObjectID__ !== "number") {
  AR.om.__currentObjectID__ = 1;
}
if (!Array.isArray(AR.om.__objects__)) {
  AR.om.__objects__ = [];
}

AR.om.registerObjectForID = function (id, object) {
  AR.om.__objects__[id] = object;
};
AR.om.getObjectForID = function (id) {
  return AR.om.__objects__[id];
};
AR.om.getExistingObjectForID = function (id) {
  var object = AR.om.__objects__[id];
  if (object === undefined || object === null) {
    throw "Object with ID " + id + " does not exist - maybe it was already destroyed?";
  }
  return object;
};
AR.om.removeObjectForID = function (id) {
  delete AR.om.__objects__[id];
};
AR.om.createObjectID = function () {
  return AR.om.__currentObjectID__++;
};
AR.om.destroyAllObjects = function (quiet) {
  // Destroying one object may destroy others it owns, so work on a snapshot.
  var objects = AR.om.__objects__.slice();
  for (var id in objects) {
    var object = objects[id];
    if (object && object.destroyed === false && AR.om.__objects__[id] === object) {
      object.destroy(quiet);
    }
  }
  AR.om.resetObjectManager();
};
AR.om.resetObjectManager = function () {
  AR.om.__currentObjectID__ = 1;
  AR.om.__objects__ = [];
};
AR.om.__getIds__ = function (objects) {
  var ids = [];
  if (!objects) {
    return ids;
  }
  for (var i = 0; i < objects.length; i++) {
    var object = objects[i];
    if (object !== null && object !== undefined && object.destroyed !== true) {
      ids.push(object.__id);
    }
  }
  return ids;
};
AR.om.__getObjects__ = function (ids) {
  var objects = [];
  if (!ids) {
    return objects;
  }
  for (var i = 0; i < ids.length; i++) {
    if (ids[i] !== null && ids[i] !== undefined) {
      objects.push(AR.om.getObjectForID(ids[i]));
    }
  }
  return objects;
};

// Batching: while active, every request is collected and the whole batch goes out as one
// asynchronous text at the end.
AR.bm = AR.bm || {};
AR.bm.batchQueue = AR.bm.batchQueue || [];
AR.bm.originalSyncDistributor = AR.bm.originalSyncDistributor || null;
AR.bm.originalAsyncDistributor = AR.bm.originalAsyncDistributor || null;
AR.bm.batchSyncDistributor = function (request) {
  AR.bm.batchQueue.push(request);
};
AR.bm.batchAsyncDistributor = function (request) {
  AR.bm.batchQueue.push(request);
};
AR.bm.setBatchCreationActive = function () {
  if (AR.bm.originalAsyncDistributor !== null) {
    return;
  }
  AR.bm.originalSyncDistributor = AR.i.callSync;
  AR.bm.originalAsyncDistributor = AR.i.callAsync;
  AR.i.callSync = AR.bm.batchSyncDistributor;
  AR.i.callAsync = AR.bm.batchAsyncDistributor;
};
AR.bm.setBatchCreationDeactivated = function () {
  if (AR.bm.originalAsyncDistributor === null) {
    return;
  }
  var batch = AR.bm.batchQueue;
  var send = AR.bm.originalAsyncDistributor;
  AR.i.callSync = AR.bm.originalSyncDistributor;
  AR.i.callAsync = AR.bm.originalAsyncDistributor;
  AR.bm.originalSyncDistributor = null;
  AR.bm.originalAsyncDistributor = null;
  AR.bm.batchQueue = [];
  if (batch.length > 0) {
    send(batch);
  }
};

// Shorthands of the classes below.
AR.__V__ = function (name, value, type, rule, convert) {
  return _PROPERTY_VALIDATOR.validate(name, value, type,
      rule === undefined ? _PROPERTY_VALIDATOR.RULE.MUST_BE_SET : rule, convert);
};
AR.__immutable__ = function (name) {
  return function () {
    throw AR.EXCEPTION.create(name, AR.EXCEPTION.TYPE.IMMUTABLE);
  };
};
// Defines a read-only property on target: its getter answers get(), setting throws.
// Both define what __defineGetter__ and __defineSetter__ would (an enumerable, configurable
// accessor), in one step: objects get dozens of these, and two steps per property cost twice.
AR.__readOnly__ = function (target, name, get, errorName) {
  Object.defineProperty(target, name, {
    get: get, set: AR.__immutable__(errorName || name), enumerable: true, configurable: true
  });
};
AR.__property__ = function (target, name, get, set) {
  Object.defineProperty(target, name, { get: get, set: set, enumerable: true, configurable: true });
};
AR.__triggerFlag__ = function (handler) {
  return handler !== null && handler !== undefined;
};
AR.__capitalised__ = function (name) {
  return name.charAt(0).toUpperCase() + name.substring(1);
};
AR.__GESTURES__ = [
  "onDragBegan", "onDragChanged", "onDragEnded", "onPanBegan", "onPanChanged", "onPanEnded",
  "onRotationBegan", "onRotationChanged", "onRotationEnded", "onScaleBegan", "onScaleChanged",
  "onScaleEnded"
];

AR.QuorvelObject = PClass.create({
  init: function () {
    var dirt = {};
    var self = this;
    AR.__readOnly__(this, "destroyed", function () { return false; });
    this.__alertDirty = function (name) {
      name = self.__dirtName(name);
      dirt[name] = (dirt[name] || 0) + 1;
    };
    this.__removeDirt = function (name) {
      name = self.__dirtName(name);
      if (dirt[name] > 1) {
        dirt[name]--;
      } else {
        delete dirt[name];
      }
    };
    this.__isDirtyInternally = function (name) {
      return (dirt[self.__dirtName(name)] || 0) > 0;
    };
  },

  __dirtName: function (name) {
    if (AR.Drawable && this instanceof AR.Drawable) {
      if (name === "roll" || name === "tilt" || name === "heading") {
        return "rotate." + name;
      }
    }
    if (AR.Drawable2D && this instanceof AR.Drawable2D && name === "scaling") {
      return "scale";
    }
    return name;
  },

  __isDirty: function (name) {
    return typeof this.__isDirtyInternally === "function" && this.__isDirtyInternally(name);
  },

  destroy: function (quiet) {
    var id = this.__id;
    if (quiet !== true) {
      AR.i.callAsync({ is: "AR.i.contextInterface.destroy", objectId: id });
    }
    if (AR.ADE && AR.ADE.instance && typeof AR.ADE.instance.alertDeletion === "function") {
      AR.ADE.instance.alertDeletion(id);
    }
    AR.om.removeObjectForID(id);
    for (var name in this) {
      try {
        delete this[name];
        if (this[name] !== undefined) {
          this[name] = undefined;
        }
      } catch (e) {
        AR.i.callAsync({ is: "AR.i.contextInterface.info", message: "Exception caught: " + e });
      }
    }
    AR.__readOnly__(this, "destroyed", function () { return true; });
  }
});
