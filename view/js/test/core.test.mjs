// The library core: bridge, validation, object map, batching, resource URLs, clicks, loading.
import test from "node:test";
import assert from "node:assert/strict";
import { makePage, errorHead, library } from "./harness.mjs";

const PREFIX = "Quorvel Error: ";

test("asynchronous requests wait for the bridge and go out in order", async (t) => {
  const tenSettings = (AR) => {
    for (let i = 1; i <= 10; i++) AR.context.scene.globalScale = i;
  };
  await t.test("flushed in order when the engine opens the bridge", () => {
    const page = makePage({ open: false });
    tenSettings(page.AR);
    assert.equal(page.asyncTexts.length, 0);
    page.bridge.asyncPlatformBridgeOpened();
    const sent = page.asyncRequests();
    assert.deepEqual(sent.map((r) => r.globalSceneScale), [1, 2, 3, 4, 5, 6, 7, 8, 9, 10]);
    assert.ok(sent.every((r) => r.callType === "async"));
  });
  await t.test("a synchronous call takes them along as the head of one batch", () => {
    const page = makePage({ open: false });
    tenSettings(page.AR);
    assert.equal(page.AR.hardware.camera.position, "back");
    assert.equal(page.syncTexts.length, 1);
    const batch = JSON.parse(page.syncTexts[0]);
    assert.ok(Array.isArray(batch));
    assert.deepEqual(batch.slice(0, 10).map((r) => r.globalSceneScale), [1, 2, 3, 4, 5, 6, 7, 8, 9, 10]);
    assert.deepEqual(batch[10], { is: "AR.i.hardwareInterface.camera_getCameraPosition", callType: "sync" });
    page.bridge.asyncPlatformBridgeOpened();
    assert.equal(page.asyncTexts.length, 0, "nothing is sent twice");
  });
  await t.test("closing the bridge queues again until it reopens", () => {
    const page = makePage();
    page.bridge.asyncPlatformBridgeClosed();
    page.AR.context.scene.globalScale = 2;
    assert.equal(page.asyncTexts.length, 0);
    page.bridge.asyncPlatformBridgeOpened();
    assert.equal(page.asyncRequests()[0].globalSceneScale, 2);
  });
});

test("synchronous transports without the web view's handler", async (t) => {
  await t.test("frame transport: numbered js-frame URL, answer from didReceivedResultForSynchronRequest", () => {
    const page = makePage({ webKit: false, open: false });
    const frames = [];
    const root = page.window.document.documentElement;
    const append = root.appendChild.bind(root);
    root.appendChild = (node) => {
      frames.push({ src: node.getAttribute("src"), width: node.getAttribute("width"), height: node.getAttribute("height") });
      return append(node);
    };
    page.bridge.didReceivedResultForSynchronRequest(true);
    assert.equal(page.AR.hardware.camera.flashlightAvailable, true);
    page.AR.hardware.camera.manualFocusAvailable;
    const first = '{"is":"AR.i.hardwareInterface.isFlashlightAvailable","callType":"sync"}';
    assert.deepEqual(frames[0], { src: "js-frame:1" + encodeURIComponent(first), width: "0px", height: "0px" });
    assert.ok(frames[1].src.startsWith("js-frame:2%7B"));
    assert.equal(root.querySelectorAll("iframe").length, 0, "the frame is removed again");
  });
  await t.test("script-core lane once the bridge is open", () => {
    const page = makePage({ webKit: false, open: false });
    const calls = [];
    page.window.NVJavaScriptCoreLane = {
      processSyncCall: (text) => { calls.push(["sync", text]); return "12"; },
      processAsyncCall: (text) => calls.push(["async", text]),
    };
    page.bridge.asyncPlatformBridgeOpened();
    page.AR.context.scene.globalScale = 3;
    assert.equal(page.AR.hardware.sensors.compass.correctionAngle, 12);
    assert.deepEqual(calls.map((c) => [c[0], JSON.parse(c[1]).is]), [
      ["async", "AR.i.contextInterface.setGlobalSceneScale"],
      ["sync", "AR.i.hardwareInterface.compass_getCorrectionAngle"],
    ]);
  });
  await t.test("the load's token leads every text on the web view's transports and survives a second copy", () => {
    const token = "0123456789abcdef0123456789abcdef";
    const page = makePage({ after: [`NativeARBridge.bridgeToken=${JSON.stringify(token)};`], open: false });
    const prompts = [];
    page.window.prompt = (text) => { prompts.push(text); return "true"; };
    page.AR.context.scene.globalScale = 2;
    page.window.eval(library());
    assert.equal(page.window.NativeARBridge.bridgeToken, token);
    assert.equal(page.AR.hardware.camera.flashlightAvailable, true);
    page.window.NativeARBridge.asyncPlatformBridgeOpened();
    page.AR.context.scene.globalScale = 3;
    assert.equal(prompts.length, 1);
    assert.ok(prompts[0].startsWith(token + "["), prompts[0]);
    assert.equal(JSON.parse(prompts[0].slice(token.length)).length, 2);
    assert.equal(page.asyncTexts.length, 1);
    assert.ok(page.asyncTexts[0].startsWith(token + "{"));
    const frames = makePage({ webKit: false, open: false, after: [`NativeARBridge.bridgeToken=${JSON.stringify(token)};`] });
    const root = frames.window.document.documentElement;
    const append = root.appendChild.bind(root);
    let src = null;
    root.appendChild = (node) => { src = node.getAttribute("src"); return append(node); };
    frames.AR.hardware.camera.manualFocusAvailable;
    assert.ok(src.startsWith("js-frame:" + token + "1%7B"), src);
  });
  await t.test("an empty synchronous reply throws in the page", () => {
    const page = makePage();
    page.window.prompt = () => "";
    assert.throws(() => page.AR.hardware.camera.position, /JSON/);
  });
});

