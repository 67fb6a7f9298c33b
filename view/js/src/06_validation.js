AR.VALIDATE = {
  isDefined: function (value) {
    return value !== null && value !== undefined;
  },
  isBoolean: function (value) {
    return typeof value === "boolean";
  },
  isNumeric: function (value) {
    return typeof value === "number";
  },
  isFinite: function (value) {
    return typeof value === "number" && isFinite(value);
  },
  isPositive: function (value) {
    return value > 0;
  },
  isNonNegative: function (value) {
    return value >= 0;
  },
  isInRange: function (value, low, high) {
    return value >= low && value <= high;
  },
  isFunction: function (value) {
    return typeof value === "function";
  },
  isWholeNumber: function (value) {
    return typeof value === "number" && isFinite(value) && Math.floor(value) === value;
  },
  isTypeOf: function (value, klass) {
    return typeof klass === "function" && value instanceof klass;
  },
  isString: function (value) {
    return typeof value === "string";
  },
  isArrayOf: function (array, klass) {
    if (!Array.isArray(array)) {
      return false;
    }
    for (var i = 0; i < array.length; i++) {
      if (!AR.VALIDATE.isTypeOf(array[i], klass)) {
        return false;
      }
    }
    return true;
  },
  isHex: function (value) {
    return typeof value === "string" && /^#([0-9a-f]{6}|[0-9a-f]{8})$/i.test(value);
  },
  isEnumerated: function (value, enumeration) {
    for (var name in enumeration) {
      if (Object.prototype.hasOwnProperty.call(enumeration, name) &&
          typeof enumeration[name] !== "function" && enumeration[name] === value) {
        return true;
      }
    }
    return false;
  }
};

AR.EXCEPTION = AR.EXCEPTION || {};
AR.EXCEPTION.PREFIX = "Quorvel Error: ";
AR.EXCEPTION.TYPE = {
  UNDEFINED: "___UNDEFINED___",
  INVALID_VALUE: "___INVALID___",
  RANGE: "___RANGE___",
  ENUMERATION: "___ENUMERATION___",
  FLOAT: "___FLOAT___",
  INT: "___INT___",
  BOOLEAN: "___BOOLEAN___",
  ARRAY_CONTENT: "___ARRAY_CONTENT___",
  OBJECT: "___OBJECT___",
  IMMUTABLE: "___IMMUTABLE___",
  HEX: "___HEX___",
  UNKNOWN_PROPERTY: "___UNKNOWN_PROPERTY___",
  STRING: "___STRING___",
  DOM_ELEMENT: "___DOM_ELEMENT___",
  TYPE_OBJECT: "___TYPE_OBJECT___",
  ILLEGAL_STATE: "___ILLEGAL_STATE___"
};

AR.EXCEPTION.create = function (name, type, expected, actual) {
  var T = AR.EXCEPTION.TYPE;
  if (expected === undefined || expected === null) {
    expected = "";
  }
  var body;
  switch (type) {
    case T.UNDEFINED: body = name + " is undefined"; break;
    case T.INVALID_VALUE: body = name + " is invalid"; break;
    case T.RANGE: body = name + " is not in the valid range " + expected; break;
    case T.ENUMERATION:
      body = name + " is not one of the allowed values defined in the 'enumeration-object' " + expected;
      break;
    case T.FLOAT: body = name + " is not a numeric value."; break;
    case T.INT: body = name + " is not a whole number."; break;
    case T.BOOLEAN: body = name + " is not a boolean value."; break;
    case T.ARRAY_CONTENT: body = name + " contains invalid values in the array."; break;
    case T.OBJECT:
      body = name + " of object type " + actual + " is not of the expected object type " + expected;
      break;
    case T.IMMUTABLE: body = name + " must not be altered."; break;
    case T.HEX: body = name + " is not a valid hex value."; break;
    case T.UNKNOWN_PROPERTY: body = "Property " + name + " cannot be found."; break;
    case T.STRING: body = name + " is not a String value."; break;
    case T.DOM_ELEMENT: body = name + " is not a DOM element."; break;
    case T.TYPE_OBJECT: body = name + " is not an Object."; break;
    case T.ILLEGAL_STATE:
      body = name + " may only be changed during state " + expected + ". Current state is: " + actual + ".";
      break;
    default:
      return "";
  }
  var text = AR.EXCEPTION.PREFIX + body + buildStack("<br />");
  if (typeof AR.__redactText__ === "function") {
    text = AR.__redactText__(text);
  }
  if (AR.logger && typeof AR.logger.error === "function") {
    AR.logger.error(text);
  }
  return text;
};

// The name under which a class appears in error texts: its name in the AR namespace.
AR.__className__ = function (klass) {
  if (typeof klass !== "function") {
    return String(klass);
  }
  for (var name in AR) {
    if (Object.prototype.hasOwnProperty.call(AR, name) && AR[name] === klass) {
      return "AR." + name;
    }
  }
  return klass.name || "object";
};

AR.__typeName__ = function (value) {
  if (value === null) {
    return "null";
  }
  if (typeof value === "object" && value.constructor) {
    return AR.__className__(value.constructor);
  }
  return typeof value;
};

