// The on-screen consoles: an overlay panel with tabs over the world, the logger's tab and a
// profiler tab. They are page elements; nothing here talks to the engine. The library may be
// injected before the page has a head or a body, so styles and panel join the page once those
// exist.
// A second load of the library (through its served URL) keeps the consoles of the first.
AR.overlay = AR.overlay || {};
(function () {
  if (typeof document === "undefined" || typeof document.createElement !== "function" ||
      AR.overlay.OVERLAY_CONTAINER) {
    return;
  }
  var STYLE =
    ".__OVERLAY__mainDiv{position:fixed;top:5%;left:5%;right:5%;bottom:5%;background:#D3D3D3;" +
    "z-index:2147483647;overflow:auto;font-family:sans-serif;font-size:12px;}" +
    ".__OVERLAY__closeButton{position:absolute;top:4px;right:8px;cursor:pointer;font-weight:bold;}" +
    ".__OVERLAY__openButton{position:fixed;right:0;bottom:0;width:0;height:0;z-index:2147483647;" +
    "border-left:40px solid transparent;border-bottom:40px solid orange;cursor:pointer;}" +
    ".__OVERLAY__tab{position:absolute;top:4px;width:30%;height:24px;border-radius:8px 8px 0 0;" +
    "background:#E8E8E8;text-align:center;cursor:pointer;}" +
    "#toolTipDiv{position:fixed;right:44px;bottom:8px;background:#FFFFE0;padding:4px;z-index:2147483647;}";

  var make = function (tag, className, id) {
    var element = document.createElement(tag);
    if (className) {
      element.className = className;
    }
    if (id) {
      element.id = id;
    }
    return element;
  };
  var show = function (element, visible) {
    element.style.display = visible ? "" : "none";
  };

  var styled = false;
  var addStyle = function () {
    var head = document.head || document.getElementsByTagName("head")[0];
    if (styled || !head) {
      return;
    }
    var sheet = make("style");
    sheet.appendChild(document.createTextNode(STYLE));
    head.appendChild(sheet);
    styled = true;
  };

  var Overlay = function () {
    var panel = make("div", "__OVERLAY__mainDiv", "overlayDiv");
    var close = make("div", "__OVERLAY__closeButton");
    close.appendChild(document.createTextNode("X"));
    var headers = make("div");
    headers.style.position = "relative";
    headers.style.height = "30px";
    var content = make("div");
    var open = make("div", "__OVERLAY__openButton");
    var hint = null;
    var hintTimer = null;
    var overlays = [];
    var visible = true;
    var attached = false;
    panel.appendChild(close);
    panel.appendChild(headers);
    panel.appendChild(content);
    show(panel, false);
    show(open, false);

    var removeHint = function () {
      if (hintTimer !== null) {
        clearTimeout(hintTimer);
        hintTimer = null;
      }
      if (hint && hint.parentNode) {
        hint.parentNode.removeChild(hint);
      }
      hint = null;
    };
    var showHint = function () {
      if (!attached || !document.body || hint || !visible) {
        return;
      }
      hint = make("div", null, "toolTipDiv");
      hint.appendChild(document.createTextNode("Open Logger and/or ADE by pressing this button"));
      document.body.appendChild(hint);
      hintTimer = setTimeout(removeHint, 3000);
    };
    var live = function () {
      return overlays.filter(function (o) { return !o.removed; });
    };
    var select = function (index) {
      overlays.forEach(function (o, i) {
        o.header.style.background = i === index ? "#BEBEBE" : "";
        show(o.element, i === index);
      });
    };

    close.addEventListener("click", function () {
      show(panel, false);
      show(open, visible && live().length > 0);
    }, false);
    open.addEventListener("click", function () {
      removeHint();
      show(panel, true);
      show(open, false);
    }, false);

    this.attach = function () {
      addStyle();
      if (attached || !document.body) {
        return;
      }
      attached = true;
      document.body.appendChild(panel);
      document.body.appendChild(open);
      overlays.forEach(function (o) {
        if (typeof o.init === "function") {
          o.init();
        }
      });
      if (live().length > 0) {
        showHint();
      }
    };
    this.appendOverlay = function (title, element, initFunction) {
      var index = overlays.length;
      var header = make("div", "__OVERLAY__tab");
      header.style.left = (31 * index) + "%";
      header.appendChild(document.createTextNode(title));
      headers.appendChild(header);
      content.appendChild(element);
      var entry = { title: title, element: element, header: header, init: initFunction, removed: false };
      overlays.push(entry);
      header.addEventListener("click", function () { select(overlays.indexOf(entry)); }, false);
      if (index === 0) {
        select(0);
      } else {
        show(element, false);
      }
      if (live().length === 1) {
        show(open, visible && panel.style.display === "none");
        showHint();
      }
      if (attached && typeof initFunction === "function") {
        initFunction();
      }
      return index;
    };
    this.removeOverlay = function (index) {
      var entry = overlays[index];
      if (!entry) {
        return;
      }
      entry.removed = true;
      show(entry.header, false);
      if (live().length === 0) {
        show(open, false);
      }
    };
    this.setVisibility = function (value) {
      visible = value === true;
      show(content, visible);
      show(open, visible && live().length > 0 && panel.style.display === "none");
      if (!visible) {
        show(panel, false);
        removeHint();
      }
    };
    this.__elements__ = function () {
      return { panel: panel, open: open, content: content, headers: headers, hint: hint };
    };
  };

  AR.overlay.OVERLAY_CONTAINER = new Overlay();
  var attach = function () { AR.overlay.OVERLAY_CONTAINER.attach(); };
  if (document.readyState === "complete") {
    attach();
  } else {
    window.addEventListener("load", attach, false);
  }
})();

