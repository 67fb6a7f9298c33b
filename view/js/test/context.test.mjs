// Context, hardware, platform, plug-ins and constants.
import test from "node:test";
import assert from "node:assert/strict";
import { makePage, errorHead } from "./harness.mjs";

const PREFIX = "Quorvel Error: ";

test("scene scaling: a bad factor sends nothing, a good one sends all three parameters", () => {
  const page = makePage();
  const scene = page.AR.context.scene;
  assert.equal(errorHead(page.thrown(() => { scene.scalingFactor = 1.5; })),
               PREFIX + "scene.scalingFactor is not in the valid range [0, 1]");
  assert.equal(scene.scalingFactor, 0.1);
  assert.equal(page.take().length, 0);
  scene.scalingFactor = 0.5;
  assert.deepEqual(page.take(), [{ is: "AR.i.contextInterface.setDistanceBasedScalingParameters",
                                   dbs: 0.5, dCutOffMin: 10, dCutOffMax: 20000, callType: "async" }]);
  scene.maxScalingDistance = 500;
  assert.deepEqual(page.take().map((r) => [r.dbs, r.dCutOffMin, r.dCutOffMax]), [[0.5, 10, 500]]);
});

test("setters refuse bad values with their error and send nothing", () => {
  const page = makePage();
  const AR = page.AR;
  const cam = AR.hardware.camera;
  // [what the world does, error text after the prefix]
  const cases = [
    [() => { cam.manualFocusDistance = 100.5; }, "manualFocusDistance is not in the valid range (0, 100)"],
    [() => { cam.manualFocusDistance = 0; }, "manualFocusDistance is not in the valid range (0, infinity)"],
    [() => { cam.manualFocusDistance = NaN; }, "manualFocusDistance is invalid"],
    [() => { cam.position = "side"; },
     "position is not one of the allowed values defined in the 'enumeration-object' AR.CONST.CAMERA_POSITION.___"],
    [() => { cam.focusMode = "auto"; },
     "focusMode is not one of the allowed values defined in the 'enumeration-object' AR.CONST.CAMERA_FOCUS_MODE.___"],
    [() => { cam.flashlightAvailable = true; }, "flashlightAvailable must not be altered."],
    [() => { cam.zoom = 0; }, "zoom is not in the valid range (0, infinity)"],
    [() => { cam.enabled = "yes"; }, "camera.enabled is not a boolean value."],
    [() => { cam.onError = null; }, "onError is undefined"],
    [() => { AR.hardware.sensors.compass.correctionAngle = -1; }, "correctionAngle is not in the valid range [0, infinity)"],
    [() => { AR.hardware.camera = {}; }, "camera must not be altered."],
    [() => { AR.context.scene.cullingDistance = 2.5; }, "scene.cullingDistance is not a whole number."],
    [() => { AR.context.scene.globalScale = Infinity; }, "scene.globalScale is invalid"],
    [() => { AR.context.scene = {}; }, "scene must not be altered."],
    [() => { AR.context.destroyAll = null; }, "destroyAll must not be altered."],
    [() => { AR.context.onLocationChanged = 5; }, "onLocationChanged of object type number is not of the expected object type function"],
    [() => { AR.context.onPanBegan = "f"; }, "onPanBegan of object type string is not of the expected object type function"],
    [() => AR.context.openInBrowser(), "url is undefined"],
    [() => AR.context.openInBrowser("https://x.example", "yes"), "forceNativeBrowser is not a boolean value."],
    [() => AR.context.startVideoPlayer(), "uri is undefined"],
    [() => AR.context.startVideoPlayer(5), "uri is not a String value."],
    [() => AR.context.setCloudRecognitionServerRegion(2),
     "region is not one of the allowed values defined in the 'enumeration-object' AR.CONST.CLOUD_RECOGNITION_SERVER_REGION.___"],
    [() => AR.platform.sendJSONObject([1, 2]), "jsonObject is not an Object."],
    [() => AR.platform.sendJSONObject("{}"), "jsonObject is not an Object."],
  ];
  for (const [act, text] of cases) {
    assert.equal(errorHead(page.thrown(act)), PREFIX + text, act.toString());
    assert.deepEqual(page.take(), [], act.toString());
  }
  cam.manualFocusDistance = 100;
  assert.deepEqual(page.take().map((r) => [r.is, r.distance]),
                   [["AR.i.hardwareInterface.camera_setCameraManualFocusDistance", 100]]);
});