// The checks of validate run for every value a world gives, often dozens of times for one
// object, so they are made once here, not as closures in every call.
var _PROPERTY_VALIDATOR = (function () {
  var fail = function (name, kind, expected, actual) {
    throw AR.EXCEPTION.create(name, kind, expected, actual);
  };
  // JSON carries no NaN or Infinity (they would reach the engine as null), so a number that is
  // not finite is refused like a value out of range.
  var number = function (name, value) {
    if (typeof value !== "number") {
      fail(name, AR.EXCEPTION.TYPE.FLOAT);
    }
    if (!isFinite(value)) {
      fail(name, AR.EXCEPTION.TYPE.INVALID_VALUE);
    }
  };
  var finiteIfNumber = function (name, value) {
    if (typeof value === "number" && !isFinite(value)) {
      fail(name, AR.EXCEPTION.TYPE.INVALID_VALUE);
    }
  };
  var wholeNumber = function (name, value) {
    number(name, value);
    if (!AR.VALIDATE.isWholeNumber(value)) {
      fail(name, AR.EXCEPTION.TYPE.INT);
    }
  };

  return {
    RULE: { MUST_BE_SET: 0, CAN_BE_EMPTY: 1 },
    TYPE: {
      FUNCTION: 1, BOOLEAN: 2, STRING: 3, POSITIVE: 4, UNIT_INTERVAL: 5, CLASS: 6, ARRAY: 7,
      ARRAY_OR_PROPERTY: 8, NUMERIC: 9, POSITIVE_INT: 10, NON_NEGATIVE_INT: 11, INT: 12, RGBA: 13,
      NON_NEGATIVE: 14, DOM_ELEMENT: 15, OBJECT: 16
    },

    validate: function (name, value, type, rule, convert) {
      var K = AR.EXCEPTION.TYPE;
      var V = AR.VALIDATE;
      if (value === null || value === undefined) {
        if (rule === 1) {
          return convert ? convert(name, value) : value;
        }
        fail(name, K.UNDEFINED);
      }
      var ofType;
      if (type !== null && typeof type === "object") {
        ofType = type.ofType;
        type = type.type;
      }
      switch (type) {
        case 1:  // FUNCTION
          if (typeof value !== "function") {
            fail(name, K.OBJECT, "function", typeof value);
          }
          break;
        case 2:  // BOOLEAN
          if (typeof value !== "boolean") {
            fail(name, K.BOOLEAN);
          }
          break;
        case 3:  // STRING
          if (typeof value !== "string") {
            fail(name, K.STRING);
          }
          break;
        case 4:  // POSITIVE
          finiteIfNumber(name, value);
          if (typeof value !== "number" || !(value > 0)) {
            fail(name, K.RANGE, "(0, infinity)");
          }
          break;
        case 5:  // UNIT_INTERVAL
          finiteIfNumber(name, value);
          if (typeof value !== "number" || !V.isInRange(value, 0, 1)) {
            fail(name, K.RANGE, "[0, 1]");
          }
          break;
        case 6:  // CLASS
          if (!V.isTypeOf(value, ofType)) {
            fail(name, K.OBJECT, AR.__className__(ofType), AR.__typeName__(value));
          }
          break;
        case 8:  // ARRAY_OR_PROPERTY
          if (V.isTypeOf(value, ofType)) {
            value = [value];
          }
          if (!V.isArrayOf(value, ofType)) {
            fail(name, K.ARRAY_CONTENT);
          }
          break;
        case 7:  // ARRAY
          if (!V.isArrayOf(value, ofType)) {
            fail(name, K.ARRAY_CONTENT);
          }
          break;
        case 9:  // NUMERIC
          number(name, value);
          break;
        case 10:  // POSITIVE_INT
          wholeNumber(name, value);
          if (!(value > 0)) {
            fail(name, K.RANGE, "(0, infinity)");
          }
          break;
        case 11:  // NON_NEGATIVE_INT
          wholeNumber(name, value);
          if (!(value >= 0)) {
            fail(name, K.RANGE, "[0, infinity)");
          }
          break;
        case 12:  // INT
          wholeNumber(name, value);
          break;
        case 13:  // RGBA
          if (!V.isHex(value)) {
            fail(name, K.HEX);
          }
          value = value.toUpperCase();
          if (value.length === 7) {
            value += "FF";
          }
          break;
        case 14:  // NON_NEGATIVE
          finiteIfNumber(name, value);
          if (typeof value !== "number" || !(value >= 0)) {
            fail(name, K.RANGE, "[0, infinity)");
          }
          break;
        case 15:  // DOM_ELEMENT
          if (typeof value !== "object" || !("nodeType" in value)) {
            fail(name, K.DOM_ELEMENT);
          }
          break;
        case 16:  // OBJECT
          if (Object.prototype.toString.call(value) !== "[object Object]") {
            fail(name, K.TYPE_OBJECT);
          }
          break;
        default:
          throw "Invalid test";
      }
      return convert ? convert(name, value) : value;
    }
  };
})();

// Error record handed to worlds (the instant tracker reports its errors with it).
AR.Error = function (id, domain, message) {
  var immutable = function (name) {
    return function () {
      throw AR.EXCEPTION.create(name, AR.EXCEPTION.TYPE.IMMUTABLE);
    };
  };
  this.__defineGetter__("id", function () { return id; });
  this.__defineSetter__("id", immutable("id"));
  this.__defineGetter__("domain", function () { return domain; });
  this.__defineSetter__("domain", immutable("domain"));
  this.__defineGetter__("message", function () { return message; });
  this.__defineSetter__("message", immutable("message"));
};
AR.Error.prototype.toString = function () {
  return "Error (Code '" + this.id + "', Domain '" + this.domain + "'): " + this.message;
};
