AR.isDefined = function (value) {
  return value !== null && value !== undefined;
};

AR.__quorvelBuildVersion__ = 9100;

var SUPPORT_BRIDGE_OBJECTS = true;

// The class system every library class is built on. A constructor made here runs `init` unless
// it is called with the marker, which is how a prototype is made without running the parent's
// `init`. A method that overrides an inherited one reaches it as this._super.
//
// this._super answers the inherited method of the override running innermost: the overrides
// push it on a stack that _super, an accessor of every class's root prototype, reads. Setting
// and deleting _super on the object itself around every call (an object being made passes
// through one override per class level) made each object a dictionary of its own.
function PClass() {}
(function () {
  var MARKER = {};
  var hasOwn = Object.prototype.hasOwnProperty;
  var supers = [];

  Object.defineProperty(PClass.prototype, "_super", {
    get: function () {
      return supers.length > 0 ? supers[supers.length - 1] : undefined;
    },
    // A class of a world may keep a _super of its own.
    set: function (value) {
      Object.defineProperty(this, "_super", { value: value, writable: true, enumerable: true, configurable: true });
    },
    enumerable: false,
    configurable: true
  });

  function wrapOverride(method, inherited) {
    return function () {
      supers.push(inherited);
      try {
        return method.apply(this, arguments);
      } finally {
        supers.pop();
      }
    };
  }

  // The inherited value of `name` when it is a plain member; accessors are not run.
  function inheritedMethod(proto, name) {
    for (var level = proto; level !== null; level = Object.getPrototypeOf(level)) {
      var descriptor = Object.getOwnPropertyDescriptor(level, name);
      if (descriptor) {
        return descriptor.value;
      }
    }
    return undefined;
  }

  PClass.create = function (members) {
    var Parent = typeof this === "function" ? this : PClass;
    var Klass = function () {
      if (arguments[0] !== MARKER && typeof this.init === "function") {
        this.init.apply(this, arguments);
      }
    };
    var proto = new Parent(MARKER);
    members = members || {};
    for (var name in members) {
      if (!hasOwn.call(members, name)) {
        continue;
      }
      var member = members[name];
      var inherited = inheritedMethod(proto, name);
      // Defined, not assigned: a parent may have an accessor of that name on its prototype.
      Object.defineProperty(proto, name, {
        value: typeof member === "function" && typeof inherited === "function" ? wrapOverride(member, inherited) : member,
        writable: true,
        enumerable: true,
        configurable: true
      });
    }
    Klass.prototype = proto;
    proto.constructor = Klass;
    Klass.extend = typeof Parent.extend === "function" ? Parent.extend : PClass.create;
    return Klass;
  };
})();

AR.__toJSONString__ = function (value) {
  return JSON.stringify(value);
};
AR.__fromJSONString__ = function (text) {
  return JSON.parse(text);
};

// Resources named by a world are resolved against the page's own location, also for pages that
// route by fragment ("index.html#/view/").
AR.__resourceUrl = function (url) {
  var content = NativeARBridge.contentBase;
  var asFile = function (address) {
    if (content && content.length === 2 && typeof address === "string" && address.indexOf(content[0]) === 0) {
      return content[1] + address.substring(content[0].length);
    }
    return address;
  };
  if (/^([a-z0-9.\-]+:)?\/\//i.test(url)) {
    return asFile(url);
  }
  var baseURI = String(document.baseURI);
  var split = baseURI.indexOf("/") + 2;
  var head = baseURI.substring(0, split);
  var rest = baseURI.substring(split);
  var hash = rest.indexOf("#", 1);
  if (hash > 0 && hash < rest.length - 1) {
    rest = rest.substring(0, rest.lastIndexOf("#"));
    if (rest.charAt(rest.length - 1) === "/") {
      rest += "/";
    }
  }
  // Drop the page's file name; a folder that ends in "/" was given one more "/" above, so it
  // keeps its last part.
  var lastSlash = rest.lastIndexOf("/");
  if (lastSlash >= 0) {
    rest = rest.substring(0, lastSlash);
  }
  var base = head + rest;
  if (base.charAt(base.length - 1) !== "/") {
    base += "/";
  }
  url = String(url);
  if (url.charAt(0) === "/") {
    var hostEnd = base.indexOf("/", head.length);
    return asFile((hostEnd >= 0 ? base.substring(0, hostEnd) : base) + url);
  }
  return asFile(base + url);
};
