AR.HtmlDrawable = AR.Drawable2D.extend({
  MAX_VIEWPORT: 1024,

  init: function (content, width, options) {
    options = options || {};
    var self = this;
    var E = AR.EXCEPTION;
    var T = _PROPERTY_VALIDATOR.TYPE;
    var max = this.MAX_VIEWPORT;
    if (!AR.isDefined(content)) {
      throw E.create("content", E.TYPE.UNDEFINED);
    }
    if (!AR.isDefined(content.html) && !AR.isDefined(content.uri)) {
      throw E.create("content.html and content.uri", E.TYPE.UNDEFINED);
    }
    // A fragment is shown on a transparent page of its own; a whole document stays as written.
    var wrapped = function (html) {
      html = AR.__V__("html", html, T.STRING);
      if (html.indexOf("<body") >= 0) {
        return html;
      }
      return "<html><head/><body style='background:transparent;margin:0;'>" + html + "</body></html>";
    };
    var absolute = function (uri) {
      return AR.__resourceUrl(AR.__V__("uri", uri, T.STRING));
    };
    var viewport = function (name) {
      return function (value) {
        value = AR.__V__(name, value, T.POSITIVE_INT);
        if (value > max) {
          throw E.create(name, E.TYPE.RANGE, "(0, " + max + "]");
        }
        return value;
      };
    };
    var checks = {
      width: function (value) { return AR.__V__("width", value, T.NON_NEGATIVE); },
      viewportWidth: viewport("viewportWidth"),
      viewportHeight: viewport("viewportHeight"),
      backgroundColor: function (value) { return AR.__V__("backgroundColor", value, T.RGBA); },
      clickThroughEnabled: function (value) { return AR.__V__("clickThroughEnabled", value, T.BOOLEAN); },
      allowDocumentLocationChanges: function (value) {
        return AR.__V__("allowDocumentLocationChanges", value, T.BOOLEAN);
      }
    };
    var state = {
      html: AR.isDefined(content.html) ? wrapped(content.html) : undefined,
      uri: AR.isDefined(content.uri) ? absolute(content.uri) : undefined,
      width: checks.width(width),
      viewportWidth: 256,
      viewportHeight: 256,
      backgroundColor: "#00000000",
      clickThroughEnabled: false,
      allowDocumentLocationChanges: false
    };
    ["viewportWidth", "viewportHeight", "backgroundColor", "clickThroughEnabled",
     "allowDocumentLocationChanges"].forEach(function (name) {
      if (options[name] !== undefined && options[name] !== null) {
        state[name] = checks[name](options[name]);
      }
    });
    var handlers = AR.__handlersFrom__(options, ["onLoaded", "onError", "onDocumentLocationChanged"]);
    var anchors = AR.__anchorsOf__(options);
    var record = this._super(anchors[0], anchors[1], anchors[2], { mirrored: false });
    var id = AR.__newId__(this);
    var prefix = "AR.i.htmlDrawableInterface.";
    var sendMember = function (key, name, value) {
      var request = { is: prefix + key, objectId: id };
      request[name] = value;
      AR.i.callAsync(request);
    };
    AR.__property__(this, "html", function () { return state.html; }, function (value) {
      state.html = wrapped(value);
      sendMember("setHtml", "html", state.html);
    });
    AR.__property__(this, "uri", function () { return state.uri; }, function (value) {
      state.uri = absolute(value);
      sendMember("setUri", "uri", state.uri);
    });
    AR.__animatedProperty__(this, "width", prefix + "setWidth", prefix + "getWidth", checks.width, state);
    [["viewportWidth", "setViewportWidth"], ["viewportHeight", "setViewportHeight"],
     ["backgroundColor", "setBackgroundColor"], ["clickThroughEnabled", "setClickThroughEnabled"],
     ["allowDocumentLocationChanges", "setAllowDocumentLocationChanges"]].forEach(function (p) {
      AR.__property__(self, p[0], function () { return state[p[0]]; }, function (value) {
        state[p[0]] = checks[p[0]](value);
        sendMember(p[1], p[0], state[p[0]]);
      });
    });
    AR.__handlerProperty__(this, "onLoaded", prefix + "setOnLoadedTriggerActive", handlers);
    AR.__handlerProperty__(this, "onError", prefix + "setOnErrorTriggerActive", handlers);
    AR.__handlerProperty__(this, "onDocumentLocationChanged", prefix + "setOnDocumentLocationChangedTriggerActive",
                           handlers);
    this.evalJavaScript = function (js) {
      js = AR.__V__("js", js, T.STRING);
      sendMember("evalJavaScript", "js", js);
    };

    var request = AR.__drawableCreateRequest__(prefix + "createHtmlDrawable", id, record);
    request.htmlOrUri = AR.__toJSONString__({ html: state.html, uri: state.uri });
    request.viewportWidth = state.viewportWidth;
    request.viewportHeight = state.viewportHeight;
    request.width = state.width;
    request.onLoadedTriggerActive = handlers.onLoaded !== null;
    request.onErrorTriggerActive = handlers.onError !== null;
    request.clickThroughEnabled = state.clickThroughEnabled;
    request.allowDocumentLocationChanges = state.allowDocumentLocationChanges;
    request.onDocumentLocationChangedTriggerActive = handlers.onDocumentLocationChanged !== null;
    request.backgroundColor = state.backgroundColor;
    AR.i.callAsync(request);
    AR.om.registerObjectForID(id, this);
  }
});
