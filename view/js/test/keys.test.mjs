// Every request carries exactly the key and members of keys.json. One table per interface
// drives the library so that each key of the interface goes out at least once; a key that
// another class sends is named with that class.
import test from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { makePage } from "./harness.mjs";

const KEYS = JSON.parse(readFileSync(new URL("../keys.json", import.meta.url), "utf8"));
const GESTURES = ["onDragBegan", "onDragChanged", "onDragEnded", "onPanBegan", "onPanChanged", "onPanEnded",
                  "onRotationBegan", "onRotationChanged", "onRotationEnded", "onScaleBegan", "onScaleChanged",
                  "onScaleEnded"];
const fn = () => false;

// A page with one object of every kind the tables use.
function fixtures() {
  const page = makePage();
  const AR = page.AR;
  const doc = page.window.document;
  const box = doc.createElement("div");
  box.id = "box";
  doc.body.appendChild(box);
  const image = new AR.ImageResource("a.png");
  const f = {
    page, AR, box, image,
    drawable: new AR.ImageDrawable(image, 1),
    label: new AR.Label("text", 1),
    circle: new AR.Circle(1),
    animated: new AR.AnimatedImageDrawable(image, 1, 32, 32),
    model: new AR.Model("m.nv3"),
    occluder: new AR.Occluder("o.nv3"),
    html: new AR.HtmlDrawable({ html: "<p>x</p>" }, 1),
    video: new AR.VideoDrawable("v.mp4", 1),
    sound: new AR.Sound("s.mp3"),
  };
  f.positionable = new AR.Positionable("anchor", { drawables: { cam: f.drawable } });
  return f;
}

function checkInterface(prefix, actions, sentElsewhere = {}) {
  const f = fixtures();
  f.page.take();
  const seen = new Set();
  for (const [name, act] of actions) {
    act(f);
    const sent = f.page.take();
    assert.ok(sent.length > 0, `${name} sends a request`);
    for (const request of sent) {
      const { is, callType, ...members } = request;
      assert.ok(is in KEYS, `${name}: ${is} is a known key`);
      assert.ok(callType === "sync" || callType === "async", `${name}: ${is} callType`);
      assert.deepEqual(Object.keys(members).sort(), KEYS[is], `${name}: members of ${is}`);
      seen.add(is);
    }
  }
  const expected = Object.keys(KEYS).filter((k) => k.startsWith(prefix) && !(k in sentElsewhere));
  assert.deepEqual(expected.filter((k) => !seen.has(k)), [], "every key of " + prefix + " is sent");
}
const cap = (s) => s[0].toUpperCase() + s.slice(1);
const dirtyRead = (target, path, read) => (f) => { const o = target(f); o.__alertDirty(path); read(o); };