test("getters that ask the engine answer its typed reply", () => {
  const page = makePage();
  const AR = page.AR;
  assert.equal(AR.hardware.camera.position, "back");
  assert.equal(AR.hardware.camera.flashlightAvailable, true);
  assert.equal(AR.hardware.camera.manualFocusAvailable, false);
  assert.equal(AR.hardware.camera.manualFocusDistance, 0.5);
  assert.equal(AR.hardware.sensors.compass.correctionAngle, 12);
  assert.equal(AR.hardware.camera.features.zoomRange.max, 4);
  assert.equal(AR.context.versionNumber, "9.1.0");
  assert.equal(AR.plugins.callSync("p", "m", "x").answer, 42);
  assert.ok(page.take().every((r) => r.callType === "sync"));
});

test("destroyAll destroys every object quietly and sends exactly one request", () => {
  const page = makePage();
  const AR = page.AR;
  const image = new AR.ImageResource("a.png");
  const drawable = new AR.ImageDrawable(image, 1);
  const object = new AR.Positionable("p", { drawables: { cam: drawable } });
  page.take();
  AR.context.destroyAll();
  assert.deepEqual(page.take(), [{ is: "AR.i.contextInterface.destroyAll", callType: "async" }]);
  assert.ok([image, drawable, object].every((o) => o.destroyed === true));
  assert.equal(new AR.ImageResource("b.png").__id, 1);
});

test("JSON objects for the application travel as their JSON text", () => {
  const page = makePage();
  page.AR.platform.sendJSONObject({ action: "share", items: [1, "two"] });
  assert.deepEqual(page.take(), [{ is: "AR.i.platformInterface.sendJSONObject",
                                   jsonObject: '{"action":"share","items":[1,"two"]}', callType: "async" }]);
});

test("plug-ins: instances are registered and observers hear of plug-ins coming and going", () => {
  const page = makePage();
  const AR = page.AR;
  const heard = [];
  AR.plugins.addPluginAvailabilityObserver((id, available) => heard.push(["first", id, available]));
  AR.plugins.addPluginAvailabilityObserver((id, available) => heard.push(["second", id, available]));
  page.window.AR.plugins._pluginAdded("com.example.scanner");
  page.window.AR.plugins._pluginRemoved("com.example.scanner");
  assert.deepEqual(heard, [
    ["first", "com.example.scanner", true], ["second", "com.example.scanner", true],
    ["first", "com.example.scanner", false], ["second", "com.example.scanner", false],
  ]);
  page.window.eval("function Scanner() {}");
  const scanner = new page.window.Scanner();
  new AR.ImageResource("a.png");
  const id = AR.plugins.createInstance("com.example.scanner", scanner, { mode: 1 });
  assert.equal(id, 2);
  assert.equal(AR.plugins.get(id), scanner);
  assert.deepEqual(page.take().pop(), { is: "AR.i.pluginInterface.createInstance", objectId: 2,
                                        pluginId: "com.example.scanner", className: "Scanner",
                                        parameter: { mode: 1 }, callType: "async" });
});