// The logger's tab: four level selectors, a clear button and the lines, newest on top.
var __QUORVEL_LOGGER_FRAMEWORK__ = (typeof __QUORVEL_LOGGER_FRAMEWORK__ !== "undefined" && __QUORVEL_LOGGER_FRAMEWORK__) ||
    ((typeof document === "undefined" || typeof document.createElement !== "function") ? null : (function () {
  var LEVELS = [["ERROR", "Error", "red"], ["WARNING", "Warning", "orange"], ["INFO", "Info", "green"],
                ["DEBUG", "Debug", "grey"]];
  var built = false;
  var on = {};
  var selectors = {};
  var paint = function (type) {
    var level = LEVELS.filter(function (l) { return l[0] === type; })[0];
    selectors[type].style.background = on[type] ? level[2] : "#F0F0F0";
  };
  var toggle = function (type) {
    on[type] = !on[type];
    paint(type);
    AR.logger.changeHTMLLogLevelEnabled(type, on[type]);
  };
  // Lines are text: "<br />" of the error texts' call stacks become line breaks, nothing else of
  // a message is read as markup.
  var lineElement = function (text, colour) {
    var line = document.createElement("div");
    line.style.color = colour || "black";
    String(text).split("<br />").forEach(function (part, i) {
      if (i > 0) {
        line.appendChild(document.createElement("br"));
      }
      line.appendChild(document.createTextNode(part));
    });
    return line;
  };
  var build = function () {
    var master = document.createElement("div");
    master.id = "__LOGGER__masterDiv";
    var bar = document.createElement("div");
    LEVELS.forEach(function (level) {
      var selector = document.createElement("span");
      selector.appendChild(document.createTextNode(level[1]));
      selector.style.padding = "2px 6px";
      selector.style.marginRight = "4px";
      selector.style.cursor = "pointer";
      selector.setAttribute("data-level", level[0]);
      selector.addEventListener("click", function () { framework.__toggleLogLevel__(level[0]); }, false);
      selectors[level[0]] = selector;
      on[level[0]] = false;
      bar.appendChild(selector);
    });
    var clear = document.createElement("button");
    clear.appendChild(document.createTextNode("Clear Console"));
    clear.addEventListener("click", function () { AR.logger.clearConsole(); }, false);
    bar.appendChild(clear);
    master.appendChild(bar);
    var area = document.createElement("div");
    area.id = "QUORVEL_ERROR_LOG_CONSOLE";
    area.appendLine = function (text, colour) {
      area.insertBefore(lineElement(text, colour), area.firstChild);
    };
    area.clearConsole = function () {
      while (area.firstChild) {
        area.removeChild(area.firstChild);
      }
    };
    master.appendChild(area);
    AR.logger.registerRegistrar(area, false);
    ["ERROR", "WARNING"].forEach(function (type) {
      on[type] = true;
      AR.logger.changeHTMLLogLevelEnabled(type, true);
    });
    LEVELS.forEach(function (level) { paint(level[0]); });
    AR.overlay.OVERLAY_CONTAINER.appendOverlay("Logger", master);
  };
  var framework = {
    setDebugModeEnabled: function (enabled) {
      if (enabled === true && !built) {
        built = true;
        build();
      }
      AR.overlay.OVERLAY_CONTAINER.setVisibility(enabled === true);
    },
    __toggleLogLevel__: toggle
  };
  return framework;
})());