test("validator over every type", () => {
  const page = makePage();
  const w = page.window;
  const { TYPE, RULE } = w._PROPERTY_VALIDATOR;
  const Klass = w.AR.ImageResource;
  const a = new Klass("a.png");
  const b = new Klass("b.png");
  const fn = () => 1;
  // [type, value, accepted value or the error text after the prefix]
  const ok = (v) => ({ ok: v });
  const cases = [
    [TYPE.FUNCTION, fn, ok(fn)],
    [TYPE.FUNCTION, 5, "v of object type number is not of the expected object type function"],
    [TYPE.BOOLEAN, false, ok(false)],
    [TYPE.BOOLEAN, "true", "v is not a boolean value."],
    [TYPE.STRING, "", ok("")],
    [TYPE.STRING, 1, "v is not a String value."],
    [TYPE.POSITIVE, 0.5, ok(0.5)],
    [TYPE.POSITIVE, 0, "v is not in the valid range (0, infinity)"],
    [TYPE.UNIT_INTERVAL, 1, ok(1)],
    [TYPE.UNIT_INTERVAL, 1.01, "v is not in the valid range [0, 1]"],
    [{ type: TYPE.CLASS, ofType: Klass }, a, ok(a)],
    [{ type: TYPE.CLASS, ofType: Klass }, {}, "v of object type Object is not of the expected object type AR.ImageResource"],
    [{ type: TYPE.ARRAY, ofType: Klass }, [a, b], ok([a, b])],
    [{ type: TYPE.ARRAY, ofType: Klass }, [a, 3], "v contains invalid values in the array."],
    [{ type: TYPE.ARRAY, ofType: Klass }, a, "v contains invalid values in the array."],
    [{ type: TYPE.ARRAY_OR_PROPERTY, ofType: Klass }, a, ok([a])],
    [{ type: TYPE.ARRAY_OR_PROPERTY, ofType: Klass }, [b, a], ok([b, a])],
    [{ type: TYPE.ARRAY_OR_PROPERTY, ofType: Klass }, [a, "b"], "v contains invalid values in the array."],
    [TYPE.NUMERIC, -3.5, ok(-3.5)],
    [TYPE.NUMERIC, "3", "v is not a numeric value."],
    [TYPE.POSITIVE_INT, 3, ok(3)],
    [TYPE.POSITIVE_INT, "3", "v is not a numeric value."],
    [TYPE.POSITIVE_INT, 1.5, "v is not a whole number."],
    [TYPE.POSITIVE_INT, 0, "v is not in the valid range (0, infinity)"],
    [TYPE.NON_NEGATIVE_INT, 0, ok(0)],
    [TYPE.NON_NEGATIVE_INT, -1, "v is not in the valid range [0, infinity)"],
    [TYPE.INT, -2, ok(-2)],
    [TYPE.INT, 2.5, "v is not a whole number."],
    [TYPE.INT, null, "v is undefined"],
    [TYPE.RGBA, "#ff0000", ok("#FF0000FF")],
    [TYPE.RGBA, "#a1B2c3D4", ok("#A1B2C3D4")],
    [TYPE.RGBA, "#abcd", "v is not a valid hex value."],
    [TYPE.RGBA, "ff0000", "v is not a valid hex value."],
    [TYPE.NON_NEGATIVE, 0, ok(0)],
    [TYPE.NON_NEGATIVE, -0.1, "v is not in the valid range [0, infinity)"],
    [TYPE.DOM_ELEMENT, w.document.body, ok(w.document.body)],
    [TYPE.DOM_ELEMENT, {}, "v is not a DOM element."],
    [TYPE.OBJECT, { x: 1 }, ok({ x: 1 })],
    [TYPE.OBJECT, [1], "v is not an Object."],
    [TYPE.OBJECT, new w.Date(0), "v is not an Object."],
    // Numbers JSON cannot carry would reach the engine as null.
    [TYPE.NUMERIC, NaN, "v is invalid"],
    [TYPE.NUMERIC, Infinity, "v is invalid"],
    [TYPE.POSITIVE, Infinity, "v is invalid"],
    [TYPE.NON_NEGATIVE, NaN, "v is invalid"],
    [TYPE.UNIT_INTERVAL, NaN, "v is invalid"],
    [TYPE.INT, -Infinity, "v is invalid"],
    [TYPE.POSITIVE_INT, NaN, "v is invalid"],
  ];
  for (const [type, value, expected] of cases) {
    const label = `${JSON.stringify(type)} ${String(value)}`;
    let result;
    let error;
    try {
      result = w._PROPERTY_VALIDATOR.validate("v", value, type, RULE.MUST_BE_SET);
    } catch (e) {
      error = e;
    }
    if (typeof expected === "object") {
      assert.equal(error, undefined, label);
      assert.deepEqual(Array.isArray(result) ? Array.from(result) : result, expected.ok, label);
    } else {
      assert.equal(typeof error, "string", label);
      assert.equal(errorHead(error), PREFIX + expected, label);
    }
  }
  assert.equal(w._PROPERTY_VALIDATOR.validate("v", undefined, TYPE.INT, RULE.CAN_BE_EMPTY), undefined);
  assert.equal(w._PROPERTY_VALIDATOR.validate("v", 2, TYPE.INT, RULE.MUST_BE_SET, (n, v) => n + v), "v2");
  assert.equal(page.thrown(() => w._PROPERTY_VALIDATOR.validate("v", 1, 17, RULE.MUST_BE_SET)), "Invalid test");
});