test("context, hardware, platform and plug-in requests", () => {
  const context = [
    ["destroy", (f) => f.sound.destroy()],
    ["destroyAll", (f) => f.AR.context.destroyAll()],
    ["versionNumber", (f) => f.AR.context.versionNumber],
    ["openInBrowser", (f) => f.AR.context.openInBrowser("https://x.example")],
    ["cullingDistance", (f) => { f.AR.context.scene.cullingDistance = 100; }],
    ["minScalingDistance", (f) => { f.AR.context.scene.minScalingDistance = 2; }],
    ["globalScale", (f) => { f.AR.context.scene.globalScale = 2; }],
    ["startVideoPlayer", (f) => f.AR.context.startVideoPlayer("v.mp4")],
    ["onLocationChanged", (f) => { f.AR.context.onLocationChanged = fn; }],
    ["onScreenClick", (f) => { f.AR.context.onScreenClick = fn; }],
    ["on2FingerGestureStarted", (f) => { f.AR.context.on2FingerGestureStarted = fn; }],
    ["on2FingerGestureEnded", (f) => { f.AR.context.on2FingerGestureEnded = null; }],
    ...GESTURES.map((g) => [g, (f) => { f.AR.context[g] = fn; }]),
    // A member that cannot be cleared while destroying is reported and the rest goes on.
    ["info", (f) => {
      const Stubborn = f.AR.ImageResource.extend({});
      Stubborn.prototype.__defineGetter__("pinned", () => 1);
      Stubborn.prototype.__defineSetter__("pinned", () => { throw "pinned"; });
      const s = new Stubborn("x.png");
      s.destroy();
      assert.equal(s.destroyed, true);
    }],
  ];
  checkInterface("AR.i.contextInterface.", context);
  checkInterface("AR.i.setCloudRecognitionServerRegion", [
    ["region", (f) => f.AR.context.setCloudRecognitionServerRegion(1, { serverUrl: "https://cr.example" })],
  ]);
  const cam = (f) => f.AR.hardware.camera;
  checkInterface("AR.i.hardwareInterface.", [
    ["vintra query", (f) => f.AR.hardware.vintra.isPlatformAssistedTrackingSupported()],
    ["vintra handler", (f) => { f.AR.hardware.vintra.onPlatformAssistedTrackingAvailabilityChanged = fn; }],
    ["manual focus distance", (f) => cam(f).manualFocusDistance],
    ["position", (f) => cam(f).position],
    ["manual focus available", (f) => cam(f).manualFocusAvailable],
    ["focus mode", (f) => { cam(f).focusMode = "once"; }],
    ["set manual focus distance", (f) => { cam(f).manualFocusDistance = 3; }],
    ["set position", (f) => { cam(f).position = "front"; }],
    ["zoom", (f) => { cam(f).zoom = 2; }],
    ["exposure point", (f) => cam(f).setExposurePointOfInterest({ x: 0.5, y: 0.5 })],
    ["focus point", (f) => cam(f).setFocusPointOfInterest({ x: 0.5, y: 0.5 })],
    ["camera error", (f) => { cam(f).onError = fn; }],
    ["compass", (f) => f.AR.hardware.sensors.compass.correctionAngle],
    ["set compass", (f) => { f.AR.hardware.sensors.compass.correctionAngle = 3; }],
    ["features", (f) => cam(f).features],
    ["flashlight available", (f) => cam(f).flashlightAvailable],
    ["flashlight", (f) => { cam(f).flashlight = true; }],
    ["camera enabled", (f) => { cam(f).enabled = false; }],
    ["sensors enabled", (f) => { f.AR.hardware.sensors.enabled = false; }],
    
  ]);
  checkInterface("AR.i.platformInterface.", [
    ["json", (f) => f.AR.platform.sendJSONObject({ a: 1 })],
    ["click", (f) => f.AR.js.click.executePlatformClick({ changedTouches: [{ screenX: 1, screenY: 2 }], preventDefault() {} })],
  ], { "AR.i.platformInterface.log": "the logger" });
  checkInterface("AR.i.pluginInterface.", [
    ["sync", (f) => f.AR.plugins.callSync("p", "m", 1)],
    ["async", (f) => f.AR.plugins.callAsync("p", "m", 1)],
    ["instance", (f) => f.AR.plugins.createInstance("p", {}, 1)],
  ]);
});

test("AR object, positionable and snap-to-screen requests", () => {
  const p = (f) => f.positionable;
  checkInterface("AR.i.arObjectInterface.", [
    ["enabled", (f) => { p(f).enabled = false; }],
    ["renderingOrder", (f) => { p(f).renderingOrder = 3; }],
    ["onClick", (f) => { p(f).onClick = fn; }],
    ...GESTURES.map((g) => [g, (f) => { p(f)[g] = fn; }]),
    ["isVisible", (f) => p(f).isVisible()],
    ["cam", (f) => { p(f).drawables.cam = [f.label, f.circle]; }],
    ["addCamDrawable", (f) => p(f).drawables.addCamDrawable(f.video, 1)],
    ["removeCamDrawable", (f) => p(f).drawables.removeCamDrawable(0)],
    ["snap enabled", (f) => { p(f).snapToScreen.enabled = true; }],
    ["snap delay", (f) => { p(f).snapToScreen.enableDelayed = 100; }],
    ["snapped", (f) => { p(f).snapToScreen.onSnappedToScreen = fn; }],
    ["interruption", (f) => { p(f).snapToScreen.onDelayedSnapInterruption = fn; }],
    ["container", (f) => { p(f).snapToScreen.snapContainer = f.box; }],
  ]);
  checkInterface("AR.i.positionableInterface.", [
    ["create", (f) => new f.AR.Positionable("other", { onEnterFieldOfVision: fn, snapToScreen: { snapContainer: f.box } })],
    ["enter", (f) => { p(f).onEnterFieldOfVision = fn; }],
    ["exit", (f) => { p(f).onExitFieldOfVision = fn; }],
  ]);
});