// The profiler's tab. Its buttons talk to an AR.profiler that a profiling build of the page
// brings along; the library itself never opens this tab.
var __QUORVEL_PROFILER_FRAMEWORK__ = (typeof __QUORVEL_PROFILER_FRAMEWORK__ !== "undefined" && __QUORVEL_PROFILER_FRAMEWORK__) ||
    ((typeof document === "undefined" || typeof document.createElement !== "function") ? null : (function () {
  var built = false;
  var profiler = function (method) {
    return function () {
      if (AR.profiler && typeof AR.profiler[method] === "function") {
        AR.profiler[method].apply(AR.profiler, arguments);
      }
    };
  };
  return {
    activateProfiler: function () {
      if (built) {
        return;
      }
      built = true;
      var master = document.createElement("div");
      var groups = {};
      ["Call Count", "FPS", "Duration"].forEach(function (title) {
        var selector = document.createElement("span");
        selector.appendChild(document.createTextNode(title));
        selector.style.padding = "2px 6px";
        selector.style.background = "#ff8c0a";
        selector.addEventListener("click", function () {
          var area = groups[title];
          var hidden = area.style.display === "none";
          area.style.display = hidden ? "" : "none";
          selector.style.background = hidden ? "#ff8c0a" : "#F0F0F0";
        }, false);
        master.appendChild(selector);
      });
      var upload = document.createElement("button");
      upload.appendChild(document.createTextNode("Upload Report"));
      upload.addEventListener("click", profiler("sendProfilingReportRequest"), false);
      var reload = document.createElement("button");
      reload.appendChild(document.createTextNode("Reload Data"));
      reload.addEventListener("click", profiler("sendProfileReportRequest"), false);
      var automatic = document.createElement("input");
      automatic.type = "checkbox";
      var seconds = document.createElement("select");
      for (var s = 1; s <= 10; s++) {
        var option = document.createElement("option");
        option.value = String(s);
        option.appendChild(document.createTextNode(String(s)));
        option.selected = s === 2;
        seconds.appendChild(option);
      }
      var changed = function () {
        profiler("automaticReloadSettingChanged")(automatic.checked, Number(seconds.value));
      };
      automatic.addEventListener("change", changed, false);
      seconds.addEventListener("change", changed, false);
      [upload, reload, automatic, seconds].forEach(function (e) { master.appendChild(e); });
      var header = document.createElement("div");
      header.appendChild(document.createTextNode("======= *Profiling* ======"));
      master.appendChild(header);
      [["Call Count", "QUORVEL_PROFILER_CALLCOUNT_CONSOLE"], ["FPS", "QUORVEL_PROFILER_FPS_CONSOLE"],
       ["Duration", "QUORVEL_PROFILER_DURATION_CONSOLE"]].forEach(function (pair) {
        var area = document.createElement("div");
        area.id = pair[1];
        groups[pair[0]] = area;
        master.appendChild(area);
      });
      profiler("registerRegistrar")(groups["Call Count"], groups.FPS, groups.Duration);
      AR.overlay.OVERLAY_CONTAINER.appendOverlay("Profiler", master);
    }
  };
})());