test("error texts end with the world's call stack, joined by <br />", () => {
  const page = makePage({
    // V8 keeps ten frames by default, fewer than the path from a world's script to the error.
    prepare: (window) => window.eval("Error.stackTraceLimit = 50;"),
    after: [
      "function worldScriptSetsScaling() { AR.context.scene.scalingFactor = 2; }\n" +
      "function worldScriptCaller() { worldScriptSetsScaling(); }",
    ],
  });
  const text = page.thrown(() => page.window.worldScriptCaller());
  assert.ok(text.startsWith(PREFIX + "scene.scalingFactor is not in the valid range [0, 1]<br />"));
  assert.ok(text.endsWith("<br />"));
  const frames = text.split("<br />").slice(1, -1);
  assert.ok(frames.some((f) => f.includes("worldScriptSetsScaling")), text);
  assert.ok(frames.findIndex((f) => f.includes("worldScriptSetsScaling")) <
            frames.findIndex((f) => f.includes("worldScriptCaller")));
  assert.ok(!frames.some((f) => /printStackTrace|buildStack|createException|Object\.create /.test(f)), text);
  const E = page.AR.EXCEPTION;
  assert.equal(errorHead(E.create("state", E.TYPE.ILLEGAL_STATE, "A", "B")),
               PREFIX + "state may only be changed during state A. Current state is: B.");
  assert.equal(errorHead(E.create("x", E.TYPE.RANGE)), PREFIX + "x is not in the valid range ");
  assert.equal(errorHead(E.create("x", E.TYPE.UNKNOWN_PROPERTY)), PREFIX + "Property x cannot be found.");
  assert.equal(E.create("x", "___NO_SUCH___"), "");
});