test("drawable and 2D drawable requests", () => {
  const d = (f) => f.drawable;
  const transforms = [];
  for (const [object, path, getName] of [
    [(x) => x.rotate, "rotate", "Rotation"],
    [(x) => x.rotate.global, "rotate.global", "GlobalRotation"],
    [(x) => x.translate, "translate", "Translate"],
    [(x) => x.translate.global, "translate.global", "GlobalTranslate"],
    [(x) => x.scale, "scale", "Scale"],
  ]) {
    for (const axis of ["x", "y", "z"]) {
      transforms.push([`set ${path}.${axis}`, (f) => { object(d(f))[axis] = 2; }]);
      transforms.push([`get ${getName}${axis}`, dirtyRead(d, `${path}.${axis}`, (o) => object(o)[axis])]);
    }
  }
  checkInterface("AR.i.drawableInterface.", [
    ...transforms,
    ["enabled", (f) => { d(f).enabled = false; }],
    ["mirrored", (f) => { d(f).mirrored = false; }],
    ["rotatesToCamera", (f) => { d(f).rotatesToCamera = false; }],
    ["onClick", (f) => { d(f).onClick = fn; }],
    ...GESTURES.map((g) => [g, (f) => { d(f)[g] = fn; }]),
    ["rotate", (f) => { d(f).rotate = { x: 1, y: 2, z: 3, global: { x: 4, y: 5, z: 6 } }; }],
    ["translate", (f) => { d(f).translate = { x: 1, y: 2, z: 3, global: { x: 4, y: 5, z: 6 } }; }],
    ["scale", (f) => { d(f).scale = 3; }],
  ]);
  checkInterface("AR.i.drawable2DInterface.", [
    ["bounding rectangle", (f) => d(f).getBoundingRectangle()],
    ["opacity", dirtyRead(d, "opacity", (o) => o.opacity)],
    ["set opacity", (f) => { d(f).opacity = 0.5; }],
    ["horizontal", (f) => { d(f).horizontalAnchor = f.AR.CONST.HORIZONTAL_ANCHOR.LEFT; }],
    ["vertical", (f) => { d(f).verticalAnchor = f.AR.CONST.VERTICAL_ANCHOR.TOP; }],
    ["zOrder", (f) => { d(f).zOrder = 2; }],
  ]);
});

