// Secrets of a world (the cloud service's client token, access tokens) must not end up on the
// screen or in the device log, whatever a world hands to the logger or whatever an error text
// quotes. Members of these names show "***" in everything the library prints; requests to the
// engine still carry them unchanged.
AR.__SECRET_MEMBERS__ = ["clientToken", "token", "authorization"];
AR.__isSecretMember__ = function (name) {
  var lower = String(name).toLowerCase();
  for (var i = 0; i < AR.__SECRET_MEMBERS__.length; i++) {
    if (AR.__SECRET_MEMBERS__[i].toLowerCase() === lower) {
      return true;
    }
  }
  return false;
};
AR.__redactText__ = function (text) {
  var names = AR.__SECRET_MEMBERS__.join("|");
  // "clientToken": "..." (JSON and object literals, either quote)
  text = text.replace(new RegExp("([\"']?)\\b(" + names + ")\\1(\\s*:\\s*)(\"(?:[^\"\\\\]|\\\\.)*\"|'(?:[^'\\\\]|\\\\.)*')", "gi"),
                      function (all, quote, name, colon) {
                        return quote + name + quote + colon + "\"***\"";
                      });
  // clientToken=... and token: ... in plain texts and query strings
  text = text.replace(new RegExp("\\b(" + names + ")(\\s*[=:]\\s*)(?![\"']\\*\\*\\*)([^\\s,;&\"'<>}\\]]+)", "gi"),
                      function (all, name, separator) {
                        return name + separator + "***";
                      });
  return text;
};
// The printable text of anything logged: texts as they are, other values as JSON, secrets masked.
AR.__printable__ = function (value) {
  if (typeof value === "string") {
    return AR.__redactText__(value);
  }
  if (value !== null && typeof value === "object") {
    try {
      var json = JSON.stringify(value, function (key, member) {
        return key !== "" && AR.__isSecretMember__(key) ? "***" : member;
      });
      if (json !== undefined) {
        return AR.__redactText__(json);
      }
    } catch (e) {
      // A cyclic value has no JSON text; its own text is printed instead.
    }
  }
  return AR.__redactText__(String(value));
};

AR.__LOGGER_MESSAGE__ = function (type, message) {
  var colors = { ERROR: "red", WARNING: "orange", INFO: "green" };
  this.type = type;
  this.date = new Date();
  this.message = message;
  this.color = colors[type] || "black";
};
AR.__LOGGER_MESSAGE__.prototype.toString = function (colored) {
  var two = function (n) {
    return (n < 10 ? "0" : "") + n;
  };
  var d = this.date;
  var text = this.type.charAt(0) + " " + two(d.getHours()) + ":" + two(d.getMinutes()) + ":" +
             two(d.getSeconds()) + " - " + AR.__printable__(this.message);
  if (colored === true) {
    return "<font color=" + this.color + ">" + text + "</font>";
  }
  return text;
};

// The world's log: the on-screen console once debug mode is on, the platform log when enabled.
AR.LoggerConstruction = PClass.create({
  init: function () {
    AR.LoggerConstruction = null;
    var self = this;
    var debugModeActivated = false;
    var messages = [];
    var registrar = null;
    var registrarHandlesColor = false;
    var platformLogging = false;
    var shown = [];
    var platformLevels = [];

    var lineOf = function (message) {
      return message.toString(registrarHandlesColor);
    };
    var redraw = function () {
      if (registrar === null) {
        return;
      }
      registrar.clearConsole();
      for (var i = 0; i < messages.length; i++) {
        if (shown.indexOf(messages[i].type) >= 0) {
          registrar.appendLine(lineOf(messages[i]), messages[i].color);
        }
      }
    };
    var log = function (type, message) {
      var entry = new AR.__LOGGER_MESSAGE__(type, message);
      if (registrar !== null) {
        messages.push(entry);
        if (shown.indexOf(type) >= 0) {
          registrar.appendLine(lineOf(entry), entry.color);
        }
      }
      var level = platformLevels.indexOf(type);
      if (platformLogging && level >= 0 && AR.i && typeof AR.i.callAsync === "function") {
        AR.i.callAsync({ is: "AR.i.platformInterface.log", logLevel: level, message: AR.__printable__(message) });
      }
    };
    var change = function (list, type, enabled) {
      var at = list.indexOf(type);
      if (enabled && at < 0) {
        list.push(type);
      } else if (!enabled && at >= 0) {
        list.splice(at, 1);
      }
    };

    this.error = function (message) { log("ERROR", message); };
    this.warning = function (message) { log("WARNING", message); };
    this.info = function (message) { log("INFO", message); };
    this.debug = function (message) { log("DEBUG", message); };
    this.registerRegistrar = function (element, handlesColorCodes) {
      registrar = element || null;
      registrarHandlesColor = handlesColorCodes === true;
    };
    this.changeHTMLLogLevelEnabled = function (type, enabled) {
      change(shown, type, enabled);
      redraw();
    };
    this.changePlatformLogLevelEnabled = function (type, enabled) {
      change(platformLevels, type, enabled);
    };
    this.toggleLogLevelEnabled = function (type) {
      self.changeHTMLLogLevelEnabled(type, shown.indexOf(type) < 0);
    };
    this.togglePlatformLogLevelEnabled = function (type) {
      self.changePlatformLogLevelEnabled(type, platformLevels.indexOf(type) < 0);
    };
    this.clearConsole = function () {
      messages = [];
      if (registrar !== null) {
        registrar.clearConsole();
      }
    };
    this.activateDebugMode = function () {
      if (debugModeActivated) {
        return;
      }
      debugModeActivated = true;
      if (typeof __QUORVEL_LOGGER_FRAMEWORK__ !== "undefined" && __QUORVEL_LOGGER_FRAMEWORK__) {
        __QUORVEL_LOGGER_FRAMEWORK__.setDebugModeEnabled(true);
      }
    };
    this.setHTMLLoggingEnabled = function (enabled) {
      if (typeof __QUORVEL_LOGGER_FRAMEWORK__ !== "undefined" && __QUORVEL_LOGGER_FRAMEWORK__) {
        __QUORVEL_LOGGER_FRAMEWORK__.setDebugModeEnabled(enabled === true);
      }
    };
    this.setPlatformLoggingEnabled = function (enabled) {
      platformLogging = enabled === true;
      ["ERROR", "WARNING", "INFO", "DEBUG"].forEach(function (type) {
        change(platformLevels, type, true);
      });
    };
    AR.__readOnly__(this, "debugModeActivated", function () { return debugModeActivated; });
  }
});
AR.logger = AR.logger || new AR.LoggerConstruction();