test("object ids count from 1 in every page and again after a reset", () => {
  for (const page of [makePage(), makePage()]) {
    const AR = page.AR;
    const first = new AR.ImageResource("a.png");
    const second = new AR.ImageResource("b.png");
    assert.deepEqual([first.__id, second.__id], [1, 2]);
    assert.equal(AR.om.getObjectForID(2), second);
    AR.om.resetObjectManager();
    assert.equal(AR.om.getObjectForID(1), undefined);
    assert.equal(AR.om.getObjectForID(2), undefined);
    assert.equal(new AR.ImageResource("c.png").__id, 1);
    assert.equal(page.thrown(() => AR.om.getExistingObjectForID(2)),
                 "Object with ID 2 does not exist - maybe it was already destroyed?");
  }
});

test("resource URLs are made absolute against the page", () => {
  // [page URL, URL given by the world, URL sent]
  const cases = [
    ["https://h.example/app/index.html", "http://cdn.example/a.png", "http://cdn.example/a.png"],
    ["https://h.example/app/index.html", "//cdn.example/a.png", "//cdn.example/a.png"],
    ["https://h.example/app/index.html", "my-scheme.v2://x/a.png", "my-scheme.v2://x/a.png"],
    ["https://h.example/app/index.html", "img/a.png", "https://h.example/app/img/a.png"],
    ["https://h.example/app/index.html", "/root/a.png", "https://h.example/root/a.png"],
    ["https://h.example/app/", "a.png", "https://h.example/app/a.png"],
    ["https://h.example/", "a.png", "https://h.example/a.png"],
    ["https://h.example/app/index.html#/view/", "a.png", "https://h.example/app/a.png"],
    ["https://h.example/app/#/view/detail", "a.png", "https://h.example/app/a.png"],
    ["https://h.example/app/#/view/detail", "/a.png", "https://h.example/a.png"],
    ["https://h.example/app/index.html#", "a.png", "https://h.example/app/a.png"],
    ["file:///var/worlds/one/index.html", "a.png", "file:///var/worlds/one/a.png"],
  ];
  for (const [url, given, sent] of cases) {
    const page = makePage({ url });
    assert.equal(page.AR.__resourceUrl(given), sent, `${url} + ${given}`);
  }
});

test("a world shown under the bundle scheme names its resources as files of its folder", () => {
  const page = makePage({ url: "quorvelbundle://bundle/sub/index.html" });
  page.window.NativeARBridge.contentBase = ["quorvelbundle://bundle/", "file:///var/my%20world/"];
  const cases = [
    ["a.png", "file:///var/my%20world/sub/a.png"],
    ["/top.png", "file:///var/my%20world/top.png"],
    ["quorvelbundle://bundle/x/b.png", "file:///var/my%20world/x/b.png"],
    ["https://cdn.example/a.png", "https://cdn.example/a.png"],
  ];
  for (const [given, sent] of cases) {
    assert.equal(page.AR.__resourceUrl(given), sent, given);
  }
});

// Touch events as the web view delivers them; only the fields the library reads.
function touch(window, target, type, x, y) {
  const event = new window.Event(type, { bubbles: true, cancelable: true });
  const point = { screenX: x, screenY: y, clientX: x, clientY: y };
  event.touches = type === "touchend" ? [] : [point];
  event.changedTouches = [point];
  target.dispatchEvent(event);
  return event;
}
function gesture(window, target, points) {
  touch(window, target, "touchstart", ...points[0]);
  for (const p of points.slice(1, -1)) touch(window, target, "touchmove", ...p);
  return touch(window, target, "touchend", ...points[points.length - 1]);
}
const platformClicks = (page) =>
  page.take().filter((r) => r.is === "AR.i.platformInterface.onPlatformClick");

test("touchClick: a touch that hardly moved is a platform click", () => {
  // [path of the first touch, clicks]
  const cases = [
    [[[100, 200], [100, 200]], true],
    [[[100, 200], [109, 204]], true],                   // squared distance 97
    [[[100, 200], [110, 200]], false],                  // squared distance 100
    [[[100, 200], [105, 200], [108, 205], [109, 204]], true],
    [[[100, 200], [130, 200], [100, 200]], false],      // back to the start, but moved 1800
    [[[100, 200], [122, 200], [100, 200]], true],       // moved 968 in all
  ];
  for (const [path, clicks] of cases) {
    const page = makePage();
    gesture(page.window, page.window.document.body, path);
    const sent = platformClicks(page);
    assert.equal(sent.length, clicks ? 1 : 0, JSON.stringify(path));
    if (clicks) {
      const end = path[path.length - 1];
      assert.deepEqual([sent[0].clickX, sent[0].clickY], end);
    }
  }
});