test("drawable, resource and media requests", () => {
  const handlerActions = (get, names) => names.map((n) => [n, (f) => { get(f)[n] = fn; }]);
  checkInterface("AR.i.labelInterface.", [
    ["create", (f) => new f.AR.Label("x", 2, { style: { fontStyle: "bold" } })],
    ["height", dirtyRead((f) => f.label, "height", (o) => o.height)],
    ["set height", (f) => { f.label.height = 3; }],
    ["style", (f) => { f.label.style = { textColor: "#ff0000" }; }],
    ["style member", (f) => { f.label.style.fontStyle = "italic"; }],
    ["text", (f) => { f.label.text = "y"; }],
  ]);
  checkInterface("AR.i.circleInterface.", [
    ["create", (f) => new f.AR.Circle(2, { style: { outlineSize: 3 } })],
    ["radius", dirtyRead((f) => f.circle, "radius", (o) => o.radius)],
    ["set radius", (f) => { f.circle.radius = 3; }],
    ["style", (f) => { f.circle.style = { fillColor: "#ff0000" }; }],
  ]);
  checkInterface("AR.i.imageResourceInterface.", [
    ["create", (f) => new f.AR.ImageResource("b.png", { onLoaded: fn })],
    ["width", (f) => f.image.getWidth()],
    ["height", (f) => f.image.getHeight()],
    ["loaded", (f) => f.image.isLoaded()],
    ...handlerActions((f) => f.image, ["onLoaded", "onError"]),
  ]);
  checkInterface("AR.i.imageDrawableInterface.", [
    ["create", (f) => new f.AR.ImageDrawable(f.image, 2)],
    ["height", dirtyRead((f) => f.drawable, "height", (o) => o.height)],
    ["set height", (f) => { f.drawable.height = 3; }],
    ["image", (f) => { f.drawable.imageResource = new f.AR.ImageResource("c.png"); }],
  ]);
  checkInterface("AR.i.animatedImageDrawableInterface.", [
    ["create", (f) => new f.AR.AnimatedImageDrawable(f.image, 2, 16, 16, { keyFrame: 2, onFinish: fn })],
    ["animate", (f) => f.animated.animate([0, 1, 2], 100, 3)],
    ["key frame", (f) => f.animated.setKeyFrame(2)],
    ["onFinish", (f) => { f.animated.onFinish = fn; }],
  ]);
  for (const [prefix, key, extra] of [["AR.i.modelInterface.", "model", []], ["AR.i.occluderInterface.", "occluder", [
    ["sphere", (f) => new f.AR.OccluderSphere(1, 8, 12)],
    ["box", (f) => new f.AR.OccluderBox(1, 2, 3)],
    ["cylinder", (f) => new f.AR.OccluderCylinder(1, 8, 2)],
  ]]]) {
    checkInterface(prefix, [
      ["create", (f) => new (key === "model" ? f.AR.Model : f.AR.Occluder)("n.nv3", { onLoaded: fn })],
      ["loaded", (f) => f[key].isLoaded()],
      ["initialised", (f) => f[key].isInitialized()],
      ...handlerActions((f) => f[key], ["onLoaded", "onInitialized", "onError"]),
      ...extra,
    ]);
  }
  const h = (f) => f.html;
  checkInterface("AR.i.htmlDrawableInterface.", [
    ["create", (f) => new f.AR.HtmlDrawable({ uri: "page.html" }, 1, { viewportWidth: 512 })],
    ["eval", (f) => h(f).evalJavaScript("1")],
    ["width", dirtyRead(h, "width", (o) => o.width)],
    ["set width", (f) => { h(f).width = 2; }],
    ["html", (f) => { h(f).html = "<b>y</b>"; }],
    ["uri", (f) => { h(f).uri = "other.html"; }],
    ["background", (f) => { h(f).backgroundColor = "#ffffff"; }],
    ["viewportWidth", (f) => { h(f).viewportWidth = 300; }],
    ["viewportHeight", (f) => { h(f).viewportHeight = 300; }],
    ["clickThrough", (f) => { h(f).clickThroughEnabled = true; }],
    ["location changes", (f) => { h(f).allowDocumentLocationChanges = true; }],
    ...handlerActions(h, ["onLoaded", "onError", "onDocumentLocationChanged"]),
  ]);
  const v = (f) => f.video;
  checkInterface("AR.i.videoDrawableInterface.", [
    ["create", (f) => new f.AR.VideoDrawable("w.mp4", 2, { isTransparent: true, onLoaded: fn })],
    ["height", dirtyRead(v, "height", (o) => o.height)],
    ["set height", (f) => { v(f).height = 3; }],
    ["play", (f) => v(f).play(2)],
    ["pause", (f) => v(f).pause()],
    ["resume", (f) => v(f).resume()],
    ["stop", (f) => v(f).stop()],
    ...handlerActions(v, ["onLoaded", "onPlaybackStarted", "onFinishedPlaying", "onError"]),
  ]);
  const s = (f) => f.sound;
  checkInterface("AR.i.soundInterface.", [
    ["create", (f) => new f.AR.Sound("t.mp3", { onError: fn })],
    ["state", (f) => s(f).state],
    ["play", (f) => s(f).play()],
    ["stop", (f) => s(f).stop()],
    ["pause", (f) => s(f).pause()],
    ["resume", (f) => s(f).resume()],
    ["load", (f) => s(f).load()],
    ...handlerActions(s, ["onLoaded", "onFinishedPlaying", "onError"]),
  ]);
});

test("the key table holds every interface's keys with member lists", () => {
  for (const [key, members] of Object.entries(KEYS)) {
    assert.match(key, /^AR\.i\.([A-Za-z0-9]+\.)?[A-Za-z0-9_]+$/);
    assert.ok(Array.isArray(members) && members.every((m) => typeof m === "string"), key);
    assert.deepEqual([...members].sort(), members, `${key} members sorted`);
  }
  const ids = (prefix) => Object.keys(KEYS).filter((k) => k.startsWith(prefix));
  assert.deepEqual(ids("AR.i.arObjectInterface.set").filter((k) => /On(Drag|Pan|Rotation|Scale)/.test(k)),
                   GESTURES.map((g) => `AR.i.arObjectInterface.set${cap(g)}TriggerActive`).sort());
  assert.deepEqual(ids("AR.i.drawableInterface.set").filter((k) => /On(Drag|Pan|Rotation|Scale)/.test(k)),
                   GESTURES.map((g) => `AR.i.drawableInterface.set${cap(g)}TriggerActive`).sort());
});
