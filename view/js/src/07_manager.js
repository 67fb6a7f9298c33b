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
// The classes that a world makes many of (drawables, AR objects and what they hold) keep their
// state in one hidden record per object, `__fields__`, and define their accessors once, on the
// class's prototype, over that record. Accessors and closures made for every object made each
// object a slow dictionary of its own, and most of the cost of a world with many drawables went
// to collecting them.
AR.__fieldsOf__ = function (target, fields) {
  Object.defineProperty(target, "__fields__", { value: fields, writable: true, enumerable: false, configurable: true });
  return fields;
};
// Accessors defined so are known to destroy (AR.QuorvelObject), which hides them behind plain
// members of the object without running them.
AR.__protoProperty__ = function (prototype, name, get, set) {
  Object.defineProperty(set, "__overFields__", { value: true });
  Object.defineProperty(prototype, name, { get: get, set: set, enumerable: true, configurable: true });
};
AR.__protoReadOnly__ = function (prototype, name, get, errorName) {
  AR.__protoProperty__(prototype, name, get, AR.__immutable__(errorName || name));
};
// Handlers of the classes with fields are kept in one record of the fields, `handlers`, made
// when the first is given (most objects get none).
AR.__handlerOf__ = function (object, name) {
  var handlers = object.__fields__.handlers;
  return handlers && handlers[name] ? handlers[name] : null;
};
AR.__setHandler__ = function (fields, name, value) {
  if (AR.isDefined(value)) {
    if (!fields.handlers) {
      fields.handlers = {};
    }
    fields.handlers[name] = value;
  } else if (fields.handlers) {
    fields.handlers[name] = null;
  }
};
// A handler property on a prototype. Setting it sends whether one is set, in a request
// { is: key, <name>TriggerActive, objectId }, or with `idFirst` { is: key, objectId,
// <name>TriggerActive } (requests keep their members' order).
AR.__protoHandler__ = function (prototype, name, key, idFirst) {
  var member = name + "TriggerActive";
  AR.__protoProperty__(prototype, name, function () {
    return AR.__handlerOf__(this, name);
  }, function (value) {
    value = AR.__V__(name, value, _PROPERTY_VALIDATOR.TYPE.FUNCTION, _PROPERTY_VALIDATOR.RULE.CAN_BE_EMPTY);
    AR.__setHandler__(this.__fields__, name, value);
    var id = this.__id;
    var request = idFirst ? { is: key, objectId: id } : { is: key };
    request[member] = AR.isDefined(value);
    if (!idFirst) {
      request.objectId = id;
    }
    AR.i.callAsync(request);
  });
};
// Handlers given to a constructor, directly or in its "triggers" member, validated in order
// into the handler record of `fields`.
AR.__handlersInto__ = function (fields, options, names, triggers) {
  for (var i = 0; i < names.length; i++) {
    var name = names[i];
    var given = options[name];
    if (given === undefined && triggers) {
      given = triggers[name];
    }
    var value = AR.__V__(name, given, _PROPERTY_VALIDATOR.TYPE.FUNCTION, _PROPERTY_VALIDATOR.RULE.CAN_BE_EMPTY);
    AR.__setHandler__(fields, name, value);
  }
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
    AR.__fieldsOf__(this, this.__newFields__());
  },

  // The fields of a new object; classes with many fields answer them all here.
  __newFields__: function () {
    return { id: undefined, dirt: null };
  },

  __alertDirty: function (name) {
    var fields = this.__fields__;
    name = this.__dirtName(name);
    if (fields.dirt === null) {
      fields.dirt = {};
    }
    fields.dirt[name] = (fields.dirt[name] || 0) + 1;
  },

  __removeDirt: function (name) {
    var dirt = this.__fields__.dirt;
    if (dirt === null) {
      return;
    }
    name = this.__dirtName(name);
    if (dirt[name] > 1) {
      dirt[name]--;
    } else {
      delete dirt[name];
    }
  },

  __isDirtyInternally: function (name) {
    var dirt = this.__fields__.dirt;
    return dirt !== null && (dirt[this.__dirtName(name)] || 0) > 0;
  },

  // Getters of animated properties ask this on every read, so names without an older form
  // (nearly all) answer before any class test.
  __dirtName: function (name) {
    if (name !== "roll" && name !== "tilt" && name !== "heading" && name !== "scaling") {
      return name;
    }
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
        if (AR.__isOverFields__(this, name)) {
          Object.defineProperty(this, name, { value: undefined, writable: true, enumerable: true, configurable: true });
        } else if (this[name] !== undefined) {
          this[name] = undefined;
        }
      } catch (e) {
        AR.i.callAsync({ is: "AR.i.contextInterface.info", message: "Exception caught: " + e });
      }
    }
    delete this.__fields__;
    AR.__readOnly__(this, "destroyed", function () { return true; });
  }
});
// Whether `name` of `object` is an accessor of its class over its fields.
AR.__isOverFields__ = function (object, name) {
  if (Object.prototype.hasOwnProperty.call(object, name)) {
    return false;
  }
  for (var level = Object.getPrototypeOf(object); level !== null; level = Object.getPrototypeOf(level)) {
    var descriptor = Object.getOwnPropertyDescriptor(level, name);
    if (descriptor) {
      return typeof descriptor.set === "function" && descriptor.set.__overFields__ === true;
    }
  }
  return false;
};
AR.__protoReadOnly__(AR.QuorvelObject.prototype, "destroyed", function () { return false; });
AR.__protoReadOnly__(AR.QuorvelObject.prototype, "__id", function () {
  var fields = this.__fields__;
  return fields ? fields.id : undefined;
});