test("touches on page elements stay with the page", () => {
  const page = makePage({
    html: "<body><div id='plain'>x</div><div id='page' data-role='page' style='background:none'></div></body>",
  });
  const doc = page.window.document;
  const cases = [[doc.body, 1], [doc.documentElement, 1], [doc.getElementById("plain"), 0], [doc.getElementById("page"), 1]];
  for (const [target, clicks] of cases) {
    gesture(page.window, target, [[5, 5], [5, 5]]);
    assert.equal(platformClicks(page).length, clicks, target.id || target.nodeName);
  }
});

test("click behaviours: touchDown clicks at the start, touchUp at the end however far it moved", () => {
  const page = makePage();
  const body = page.window.document.body;
  page.AR.context.clickBehavior = "touchDown";
  touch(page.window, body, "touchstart", 1, 1);
  assert.equal(platformClicks(page).length, 1);
  touch(page.window, body, "touchend", 300, 300);
  assert.equal(platformClicks(page).length, 0);
  page.AR.context.clickBehavior = "touchUp";
  gesture(page.window, body, [[1, 1], [300, 300]]);
  assert.equal(platformClicks(page).length, 1);
  assert.ok(errorHead(page.thrown(() => { page.AR.context.clickBehavior = "tap"; })).startsWith(
    PREFIX + "clickBehavior of object type tap is not of the expected object type CLICK_BEHAVIOR.___"));
  assert.equal(page.AR.context.clickBehavior, "touchUp");
});

test("ghost clicks near a platform click are swallowed for 2500 ms", () => {
  // [ms after the platform click, click position, reaches the page]
  const cases = [
    [0, [124, 224], false],
    [0, [76, 176], false],
    [0, [125, 200], true],
    [0, [100, 175], true],
    [2499, [100, 200], false],
    [2500, [100, 200], true],
  ];
  for (const [after, [x, y], reaches] of cases) {
    const page = makePage();
    const { window } = page;
    const received = [];
    window.document.body.addEventListener("click", () => received.push(1));
    gesture(window, window.document.body, [[100, 200], [100, 200]]);
    page.timers.tick(after);
    const click = new window.MouseEvent("click", { clientX: x, clientY: y, bubbles: true, cancelable: true });
    window.document.body.dispatchEvent(click);
    assert.equal(received.length === 1, reaches, `${after} ms at ${x},${y}`);
    assert.equal(click.defaultPrevented, !reaches);
  }
  const page = makePage();
  page.AR.js.clickbuster.preventGhostClick(10, 10);
  page.AR.js.clickbuster.preventGhostClick(500, 500);
  assert.deepEqual(Array.from(page.AR.js.clickbuster.coordinates), [10, 10, 500, 500]);
  page.timers.tick(2500);
  assert.deepEqual(Array.from(page.AR.js.clickbuster.coordinates), []);
});

test("the engine's click result reaches drawable, object and scene in turn", () => {
  const page = makePage();
  const AR = page.AR;
  const calls = [];
  const image = new AR.ImageResource("a.png");
  const d1 = new AR.ImageDrawable(image, 1, { onClick: function (o, part) { calls.push(["d1", this === d1, o === obj, part]); return false; } });
  const d2 = new AR.ImageDrawable(image, 1, { onClick: () => { calls.push(["d2"]); return true; } });
  const obj = new AR.Positionable("p", { onClick: () => { calls.push(["obj"]); return false; } });
  AR.context.onScreenClick = (where) => calls.push(["scene", where]);
  AR.js.click.onClickTrigger({ drawables: [{ drawable: d1.__id, arObject: obj.__id, drawableParts: ["wheel"] }],
                               arObjects: [obj.__id], touchLocation: { x: 0.5, y: 0.25 } });
  assert.deepEqual(calls, [["d1", true, true, "wheel"], ["obj"], ["scene", { x: 0.5, y: 0.25 }]]);
  calls.length = 0;
  AR.js.click.onClickTrigger({ drawables: [{ drawable: 99 }, { drawable: d2.__id, arObject: obj.__id }, { drawable: d1.__id }],
                               arObjects: [obj.__id], touchLocation: {} });
  assert.deepEqual(calls, [["d2"]]);
});