test("native calls reach the handlers the world set", () => {
  const page = makePage();
  const AR = page.AR;
  const heard = [];
  AR.context.onLocationChanged = (...a) => heard.push(["location", ...a]);
  AR.hardware.camera.onError = (text) => heard.push(["camera", text]);
  AR.hardware.vintra.onPlatformAssistedTrackingAvailabilityChanged = (v) => heard.push(["vintra", v]);
  AR.context.setCloudRecognitionServerRegion(AR.CONST.CLOUD_RECOGNITION_SERVER_REGION.EUROPE, {
    onSuccess: () => heard.push(["region ok"]), onError: (t) => heard.push(["region", t]),
  });
  page.window.eval(
    "AR.context.onLocationChanged(47.5, 13.1, 400, 3);" +
    "AR.hardware.camera.onError('no camera');" +
    "AR.hardware.vintra.onPlatformAssistedTrackingAvailabilityChanged(AR.hardware.vintra.VintraAvailability.SUPPORTED);" +
    "AR.context.cloudRecognitionServerRegionOnSuccess();" +
    "AR.context.cloudRecognitionServerRegionOnError('down');");
  assert.deepEqual(heard, [["location", 47.5, 13.1, 400, 3], ["camera", "no camera"], ["vintra", 4],
                           ["region ok"], ["region", "down"]]);
  const sent = page.take();
  assert.deepEqual(sent.map((r) => r.is), [
    "AR.i.contextInterface.setOnLocationChangedTriggerActive",
    "AR.i.hardwareInterface.camera_setOnErrorTriggerActive",
    "AR.i.hardwareInterface.setOnPlatformAssistedTrackingAvailabilityChangedTriggerActive",
    "AR.i.setCloudRecognitionServerRegion",
  ]);
  assert.deepEqual([sent[3].region, sent[3].url, sent[3].onSuccessTriggerActive, sent[3].onErrorTriggerActive],
                   [3, "", true, true]);
  AR.context.onLocationChanged = null;
  assert.equal(page.take()[0].onLocationChangedTriggerActive, false);
});

test("easing curves are exactly the 43 texts", () => {
  const page = makePage();
  const E = page.AR.CONST.EASING_CURVE_TYPE;
  const expected = new Set(["linear", "easeInCurve", "easeOutCurve"]);
  for (const family of ["Quad", "Cubic", "Quat", "Quint", "Elastic", "Back", "Sine", "Expo", "Circ", "Bounce"]) {
    for (const direction of ["easeIn", "easeOut", "easeInOut", "easeOutIn"]) expected.add(direction + family);
  }
  const values = Object.keys(E).filter((k) => typeof E[k] !== "function").map((k) => E[k]);
  assert.deepEqual(new Set(values), expected);
  assert.equal(values.length, expected.size, "no text twice");
  assert.equal(E.EASE_IN_OUT_QUAD, "easeInOutQuad");
  assert.equal(E.EASE_OUT_IN_BOUNCE, "easeOutInBounce");
  assert.equal(E.EASE_IN_QUAT, "easeInQuat");
  for (const text of expected) assert.equal(E.isValidEasingCurveType(text), true, text);
  for (const text of ["easeInQuart", "EASEINQUAD", "", null]) assert.equal(E.isValidEasingCurveType(text), false);
});

test("constants name their values", () => {
  const page = makePage();
  const C = page.AR.CONST;
  const cases = [
    [C.HORIZONTAL_ANCHOR.toName(2), "AR.CONST.HORIZONTAL_ANCHOR.RIGHT"],
    [C.HORIZONTAL_ANCHOR.toName(3), null],
    [C.VERTICAL_ANCHOR.toName(3), "AR.CONST.VERTICAL_ANCHOR.TOP"],
    [C.FONT_STYLE.toName("italic"), "AR.CONST.FONT_STYLE.ITALIC"],
    [C.STATE.toName(-1), "AR.CONST.STATE.ERROR"],
    [C.STATE.toName(4), "AR.CONST.STATE.PAUSED"],
    [C.STATE.toName(5), null],
    [C.HORIZONTAL_ANCHOR.isValidHorizontalAnchor(1), true],
    [C.VERTICAL_ANCHOR.isValidVerticalAnchor(1), false],
    [C.IMAGE_RECOGNITION_RANGE_EXTENSION.isValidRangeExtension(2), true],
    [C.TRACKER_EFFICIENCY_MODE.isValidTrackerEfficiencyMode(2), false],
    [C.ANIMATION_GROUP_TYPE.isValidAnimationGroupType("sequential"), true],
    [C.UNKNOWN_ALTITUDE, -32768],
  ];
  cases.forEach(([actual, expected], i) => assert.equal(actual, expected, String(i)));
});