test("a destroyed object reads destroyed and keeps nothing else", () => {
  const page = makePage();
  const AR = page.AR;
  const resource = new AR.ImageResource("a.png", { onLoaded: () => 1 });
  assert.equal(resource.destroyed, false);
  assert.equal(errorHead(page.thrown(() => { resource.destroyed = true; })), PREFIX + "destroyed must not be altered.");
  page.take();
  resource.destroy();
  assert.deepEqual(page.take().map((r) => [r.is, r.objectId]), [["AR.i.contextInterface.destroy", 1]]);
  assert.equal(resource.destroyed, true);
  assert.equal(errorHead(page.thrown(() => { resource.destroyed = false; })), PREFIX + "destroyed must not be altered.");
  assert.equal(resource.destroyed, true);
  assert.equal(resource.getUri, undefined);
  assert.equal(resource.onLoaded, undefined);
  assert.deepEqual(Object.keys(resource).filter((k) => resource[k] !== undefined), ["destroyed"]);
  assert.equal(AR.om.getObjectForID(1), undefined);
  const quiet = new AR.ImageResource("b.png");
  page.take();
  quiet.destroy(true);
  assert.equal(page.take().length, 0);
  assert.equal(quiet.destroyed, true);
});

test("batching sends every request as one asynchronous array", () => {
  const page = makePage();
  const AR = page.AR;
  AR.context.activateBatchCreation();
  const image = new AR.ImageResource("a.png");
  new AR.ImageDrawable(image, 2);
  assert.equal(image.getWidth(), undefined, "synchronous calls answer nothing while batching");
  AR.context.activateBatchCreation();  // a second start must not lose the batch
  AR.context.scene.globalScale = 2;
  assert.equal(page.asyncTexts.length + page.syncTexts.length, 0);
  AR.context.deactivateBatchCreation();
  assert.equal(page.asyncTexts.length, 1);
  const batch = JSON.parse(page.asyncTexts[0]);
  assert.deepEqual(batch.map((r) => r.is), [
    "AR.i.imageResourceInterface.createImageResource",
    "AR.i.imageDrawableInterface.createImageDrawable",
    "AR.i.imageResourceInterface.getWidth",
    "AR.i.contextInterface.setGlobalSceneScale",
  ]);
  assert.ok(batch.every((r) => !("callType" in r)));
  page.take();
  AR.context.scene.globalScale = 3;
  assert.deepEqual(page.take().map((r) => r.callType), ["async"]);
  assert.equal(image.getWidth(), 640);
});

test("the library loads at document start, before the page has a head or body", () => {
  const page = makePage({
    prepare: (window) => {
      const root = window.document.documentElement;
      while (root.firstChild) root.removeChild(root.firstChild);
    },
  });
  assert.equal(page.window.document.head, null);
  assert.equal(page.AR.__quorvelBuildVersion__, 9100);
  new page.AR.ImageResource("a.png");
  assert.equal(page.take()[0].uri, "https://worlds.example.org/demo/a.png");
});

test("a page that defines AR first is extended, not replaced", () => {
  const removed = [];
  const page = makePage({
    prepare: (window) => { window.recordRemoval = () => removed.push("ADE"); },
    before: ["var AR = { mine: 1, js: { own: 2 }, ADE: { instance: { removeADE: function () { recordRemoval(); } } } };"],
  });
  const AR = page.AR;
  assert.equal(AR.mine, 1);
  assert.equal(AR.js.own, 2);
  assert.equal(typeof AR.js.click.onClickTrigger, "function");
  assert.deepEqual(removed, ["ADE"]);
  assert.equal(page.window.eval("typeof PClass + typeof buildStack + typeof printStackTrace + typeof printStackTrace_impl + SUPPORT_BRIDGE_OBJECTS"),
               "functionfunctionfunctionfunctiontrue");
});

test("classes made with PClass reach the overridden method through _super", () => {
  const page = makePage();
  const { PClass } = page.window;
  const Base = PClass.create({ init: function (n) { this.n = n; }, name: function () { return "base" + this.n; } });
  const Sub = Base.extend({ name: function () { return "sub:" + this._super(); } });
  const s = new Sub(3);
  assert.equal(s.name(), "sub:base3");
  assert.ok(s instanceof Base);
  assert.equal(Object.hasOwn(s, "_super"), false);
  assert.equal(Sub.extend, PClass.create);
});

test("AR.Error is immutable and names itself", () => {
  const page = makePage();
  const error = new page.AR.Error(301, "InstantTracking", "message text");
  assert.equal(String(error), "Error (Code '301', Domain 'InstantTracking'): message text");
  for (const name of ["id", "domain", "message"]) {
    assert.equal(errorHead(page.thrown(() => { error[name] = 1; })), `${PREFIX}${name} must not be altered.`);
  }
});

